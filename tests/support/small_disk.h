#pragma once

// A small file system for one test: a tmpfs of a chosen size mounted on a
// scratch folder. The mount lives in the test process's own mount namespace,
// which the process enters as it loads (before any thread exists, so every
// thread of the test sees the mount): nothing outside the process sees it,
// and it goes with the process however the process ends. Needs root (or
// CAP_SYS_ADMIN); where that is missing, available() is false and the test
// skips. Linux only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "support/scratch_folder.h"

namespace orvanta::testing {

class SmallDisk {
public:
    // Empty when no small disk can be made here, with the reason.
    static std::optional<std::string> unavailable_reason();

    explicit SmallDisk(std::uint64_t bytes, bool read_only = false);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    const std::filesystem::path& path() const { return folder_.path(); }
    std::filesystem::path operator/(const std::filesystem::path& name) const
    {
        return folder_ / name;
    }
    // Bytes still free.
    std::uint64_t free_bytes() const;
    // Fills the disk with one file until only about `left` bytes stay free.
    void fill_until(std::uint64_t left, const std::string& name = "filler");

private:
    ScratchFolder folder_;
};

}  // namespace orvanta::testing

// Skips the current test when no small disk can be made.
#define ORVANTA_NEED_SMALL_DISK()                                                        \
    do {                                                                                 \
        if (const auto reason = ::orvanta::testing::SmallDisk::unavailable_reason()) { \
            GTEST_SKIP() << "no small disk: " << *reason;                                \
        }                                                                                \
    } while (false)
