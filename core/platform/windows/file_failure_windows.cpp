/*
 * Sorts Windows error codes into the program's file problems and turns error codes into text. Both
 * functions look at the category first and treat only system-category values as Windows codes.
 */
#include <optional>

#include "core/file_failure.h"
#include "core/platform/windows/windows_text.h"

namespace orvanta {

// Windows' own codes, as GetLastError and std::filesystem give them; errno
// values (the C library's, libxlsxwriter's) take the portable rule.
std::optional<FileProblem> platform_file_problem(const std::error_code& error)
{
    // The same number means different things by category: 5 is ERROR_ACCESS_DENIED for Windows but
    // EIO in errno. An empty result means this function has no verdict.
    if (error.category() != std::system_category()) {
        return std::nullopt;
    }
    switch (static_cast<DWORD>(error.value())) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return FileProblem::no_space;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
        return FileProblem::no_permission;
    case ERROR_WRITE_PROTECT:
        return FileProblem::read_only;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
        return FileProblem::in_use;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
        return FileProblem::path_too_long;
    default:
        return std::nullopt;
    }
}

std::string system_error_text(const std::error_code& error)
{
    if (error.category() == std::system_category()) {
        return windows_error_text(static_cast<DWORD>(error.value()));
    }
    return error.message();
}

}  // namespace orvanta
