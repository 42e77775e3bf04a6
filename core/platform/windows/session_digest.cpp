#include "core/session_digest.h"

#include "core/platform/windows/windows_text.h"

#include <bcrypt.h>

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
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 0xF];
    }
    return hex;
}

void check(NTSTATUS status, const char* what)
{
    if (status < 0) {
        throw std::runtime_error(std::string("Ошибка CNG: ") + what);
    }
}

}  // namespace

std::string sha256_hex(std::string_view bytes)
{
    std::array<unsigned char, 32> digest{};
    check(BCryptHash(BCRYPT_SHA256_ALG_HANDLE, nullptr, 0,
                     reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                     static_cast<ULONG>(bytes.size()), digest.data(),
                     static_cast<ULONG>(digest.size())),
          "SHA-256");
    return hex_of(digest.data(), digest.size());
}

std::string random_hex(std::size_t byte_count)
{
    std::vector<unsigned char> bytes(byte_count);
    check(BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                          BCRYPT_USE_SYSTEM_PREFERRED_RNG),
          "random");
    return hex_of(bytes.data(), bytes.size());
}

}  // namespace orvanta
