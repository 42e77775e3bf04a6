#include "core/session_folder.h"

#include <system_error>
#include <vector>

namespace orvanta {

namespace {

// Removes the folder unless done already; true once it is gone.
bool remove_once(const std::filesystem::path& folder, bool& removed) noexcept
{
    if (removed) {
        return true;
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    removed = !error;
    return removed;
}

}  // namespace

SessionFolder::SessionFolder(const std::filesystem::path& root)
    : path_(make_private_folder(root.empty() ? system_temporary_folder() : root,
                                session_folder_prefix)),
      files_directory_(path_ / "files")
{
    try {
        in_use_.emplace(path_);
    } catch (...) {
        remove();
        throw;
    }
    std::error_code error;
    std::filesystem::create_directory(database_directory(), error);
    if (!error) {
        std::filesystem::create_directory(files_directory(), error);
    }
    if (error) {
        remove();
        throw std::runtime_error("Не удалось создать временную папку сессии: " + error.message());
    }
}

SessionFolder::~SessionFolder()
{
    remove();
}

bool SessionFolder::remove() noexcept
{
    // Windows removes no file that is held open.
    in_use_.reset();
    return remove_once(path_, removed_);
}

namespace {

// The folders directly below folder whose names start with prefix.
std::vector<std::filesystem::path> prefixed_folders(const std::filesystem::path& folder,
                                                    std::string_view prefix_text)
{
    std::vector<std::filesystem::path> found;
    std::error_code error;
    const std::u8string prefix(prefix_text.begin(), prefix_text.end());
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const auto name = entry->path().filename().u8string();
        std::error_code status_error;
        if (name.starts_with(prefix) && !entry->is_symlink(status_error) &&
            entry->is_directory(status_error)) {
            found.push_back(entry->path());
        }
    }
    return found;
}

}  // namespace

void remove_stale_session_folders(const std::filesystem::path& root)
{
    const auto folder = root.empty() ? system_temporary_folder() : root;
    std::error_code error;
    for (const auto& candidate : prefixed_folders(folder, session_folder_prefix)) {
        if (is_abandoned_session_folder(candidate)) {
            std::filesystem::remove_all(candidate, error);
        }
    }
}

FilesFolder::FilesFolder(const std::filesystem::path& root)
    : path_(make_private_folder(root, files_folder_prefix))
{
}

FilesFolder::~FilesFolder()
{
    remove();
}

bool FilesFolder::remove() noexcept
{
    return remove_once(path_, removed_);
}

void remove_stale_files_folders(const std::filesystem::path& root)
{
    std::error_code error;
    for (const auto& candidate : prefixed_folders(root, files_folder_prefix)) {
        // Another user's folder is not ours to remove; no database is in it.
        if (is_abandoned_session_folder(candidate)) {
            std::filesystem::remove_all(candidate, error);
        }
    }
}

}  // namespace orvanta
