/*
 * Gives SHA-256 digests and random bytes as lowercase hex through libsodium, making sure the
 * library is initialised before each use.
 */
#include "core/session_digest.h"

#include <sodium.h>

#include <array>
#include <stdexcept>
#include <vector>

namespace orvanta {

namespace {

void require_sodium()
{
    // sodium_init returns 1 when the library is already set up, so repeated calls pass and only a
    // negative result throws.
    if (sodium_init() < 0) {
        throw std::runtime_error("Не удалось инициализировать libsodium");
    }
}

std::string hex_of(const unsigned char* bytes, std::size_t size)
{
    // sodium_bin2hex also writes a terminating zero: 32 bytes need 65 characters, and pop_back
    // leaves 64.
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, size);
    hex.pop_back();
    return hex;
}

}  // namespace

std::string sha256_hex(std::string_view bytes)
{
    require_sodium();
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size());
    return hex_of(digest.data(), digest.size());
}

std::string random_hex(std::size_t byte_count)
{
    require_sodium();
    std::vector<unsigned char> bytes(byte_count);
    randombytes_buf(bytes.data(), bytes.size());
    return hex_of(bytes.data(), bytes.size());
}

}  // namespace orvanta
