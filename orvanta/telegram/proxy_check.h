#pragma once

// Whether a proxy reaches Telegram, asked of TDLib (testProxy) on a client of
// its own that needs no session and no API ID. Blocks the calling thread for
// at most about the time-out: never call it on the UI thread.

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "core/proxy_setting.h"
#include "core/td_client_slot.h"

namespace orvanta::telegram {

struct ProxyCheckOutcome {
    bool works = false;
    std::chrono::milliseconds answer_time{0};  // when it works
    std::string reason;                        // when it does not: Russian, TDLib's text after it
};

inline constexpr std::chrono::seconds proxy_check_timeout{10};

// Never throws. `closing` ends the check early (the program is closing). The
// check's client starts on `slot`, taken by the caller that decided it may,
// or on the one it takes itself when none is given; while the slot is held
// elsewhere (a run's client), the check cannot be made and says so.
ProxyCheckOutcome check_proxy(const ProxySetting& proxy,
                              std::chrono::seconds timeout = proxy_check_timeout,
                              std::stop_token closing = {},
                              std::shared_ptr<TdClientSlot> slot = {});

// "Прокси работает: ответ за {ms} мс" or "Прокси не работает: {reason}".
std::string proxy_check_text(const ProxyCheckOutcome& outcome);

// TDLib's error text with the Russian description in front where one is known.
std::string proxy_failure_reason(const std::string& tdlib_text);

}  // namespace orvanta::telegram
