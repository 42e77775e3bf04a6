#pragma once

// Why a file could not be written, told in Russian with the system's own
// text after it: "не удалось записать файл «x.xlsx»: на диске нет места (No
// space left on device)". The Russian reason is what a user acts on; the
// system's text is what a helper searches for.

#include <string>
#include <string_view>
#include <system_error>

namespace orvanta {

enum class FileProblem { no_space, no_permission, read_only, in_use, path_too_long, other };

// errno values and std::errc as every platform has them; the platform's own
// codes (Windows' sharing violation, a full disk, ...) in its own file.
FileProblem file_problem(const std::error_code& error);

// "на диске нет места", "нет прав на запись", ...
std::string_view file_problem_text(FileProblem problem);

// The system's own description of the error.
std::string system_error_text(const std::error_code& error);

// "{what}: {Russian reason} ({the system's text})".
std::string file_failure_text(std::string_view what, const std::error_code& error);

// Throws std::runtime_error with file_failure_text.
[[noreturn]] void throw_file_failure(std::string_view what, const std::error_code& error);

// errno as an error code.
inline std::error_code errno_code(int value)
{
    return {value, std::generic_category()};
}

}  // namespace orvanta
