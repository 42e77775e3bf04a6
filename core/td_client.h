#pragma once

// One TDLib client over the JSON interface, for both programs: the transport
// (one receive thread, requests completed through "@extra"), the flood-wait
// retry and the authorization state, put together with the start-up that
// both programs share and what a run reads of TDLib's updates (chats, users
// and files). Requests may be made from any thread.
//
// Only one TdClient may be open at a time in a process (see TdTransport);
// constructing another meanwhile throws std::logic_error.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/proxy_setting.h"
#include "core/td_authorization.h"
#include "core/td_flood_wait.h"
#include "core/td_requests.h"
#include "core/td_transport.h"

namespace orvanta {

struct TdJsonFunctions;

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
    // TDLib's functions (they must outlive the client); td_json() when null.
    const TdJsonFunctions* library = nullptr;
};

class TdClient {
public:
    using Ahead = TdTransport::Ahead;
    using Clock = TdTransport::Clock;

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
    // request repeated; until that wait has passed, requests of the same
    // kind wait before they are sent or repeated (downloads in flight
    // together honour a wait Telegram ordered for one of them). Throws
    // TdAbandoned when interrupted, and TdError(500, ...) once the client
    // is closing or closed.
    nlohmann::json request(nlohmann::json query, const TdInterrupt& interrupt = {});

    // Sends without waiting; the answer is dropped.
    void send(nlohmann::json query);

    // Sends the request now; answer() waits for it. Throws as request()
    // does when the client is closing or closed.
    Ahead send_ahead(nlohmann::json query);
    // Sends the request that `rule` makes of the answer to `ahead` as soon
    // as that answer arrives (see TdTransport::follow_up); take it with
    // Ahead::take_follow_up() once the answer is taken.
    void follow_up(Ahead& ahead, TdTransport::FollowUp rule);
    // The answer of a request sent ahead, exactly as request() would give
    // it (errors thrown, a flood wait within the threshold slept through
    // and the request repeated). The request is used up.
    nlohmann::json answer(Ahead& ahead, const TdInterrupt& interrupt = {});
    // The answer of a request sent ahead as TDLib gave it (no error thrown,
    // no flood wait slept through), using the request up; nothing when
    // `until` passes first or the client's standing differs from `seen`.
    // Throws TdAbandoned once the client's interrupt is requested.
    std::optional<nlohmann::json> answer_unless_moved(Ahead& ahead, const ClientStanding& seen,
                                                      Clock::time_point until);
    // Hands a large answer that is no longer needed back to the receive
    // thread, to be freed there (see TdTransport::give_back).
    void give_back(nlohmann::json answer);

    AuthorizationState authorization_state() const;
    ClientStanding standing() const;
    // Waits for a state newer than the one numbered `after` and returns the
    // newest (states that followed each other quickly are not replayed).
    // Nothing after timeout; throws TdAbandoned when interrupted.
    std::optional<AuthorizationState> wait_authorization_state(std::uint64_t after,
                                                               std::chrono::milliseconds timeout,
                                                               const TdInterrupt& interrupt = {});

    // The chat from updateNewChat with its title kept current.
    std::optional<nlohmann::json> chat(std::int64_t chat_id) const;
    // The user from updateUser, removed from the client: a reader that has
    // what it needs of a user need not keep the whole object twice (a later
    // updateUser brings it back).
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
    const TdInterrupt& wait_interrupt() const { return transport_.wait_interrupt(); }

private:
    void apply_update(nlohmann::json& update);
    // The flood rule's sleep: woken when the client closes or the interrupt asks.
    FloodWaitRetry::Sleep flood_sleep(const TdInterrupt& interrupt);
    nlohmann::json settle(nlohmann::json answer, const nlohmann::json& query,
                          const TdInterrupt& interrupt);
    // Waits for the answer until the start-up's deadline; false when it passes.
    bool answered_in_time(Ahead& ahead, nlohmann::json& answer, Clock::time_point deadline);

    TdClientOptions options_;
    FloodWaitRetry flood_wait_;
    TdAuthorization authorization_;
    mutable std::mutex objects_mutex_;
    std::unordered_map<std::int64_t, nlohmann::json> chats_;
    std::unordered_map<std::int64_t, nlohmann::json> users_;
    std::unordered_map<std::int64_t, nlohmann::json> files_;
    // Last: its receive thread feeds the members above until it is joined.
    TdTransport transport_;
};

}  // namespace orvanta
