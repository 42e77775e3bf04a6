#pragma once

// A scratch folder for one test, and the working directory moved into a
// folder for a while.

#include <filesystem>
#include <string_view>

namespace orvanta::testing {

// A fresh folder under the system's temporary folder (or another parent)
// that only its owner may enter, removed with everything in it when the
// object goes, also where a test has closed parts of it or made files
// read-only. Its name is the stem (UTF-8) and twelve random hex digits.
class ScratchFolder {
public:
    ScratchFolder();
    explicit ScratchFolder(const std::filesystem::path& parent,
                           std::u8string_view stem = u8"orvanta-test-");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const
    {
        return path_ / name;
    }

private:
    std::filesystem::path path_;
};

// Moves the process's working directory into a folder and back when it goes.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& folder);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path previous_;
};

}  // namespace orvanta::testing
