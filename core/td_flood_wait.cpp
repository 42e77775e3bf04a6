#include "core/td_flood_wait.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/td_transport.h"

namespace orvanta {

std::string flood_wait_text(std::chrono::seconds wait)
{
    return "Telegram ограничил частоту запросов, ожидание " + std::to_string(wait.count()) +
           " с...";
}

std::optional<std::int64_t> flood_wait_seconds(const std::string& message)
{
    static constexpr std::string_view marker = "retry after ";
    const auto at = message.find(marker);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    std::int64_t seconds = 0;
    std::size_t position = at + marker.size();
    const std::size_t first_digit = position;
    // The limit is checked before each digit, so the number cannot overflow: "123456789012" stops
    // at 123456789.
    while (position < message.size() && message[position] >= '0' && message[position] <= '9' &&
           seconds < 100'000'000) {
        seconds = seconds * 10 + (message[position] - '0');
        ++position;
    }
    if (position == first_digit) {
        return std::nullopt;
    }
    return seconds;
}

FloodWaitRetry::FloodWaitRetry(std::chrono::seconds threshold,
                               std::function<void(std::chrono::seconds)> on_long_wait,
                               std::function<void(std::chrono::seconds)> on_sleep,
                               std::function<Clock::time_point()> now)
    : threshold_(threshold),
      on_long_wait_(std::move(on_long_wait)),
      on_sleep_(std::move(on_sleep)),
      now_(std::move(now))
{
}

void FloodWaitRetry::wait_out(const std::string& kind, const Sleep& sleep)
{
    for (;;) {
        Clock::time_point until;
        {
            std::lock_guard lock(mutex_);
            const auto found = until_.find(kind);
            if (found == until_.end()) {
                return;
            }
            until = found->second;
        }
        const auto now = now_();
        if (until <= now) {
            return;
        }
        if (!sleep(std::chrono::ceil<std::chrono::milliseconds>(until - now))) {
            throw error_of(aborted_answer());
        }
    }
}

nlohmann::json FloodWaitRetry::settle(const std::string& kind, nlohmann::json answer,
                                      const Sleep& sleep, const Repeat& repeat)
{
    while (is_error_answer(answer)) {
        TdError error = error_of(answer);
        if (error.code() != 429) {
            throw error;
        }
        const auto seconds = flood_wait_seconds(error.what());
        if (!seconds || *seconds > threshold_.count()) {
            throw error;
        }
        const std::chrono::seconds wait(*seconds + 1);
        {
            std::lock_guard lock(mutex_);
            auto& until = until_[kind];
            until = std::max(until, now_() + wait);
        }
        if (wait > flood_wait_notice_after && on_long_wait_) {
            on_long_wait_(wait);
        }
        if (on_sleep_) {
            on_sleep_(wait);
        }
        if (!sleep(wait)) {
            throw error_of(aborted_answer());
        }
        // Not before a longer wait ordered for another request of the kind.
        wait_out(kind, sleep);
        answer = repeat();
    }
    return answer;
}

}  // namespace orvanta
