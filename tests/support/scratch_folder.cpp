#include "support/scratch_folder.h"

#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace orvanta::testing {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() : ScratchFolder(fs::temp_directory_path()) {}

ScratchFolder::ScratchFolder(const fs::path& parent, std::u8string_view stem)
{
    // create_directory fails on an existing name, so a folder made here is
    // never one that another process made first.
    std::random_device random;
    std::uniform_int_distribution<unsigned long long> digits(0, 0xffffffffffffULL);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%012llx", digits(random));
        std::u8string name(stem);
        name.append(hex, hex + 12);
        const fs::path candidate = parent / fs::path(name);
        std::error_code error;
        if (fs::create_directory(candidate, error)) {
            fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace);
            path_ = candidate;
            return;
        }
        if (error) {
            throw std::runtime_error("cannot make a scratch folder: " + error.message());
        }
    }
    throw std::runtime_error("cannot make a scratch folder: every name taken");
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    // Folders a test made read-only must be opened again before their
    // entries can be removed, and on Windows read-only files as well.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    // An entry that cannot be read (on Windows a file still open for
    // deletion) ends the walk: the iterator would stay on it for ever.
    std::error_code walk;
    for (auto it = fs::recursive_directory_iterator(path_, walk);
         !walk && it != fs::recursive_directory_iterator(); it.increment(walk)) {
        if (!it->is_symlink(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(path_, ignored);
}

WorkingDirectory::WorkingDirectory(const fs::path& folder) : previous_(fs::current_path())
{
    fs::current_path(folder);
}

WorkingDirectory::~WorkingDirectory()
{
    std::error_code ignored;
    fs::current_path(previous_, ignored);
}

}  // namespace orvanta::testing
