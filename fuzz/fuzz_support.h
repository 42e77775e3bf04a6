#pragma once

// What every fuzz target shares: a check that stops the run with a message
// (libFuzzer keeps the input), and a private scratch folder per process.

#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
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

// A fresh folder for this process, removed at its end; in memory where the
// system offers it, so the saves' fsync costs nothing.
class Scratch {
public:
    Scratch()
    {
        std::error_code ignored;
        const bool in_memory = std::filesystem::is_directory("/dev/shm", ignored);
        std::string pattern =
            in_memory ? "/dev/shm/orvanta-fuzz-XXXXXX" : "/tmp/orvanta-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace orvanta::fuzz
