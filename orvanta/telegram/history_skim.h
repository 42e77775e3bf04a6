#pragma once

// What the history read needs of a page before the page is read: how many
// messages it holds and the id and date of the last (oldest) one. Skimming the
// answer's text for them takes a fraction of the time of reading it into a
// JSON tree, so the next page can be asked for the moment a page arrives.

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvanta::telegram {

struct HistoryPageSkim {
    std::int64_t messages = 0;  // the entries that are objects: null ones are left out
    std::int64_t last_id = 0;   // the last object's "id"
    // The last object's "date", when it has one written as an integer: a
    // read bounded by a start date stops at the first message older than it.
    std::optional<std::int64_t> last_date;
};

// Nothing unless the text is a whole JSON object with one "messages" array
// whose every object has one "id" written as an integer: what it does not
// tell for sure, the reader works out from the read page instead.
std::optional<HistoryPageSkim> skim_history_page(std::string_view text);

}  // namespace orvanta::telegram
