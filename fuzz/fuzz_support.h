#pragma once

// What every fuzz target shares: a check that stops the run with a message
// (libFuzzer keeps the input), and where to keep a scratch folder.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace orvanta::fuzz {

inline void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

// Takes typed values off the front of the input; past its end they read as zero.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size)
        : rest_(reinterpret_cast<const char*>(data), size)
    {
    }

    template <typename Integral>
    Integral integral()
    {
        static_assert(std::is_integral_v<Integral>);
        Integral value{};
        const std::size_t count = std::min(sizeof value, rest_.size());
        std::memcpy(&value, rest_.data(), count);
        rest_.remove_prefix(count);
        return value;
    }

    bool flag() { return (integral<std::uint8_t>() & 1) != 0; }

    // 0 to count - 1.
    int choice(int count) { return integral<std::uint8_t>() % count; }

    // A text of at most max_length bytes, its length read first.
    std::string text(std::size_t max_length)
    {
        const std::size_t wanted = integral<std::uint16_t>() % (max_length + 1);
        const std::size_t length = std::min(wanted, rest_.size());
        std::string taken(rest_.substr(0, length));
        rest_.remove_prefix(length);
        return taken;
    }

    std::string rest()
    {
        std::string taken(rest_);
        rest_ = {};
        return taken;
    }

private:
    std::string_view rest_;
};

// Where a fuzz target keeps its scratch folder: in memory where the system
// offers it, so the saves' fsync costs nothing.
inline std::filesystem::path scratch_parent()
{
    std::error_code ignored;
    return std::filesystem::is_directory("/dev/shm", ignored)
               ? std::filesystem::path("/dev/shm")
               : std::filesystem::temp_directory_path();
}

}  // namespace orvanta::fuzz
