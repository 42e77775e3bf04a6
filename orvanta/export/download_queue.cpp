/*
 * Runs queued downloads on a thread each, up to a set width at once, and returns their results by
 * number. Adding only stores a job; threads start while a caller waits in take, in the order
 * added. Each download claims disk room through its before-fetch callback, and the next may start
 * only once that claim is settled. One mutex guards the counters and flags, and one condition
 * wakes both takers and downloads waiting for room.
 */
#include "orvanta/export/download_queue.h"

#include <stdexcept>

namespace orvanta {

DownloadQueue::DownloadQueue(std::size_t width, std::int64_t reserve, FreeSpace free_space)
    : width_(width), reserve_(reserve), free_space_(std::move(free_space))
{
}

DownloadQueue::~DownloadQueue()
{
    {
        std::lock_guard lock(mutex_);
        // Stops further starts and makes a download still waiting for room give up; otherwise the
        // joins below could wait on it.
        closing_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

std::size_t DownloadQueue::add(Download download)
{
    std::lock_guard lock(mutex_);
    jobs_.emplace_back();
    jobs_.back().download = std::move(download);
    // An empty thread keeps both lists on the same index until the job starts.
    threads_.emplace_back();
    return jobs_.size() - 1;
}

DownloadQueue::Outcome DownloadQueue::take(std::size_t number)
{
    std::unique_lock lock(mutex_);
    // Done is looked at first: with one at a time, the next download starts
    // only once its own message is taken, as it would one after the other.
    while (!jobs_[number].done) {
        start_ready();
        if (!jobs_[number].done) {
            changed_.wait(lock);
        }
    }
    lock.unlock();
    // Joined without the lock, which the worker needs to finish. A number can be taken once only,
    // as a second join would throw.
    threads_[number].join();
    Job& job = jobs_[number];
    if (job.failure) {
        std::rethrow_exception(job.failure);
    }
    return std::move(job.outcome);
}

void DownloadQueue::start_ready()
{
    while (!closing_ && next_ < jobs_.size() && running_ < width_ &&
           (next_ == 0 || jobs_[next_ - 1].weighed)) {
        // Counted here, not in the new thread, so the loop's width test already sees it.
        ++running_;
        threads_[next_] = std::thread(&DownloadQueue::run, this, next_);
        ++next_;
    }
}

void DownloadQueue::run(std::size_t number)
{
    Job& job = jobs_[number];
    Outcome outcome;
    std::exception_ptr failure;
    try {
        outcome.record = job.download(
            [&outcome](const std::string& line) { outcome.lines.push_back(line); },
            [this, number](std::int64_t size) { make_room(number, size); });
    } catch (...) {
        failure = std::current_exception();
    }
    {
        std::lock_guard lock(mutex_);
        job.outcome = std::move(outcome);
        job.failure = failure;
        // A download that never asked for room, such as a photo, must still let its successor
        // start.
        job.weighed = true;
        job.done = true;
        held_ -= job.holds;
        job.holds = 0;
        --running_;
    }
    changed_.notify_all();
}

void DownloadQueue::make_room(std::size_t number, std::int64_t size)
{
    std::unique_lock lock(mutex_);
    Job& job = jobs_[number];
    for (;;) {
        // Written bytes can count twice, in the reduced free space and in the full claim. With 100
        // free, 4 reserved and a claim of 60 half written, room is 70 - 4 - 60 = 6; once that
        // download ends it is 40 - 4 = 36, so a document of 30 gains by waiting.
        const DiskRoom room{free_space_(), reserve_, held_};
        if (room.fits(size)) {
            job.holds = size;
            held_ += size;
            break;
        }
        // Only once nothing else is under way does the disk stand as it
        // would for this document one download after the other.
        if (running_ == 1 || closing_) {
            job.weighed = true;
            changed_.notify_all();
            throw std::runtime_error(room.refusal(size));
        }
        changed_.wait(lock);
    }
    job.weighed = true;
    changed_.notify_all();
}

}  // namespace orvanta
