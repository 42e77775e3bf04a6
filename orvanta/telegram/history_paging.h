#pragma once

// Which page of a chat's history the read asks for next, and which message
// it keeps. Two threads ask: the reader, once it has read a page, and the
// receive thread, which sends the next request the moment a page arrives
// (from the skim of its text, as if all its messages were new) so that it
// travels while the page is read. The reader uses that request only when it
// is the one it would ask for itself; so both must ask the same rule, and a
// new bound of the read is taught here alone: the count, and the dates of a
// period.

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace orvanta::telegram {

// The moments a read is bounded by, as Unix seconds, both included; none
// for a bound that is not set.
struct HistoryPeriod {
    std::optional<std::int64_t> first_second;  // older messages end the read
    std::optional<std::int64_t> last_second;   // the read starts at the newest not later
};

// What the read holds so far.
struct HistoryRead {
    std::int64_t taken = 0;      // messages kept so far
    std::int64_t oldest_id = 0;  // the oldest of them, where the next page starts
    std::int64_t last_page = 0;  // how many of them the last page added; none: the history began
    // The date of the page's oldest message, where known: one older than the
    // period's start ends the read.
    std::optional<std::int64_t> oldest_date;
};

class HistoryPaging {
public:
    // TDLib gives at most this many messages a page.
    static constexpr std::int64_t page_limit = 100;

    // The newest `limit` messages of the chat, within the period when one is given.
    HistoryPaging(std::int64_t chat_id, std::int64_t limit, HistoryPeriod period = {})
        : chat_id_(chat_id), limit_(limit), period_(period)
    {
    }

    // getChatMessageByDate for the period's last second: the newest message
    // the read may keep. Nothing without an end, or when no message is wanted.
    std::optional<nlohmann::json> end_message() const;
    // getChatHistory from the newest message, or, with an end, from the
    // message end_message() found, that message included; nothing when no
    // message is wanted.
    std::optional<nlohmann::json> first(std::int64_t end_message_id = 0) const;
    // getChatHistory from the oldest message kept; nothing once the count is
    // reached, the last page added nothing (the beginning of the history) or
    // its oldest message is older than the period's start. TDLib picks each
    // page's size (the first is often a single message), so a page asks for
    // no more than the count still lacks.
    std::optional<nlohmann::json> next(const HistoryRead& read) const;
    // Whether a new message is kept when `taken` are kept already.
    bool keeps(std::int64_t taken) const { return taken < limit_; }
    // Whether a message of this date is older than the period's start: it
    // and every message after it are left out.
    bool before_start(std::int64_t date) const
    {
        return period_.first_second && date < *period_.first_second;
    }
    // Whether a message of this date is newer than the period's end.
    bool after_end(std::int64_t date) const
    {
        return period_.last_second && date > *period_.last_second;
    }

private:
    nlohmann::json page_from(std::int64_t from_message_id, std::int64_t taken,
                             std::int64_t offset) const;

    std::int64_t chat_id_;
    std::int64_t limit_;
    HistoryPeriod period_;
};

}  // namespace orvanta::telegram
