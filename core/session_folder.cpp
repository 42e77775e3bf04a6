#include "core/session_folder.h"

#include <system_error>
#include <vector>

namespace orvanta {

SessionFolder::SessionFolder(const std::filesystem::path& root)
    : path_(make_private_folder(root.empty() ? system_temporary_folder() : root,
                                session_folder_prefix))
{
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
    if (removed_) {
        return true;
    }
    std::error_code error;
    std::filesystem::remove_all(path_, error);
    removed_ = !error;
    return removed_;
}

void remove_stale_session_folders(const std::filesystem::path& root)
{
    const auto folder = root.empty() ? system_temporary_folder() : root;
    std::vector<std::filesystem::path> candidates;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const auto name = entry->path().filename().u8string();
        const std::u8string prefix(session_folder_prefix.begin(), session_folder_prefix.end());
        std::error_code status_error;
        if (name.starts_with(prefix) && !entry->is_symlink(status_error) &&
            entry->is_directory(status_error)) {
            candidates.push_back(entry->path());
        }
    }
    for (const auto& candidate : candidates) {
        if (is_abandoned_session_folder(candidate)) {
            std::filesystem::remove_all(candidate, error);
        }
    }
}

}  // namespace orvanta
