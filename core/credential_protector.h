#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvanta {

// A protected value that cannot be turned back: tampered, truncated,
// or made by another user or on another machine.
class CredentialError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Opens every protected value; the digit is the format's version.
inline constexpr std::string_view protected_prefix = "orvp1:";

// Protects short secrets (the API hash, the session text) with the platform's
// per-user protection. A protected value is text with a short versioned
// prefix, so it is told apart from a plain value written by an older version.
class CredentialProtector {
public:
    virtual ~CredentialProtector() = default;

    virtual std::string protect(std::string_view plain) const = 0;
    // Throws CredentialError when the value cannot be turned back.
    virtual std::string unprotect(std::string_view protected_value) const = 0;

    static bool is_protected(std::string_view value);
};

// The protection of the current user on this platform.
std::unique_ptr<CredentialProtector> make_user_protector();

}  // namespace orvanta
