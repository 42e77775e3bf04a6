#include "orvanta/telegram/custom_emoji.h"

#include <algorithm>

#include "orvanta/telegram/json_fields.h"
#include "orvanta/telegram/td_requests.h"

namespace orvanta::telegram {

namespace {

using nlohmann::json;

// The emoji of each sticker of TDLib's answer that is a custom emoji's.
void take_stickers(const json& answer, std::unordered_map<std::int64_t, std::string>& known)
{
    const json& stickers = field(answer, "stickers");
    if (!stickers.is_array()) {
        return;
    }
    for (const json& sticker : stickers) {
        const json& full_type = field(sticker, "full_type");
        if (type_of(full_type) != "stickerFullTypeCustomEmoji") {
            continue;
        }
        const std::int64_t id = as_int64(field(full_type, "custom_emoji_id"));
        std::string emoji = as_text(field(sticker, "emoji"));
        if (id != 0 && !emoji.empty()) {
            known[id] = std::move(emoji);
        }
    }
}

}  // namespace

std::unordered_map<std::int64_t, std::string> CustomEmojiNames::names(
    const std::vector<std::int64_t>& ids)
{
    std::lock_guard lock(mutex_);
    std::vector<std::int64_t> new_ids;
    for (const std::int64_t id : ids) {
        if (asked_.insert(id).second) {
            new_ids.push_back(id);
        }
    }
    for (std::size_t first = 0; first < new_ids.size(); first += custom_emoji_ids_per_request) {
        const std::size_t last = std::min(new_ids.size(), first + custom_emoji_ids_per_request);
        const std::vector<std::int64_t> batch(new_ids.begin() + static_cast<std::ptrdiff_t>(first),
                                              new_ids.begin() + static_cast<std::ptrdiff_t>(last));
        try {
            take_stickers(client_->request(requests::get_custom_emoji_stickers(batch)), known_);
        } catch (const TdError&) {
            // Refused: these stay unknown and read as "свой эмодзи".
        }
    }
    std::unordered_map<std::int64_t, std::string> result;
    for (const std::int64_t id : ids) {
        if (const auto found = known_.find(id); found != known_.end()) {
            result.emplace(id, found->second);
        }
    }
    return result;
}

}  // namespace orvanta::telegram
