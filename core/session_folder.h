#pragma once

// A private temporary folder for one restored TDLib database. It holds a
// usable session, so it is made owner-only under the system's temporary
// folder with a fixed prefix and removed when the client is done; folders of
// killed runs are removed at the next start.

#include <filesystem>
#include <string_view>

namespace orvanta {

inline constexpr std::string_view session_folder_prefix = "orvanta-session-";

// The system's temporary folder (/tmp on Linux, the user's Temp on Windows),
// taken without reading the environment.
std::filesystem::path system_temporary_folder();

class SessionFolder {
public:
    // A fresh folder below root (the system's temporary folder when empty)
    // with the sub-folders db and files. Throws std::runtime_error.
    explicit SessionFolder(const std::filesystem::path& root = {});
    // Removes the folder; failures are ignored.
    ~SessionFolder();
    SessionFolder(const SessionFolder&) = delete;
    SessionFolder& operator=(const SessionFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path database_directory() const { return path_ / "db"; }
    std::filesystem::path files_directory() const { return path_ / "files"; }

    // Removes the folder now; false when something could not be removed.
    bool remove() noexcept;

private:
    std::filesystem::path path_;
    bool removed_ = false;
};

// Removes the prefixed folders below root (the system's temporary folder when
// empty) that killed runs left behind: only this user's, never one whose
// binlog a running TDLib holds locked, and silently skips what it cannot remove.
void remove_stale_session_folders(const std::filesystem::path& root = {});

// Platform parts.
// A new owner-only folder below root whose name starts with prefix.
std::filesystem::path make_private_folder(const std::filesystem::path& root,
                                          std::string_view prefix);
// True when the folder is one of this user's and no live TDLib holds its
// database (db/td.binlog or db/td_test.binlog) locked.
bool is_abandoned_session_folder(const std::filesystem::path& folder);

}  // namespace orvanta
