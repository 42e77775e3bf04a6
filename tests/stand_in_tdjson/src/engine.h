#pragma once

// The process-wide part of the stand-in: the clients, the one receive queue, and the scheduler
// thread that runs requests when their latency has passed, so a slow request never holds up
// another.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "json_util.h"

namespace stand_in {

class Client;
using Clock = std::chrono::steady_clock;

// A request waiting for its time, or an internal step of a client (a connection coming up).
struct Job {
    int client_id = 0;
    Json request;            // null for an internal step
    double flood_slept = 0;  // seconds of flood waits already slept through for this request
    std::vector<std::size_t> counted;  // injected faults that have counted this request as a call
    std::function<void()> step;        // the internal step
    // With "latency_includes_work": the request runs at once and what it sends waits until then.
    std::optional<Clock::time_point> deliver_at;
};

using LogCallback = void (*)(int, const char*);

class Engine {
public:
    static Engine& instance();

    int create_client(bool own_queue);
    void send(int client_id, std::string_view request);
    // Null on timeout; the text stays valid until the next call for the same queue.
    const char* receive(double timeout_seconds, int own_queue_client = 0);
    std::string execute(std::string_view request);
    // Keeps td_execute's answer until the calling thread's next one, as TDLib does. Not in a
    // thread_local string: with mingw-w64's emulated TLS a thread's thread_local objects are
    // destroyed after their memory has been freed (see README), which corrupts the heap at the
    // end of every thread that called td_execute.
    const char* keep_for_this_thread(std::string answer);
    void set_log_callback(int max_verbosity_level, LogCallback callback);
    void destroy_client(int client_id);  // the deprecated interface: close and wait until closed
    void shut_down();

    // For clients; the caller holds the engine's lock.
    void emit(int client_id, Json object);
    // Sends the object cut off in its middle: text that is not JSON.
    void emit_cut(int client_id, Json object);
    // Sends an object emit() wrote as text.
    void emit_text(int client_id, std::string text);
    void schedule(Clock::time_point due, Job job);
    // While set, emit() writes each object as text into the batch instead of sending it: a held
    // answer is written within its latency, as the rest of its work is, and later only sent.
    void capture(std::vector<std::pair<int, std::string>>* batch) { capture_ = batch; }
    std::vector<Job> take_jobs(int client_id, const std::function<bool(const Job&)>& which);
    // The answer to a method TDLib runs synchronously (the log settings, getOption through
    // td_execute), or nothing for any other method; the caller holds the engine's lock.
    std::optional<Json> synchronous_answer(const Json& request, bool via_execute);

private:
    Engine();
    void trace(char direction, int client_id, std::string_view text);
    void run_scheduler();

    std::mutex mutex_;
    std::condition_variable output_ready_;
    std::condition_variable jobs_changed_;
    std::deque<std::string> output_;
    std::map<int, std::deque<std::string>> own_queues_;
    std::map<int, std::string> own_last_;
    std::string last_received_;
    std::map<std::thread::id, std::string> executed_;  // td_execute's last answer per thread
    std::map<int, std::unique_ptr<Client>> clients_;
    std::multimap<std::pair<Clock::time_point, std::uint64_t>, Job> jobs_;
    std::uint64_t next_sequence_ = 0;
    int next_client_id_ = 1;
    std::vector<std::pair<int, std::string>>* capture_ = nullptr;
    std::thread scheduler_;
    bool stopping_ = false;
    int log_verbosity_ = 5;
    Json log_stream_object_;
    int log_callback_level_ = 0;
    LogCallback log_callback_ = nullptr;
    std::FILE* trace_ =
        nullptr;  // ORVANTA_STAND_IN_TRACE: every request and answer, for debugging tests
};

}  // namespace stand_in
