#include "orvanta/telegram/history_paging.h"

#include <algorithm>

#include "orvanta/telegram/td_requests.h"

namespace orvanta::telegram {

std::optional<nlohmann::json> HistoryPaging::end_message() const
{
    if (!keeps(0) || !period_.last_second) {
        return std::nullopt;
    }
    return requests::get_chat_message_by_date(chat_id_, *period_.last_second);
}

std::optional<nlohmann::json> HistoryPaging::first(std::int64_t end_message_id) const
{
    if (!keeps(0)) {
        return std::nullopt;
    }
    // Offset 0 leaves from_message_id out; -1 takes it in, and nothing newer.
    return page_from(end_message_id, 0, end_message_id != 0 ? -1 : 0);
}

std::optional<nlohmann::json> HistoryPaging::next(const HistoryRead& read) const
{
    if (read.last_page <= 0 || !keeps(read.taken)) {
        return std::nullopt;
    }
    if (read.oldest_date && before_start(*read.oldest_date)) {
        return std::nullopt;
    }
    return page_from(read.oldest_id, read.taken, 0);
}

nlohmann::json HistoryPaging::page_from(std::int64_t from_message_id, std::int64_t taken,
                                        std::int64_t offset) const
{
    return requests::get_chat_history(chat_id_, from_message_id,
                                      std::min(page_limit, limit_ - taken), offset);
}

}  // namespace orvanta::telegram
