#include "orvanta/telegram/history_paging.h"

#include <algorithm>

#include "orvanta/telegram/td_requests.h"

namespace orvanta::telegram {

std::optional<nlohmann::json> HistoryPaging::first() const
{
    if (!keeps(0)) {
        return std::nullopt;
    }
    return page_from(0, 0);
}

std::optional<nlohmann::json> HistoryPaging::next(const HistoryRead& read) const
{
    if (read.last_page <= 0 || !keeps(read.taken)) {
        return std::nullopt;
    }
    return page_from(read.oldest_id, read.taken);
}

nlohmann::json HistoryPaging::page_from(std::int64_t from_message_id, std::int64_t taken) const
{
    return requests::get_chat_history(chat_id_, from_message_id,
                                      std::min(page_limit, limit_ - taken));
}

}  // namespace orvanta::telegram
