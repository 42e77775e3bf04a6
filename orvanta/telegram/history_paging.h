#pragma once

// Which page of a chat's history the read asks for next, and which message
// it keeps. Two threads ask: the reader, once it has read a page, and the
// receive thread, which sends the next request the moment a page arrives
// (from the skim of its text, as if all its messages were new) so that it
// travels while the page is read. The reader uses that request only when it
// is the one it would ask for itself; so both must ask the same rule, and a
// new bound of the read (a date besides the count) is taught here alone.

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace orvanta::telegram {

// What the read holds so far.
struct HistoryRead {
    std::int64_t taken = 0;      // messages kept so far
    std::int64_t oldest_id = 0;  // the oldest of them, where the next page starts
    std::int64_t last_page = 0;  // how many of them the last page added; none: the history began
};

class HistoryPaging {
public:
    // TDLib gives at most this many messages a page.
    static constexpr std::int64_t page_limit = 100;

    // The newest `limit` messages of the chat.
    HistoryPaging(std::int64_t chat_id, std::int64_t limit) : chat_id_(chat_id), limit_(limit) {}

    // getChatHistory from the newest message; nothing when no message is wanted.
    std::optional<nlohmann::json> first() const;
    // getChatHistory from the oldest message kept; nothing once the count is
    // reached or the last page added nothing (the beginning of the history).
    // TDLib picks each page's size (the first is often a single message), so
    // a page asks for no more than the count still lacks.
    std::optional<nlohmann::json> next(const HistoryRead& read) const;
    // Whether a new message is kept when `taken` are kept already.
    bool keeps(std::int64_t taken) const { return taken < limit_; }

private:
    nlohmann::json page_from(std::int64_t from_message_id, std::int64_t taken) const;

    std::int64_t chat_id_;
    std::int64_t limit_;
};

}  // namespace orvanta::telegram
