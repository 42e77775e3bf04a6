#include "orvanta/run/run_progress.h"

#include <algorithm>
#include <limits>

#include "core/text_rules.h"

namespace orvanta {

namespace {

// A range and a value that fit the bar's int, in the same proportion.
ProgressView scaled(std::int64_t value, std::int64_t maximum, std::string text)
{
    maximum = std::max<std::int64_t>(maximum, 1);
    value = std::clamp<std::int64_t>(value, 0, maximum);
    while (maximum > std::numeric_limits<int>::max()) {
        maximum /= 2;
        value /= 2;
    }
    return {static_cast<int>(maximum), static_cast<int>(value), std::move(text)};
}

}  // namespace

void RunProgress::clear(Stage stage)
{
    stage_ = stage;
    messages_read_ = 0;
    messages_wanted_ = 0;
    messages_finished_ = false;
    period_.reset();
    members_read_ = 0;
    members_total_.reset();
    files_planned_ = 0;
    bytes_planned_ = 0;
    files_done_ = 0;
    bytes_done_ = 0;
    in_progress_.clear();
    flood_until_.reset();
    flood_length_ = std::chrono::seconds(0);
}

void RunProgress::start()
{
    std::lock_guard lock(mutex_);
    clear(Stage::reading);
}

void RunProgress::reset()
{
    std::lock_guard lock(mutex_);
    clear(Stage::idle);
}

void RunProgress::messages_read(std::int64_t read, std::int64_t wanted)
{
    std::lock_guard lock(mutex_);
    messages_read_ = read;
    messages_wanted_ = wanted;
}

void RunProgress::period_read(std::int64_t read, std::int64_t covered, std::int64_t span,
                              const CalendarDay& reached)
{
    std::lock_guard lock(mutex_);
    messages_read_ = read;
    period_ = PeriodRead{covered, span, reached};
}

void RunProgress::messages_finished()
{
    std::lock_guard lock(mutex_);
    messages_finished_ = true;
}

void RunProgress::members_read(std::int64_t read, std::optional<std::int64_t> total)
{
    std::lock_guard lock(mutex_);
    members_read_ = read;
    members_total_ = total;
}

void RunProgress::downloads_planned(std::int64_t count, std::int64_t bytes)
{
    std::lock_guard lock(mutex_);
    stage_ = Stage::downloads;
    files_planned_ = count;
    bytes_planned_ = bytes;
}

void RunProgress::file_bytes(std::int32_t file_id, std::int64_t bytes_done)
{
    std::lock_guard lock(mutex_);
    in_progress_[file_id] = bytes_done;
}

void RunProgress::file_finished(std::int32_t file_id, std::int64_t size)
{
    std::lock_guard lock(mutex_);
    in_progress_.erase(file_id);
    ++files_done_;
    bytes_done_ += std::max<std::int64_t>(size, 0);
}

void RunProgress::flood_sleep(std::chrono::seconds wait, Clock::time_point now)
{
    std::lock_guard lock(mutex_);
    flood_until_ = now + wait;
    flood_length_ = wait;
}

void RunProgress::finish(bool succeeded)
{
    std::lock_guard lock(mutex_);
    clear(succeeded ? Stage::succeeded : Stage::idle);
}

ProgressView RunProgress::view(Clock::time_point now) const
{
    std::lock_guard lock(mutex_);
    if (stage_ == Stage::idle) {
        return {};
    }
    if (stage_ == Stage::succeeded) {
        return {1, 1, {}};
    }
    if (flood_until_ && *flood_until_ > now) {
        const auto left = std::chrono::ceil<std::chrono::seconds>(*flood_until_ - now);
        return scaled(left.count(), flood_length_.count(),
                      "Ожидание: " + std::to_string(left.count()) + " с");
    }
    return stage_ == Stage::downloads ? downloads_view() : reading_view();
}

ProgressView RunProgress::reading_view() const
{
    if (!messages_finished_ && period_) {
        return scaled(period_->covered, period_->span,
                      "Сообщения: " + std::to_string(messages_read_) + ", дошли до " +
                          day_text(period_->reached));
    }
    if (!messages_finished_) {
        return scaled(messages_read_, messages_wanted_,
                      "Сообщения: " + std::to_string(messages_read_) + " из " +
                          std::to_string(messages_wanted_));
    }
    const std::string read = std::to_string(members_read_);
    if (!members_total_) {
        return {0, 0, "Участники: " + read};
    }
    return scaled(members_read_, *members_total_,
                  "Участники: " + read + " из " + std::to_string(*members_total_));
}

ProgressView RunProgress::downloads_view() const
{
    std::int64_t bytes = bytes_done_;
    for (const auto& [file_id, done] : in_progress_) {
        bytes += done;
    }
    bytes = std::min(bytes, bytes_planned_);
    return scaled(bytes, bytes_planned_,
                  "Файлы: " + std::to_string(files_done_) + " из " +
                      std::to_string(files_planned_) + ", " + megabytes_text(bytes) + " из " +
                      megabytes_text(bytes_planned_) + " МБ");
}

}  // namespace orvanta
