/*
 * Tells protected values by prefix alone; a shorter value simply compares unequal.
 */
#include "core/credential_protector.h"

namespace orvanta {

bool CredentialProtector::is_protected(std::string_view value)
{
    return value.substr(0, protected_prefix.size()) == protected_prefix;
}

}  // namespace orvanta
