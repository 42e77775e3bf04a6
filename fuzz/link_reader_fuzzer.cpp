// The channel reference as a user pastes it, or anything else: the readers
// never crash, and a bare name they accept is a valid public name.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "orvanta/telegram/link_resolution.h"

using namespace orvanta;

namespace {

bool is_name_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string reference(reinterpret_cast<const char*>(data), size);
    if (const auto name = telegram::bare_username(reference)) {
        fuzz::require(name->size() >= 4 && name->size() <= 32, "a name has 4 to 32 characters");
        fuzz::require(std::isalpha(static_cast<unsigned char>(name->front())) != 0,
                      "a name starts with a letter");
        for (const char c : *name) {
            fuzz::require(is_name_character(c), "a name has letters, digits and underscores");
        }
    }
    static_cast<void>(telegram::numeric_chat_reference(reference));
    return 0;
}
