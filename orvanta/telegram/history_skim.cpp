#include "orvanta/telegram/history_skim.h"

#include <charconv>
#include <cstring>

namespace orvanta::telegram {

namespace {

// Walks JSON text without building values; anything unexpected stops it.
class Skimmer {
public:
    explicit Skimmer(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    std::optional<HistoryPageSkim> page()
    {
        HistoryPageSkim skim;
        bool has_messages = false;
        const bool whole = object([&](std::string_view key) {
            if (key != "messages") {
                return skip_value();
            }
            if (has_messages) {
                return false;  // a repeated key: the reader keeps the last one
            }
            has_messages = true;
            return messages(skim);
        });
        // Blanks after the closing brace are allowed, but other trailing text leaves the cursor
        // short of the end and voids the result.
        space();
        if (!whole || !has_messages || p_ != end_) {
            return std::nullopt;
        }
        return skim;
    }

private:
    void space()
    {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) {
            ++p_;
        }
    }

    bool take(char wanted)
    {
        space();
        if (p_ == end_ || *p_ != wanted) {
            return false;
        }
        ++p_;
        return true;
    }

    // A string's raw text between its quotes (escapes left as they are).
    bool string(std::string_view& raw)
    {
        if (!take('"')) {
            return false;
        }
        const char* const first = p_;
        for (;;) {
            const auto* quote = static_cast<const char*>(std::memchr(p_, '"', end_ - p_));
            if (quote == nullptr) {
                return false;
            }
            p_ = quote + 1;
            // A quote ends the string only after an even run of backslashes. One backslash escapes
            // the quote, while two are an escaped backslash followed by a real closing quote. The
            // count stops at the string's first character.
            std::size_t backslashes = 0;
            for (const char* before = quote; before != first && before[-1] == '\\'; --before) {
                ++backslashes;
            }
            if (backslashes % 2 == 0) {
                raw = std::string_view(first, static_cast<std::size_t>(quote - first));
                return true;
            }
        }
    }

    // The elements of an array or the members of an object, up to `close`.
    template <typename Element>
    bool sequence(char open, char close, Element&& element)
    {
        if (!take(open)) {
            return false;
        }
        // An empty pair is accepted here. A trailing comma is not: after a comma the loop demands
        // another element, and neither a key nor a value can start with the closing bracket.
        if (take(close)) {
            return true;
        }
        for (;;) {
            if (!element()) {
                return false;
            }
            if (take(close)) {
                return true;
            }
            if (!take(',')) {
                return false;
            }
        }
    }

    // An object's members, each value handed to `member` after its key.
    template <typename Member>
    bool object(Member&& member)
    {
        return sequence('{', '}', [&] {
            std::string_view key;
            return string(key) && take(':') && member(key);
        });
    }

    bool messages(HistoryPageSkim& skim)
    {
        return sequence('[', ']', [&] {
            space();
            // Entries that are not objects, such as null, are passed over without being counted.
            return p_ != end_ && *p_ == '{' ? message(skim) : skip_value();
        });
    }

    bool message(HistoryPageSkim& skim)
    {
        std::optional<std::int64_t> id;
        std::optional<std::int64_t> date;
        const bool whole = object([&](std::string_view key) {
            if (key == "date") {
                // A date that is no integer leaves it unknown, as when absent.
                if (date) {
                    return false;
                }
                space();
                if (p_ != end_ && (*p_ == '-' || (*p_ >= '0' && *p_ <= '9'))) {
                    date.emplace();
                    return integer(*date);
                }
                return skip_value();
            }
            if (key != "id") {
                return skip_value();
            }
            if (id) {
                return false;
            }
            id.emplace();
            return integer(*id);
        });
        if (!whole || !id) {
            return false;
        }
        ++skim.messages;
        skim.last_id = *id;
        skim.last_date = date;
        return true;
    }

    bool integer(std::int64_t& value)
    {
        space();
        const auto [end, error] = std::from_chars(p_, end_, value);
        // from_chars reads the 12 of 12.5 and the 1 of 1e3 as whole numbers, so the character
        // after the digits is checked too. A number beyond 64 bits comes back as an error.
        if (error != std::errc() || end == p_ ||
            (end != end_ && (*end == '.' || *end == 'e' || *end == 'E'))) {
            return false;
        }
        p_ = end;
        return true;
    }

    // Any value: strings, objects and arrays by their quotes and brackets.
    bool skip_value()
    {
        space();
        if (p_ == end_) {
            return false;
        }
        if (*p_ == '"') {
            std::string_view ignored;
            return string(ignored);
        }
        if (*p_ != '{' && *p_ != '[') {
            const char* const first = p_;
            // Numbers, true, false and null run up to a delimiter and are not checked further.
            // strchr also matches its terminator, so a zero byte ends the run as well.
            while (p_ != end_ && std::strchr(",}] \n\r\t", *p_) == nullptr) {
                ++p_;
            }
            return p_ != first;
        }
        // One depth serves braces and square brackets alike. The first character is an opening
        // one, so the depth is at least 1 before anything is subtracted.
        std::size_t depth = 0;
        while (p_ != end_) {
            switch (*p_) {
                case '"': {
                    std::string_view ignored;
                    if (!string(ignored)) {
                        return false;
                    }
                    // string() has already moved past the closing quote, so the step at the end of
                    // the loop must be skipped. Brackets inside strings are never counted.
                    continue;
                }
                case '{':
                case '[':
                    ++depth;
                    break;
                case '}':
                case ']':
                    if (--depth == 0) {
                        ++p_;
                        return true;
                    }
                    break;
                default:
                    break;
            }
            ++p_;
        }
        return false;
    }

    const char* p_;
    const char* end_;
};

}  // namespace

std::optional<HistoryPageSkim> skim_history_page(std::string_view text)
{
    return Skimmer(text).page();
}

}  // namespace orvanta::telegram
