#pragma once

// One TDLib client over the JSON interface. A single receive thread reads
// everything TDLib sends and applies it in order: updates fill the caches and
// the authorization state, answers complete the request that carries the
// same "@extra". Requests may be made from any thread.
//
// Only one TdClient may be open at a time in a process: td_receive serves
// every client of the process and must be called by one thread alone. A
// client is open from its construction until close() has returned (or its
// destruction); constructing another meanwhile throws std::logic_error.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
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

#include "core/proxy_setting.h"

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

// The caller broke the wait off; a late answer is dropped without harm.
class TdAbandoned : public std::runtime_error {
public:
    TdAbandoned();
};

// What breaks a wait off besides closing the client: a stop token, a check
// that is polled about ten times a second, or both. The check runs without
// the client's lock, so it may ask the client for its caches.
struct TdInterrupt {
    std::stop_token token{};
    std::function<bool()> check{};

    bool requested() const;
    // False for the default: nothing can break such a wait off.
    bool possible() const { return token.stop_possible() || static_cast<bool>(check); }
};

struct TdClientOptions {
    // From setTdlibParameters to the settled authorization state (local work:
    // opening the database).
    std::chrono::milliseconds start_timeout{std::chrono::seconds(60)};
    // From the signed-in check's request to a working connection.
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(60)};
    // For the signed-in check's answer once the connection works.
    std::chrono::milliseconds sign_in_check_timeout{std::chrono::seconds(60)};
    // From "close" to authorizationStateClosed.
    std::chrono::milliseconds close_timeout{std::chrono::seconds(30)};
    // A flood wait ("429 Too Many Requests: retry after N") of at most this is
    // slept through and the request repeated; a longer one fails it. TDLib's
    // waits are at least one second, so zero fails every flood wait.
    std::chrono::seconds flood_sleep_threshold{86400};
    // Told before a flood sleep longer than flood_wait_notice_after, with the
    // time about to be slept, so that a program that only waits says so. Called
    // on the requesting thread.
    std::function<void(std::chrono::seconds)> on_long_flood_wait{};
    // Told before every flood sleep, with its length, so that a program can
    // count it down. Called on the requesting thread.
    std::function<void(std::chrono::seconds)> on_flood_sleep{};
    // Added and enabled by start(), before anything needs the network.
    std::optional<ProxySetting> proxy{};
    // Breaks off every wait that names no interrupt of its own, close()
    // included: the owner of a run stops all of it with one request.
    TdInterrupt interrupt{};
    // Breaks off the same waits but not close(): a run that its user stops
    // still closes TDLib properly before its session folder goes.
    std::stop_token cancel{};
};

// The parts of setTdlibParameters that differ between uses; the rest is fixed
// (no databases besides the binlog, Russian system language, the device model
// and version below) so that both programs look the same to Telegram.
struct TdParameters {
    std::filesystem::path database_directory;  // made absolute before sending
    std::filesystem::path files_directory;     // made absolute before sending
    bool use_test_dc = false;
    std::int64_t api_id = 0;
    std::string api_hash;
};

// Flood sleeps up to this long pass unannounced.
inline constexpr std::chrono::seconds flood_wait_notice_after{5};

// The line both programs show for an announced flood sleep.
std::string flood_wait_text(std::chrono::seconds wait);

inline constexpr std::string_view td_device_model = "Orvanta";
inline constexpr std::string_view td_application_version = "1.0";
inline constexpr std::string_view td_system_language_code = "ru";

struct AuthorizationState {
    nlohmann::json object;       // TDLib's authorizationState* object; null before the first
    std::uint64_t sequence = 0;  // how many states have arrived so far

    // "authorizationStateWaitCode" etc.; empty before the first state.
    std::string type() const;
};

class TdClient {
    // An answer awaited from TDLib.
    struct Pending {
        bool done = false;
        nlohmann::json answer;
    };

public:
    // Loads TDLib (td_json()), creates the client and starts the receive
    // thread. Throws std::runtime_error when the library cannot be loaded.
    explicit TdClient(TdClientOptions options = {});
    // Closes the client when still open (bounded by close_timeout, failures
    // swallowed) and joins the receive thread. No request may be running.
    ~TdClient();
    TdClient(const TdClient&) = delete;
    TdClient& operator=(const TdClient&) = delete;

    // Sends setTdlibParameters and the program's options (animated emoji off,
    // background updates ignored, ...), and waits for the first authorization
    // state past authorizationStateWaitTdlibParameters. Throws TdError when
    // TDLib refuses them, std::runtime_error (Russian) after start_timeout.
    AuthorizationState start(const TdParameters& parameters);

    // Sends the request and waits for its answer. An error answer throws
    // TdError, a flood wait within the threshold is slept through and the
    // request repeated. Throws TdAbandoned when interrupted, and
    // TdError(500, ...) once the client is closing or closed.
    nlohmann::json request(nlohmann::json query, const TdInterrupt& interrupt = {});

    // Sends without waiting; the answer is dropped.
    void send(nlohmann::json query);

    // A request sent ahead of the moment its answer is needed, so the
    // caller can work meanwhile. Dropping it unanswered drops the answer; it
    // must not outlive its client.
    class Ahead {
    public:
        Ahead() = default;
        Ahead(Ahead&& other) noexcept;
        Ahead& operator=(Ahead&& other) noexcept;
        Ahead(const Ahead&) = delete;
        Ahead& operator=(const Ahead&) = delete;
        ~Ahead();
        explicit operator bool() const { return client_ != nullptr; }

    private:
        friend class TdClient;
        void drop();
        TdClient* client_ = nullptr;
        nlohmann::json query_;
        std::shared_ptr<Pending> pending_;
        std::uint64_t extra_ = 0;
    };

    // Sends the request now; answer() waits for it. Throws as request()
    // does when the client is closing or closed.
    Ahead send_ahead(nlohmann::json query);
    // The answer of a request sent ahead, exactly as request() would give
    // it (errors thrown, a flood wait within the threshold slept through
    // and the request repeated). The request is used up.
    nlohmann::json answer(Ahead& ahead, const TdInterrupt& interrupt = {});
    // Hands a large answer that is no longer needed back to the receive
    // thread, which made it, to be freed there before its next read. Memory
    // freed by the thread that allocated it is reused by that thread at once;
    // freed by another thread, it goes back through the allocator's shared
    // bins and made reading the next history page about twice as slow.
    void give_back(nlohmann::json answer);

    AuthorizationState authorization_state() const;
    // Waits for a state newer than the one numbered `after` and returns the
    // newest (states that followed each other quickly are not replayed).
    // Nothing after timeout; throws TdAbandoned when interrupted.
    std::optional<AuthorizationState> wait_authorization_state(std::uint64_t after,
                                                               std::chrono::milliseconds timeout,
                                                               const TdInterrupt& interrupt = {});

    // Asks the server whether the account is signed in (getAccountTtl always
    // reaches it). False when the state is not Ready, when the server answers
    // 401, or when TDLib starts logging out or closes meanwhile. Throws
    // std::runtime_error (Russian) when the connection does not work within
    // connect_timeout or the answer misses sign_in_check_timeout; other
    // errors as TdError. Throws TdAbandoned once the client's interrupt is
    // requested.
    bool is_signed_in();

    // Objects from TDLib's updates (updateUser, updateSupergroup,
    // updateBasicGroup, updateNewChat with its title kept current, updateOption,
    // updateFile).
    std::optional<nlohmann::json> user(std::int64_t user_id) const;
    std::optional<nlohmann::json> supergroup(std::int64_t supergroup_id) const;
    std::optional<nlohmann::json> basic_group(std::int64_t basic_group_id) const;
    std::optional<nlohmann::json> chat(std::int64_t chat_id) const;
    std::optional<nlohmann::json> option(const std::string& name) const;
    // The user as user() gives it, removed from the cache: a reader that
    // has what it needs of a user need not keep the whole object twice (a
    // later updateUser brings it back).
    std::optional<nlohmann::json> take_user(std::int64_t user_id);
    // The newest state of a file from updateFile (its download's progress).
    std::optional<nlohmann::json> file(std::int32_t file_id) const;
    // "connectionStateReady" etc.; empty before the first update.
    std::string connection_state() const;

    // Sleeps, waking early when the client closes (then false). Throws
    // TdAbandoned when interrupted.
    bool sleep_for(std::chrono::milliseconds duration, const TdInterrupt& interrupt = {});

    // Sends "close" and waits for authorizationStateClosed. Pending requests
    // end with TdError(500, "Request aborted"), sleeps wake up. Returns at
    // once when already closed, and without waiting for TDLib once the
    // client's interrupt is requested. Throws std::runtime_error (Russian) when TDLib
    // does not close within close_timeout, TdError when it refuses to close.
    void close();
    bool is_closed() const;

    const TdClientOptions& options() const { return options_; }
    // What breaks off a wait that names no interrupt of its own: the
    // options' interrupt and their cancel.
    const TdInterrupt& wait_interrupt() const { return waits_; }

private:
    using Clock = std::chrono::steady_clock;

    std::uint64_t post(nlohmann::json query, std::shared_ptr<Pending> pending);
    nlohmann::json send_and_wait(const nlohmann::json& query, const TdInterrupt& interrupt);
    nlohmann::json wait_for_answer(Ahead& ahead, const TdInterrupt& interrupt);
    nlohmann::json repeat_after_flood_wait(const nlohmann::json& answer,
                                           const nlohmann::json& query,
                                           const TdInterrupt& interrupt);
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
    void handle(nlohmann::json event);
    void apply_update(const std::string& type, nlohmann::json& update);
    void mark_closed();
    // Completes every waiting request with this answer; takes mutex_.
    void fail_pending(const nlohmann::json& answer);
    // Ends the receive thread and lets another client open.
    void release_receiver();

    TdClientOptions options_;
    TdInterrupt waits_;
    const TdJsonFunctions* td_ = nullptr;
    int client_id_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::unordered_map<std::uint64_t, std::shared_ptr<Pending>> pending_;
    AuthorizationState state_;
    std::string connection_state_;
    std::unordered_map<std::int64_t, nlohmann::json> users_;
    std::unordered_map<std::int64_t, nlohmann::json> supergroups_;
    std::unordered_map<std::int64_t, nlohmann::json> basic_groups_;
    std::unordered_map<std::int64_t, nlohmann::json> chats_;
    std::map<std::string, nlohmann::json> options_cache_;
    std::unordered_map<std::int64_t, nlohmann::json> files_;
    std::vector<nlohmann::json> given_back_;  // freed by the receive thread
    bool close_requested_ = false;
    bool close_failed_ = false;
    bool closed_ = false;

    std::atomic<bool> stop_receiving_{false};
    std::mutex receiver_mutex_;
    std::thread receiver_;
};

}  // namespace orvanta
