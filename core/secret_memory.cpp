#include "core/secret_memory.h"

namespace orvanta {

void wipe(std::string& text) noexcept
{
    // volatile keeps the compiler from dropping stores to memory about to be freed
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[i] = '\0';
    }
    text.clear();
}

namespace {

template <typename Json>
void wipe_texts(Json& value) noexcept
{
    if (value.is_string()) {
        wipe(value.template get_ref<std::string&>());
    } else if (value.is_structured()) {
        for (auto& item : value) {
            wipe_texts(item);
        }
    }
}

}  // namespace

void wipe(nlohmann::json& value) noexcept
{
    wipe_texts(value);
}

void wipe(nlohmann::ordered_json& value) noexcept
{
    wipe_texts(value);
}

}  // namespace orvanta
