#include <cerrno>
#include <optional>

#include "core/file_failure.h"

namespace orvanta {

// A quota that is used up is a full disk to its user.
std::optional<FileProblem> platform_file_problem(const std::error_code& error)
{
    if (error.value() == EDQUOT && (error.category() == std::generic_category() ||
                                    error.category() == std::system_category())) {
        return FileProblem::no_space;
    }
    return std::nullopt;
}

std::string system_error_text(const std::error_code& error)
{
    return error.message();
}

}  // namespace orvanta
