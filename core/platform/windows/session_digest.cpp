/*
 * Gives SHA-256 digests and random bytes as lowercase hex through Windows CNG. Each digest uses
 * its own short-lived provider and hash object, and a failed CNG status becomes an exception.
 */
#include "core/session_digest.h"

#include "core/platform/windows/windows_text.h"

#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

namespace orvanta {

namespace {

std::string hex_of(const unsigned char* bytes, std::size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // High half first, so the byte 0xAF becomes "af" and the text is always twice as long as
        // the input.
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 0xF];
    }
    return hex;
}

void check(NTSTATUS status, const char* what)
{
    // NTSTATUS failures have the top bit set and so are negative; zero and positive values count
    // as success.
    if (status < 0) {
        throw std::runtime_error(std::string("Ошибка CNG: ") + what);
    }
}

// The provider and hash object of one digest, closed however it ends.
class Sha256 {
public:
    Sha256()
    {
        check(BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0),
              "SHA-256");
        const NTSTATUS status = BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0);
        // A constructor that throws never gets its destructor run, so the provider must be closed
        // here before check throws.
        if (status < 0) {
            BCryptCloseAlgorithmProvider(algorithm_, 0);
            check(status, "SHA-256");
        }
    }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    ~Sha256()
    {
        // The hash goes first because it was created from the provider.
        BCryptDestroyHash(hash_);
        BCryptCloseAlgorithmProvider(algorithm_, 0);
    }

    // Good for one call per object, because BCryptFinishHash ends the hash. Empty input skips the
    // loop and yields the digest of zero bytes.
    std::array<unsigned char, 32> digest_of(std::string_view bytes)
    {
        // BCryptHashData takes at most a ULONG at a time.
        while (!bytes.empty()) {
            const auto chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
            check(BCryptHashData(hash_, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                                 chunk, 0),
                  "SHA-256");
            bytes.remove_prefix(chunk);
        }
        std::array<unsigned char, 32> digest{};
        check(BCryptFinishHash(hash_, digest.data(), static_cast<ULONG>(digest.size()), 0),
              "SHA-256");
        return digest;
    }

private:
    BCRYPT_ALG_HANDLE algorithm_ = nullptr;
    BCRYPT_HASH_HANDLE hash_ = nullptr;
};

}  // namespace

std::string sha256_hex(std::string_view bytes)
{
    const std::array<unsigned char, 32> digest = Sha256().digest_of(bytes);
    return hex_of(digest.data(), digest.size());
}

std::string random_hex(std::size_t byte_count)
{
    std::vector<unsigned char> bytes(byte_count);
    // The null provider handle is allowed only together with the system-preferred flag. 16 bytes
    // give 32 hex digits.
    check(BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                          BCRYPT_USE_SYSTEM_PREFERRED_RNG),
          "random");
    return hex_of(bytes.data(), bytes.size());
}

}  // namespace orvanta
