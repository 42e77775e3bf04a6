#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace loginkit {

// Asked again and again while a wait lasts; true breaks the wait off.
using StopCheck = std::function<bool()>;

// A wait that the user broke off with Ctrl+C.
class BrokenOff : public std::runtime_error {
public:
    BrokenOff() : std::runtime_error("interrupted") {}
};

// The part of a TDLib client that the login needs. The dialogue speaks in
// TDLib's own objects (authorization states, requests, ok/error answers).
class LoginBackend {
public:
    virtual ~LoginBackend() = default;

    // Creates the client in a fresh private folder with the credentials.
    // Throws std::runtime_error with a description when TDLib refuses them.
    virtual void open(std::int32_t api_id, const std::string& api_hash) = 0;

    // The next authorization state after the one handed out last.
    // Throws BrokenOff when stop says so.
    virtual nlohmann::json next_state(const StopCheck& stop) = 0;

    // Sends a request and returns its answer, an "ok" or an "error" object.
    // Leaves no copy of the request text behind (it may hold a secret).
    // Throws BrokenOff when stop says so.
    virtual nlohmann::json request(const nlohmann::json& query, const StopCheck& stop) = 0;

    // Closes the database cleanly and returns the session as text; the
    // private folder is gone afterwards. Throws std::runtime_error.
    virtual std::string close_and_export() = 0;

    // Closes without keeping anything (a login that did not finish) and
    // removes the private folder. Never throws.
    virtual void discard() noexcept = 0;
};

}  // namespace loginkit
