#pragma once

// A private temporary folder for one restored TDLib database. It holds a
// usable session, so it is made owner-only under the system's temporary
// folder with a fixed prefix and removed when the client is done; folders of
// killed runs are removed at the next start.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace orvanta {

inline constexpr std::string_view session_folder_prefix = "orvanta-session-";

// A file inside a session folder that its owner holds locked from the moment
// the folder is made until it is removed. TDLib locks its binlog only once it
// has opened the restored database; until then the mark alone tells another
// run's clean-up that the folder is in use, not a killed run's leftover.
inline constexpr std::string_view in_use_mark_name = "in_use";

class InUseMark {
public:
    // Creates the mark in folder and locks it. Throws std::runtime_error.
    explicit InUseMark(const std::filesystem::path& folder);
    ~InUseMark();
    InUseMark(const InUseMark&) = delete;
    InUseMark& operator=(const InUseMark&) = delete;

private:
    std::intptr_t handle_;
};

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
    // Its own files sub-folder unless place_files_in moved it elsewhere.
    std::filesystem::path files_directory() const { return files_directory_; }
    void place_files_in(std::filesystem::path folder) { files_directory_ = std::move(folder); }

    // Removes the folder now; false when something could not be removed.
    bool remove() noexcept;

private:
    std::filesystem::path path_;
    std::optional<InUseMark> in_use_;
    std::filesystem::path files_directory_;
    bool removed_ = false;
};

inline constexpr std::string_view files_folder_prefix = ".orvanta-files-";

// TDLib's files folder for one run, made on the file system of the folder
// the downloads go to, so that a finished download is renamed into place
// instead of being written a second time (and a large one never fills a
// temporary folder held in memory). Owner-only, removed when done.
class FilesFolder {
public:
    // A fresh folder below root. Throws std::runtime_error.
    explicit FilesFolder(const std::filesystem::path& root);
    ~FilesFolder();
    FilesFolder(const FilesFolder&) = delete;
    FilesFolder& operator=(const FilesFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    bool remove() noexcept;

private:
    std::filesystem::path path_;
    bool removed_ = false;
};

// Removes this user's files folders below root that killed runs left behind;
// the caller holds the session lock, so no run of ours is using one.
void remove_stale_files_folders(const std::filesystem::path& root);

// Removes the prefixed folders below root (the system's temporary folder when
// empty) that killed runs left behind: only this user's, never one whose
// binlog a running TDLib holds locked, and silently skips what it cannot remove.
void remove_stale_session_folders(const std::filesystem::path& root = {});

// Platform parts.
// A new owner-only folder below root whose name starts with prefix.
std::filesystem::path make_private_folder(const std::filesystem::path& root,
                                          std::string_view prefix);
// True when the folder is one of this user's, no live run holds its in-use
// mark and no live TDLib holds its database (db/td.binlog or
// db/td_test.binlog) locked.
bool is_abandoned_session_folder(const std::filesystem::path& folder);

}  // namespace orvanta
