#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orvanta/export/media_info.h"
#include "orvanta/export/workbook.h"
#include "orvanta/telegram_records.h"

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

// What a message's cells are made from: the record, and its media columns
// as the download gate left them.
struct MessageRow {
    const Message& message;
    const MediaValues& media;
};

// One column of the message workbook: its header (also the row's key), how
// its cell is made, and how many bytes the cell may take in the sheet, which
// the room kept for the workbook on the disk counts (message_rows_room). A
// column is one entry of the table in message_rows.cpp.
struct MessageColumn {
    std::string_view header;
    Cell (*cell)(const MessageRow& row);
    // The cell's markup at the sheet's last row and the longest value of
    // bounded length it may hold (a number, a date, an id's text, a media
    // kind, a download's path), whether or not the row has it.
    std::int64_t room;
    // The record's own text that the cell carries, of any length; its bytes
    // count on top of room as escaped. Null for a cell without one.
    std::string_view (*text)(const Message& message) = nullptr;
};

// The message workbook's columns, in order.
std::span<const MessageColumn> message_columns();

// The headers of message_columns(), in order.
const std::vector<std::string>& message_headers();

// A message's row into cells, one per column.
void fill_message_row(std::span<Cell> cells, const Message& message, const MediaValues& media);

// The bytes the message rows may take in the writer's sheet: each row's
// markup and each column's room, a carried text at the most its escaping
// makes of it.
std::int64_t message_rows_room(const std::vector<Message>& messages);

// The media columns that a download changed, by the message's index.
using DownloadedMedia = std::unordered_map<std::size_t, MediaValues>;

// The message rows, made from the records as the workbook is written
// instead of being held as cells beside them: a text is held once, however
// many messages there are. Only the media columns a download changed are
// kept; the rest follow from the message.
class MessageRows : public RowSource {
public:
    explicit MessageRows(const std::vector<Message>& messages, DownloadedMedia downloaded = {})
        : messages_(messages), downloaded_(std::move(downloaded))
    {
    }

    const std::vector<std::string>& headers() const override { return message_headers(); }
    const std::string& sheet_name() const override;
    std::size_t row_count() const override { return messages_.size(); }
    void fill_row(std::size_t index, std::span<Cell> cells) const override;

private:
    const std::vector<Message>& messages_;
    DownloadedMedia downloaded_;
};

}  // namespace orvanta
