/*
 * Sorts a file error into a small set of reasons and words it for the user. The platform's own
 * mapping has the first say and the portable one answers for what it leaves open. The reason then
 * becomes Russian text, joined with the system's message and, if asked, thrown.
 */
#include "core/file_failure.h"

#include <optional>
#include <stdexcept>

namespace orvanta {

// The platform's own codes; nothing for a code it leaves to the portable rule.
std::optional<FileProblem> platform_file_problem(const std::error_code& error);

namespace {

FileProblem portable_file_problem(const std::error_code& error)
{
    // Brings a system code to the generic condition it stands for, so the comparisons below work
    // for both categories.
    const std::error_condition condition = error.default_error_condition();
    if (condition == std::errc::no_space_on_device) {
        return FileProblem::no_space;
    }
    if (condition == std::errc::permission_denied ||
        condition == std::errc::operation_not_permitted) {
        return FileProblem::no_permission;
    }
    if (condition == std::errc::read_only_file_system) {
        return FileProblem::read_only;
    }
    if (condition == std::errc::text_file_busy ||
        condition == std::errc::device_or_resource_busy) {
        return FileProblem::in_use;
    }
    if (condition == std::errc::filename_too_long) {
        return FileProblem::path_too_long;
    }
    return FileProblem::other;
}

}  // namespace

FileProblem file_problem(const std::error_code& error)
{
    // The portable answer is computed either way and has no side effects; the platform's wins when
    // there is one.
    return platform_file_problem(error).value_or(portable_file_problem(error));
}

std::string_view file_problem_text(FileProblem problem)
{
    // Without a default label a compiler can warn when a new FileProblem lacks its text. The
    // returned views point to literals, so they do not expire.
    switch (problem) {
    case FileProblem::no_space:
        return "на диске нет места";
    case FileProblem::no_permission:
        return "нет прав на запись";
    case FileProblem::read_only:
        return "диск доступен только для чтения";
    case FileProblem::in_use:
        return "файл занят другой программой";
    case FileProblem::path_too_long:
        return "слишком длинный путь";
    case FileProblem::other:
        break;
    }
    return "ошибка файловой системы";
}

std::string file_failure_text(std::string_view what, const std::error_code& error)
{
    return std::string(what) + ": " + std::string(file_problem_text(file_problem(error))) + " (" +
           system_error_text(error) + ")";
}

void throw_file_failure(std::string_view what, const std::error_code& error)
{
    throw std::runtime_error(file_failure_text(what, error));
}

}  // namespace orvanta
