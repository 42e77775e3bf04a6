#include "core/numeric_locale.h"

#include <clocale>

namespace orvanta {

void keep_numbers_in_c_locale() noexcept
{
    std::setlocale(LC_NUMERIC, "C");
}

}  // namespace orvanta
