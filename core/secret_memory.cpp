#include "core/secret_memory.h"

#include <algorithm>
#include <memory>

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

// Appends to a text whose old buffer is wiped whenever it has to grow.
class WipingTextOutput final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    explicit WipingTextOutput(std::string& text) : text_(text) {}

    void write_character(char c) override
    {
        make_room(1);
        text_.push_back(c);
    }
    void write_characters(const char* characters, std::size_t length) override
    {
        make_room(length);
        text_.append(characters, length);
    }

private:
    void make_room(std::size_t more)
    {
        const std::size_t needed = text_.size() + more;
        if (needed <= text_.capacity()) {
            return;
        }
        std::string larger;
        larger.reserve(std::max(needed, 2 * text_.capacity()));
        larger.append(text_);
        wipe(text_);
        text_.swap(larger);  // the wiped buffer goes with `larger`
    }

    std::string& text_;
};

}  // namespace

std::string secret_json_text(const nlohmann::json& value)
{
    std::string text;
    text.reserve(512);
    nlohmann::detail::serializer<nlohmann::json> serializer(
        std::make_shared<WipingTextOutput>(text), ' ', nlohmann::json::error_handler_t::replace);
    serializer.dump(value, false, false, 0);
    return text;
}

void wipe(nlohmann::json& value) noexcept
{
    wipe_texts(value);
}

void wipe(nlohmann::ordered_json& value) noexcept
{
    wipe_texts(value);
}

}  // namespace orvanta
