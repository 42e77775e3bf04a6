/*
 * Thin, stateless wrappers over file streams and std::filesystem; both streams are opened in
 * binary mode, so no platform translates line endings.
 */
#include "support/files.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace orvanta::testing {

namespace fs = std::filesystem;

std::string read_file(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + file.string());
    }
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) {
        throw std::runtime_error("cannot read " + file.string());
    }
    return bytes;
}

void write_file(const fs::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Closing flushes what is still buffered, so a late failure such as a full disk shows in the
    // stream's state before the check.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

std::vector<std::string> names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

unsigned int mode_of(const fs::path& file)
{
    const fs::file_status status = fs::symlink_status(file);
    // symlink_status reports a missing entry through its type instead of throwing, so without this
    // check its absence would pass for permission bits.
    if (status.type() == fs::file_type::not_found) {
        throw std::runtime_error("no such file: " + file.string());
    }
    return static_cast<unsigned int>(status.permissions() & fs::perms::mask) & 07777u;
}

}  // namespace orvanta::testing
