#pragma once

// Hashing and randomness from the platform's crypto (libsodium on Linux,
// CNG on Windows): the session text's checksum and marker, and the names of
// temporary files.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvanta {

// SHA-256 of bytes as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

// byte_count random bytes as lower-case hex digits.
std::string random_hex(std::size_t byte_count);

}  // namespace orvanta
