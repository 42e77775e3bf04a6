#pragma once

// The emoji that custom emoji stand for, from their stickers: what a person
// reads in place of a reaction with a custom emoji.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/td_client.h"

namespace orvanta::telegram {

// TDLib takes at most this many ids in one getCustomEmojiStickers.
inline constexpr std::size_t custom_emoji_ids_per_request = 200;

// Asks getCustomEmojiStickers about each id once for the client's life, in
// requests of at most custom_emoji_ids_per_request ids, and remembers the
// answers, unknown ids too. A request TDLib refuses leaves its ids unknown; a
// stopped run still throws. Safe to call from any thread.
class CustomEmojiNames {
public:
    explicit CustomEmojiNames(std::shared_ptr<TdClient> client) : client_(std::move(client)) {}

    // The emoji of each of ids whose sticker is known, by its id.
    std::unordered_map<std::int64_t, std::string> names(const std::vector<std::int64_t>& ids);

private:
    std::shared_ptr<TdClient> client_;
    std::mutex mutex_;
    std::unordered_set<std::int64_t> asked_;
    std::unordered_map<std::int64_t, std::string> known_;
};

}  // namespace orvanta::telegram
