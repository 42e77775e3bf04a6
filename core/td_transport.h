#pragma once

// The one channel to TDLib's JSON interface. A single receive thread reads
// everything TDLib sends, in order: answers complete the request that carries
// the same "@extra", updates go to the owner's handler. Requests may be sent
// from any thread.
//
// Only one transport may be open at a time in a process: td_receive serves
// every client of the process and must be called by one thread alone. A
// transport holds the process's TdClientSlot from its construction until
// close() has returned (or its destruction); constructing another meanwhile
// throws TdClientBusy.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/td_client_slot.h"

namespace orvanta {

struct TdJsonFunctions;

// An error object of TDLib; what() is its message, e.g. "CHAT_ADMIN_REQUIRED".
class TdError : public std::runtime_error {
public:
    TdError(int code, const std::string& message);
    int code() const noexcept { return code_; }

private:
    int code_;
};

// The client closed while a request waited for its answer or slept before it
// is repeated: the error TDLib itself gives the requests of a client that
// closes (500, "Request aborted"), so one handler serves both.
class TdClosed : public TdError {
public:
    TdClosed();
    // A request refused before it was sent, the client being closed already.
    explicit TdClosed(const std::string& message);
};

// The caller broke the wait off; a late answer is dropped without harm.
class TdAbandoned : public std::runtime_error {
public:
    TdAbandoned();
};

// TDLib's answer is an error object.
bool is_error_answer(const nlohmann::json& answer);
// The error object as the exception it becomes.
TdError error_of(const nlohmann::json& answer);
// What a request gets that the closing client will never answer: TDLib's
// answer of that kind, which becomes a TdClosed's twin.
nlohmann::json aborted_answer();

// What breaks a wait off besides closing the client: a stop token, a check,
// or both, each looked at about ten times a second. The check runs without
// the transport's lock, so it may read what the client keeps of updates.
struct TdInterrupt {
    std::stop_token token{};
    std::function<bool()> check{};

    bool requested() const;
    // False for the default: nothing can break such a wait off.
    bool possible() const { return token.stop_possible() || static_cast<bool>(check); }
};

class TdTransport {
    struct Pending;

public:
    using Clock = std::chrono::steady_clock;
    // The request an answer calls for next, worked out from the answer's
    // text as TDLib sent it, before that text is read; nothing when the
    // text alone does not tell.
    using FollowUp = std::function<std::optional<nlohmann::json>(std::string_view answer_text)>;
    // Gets every update, on the receive thread and in TDLib's order: an
    // update is handled before any answer that TDLib sent after it.
    using UpdateHandler = std::function<void(nlohmann::json& update)>;

    // Creates a client of the library and starts the receive thread, on the
    // slot given or, when none is, on the one it takes (TdClientBusy when it
    // cannot). `closing` (the program is closing) breaks off every wait that
    // names none of its own, close() included; `user_stop` (the user's stop)
    // breaks off the same waits but not close(), so that a run its user stops
    // still closes TDLib properly.
    TdTransport(const TdJsonFunctions& library, UpdateHandler on_update,
                std::stop_token closing = {}, std::stop_token user_stop = {},
                std::shared_ptr<TdClientSlot> slot = {});
    // Joins the receive thread; closes nothing (see close()).
    ~TdTransport();
    TdTransport(const TdTransport&) = delete;
    TdTransport& operator=(const TdTransport&) = delete;

    // A request sent ahead of the moment its answer is needed, so the
    // caller can work meanwhile. Dropping it unanswered drops the answer; it
    // must not outlive its transport. It keeps the query (for a repeat) and
    // wipes its texts when it goes, since a query may carry a secret.
    class Ahead {
    public:
        Ahead() = default;
        Ahead(Ahead&& other) noexcept;
        Ahead& operator=(Ahead&& other) noexcept;
        Ahead(const Ahead&) = delete;
        Ahead& operator=(const Ahead&) = delete;
        ~Ahead();
        // False once answered (or given up).
        explicit operator bool() const { return transport_ != nullptr; }
        const nlohmann::json& query() const { return query_; }
        // Whether this request is `query` (its routing field aside).
        bool asks(const nlohmann::json& query) const;
        // The request its follow-up sent as soon as the answer came (see
        // follow_up()); empty when none was sent. Taken once the answer is.
        Ahead take_follow_up();

    private:
        friend class TdTransport;
        void drop();
        TdTransport* transport_ = nullptr;
        nlohmann::json query_;
        std::shared_ptr<Pending> pending_;
        std::uint64_t extra_ = 0;
        std::unique_ptr<Ahead> follow_up_;
    };

    // Sends the request now. Throws TdClosed once the client is
    // closing or closed.
    Ahead send_ahead(nlohmann::json query);
    // Sends without waiting; the answer is dropped.
    void send(nlohmann::json query);
    // Has the receive thread send the request `rule` makes of this request's
    // answer the moment the answer arrives, before it reads the answer and
    // hands it over, unless the program is closing, the user has stopped or the
    // client closes by then. A chain of requests (pages) thus loses no time
    // between one answer and the next request. The caller takes the request
    // with take_follow_up() and drops it when it asks for something else.
    // Nothing happens when the answer has arrived already.
    void follow_up(Ahead& ahead, FollowUp rule);

    // The answer of a request sent ahead as TDLib sent it (an error object
    // is returned, not thrown), which uses the request up. Nothing when
    // `until` passes or `stop_early` holds first; the request then stays
    // pending. stop_early runs under the transport's lock and must not call
    // the transport. Throws TdAbandoned when interrupted (the request is
    // then given up), std::logic_error for a request of no transport or of
    // another one, or one used up.
    std::optional<nlohmann::json> wait(Ahead& ahead, const TdInterrupt& interrupt = {},
                                       Clock::time_point until = Clock::time_point::max(),
                                       const std::function<bool()>& stop_early = {});
    // Waits until done() holds, checked again after every answer and update
    // under the transport's lock (done must not call the transport). False
    // when `until` passes first; throws TdAbandoned when interrupted.
    bool wait_until(Clock::time_point until, const TdInterrupt& interrupt,
                    const std::function<bool()>& done);
    // Sleeps, waking early when the client closes (then false). Throws
    // TdAbandoned when interrupted.
    bool sleep_for(std::chrono::milliseconds duration, const TdInterrupt& interrupt = {});

    // Hands a large answer that is no longer needed back to the receive
    // thread, which made it, to be freed there before its next read. Memory
    // freed by the thread that allocated it is reused by that thread at once;
    // freed by another thread, it goes back through the allocator's shared
    // bins and made reading the next history page about twice as slow.
    void give_back(nlohmann::json answer);

    // Sends "close" and waits for authorizationStateClosed. Pending requests
    // end with TDLib's answer to an aborted request, sleeps wake up. Returns at
    // once when already closed, and without waiting for TDLib once the
    // program is closing. Throws std::runtime_error
    // (Russian) when TDLib does not close within `timeout`, TdError when it
    // refuses to close.
    void close(std::chrono::milliseconds timeout);
    bool is_closed() const;
    // Neither closed nor given up on after a close that failed.
    bool is_open() const;
    // What breaks off a wait that names no interrupt of its own: the
    // program closing and the user's stop.
    const TdInterrupt& wait_interrupt() const { return waits_; }

private:
    // An answer awaited from TDLib.
    struct Pending {
        bool done = false;
        nlohmann::json answer;
        FollowUp follow_up;
        std::unique_ptr<Ahead> followed_by;  // sent by follow_up, once done
    };
    // A follow-up sent on the answer to the request of `extra`.
    struct SentOnAnswer {
        std::uint64_t extra = 0;
        std::unique_ptr<Ahead> ahead;
    };

    std::uint64_t post(nlohmann::json& query, std::shared_ptr<Pending> pending);
    const TdInterrupt& waits_or(const TdInterrupt& given) const
    {
        return given.possible() ? given : waits_;
    }
    // Waits for done() until the deadline; throws TdAbandoned once the
    // interrupt is requested.
    template <typename Done>
    bool wait_locked(std::unique_lock<std::mutex>& lock, Done done, Clock::time_point deadline,
                     const TdInterrupt& interrupt);

    void receive_loop();
    void free_given_back();
    SentOnAnswer send_follow_up(std::string_view answer_text);
    void handle(nlohmann::json event, SentOnAnswer& sent);
    void complete(nlohmann::json& event, const nlohmann::json& extra, SentOnAnswer& sent);
    // Completes every waiting request with this answer; mutex_ is held.
    void end_pending(const nlohmann::json& answer);
    void mark_closed();
    // Ends the receive thread and lets another transport open.
    void release_receiver();

    const TdJsonFunctions& td_;
    UpdateHandler on_update_;
    TdInterrupt closing_;  // the program closing: breaks off close() too
    TdInterrupt waits_;
    int client_id_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::unordered_map<std::uint64_t, std::shared_ptr<Pending>> pending_;
    std::vector<nlohmann::json> given_back_;  // freed by the receive thread
    bool close_requested_ = false;
    bool close_failed_ = false;
    bool closed_ = false;

    std::shared_ptr<TdClientSlot> slot_;  // given back once the receive thread has ended
    std::atomic<bool> stop_receiving_{false};
    std::mutex receiver_mutex_;
    std::thread receiver_;
};

}  // namespace orvanta
