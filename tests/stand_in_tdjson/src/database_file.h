#pragma once

// The stand-in's database file as TDLib keeps its binlog: held open and
// locked while a client uses it, and rewritten in place. One implementation
// per platform.

#include <cstdint>
#include <filesystem>
#include <string>

namespace stand_in {

class DatabaseLock {
public:
    enum class Result { locked, in_use, failed };

    DatabaseLock() = default;
    ~DatabaseLock() { release(); }
    DatabaseLock(const DatabaseLock&) = delete;
    DatabaseLock& operator=(const DatabaseLock&) = delete;

    // Opens (creating it when missing) and locks the file without waiting.
    Result lock(const std::filesystem::path& file);
    void release();
    bool is_held() const { return handle_ != no_handle; }

private:
    static constexpr std::intptr_t no_handle = -1;
    std::intptr_t handle_ = no_handle;
};

// Replaces the file's content in place, so a lock held on it keeps guarding
// it, and flushes it to disk. Throws std::runtime_error.
void rewrite_file(const std::filesystem::path& file, const std::string& text);

}  // namespace stand_in
