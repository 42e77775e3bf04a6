// The number and size readers over any text: what they accept reads back
// the same, a size is finite and above zero, and the log's size text of any
// size reads back to that size.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/text_rules.h"
#include "fuzz/fuzz_support.h"
#include "orvanta/export/byte_limit.h"

using namespace orvanta;

namespace {

void check_size(double megabytes)
{
    fuzz::require(std::isfinite(megabytes) && megabytes > 0, "a size is finite and above zero");
    const std::string text = format_size_limit(megabytes);
    fuzz::require(parse_size_mb(text) == megabytes, "the size text reads back to the size");
    try {
        const ByteLimit limit(megabytes);
        fuzz::require(!limit.text().empty(), "the byte limit has its digits");
        fuzz::require(limit.bytes() >= 0, "a positive size gives no negative limit");
    } catch (const std::runtime_error&) {
        fuzz::require(!std::isfinite(megabytes * 1024.0 * 1024.0),
                      "only a limit beyond the range of bytes is refused");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto number = parse_whole_number(text)) {
        fuzz::require(parse_whole_number(std::to_string(*number)) == number,
                      "a whole number reads back from its digits");
    }
    if (const auto number = parse_decimal_number(text)) {
        fuzz::require(std::isfinite(*number), "a decimal number is finite");
        try {
            ByteLimit limit(*number);
            fuzz::require(limit.admits(0) == (*number * 1048576.0 >= 1.0),
                          "zero bytes pass a limit of a byte or more");
        } catch (const std::runtime_error&) {
            fuzz::require(!std::isfinite(*number * 1024.0 * 1024.0),
                          "only a limit beyond the range is refused");
        }
    }
    if (const auto megabytes = parse_size_mb(text)) {
        check_size(*megabytes);
    }

    // Any double the bytes spell, as a size that reached the log.
    if (size >= sizeof(double)) {
        double raw = 0;
        std::memcpy(&raw, data, sizeof raw);
        if (std::isfinite(raw) && raw > 0) {
            check_size(raw);
        }
    }
    return 0;
}
