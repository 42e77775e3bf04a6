#include "orvanta/telegram/proxy_check.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "core/td_client.h"
#include "core/td_requests.h"
#include "core/text_rules.h"

namespace orvanta::telegram {

namespace {

using Clock = std::chrono::steady_clock;

// Time for TDLib to give its own time-out answer before ours applies.
constexpr std::chrono::seconds answer_grace{3};
constexpr std::chrono::seconds check_close_timeout{5};

bool contains_word(std::string_view text, std::string_view word)
{
    const auto found =
        std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
            return ascii_lower(a) == ascii_lower(b);
        });
    return found != text.end();
}

}  // namespace

std::string proxy_failure_reason(const std::string& tdlib_text)
{
    // Words of TDLib's network errors; the first that matches names the cause.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> known{{
        {"closed", "прокси закрыл соединение"},
        {"refused", "прокси не принимает соединения"},
        {"timeout", "прокси не ответил вовремя"},
        {"timed out", "прокси не ответил вовремя"},
        {"resolve", "не удалось найти адрес прокси"},
        {"auth", "прокси не принял имя пользователя или пароль"},
    }};
    // The order of the table decides when several words occur: a text with both "closed" and
    // "timeout" is reported as closed.
    for (const auto& [word, russian] : known) {
        if (contains_word(tdlib_text, word)) {
            return std::string(russian) + " (" + tdlib_text + ")";
        }
    }
    return tdlib_text.empty() ? std::string("причина неизвестна") : tdlib_text;
}

ProxyCheckOutcome check_proxy(const ProxySetting& proxy, std::chrono::seconds timeout,
                              std::stop_token stop)
{
    TdClientOptions options;
    options.close_timeout = check_close_timeout;
    options.interrupt.token = stop;
    try {
        TdClient client(options);
        const auto started = Clock::now();
        const auto give_up_at = started + timeout + answer_grace;
        const TdInterrupt interrupt{stop, [give_up_at] { return Clock::now() >= give_up_at; }};
        try {
            client.request(client_requests::test_proxy(proxy, timeout), interrupt);
        } catch (const TdAbandoned&) {
            return {false, {}, "нет ответа за " + std::to_string(timeout.count()) + " с"};
        }
        return {true,
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started),
                {}};
    } catch (const TdError& error) {
        return {false, {}, proxy_failure_reason(error.what())};
    } catch (const std::logic_error&) {
        // Another client is open in this process: a run's.
        return {false, {}, "проверка невозможна, пока идёт парсинг"};
    } catch (const std::exception& error) {
        return {false, {}, error.what()};
    }
}

std::string proxy_check_text(const ProxyCheckOutcome& outcome)
{
    if (outcome.works) {
        return "Прокси работает: ответ за " + std::to_string(outcome.answer_time.count()) + " мс";
    }
    return "Прокси не работает: " + outcome.reason;
}

}  // namespace orvanta::telegram
