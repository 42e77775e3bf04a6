#include "core/text_rules.h"

namespace orvanta {

std::string_view platform_line_end()
{
    return "\r\n";
}

}  // namespace orvanta
