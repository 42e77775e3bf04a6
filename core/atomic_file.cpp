/*
 * Builds a random name; += adds no separator, so the result stays in target's folder.
 */
#include "core/atomic_file.h"

#include "core/session_digest.h"

namespace orvanta {

std::filesystem::path temporary_path_beside(const std::filesystem::path& target)
{
    std::filesystem::path temporary = target;
    temporary += ".tmp-" + random_hex(16);
    return temporary;
}

}  // namespace orvanta
