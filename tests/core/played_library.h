#pragma once

// A libtdjson in this process: what the transport sends is kept for the
// test with the moment it was sent, and what the test emits is what
// td_receive gives out.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/td_json.h"

namespace orvanta::testing {

class PlayedLibrary {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int client_id = 7;
    static constexpr std::chrono::seconds patience{5};

    static TdJsonFunctions functions()
    {
        TdJsonFunctions library;
        library.create_client_id = [] { return client_id; };
        library.send = &send;
        library.receive = &receive;
        library.execute = [](const char*) -> const char* { return nullptr; };
        return library;
    }

    static void reset()
    {
        std::lock_guard lock(mutex_);
        sent_.clear();
        to_receive_.clear();
        emitted_ = 0;
        handled_ = 0;
        given_count_ = 0;
    }

    // The next request the transport sent, in order, and when it was sent;
    // null when none comes within the patience.
    static std::pair<nlohmann::json, Clock::time_point> next_sent_with_time()
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, patience, [] { return !sent_.empty(); })) {
            return {};
        }
        auto request = std::move(sent_.front());
        sent_.pop_front();
        return request;
    }
    static nlohmann::json next_sent() { return next_sent_with_time().first; }

    static void emit_text(const std::string& text)
    {
        std::lock_guard lock(mutex_);
        to_receive_.push_back(text);
        ++emitted_;
        changed_.notify_all();
    }
    static void emit(nlohmann::json event, int from_client = client_id)
    {
        event["@client_id"] = from_client;
        emit_text(event.dump());
    }

    // Waits until the transport has handled everything emitted: it asks for
    // more only once it is done with what it was given. False when it does
    // not within the patience.
    static bool wait_until_handled()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, patience, [] { return handled_ == emitted_; });
    }

private:
    static void send(int, const char* request)
    {
        std::lock_guard lock(mutex_);
        sent_.emplace_back(nlohmann::json::parse(request), Clock::now());
        changed_.notify_all();
    }

    static const char* receive(double timeout_seconds)
    {
        std::unique_lock lock(mutex_);
        handled_ = given_count_;
        changed_.notify_all();
        const auto timeout = std::chrono::duration<double>(timeout_seconds);
        if (!changed_.wait_for(lock, timeout, [] { return !to_receive_.empty(); })) {
            return nullptr;
        }
        given_ = std::move(to_receive_.front());
        to_receive_.pop_front();
        ++given_count_;
        return given_.c_str();
    }

    static inline std::mutex mutex_;
    static inline std::condition_variable changed_;
    static inline std::deque<std::pair<nlohmann::json, Clock::time_point>> sent_;
    static inline std::deque<std::string> to_receive_;
    static inline std::string given_;
    static inline std::size_t emitted_ = 0;
    static inline std::size_t handled_ = 0;
    static inline std::size_t given_count_ = 0;
};

}  // namespace orvanta::testing
