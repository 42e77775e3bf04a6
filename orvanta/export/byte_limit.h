#pragma once

#include <cstdint>
#include <string>

namespace orvanta {

// The downloads' one size rule: the limit is megabytes times 1024 * 1024,
// truncated toward zero, and a document is fetched only when its size is
// strictly below it.
class ByteLimit {
public:
    explicit ByteLimit(double megabytes);  // throws when not finite

    // Strictly below the limit.
    bool admits(std::int64_t size) const;
    // The limit in the 64-bit range (a huge limit is held at its largest value).
    std::int64_t bytes() const { return bytes_; }
    // The exact whole number of bytes, in decimal digits.
    const std::string& text() const { return text_; }

private:
    std::int64_t bytes_ = 0;
    bool above_range_ = false;
    std::string text_;
};

}  // namespace orvanta
