#pragma once

// What the main window's progress bar shows of a run. The worker's threads
// report the counts as they go; the UI thread asks for a view of them twice
// a second. Plain logic under one lock, so a test reads every stage without
// a window.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "orvanta/rules/local_days.h"
#include "orvanta/telegram/telegram_records.h"

namespace orvanta {

// One look of the bar: a range and a value (both 0 for a busy bar) and a
// text, empty for none.
struct ProgressView {
    int maximum = 1;
    int value = 0;
    std::string text;

    bool operator==(const ProgressView&) const = default;
};

class RunProgress final : public DownloadProgress {
public:
    using Clock = std::chrono::steady_clock;

    // A run starts: nothing read yet. Idle and after reset, the bar is empty.
    void start();
    void reset();

    void messages_read(std::int64_t read, std::int64_t wanted);
    // A read bounded by a start date: the messages so far, the seconds of
    // the period their dates cover out of the period's whole span, and the
    // local day the read has reached. The bar then moves by the period.
    void period_read(std::int64_t read, std::int64_t covered, std::int64_t span,
                     const CalendarDay& reached);
    void messages_finished();
    void members_read(std::int64_t read, std::optional<std::int64_t> total);

    // Before the first download: the documents to download and their bytes.
    void downloads_planned(std::int64_t count, std::int64_t bytes);
    void file_bytes(std::int32_t file_id, std::int64_t bytes_done) override;
    // A download has ended, whatever its outcome: its bytes count as done.
    void file_finished(std::int32_t file_id, std::int64_t size);

    // A flood sleep of this length starts now.
    void flood_sleep(std::chrono::seconds wait, Clock::time_point now = Clock::now());

    // The run has ended: a full bar when it succeeded, an empty one otherwise.
    void finish(bool succeeded);

    ProgressView view(Clock::time_point now = Clock::now()) const;

private:
    enum class Stage { idle, reading, downloads, succeeded };

    void clear(Stage stage);
    ProgressView reading_view() const;
    ProgressView downloads_view() const;

    mutable std::mutex mutex_;
    Stage stage_ = Stage::idle;
    std::int64_t messages_read_ = 0;
    std::int64_t messages_wanted_ = 0;
    bool messages_finished_ = false;
    struct PeriodRead {
        std::int64_t covered = 0;
        std::int64_t span = 0;
        CalendarDay reached;
    };
    std::optional<PeriodRead> period_;
    std::int64_t members_read_ = 0;
    std::optional<std::int64_t> members_total_;
    std::int64_t files_planned_ = 0;
    std::int64_t bytes_planned_ = 0;
    std::int64_t files_done_ = 0;
    std::int64_t bytes_done_ = 0;                       // of the files that have ended
    std::map<std::int32_t, std::int64_t> in_progress_;  // file id → bytes so far
    std::optional<Clock::time_point> flood_until_;
    std::chrono::seconds flood_length_{0};
};

}  // namespace orvanta
