#include "core/path_text.h"

namespace orvanta {

// Linux file names are bytes: the UTF-8 text is what every narrow call takes.
std::string narrow_library_path(const std::filesystem::path& path)
{
    return path_text(path);
}

}  // namespace orvanta
