#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/credential_protector.h"

namespace orvanta {

// Seals secrets with libsodium's secretbox (XSalsa20-Poly1305, a fresh random
// nonce each time) under a random key of the user. The key lives in
// credential.key, a file only its owner may read, inside a folder only its
// owner may enter; it is made on first use and held in guarded memory.
// A key file or folder that others can reach is refused.
class KeyFileProtector final : public CredentialProtector {
public:
    explicit KeyFileProtector(std::filesystem::path key_folder);
    ~KeyFileProtector() override;
    KeyFileProtector(const KeyFileProtector&) = delete;
    KeyFileProtector& operator=(const KeyFileProtector&) = delete;

    std::string protect(std::string_view plain) const override;
    std::string unprotect(std::string_view protected_value) const override;

    std::filesystem::path key_file() const;

    // ~/.config/orvanta of the effective user, the home folder taken from the
    // password database. Throws CredentialError when the user has none.
    static std::filesystem::path user_key_folder();

private:
    class GuardedKey;
    // Loads or creates the key on first use; the caller holds mutex_.
    GuardedKey& key() const;

    std::filesystem::path key_folder_;
    mutable std::mutex mutex_;
    mutable std::unique_ptr<GuardedKey> key_;
};

}  // namespace orvanta
