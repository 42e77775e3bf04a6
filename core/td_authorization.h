#pragma once

// Where the TDLib client stands: its authorization state, numbered as the
// states arrive, and its connection state. Fed by the receive thread with
// TDLib's updates in order; read from any thread.

#include <cstdint>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace orvanta {

struct AuthorizationState {
    nlohmann::json object;       // TDLib's authorizationState* object; null before the first
    std::uint64_t sequence = 0;  // how many states have arrived so far

    // "authorizationStateWaitCode" etc.; empty before the first state.
    std::string type() const;
};

// What a wait compares to see whether anything moved meanwhile.
struct ClientStanding {
    std::uint64_t sequence = 0;  // of the authorization state
    std::string authorization;   // the authorization state's type
    std::string connection;      // "connectionStateReady" etc.; empty before the first

    bool operator==(const ClientStanding&) const = default;
};

class TdAuthorization {
public:
    // Takes updateAuthorizationState and updateConnectionState (true);
    // leaves every other update alone (false).
    bool apply(nlohmann::json& update);

    AuthorizationState state() const;
    std::uint64_t sequence() const;
    ClientStanding standing() const;

private:
    mutable std::mutex mutex_;
    AuthorizationState state_;
    std::string connection_;
};

}  // namespace orvanta
