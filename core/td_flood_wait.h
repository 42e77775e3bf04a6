#pragma once

// Telegram's flood waits as the client sees them. TDLib sleeps through short
// waits itself; a longer one reaches us as "429 Too Many Requests: retry
// after N". Such a wait of at most the threshold is slept through and the
// request repeated; a longer one fails it. A wait is ordered for one request
// but holds back every request of its kind: downloads in flight together
// honour a wait Telegram ordered for one of them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace orvanta {

// Flood sleeps up to this long pass unannounced.
inline constexpr std::chrono::seconds flood_wait_notice_after{5};

// The line both programs show for an announced flood sleep.
std::string flood_wait_text(std::chrono::seconds wait);

// The N of "Too Many Requests: retry after N"; nothing for any other text.
std::optional<std::int64_t> flood_wait_seconds(const std::string& message);

// The whole rule, for every thread of one client.
class FloodWaitRetry {
public:
    using Clock = std::chrono::steady_clock;
    // Sleeps for the time; false when woken early because the client closes.
    using Sleep = std::function<bool(std::chrono::milliseconds)>;
    // Sends the request again and gives its answer.
    using Repeat = std::function<nlohmann::json()>;

    // on_long_wait is told before a sleep longer than flood_wait_notice_after,
    // on_sleep before every sleep (so that a program can count it down), both
    // with the time about to be slept, on the requesting thread. now is the
    // clock the waits are measured by.
    FloodWaitRetry(std::chrono::seconds threshold,
                   std::function<void(std::chrono::seconds)> on_long_wait,
                   std::function<void(std::chrono::seconds)> on_sleep = {},
                   std::function<Clock::time_point()> now = Clock::now);

    // Sleeps until a wait ordered for a request of this kind has passed
    // (again after each sleep: another request of the kind may have been
    // told to wait longer meanwhile). Throws TdError(500, "Request aborted")
    // when the sleep is woken by the closing client.
    void wait_out(const std::string& kind, const Sleep& sleep);

    // The answer to a request of this kind when it is no error. A flood wait
    // within the threshold is slept through (one second more than ordered:
    // the server counts whole seconds), and the request repeated, once no
    // wait for its kind is left, until another answer comes; requests of the
    // kind that start meanwhile wait as well. Every other error is thrown as
    // TdError, and TdError(500, "Request aborted") when a sleep is woken by
    // the closing client.
    nlohmann::json settle(const std::string& kind, nlohmann::json answer, const Sleep& sleep,
                          const Repeat& repeat);

private:
    std::chrono::seconds threshold_;
    std::function<void(std::chrono::seconds)> on_long_wait_;
    std::function<void(std::chrono::seconds)> on_sleep_;
    std::function<Clock::time_point()> now_;
    // Per request type, until when a flood wait Telegram ordered lasts.
    std::mutex mutex_;
    std::unordered_map<std::string, Clock::time_point> until_;
};

}  // namespace orvanta
