#pragma once

// Secrets (the API hash, a phone number, a login code, a password, a
// request that carries one) are overwritten before their memory is let go,
// so they do not linger in freed memory.

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace orvanta {

void wipe(std::string& text) noexcept;
// Every text inside the value.
void wipe(nlohmann::json& value) noexcept;
void wipe(nlohmann::ordered_json& value) noexcept;

// The JSON text of a value that holds a secret (one line, invalid UTF-8
// replaced), written without leaving pieces of it behind: dump() lets the
// smaller buffers of its growing text go as they were.
std::string secret_json_text(const nlohmann::json& value);

// A secret line that is wiped when it goes out of scope.
class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string text) : text_(std::move(text)) {}
    ~SecretText() { wipe(text_); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    void assign(std::string text)
    {
        wipe(text_);
        text_ = std::move(text);
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Wipes a text or a JSON value that holds a secret when the scope ends,
// however it ends; for secrets that live in plain strings and values.
template <typename Value>
class WipedAtExit {
public:
    explicit WipedAtExit(Value& value) : value_(value) {}
    ~WipedAtExit() { wipe(value_); }
    WipedAtExit(const WipedAtExit&) = delete;
    WipedAtExit& operator=(const WipedAtExit&) = delete;

private:
    Value& value_;
};

// A TDLib request that carries a secret; its texts are wiped at the end.
class SecretRequest {
public:
    explicit SecretRequest(nlohmann::json query) : query_(std::move(query)) {}
    ~SecretRequest() { wipe(query_); }
    SecretRequest(const SecretRequest&) = delete;
    SecretRequest& operator=(const SecretRequest&) = delete;

    const nlohmann::json& json() const { return query_; }

private:
    nlohmann::json query_;
};

}  // namespace orvanta
