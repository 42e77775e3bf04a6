#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "orvanta/rules/disk_room.h"
#include "orvanta/export/document_download.h"
#include "orvanta/export/media_info.h"

namespace orvanta {

// Documents downloaded at once by the message step. Telegram serves each
// file at its own rate, so several in flight fetch nearly that many times
// faster than one after the other; four reach most of that gain on a usual
// link, while more would only add partial files, memory and flood waits.
// Telegram's own clients fetch a handful of files at once as well.
inline constexpr std::size_t downloads_in_flight = 4;

// The step's downloads, up to `width` at once, each on a thread of its own.
// They start in message order, and each one is weighed against the disk
// only once the one before it has been (fetched, found complete, or
// refused), so every document meets the disk as it would one after the
// other: a document that does not fit beside the workbook's room and the
// downloads in flight waits for those to end before it is refused. What a
// download logs is kept and handed back with its record, so the caller
// writes it in message order.
class DownloadQueue {
public:
    // Runs one download: its log, and the check before its fetch.
    using Download =
        std::function<std::optional<MediaInfo>(const LogLine& log, const BeforeFetch& before)>;
    // The disk's free bytes now.
    using FreeSpace = std::function<std::optional<std::int64_t>()>;

    DownloadQueue(std::size_t width, std::int64_t reserve, FreeSpace free_space);
    // Waits for the downloads under way; queued ones never start.
    ~DownloadQueue();
    DownloadQueue(const DownloadQueue&) = delete;
    DownloadQueue& operator=(const DownloadQueue&) = delete;

    // Queues a download; returns its number. Every download is added before
    // the first take(), which starts them.
    std::size_t add(Download download);

    struct Outcome {
        std::optional<MediaInfo> record;
        std::vector<std::string> lines;
    };
    // Waits for download `number` (taken in the order added), starting
    // queued ones meanwhile as slots free up.
    Outcome take(std::size_t number);

private:
    struct Job {
        Download download;
        Outcome outcome;
        std::exception_ptr failure;
        std::int64_t holds = 0;  // bytes it may still write
        bool started = false;
        bool weighed = false;  // fetched, refused, or ended without a fetch
        bool done = false;
    };

    void start_ready();
    void run(std::size_t number);
    void make_room(std::size_t number, std::int64_t size);

    const std::size_t width_;
    const std::int64_t reserve_;
    const FreeSpace free_space_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    std::deque<std::thread> threads_;  // one per job, joined once taken
    std::size_t next_ = 0;
    std::size_t running_ = 0;
    std::int64_t held_ = 0;  // bytes the downloads in flight may still write
    bool closing_ = false;
};

}  // namespace orvanta
