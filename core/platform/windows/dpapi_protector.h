#pragma once

#include <string>
#include <string_view>

#include "core/credential_protector.h"

namespace orvanta {

// Ties our values to this program: another program of the same user must
// know it to turn them back (a speed bump, not a secret).
inline constexpr std::string_view dpapi_entropy = "orvanta credential v1";

// The Windows data protection of the current user (DPAPI), without any
// dialog: only this user on this machine, giving the same entropy, can turn
// a value back. Anything else (another user's value, another machine's, one
// made with other entropy, or a damaged one) throws CredentialError.
class DpapiProtector final : public CredentialProtector {
public:
    explicit DpapiProtector(std::string entropy = std::string(dpapi_entropy));

    std::string protect(std::string_view plain) const override;
    std::string unprotect(std::string_view protected_value) const override;

private:
    std::string entropy_;
};

}  // namespace orvanta
