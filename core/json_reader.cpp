#include "core/json_reader.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "core/numeric_locale.h"
#include "core/utf8.h"

namespace orvanta {

namespace {

using nlohmann::json;

class Reader {
public:
    explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    json read_document()
    {
        json value;
        // A byte-order mark may open the text.
        if (end_ - p_ >= 3 && std::string_view(p_, 3) == "\xEF\xBB\xBF") {
            p_ += 3;
        }
        skip_space();
        if (!read_value(value, 0)) {
            return json(json::value_t::discarded);
        }
        skip_space();
        // Text left over after the value spoils the document: "{} x" and "truex" are refused here.
        if (p_ != end_) {
            return json(json::value_t::discarded);
        }
        return value;
    }

private:
    void skip_space()
    {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) {
            ++p_;
        }
    }

    bool literal(std::string_view word)
    {
        // The length is compared first, so the view does not reach past end_; the text need not
        // end in a null character.
        if (static_cast<std::size_t>(end_ - p_) < word.size() ||
            std::string_view(p_, word.size()) != word) {
            return false;
        }
        p_ += word.size();
        return true;
    }

    bool read_value(json& value, std::size_t depth)
    {
        if (p_ == end_) {
            return false;
        }
        // The depth grows only on entering an object or array, so the outermost one has depth 1.
        switch (*p_) {
            case '{':
                return read_object(value, depth + 1);
            case '[':
                return read_array(value, depth + 1);
            case '"':
                value = json::string_t();
                return read_string(value.get_ref<json::string_t&>());
            case 't':
                // Set before the word is checked; on a mismatch the value is dropped with the
                // whole document.
                value = true;
                return literal("true");
            case 'f':
                value = false;
                return literal("false");
            case 'n':
                value = nullptr;
                return literal("null");
            default:
                // Other characters land here and are refused unless a digit or minus sign comes
                // first. This is how "[1,]" fails, at the bracket after the comma.
                return read_number(value);
        }
    }

    // An empty object or array: the closing bracket right after the opening one.
    bool closes_at_once(char closer)
    {
        skip_space();
        if (p_ != end_ && *p_ == closer) {
            ++p_;
            return true;
        }
        return false;
    }

    enum class Next { item, closed, broken };

    // What follows an object's member or an array's element: a comma and
    // another item, or the closing bracket.
    Next after_item(char closer)
    {
        skip_space();
        if (p_ == end_) {
            return Next::broken;
        }
        if (*p_ == ',') {
            ++p_;
            return Next::item;
        }
        if (*p_ == closer) {
            ++p_;
            return Next::closed;
        }
        return Next::broken;
    }

    bool read_object(json& value, std::size_t depth)
    {
        // Refused before any content is read, which bounds the recursion and so the stack: 512
        // nested brackets pass, the 513th fails. Objects and arrays share the count.
        if (depth > max_json_depth) {
            return false;
        }
        ++p_;  // '{'
        value = json::object();
        // get_ref throws on a value of another type, so the assignment above has to come first.
        auto& members = value.get_ref<json::object_t&>();
        if (closes_at_once('}')) {
            return true;
        }
        // One buffer serves the keys in turn and is cleared before each, because read_string
        // appends.
        std::string key;
        for (;;) {
            skip_space();
            // Also refuses a comma right before the closing brace, since a key must follow it.
            if (p_ == end_ || *p_ != '"') {
                return false;
            }
            key.clear();
            if (!read_string(key)) {
                return false;
            }
            skip_space();
            if (p_ == end_ || *p_ != ':') {
                return false;
            }
            ++p_;
            skip_space();
            json member;
            if (!read_value(member, depth)) {
                return false;
            }
            // A repeated key takes its last value: {"a":1,"a":2} keeps 2. The key is copied, so
            // the buffer can be used again.
            members.insert_or_assign(key, std::move(member));
            if (const Next next = after_item('}'); next != Next::item) {
                return next == Next::closed;
            }
        }
    }

    bool read_array(json& value, std::size_t depth)
    {
        if (depth > max_json_depth) {
            return false;
        }
        ++p_;  // '['
        value = json::array();
        auto& elements = value.get_ref<json::array_t&>();
        if (closes_at_once(']')) {
            return true;
        }
        for (;;) {
            skip_space();
            // The element is built in its final place. The reference stays valid during the call,
            // as nested values grow their own arrays and not this one.
            elements.emplace_back();
            if (!read_value(elements.back(), depth)) {
                return false;
            }
            if (const Next next = after_item(']'); next != Next::item) {
                return next == Next::closed;
            }
        }
    }

    bool read_hex4(std::uint32_t& value)
    {
        if (end_ - p_ < 4) {
            return false;
        }
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            // Earlier digits move up four bits for the next one: "00e9" ends as 0xE9.
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value |= static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                value |= static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    }

    // After a backslash.
    bool read_escape(std::string& text)
    {
        if (p_ == end_) {
            return false;
        }
        const char c = *p_++;
        switch (c) {
            case '"':
            case '\\':
            case '/':
                text += c;
                return true;
            case 'b':
                text += '\b';
                return true;
            case 'f':
                text += '\f';
                return true;
            case 'n':
                text += '\n';
                return true;
            case 'r':
                text += '\r';
                return true;
            case 't':
                text += '\t';
                return true;
            case 'u':
                break;
            default:
                return false;
        }
        std::uint32_t code = 0;
        if (!read_hex4(code)) {
            return false;
        }
        if (code >= 0xDC00 && code <= 0xDFFF) {
            return false;  // a low surrogate without its high one
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
                return false;
            }
            p_ += 2;
            if (!read_hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            // Joins the halves: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(text, code);
        return true;
    }

    // From the opening quote; appends the decoded text.
    bool read_string(std::string& text)
    {
        ++p_;  // '"'
        // run marks the start of text not yet copied. Ordinary bytes only move p_, and the stretch
        // is appended in one go at a quote or backslash.
        const char* run = p_;
        while (p_ != end_) {
            const auto byte = static_cast<unsigned char>(*p_);
            if (byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\') {
                ++p_;
            } else if (byte >= 0x80) {
                // A whole character is checked and skipped at once, so its later bytes are not
                // examined as if they began another.
                const std::size_t length = well_formed_utf8_length(
                    std::string_view(p_, static_cast<std::size_t>(end_ - p_)));
                if (length == 0) {
                    return false;
                }
                p_ += length;
            } else if (byte == '"') {
                text.append(run, static_cast<std::size_t>(p_ - run));
                ++p_;
                return true;
            } else if (byte == '\\') {
                text.append(run, static_cast<std::size_t>(p_ - run));
                ++p_;
                if (!read_escape(text)) {
                    return false;
                }
                // The next run starts after the escape, whose decoded form is already in text.
                run = p_;
            } else {
                return false;  // a control character must be escaped
            }
        }
        // The text ended before the closing quote.
        return false;
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    bool read_number(json& value)
    {
        const char* start = p_;
        const bool negative = p_ != end_ && *p_ == '-';
        if (negative) {
            ++p_;
        }
        if (p_ == end_ || !digit(*p_)) {
            return false;
        }
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ != end_ && digit(*p_)) {
                ++p_;
            }
        }
        bool whole = true;
        if (p_ != end_ && *p_ == '.') {
            whole = false;
            ++p_;
            if (p_ == end_ || !digit(*p_)) {
                return false;
            }
            while (p_ != end_ && digit(*p_)) {
                ++p_;
            }
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            whole = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) {
                ++p_;
            }
            if (p_ == end_ || !digit(*p_)) {
                return false;
            }
            while (p_ != end_ && digit(*p_)) {
                ++p_;
            }
        }
        if (whole) {
            if (negative) {
                std::int64_t number = 0;
                const auto [ptr, error] = std::from_chars(start, p_, number);
                if (error == std::errc() && ptr == p_) {
                    value = number;
                    return true;
                }
            } else {
                std::uint64_t number = 0;
                const auto [ptr, error] = std::from_chars(start, p_, number);
                if (error == std::errc() && ptr == p_) {
                    value = number;
                    return true;
                }
            }
            // Beyond the 64-bit range: a floating-point number, as nlohmann gives.
        }
        double number = 0;
        const auto [ptr, error] = std::from_chars(start, p_, number);
        if (ptr != p_ || (error != std::errc() && error != std::errc::result_out_of_range)) {
            return false;
        }
        if (error == std::errc::result_out_of_range) {
            // strtod's answer, as nlohmann reads floating-point numbers; an
            // infinite one is refused as nlohmann refuses it. In the C
            // locale: under a decimal comma strtod would stop at the point.
            const CNumbersOnThisThread numbers_in_c;
            number = std::strtod(std::string(start, p_).c_str(), nullptr);
            if (!std::isfinite(number)) {
                return false;
            }
        }
        value = number;
        return true;
    }

    const char* p_;
    const char* end_;
};

}  // namespace

json read_json(std::string_view text)
{
    return Reader(text).read_document();
}

}  // namespace orvanta
