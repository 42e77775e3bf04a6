// The reason a proxy check gives: TDLib's words in any case, named in
// Russian, on every desktop (under a Turkish locale the C library's case
// rules do not take "I" for a capital "i").

#include <gtest/gtest.h>

#include <string>

#include "orvanta/telegram/proxy_check.h"
#include "support/process_locale.h"

namespace orvanta::testing {
namespace {

TEST(ProxyFailureReason, KnownWordsInAnyCaseAreNamedInRussianUnderEveryLocale)
{
    const struct {
        const char* tdlib_text;
        const char* reason;
    } cases[] = {
        {"Connection closed", "прокси закрыл соединение (Connection closed)"},
        {"Connection REFUSED", "прокси не принимает соединения (Connection REFUSED)"},
        {"TIMEOUT", "прокси не ответил вовремя (TIMEOUT)"},
        {"Request Timed Out", "прокси не ответил вовремя (Request Timed Out)"},
        {"Failed to resolve host", "не удалось найти адрес прокси (Failed to resolve host)"},
        {"SOCKS AUTH FAILED", "прокси не принял имя пользователя или пароль (SOCKS AUTH FAILED)"},
        {"Something else", "Something else"},
        {"", "причина неизвестна"},
    };
#ifdef _WIN32
    const char* const turkish = "Turkish_Turkey.1254";
#else
    const char* const turkish = "tr_TR.UTF-8";
#endif
    for (const char* locale : {"C", turkish}) {
        const ProcessLocale taken(locale);
        ASSERT_TRUE(taken.taken()) << locale << " is not installed";
        for (const auto& [tdlib_text, reason] : cases) {
            EXPECT_EQ(telegram::proxy_failure_reason(tdlib_text), reason) << locale << ": " << tdlib_text;
        }
    }
}

}  // namespace
}  // namespace orvanta::testing
