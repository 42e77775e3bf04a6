/*
 * Keeps the newest authorization state and connection state from TDLib's updates under one mutex.
 * apply() stores and numbers them; the readers return copies, so a later update does not change
 * what a caller already holds.
 */
#include "core/td_authorization.h"

#include <utility>

namespace orvanta {

std::string AuthorizationState::type() const
{
    return object.is_object() ? object.value("@type", std::string()) : std::string();
}

bool TdAuthorization::apply(nlohmann::json& update)
{
    const std::string type = update.value("@type", "");
    if (type == "updateAuthorizationState") {
        std::lock_guard lock(mutex_);
        // Moved out of the update, so after true the caller must not read this field again.
        state_.object = std::move(update["authorization_state"]);
        ++state_.sequence;
        return true;
    }
    if (type == "updateConnectionState") {
        std::string connection = update["state"].value("@type", std::string());
        std::lock_guard lock(mutex_);
        connection_ = std::move(connection);
        return true;
    }
    return false;
}

AuthorizationState TdAuthorization::state() const
{
    std::lock_guard lock(mutex_);
    return state_;
}

std::uint64_t TdAuthorization::sequence() const
{
    std::lock_guard lock(mutex_);
    return state_.sequence;
}

ClientStanding TdAuthorization::standing() const
{
    std::lock_guard lock(mutex_);
    // All three under one lock, so they belong to one moment.
    return {state_.sequence, state_.type(), connection_};
}

}  // namespace orvanta
