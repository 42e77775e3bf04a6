// TDLib's answers as any bytes: our fast reader gives exactly what
// nlohmann::json's own parser gives (value, kind of each number, order and
// duplicates of keys), or a discarded value for nesting past its limit.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json_reader.h"
#include "fuzz/fuzz_support.h"

using namespace orvanta;
using nlohmann::json;

namespace {

std::size_t depth_of(const json& value)
{
    std::size_t deepest = 0;
    if (value.is_structured()) {
        for (const auto& item : value) {
            const std::size_t depth = depth_of(item);
            deepest = depth > deepest ? depth : deepest;
        }
        return deepest + 1;
    }
    return 0;
}

// Equal values of equal kinds all the way down: 5 read as signed where the
// parser reads it as unsigned is a difference.
bool same(const json& ours, const json& theirs)
{
    if (ours.type() != theirs.type()) {
        return false;
    }
    if (ours.is_object()) {
        if (ours.size() != theirs.size()) {
            return false;
        }
        for (auto a = ours.begin(), b = theirs.begin(); a != ours.end(); ++a, ++b) {
            if (a.key() != b.key() || !same(a.value(), b.value())) {
                return false;
            }
        }
        return true;
    }
    if (ours.is_array()) {
        if (ours.size() != theirs.size()) {
            return false;
        }
        for (std::size_t i = 0; i < ours.size(); ++i) {
            if (!same(ours[i], theirs[i])) {
                return false;
            }
        }
        return true;
    }
    return ours == theirs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // TDLib hands its answers over as C strings: nothing follows a NUL.
    std::string_view text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));
    const json ours = read_json(text);
    const json theirs = json::parse(text, nullptr, false);
    if (!theirs.is_discarded() && depth_of(theirs) > max_json_depth) {
        fuzz::require(ours.is_discarded(), "nesting past the limit is refused");
        return 0;
    }
    fuzz::require(ours.is_discarded() == theirs.is_discarded(),
                  "the same texts are refused as by the parser");
    fuzz::require(ours.is_discarded() || same(ours, theirs),
                  "what is read is what the parser reads");
    return 0;
}
