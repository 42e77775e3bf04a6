#pragma once

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace loginkit {

// Overwrites the characters before letting go of them, so that a phone
// number, code or password does not linger in freed memory.
void wipe(std::string& text) noexcept;
void wipe(nlohmann::json& value) noexcept;
void wipe(nlohmann::ordered_json& value) noexcept;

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

}  // namespace loginkit
