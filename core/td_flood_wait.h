#pragma once

// Telegram's flood waits as the client sees them. TDLib sleeps through short
// waits itself; a longer one reaches us as "429 Too Many Requests: retry
// after N". Such a wait of at most the threshold is slept through and the
// request repeated; a longer one fails it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace orvanta {

// Flood sleeps up to this long pass unannounced.
inline constexpr std::chrono::seconds flood_wait_notice_after{5};

// The line both programs show for an announced flood sleep.
std::string flood_wait_text(std::chrono::seconds wait);

// The N of "Too Many Requests: retry after N"; nothing for any other text.
std::optional<std::int64_t> flood_wait_seconds(const std::string& message);

class FloodWaitRetry {
public:
    // Sleeps for the wait; false when woken early because the client closes.
    using Sleep = std::function<bool(std::chrono::seconds)>;
    // Sends the request again and gives its answer.
    using Repeat = std::function<nlohmann::json()>;

    // on_long_wait is told before a sleep longer than flood_wait_notice_after,
    // on_sleep before every sleep (so that a program can count it down), both
    // with the time about to be slept, on the requesting thread.
    FloodWaitRetry(std::chrono::seconds threshold,
                   std::function<void(std::chrono::seconds)> on_long_wait,
                   std::function<void(std::chrono::seconds)> on_sleep = {});

    // The answer when it is no error. A flood wait within the threshold is
    // slept through (one second more than ordered: the server counts whole
    // seconds) and the request repeated until another answer comes. Every
    // other error is thrown as TdError, and TdClosed when the sleep is woken
    // by the closing client.
    nlohmann::json settle(nlohmann::json answer, const Sleep& sleep, const Repeat& repeat) const;

private:
    std::chrono::seconds threshold_;
    std::function<void(std::chrono::seconds)> on_long_wait_;
    std::function<void(std::chrono::seconds)> on_sleep_;
};

}  // namespace orvanta
