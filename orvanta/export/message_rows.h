#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orvanta/export/media_info.h"
#include "orvanta/rules/post_statistics.h"
#include "orvanta/export/workbook.h"
#include "orvanta/telegram/telegram_records.h"

namespace orvanta {

// "channel_{id}", "user_{id}", "chat_{id}", else the peer's own text.
std::string peer_text(const Peer& peer);
// Empty without a sender; "user_{id}", "channel_{id}", else its own text.
std::string sender_text(const std::optional<Peer>& sender);

// The media columns of a message row, which a download may change.
struct MediaValues {
    std::string media_type;
    std::optional<std::int64_t> size;  // only documents have one
    std::string relative_path;
    std::string file_link;
};

// document (with its size when known), photo, webpage, or the schema's name
// of the media with an upper-case first letter.
MediaValues media_values(const Media& media);

// Takes what a download reported: its paths, a non-zero size and its type.
void merge_download(MediaValues& values, const MediaInfo& record);

// What the statistics columns take besides the message: the channel its
// links name, and the emoji of the custom emoji its reactions use.
struct PostColumns {
    std::int64_t channel_id = 0;
    std::optional<std::string> channel_username;  // its primary public username
    CustomEmojiNames custom_emoji;
};

// The message workbook's headers, in order; each is also the row's key. With
// the statistics, their nine columns follow the nine of every workbook.
const std::vector<std::string>& message_headers(bool post_stats = false);

// A message's row into cells, one per column; the statistics columns too
// when post is given.
void fill_message_row(std::span<Cell> cells, const Message& message, const MediaValues& media,
                      const PostColumns* post = nullptr);

// The bytes the message rows may take in the writer's sheet: each row's
// markup and each column's room, a carried text at the most its escaping
// makes of it; the statistics columns too when post is given.
std::int64_t message_rows_room(const std::vector<Message>& messages,
                               const PostColumns* post = nullptr);

// The media columns that a download changed, by the message's index.
using DownloadedMedia = std::unordered_map<std::size_t, MediaValues>;

// The message rows, made from the records as the workbook is written
// instead of being held as cells beside them: a text is held once, however
// many messages there are. Only the media columns a download changed are
// kept; the rest follow from the message.
class MessageRows : public RowSource {
public:
    // With post, the statistics columns too.
    explicit MessageRows(const std::vector<Message>& messages, DownloadedMedia downloaded = {},
                         const PostColumns* post = nullptr)
        : messages_(messages), downloaded_(std::move(downloaded)), post_(post)
    {
    }

    const std::vector<std::string>& headers() const override
    {
        return message_headers(post_ != nullptr);
    }
    const std::string& sheet_name() const override;
    std::size_t row_count() const override { return messages_.size(); }
    void fill_row(std::size_t index, std::span<Cell> cells) const override;

private:
    const std::vector<Message>& messages_;
    DownloadedMedia downloaded_;
    const PostColumns* post_;
};

}  // namespace orvanta
