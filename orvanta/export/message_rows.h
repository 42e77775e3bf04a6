#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "orvanta/export/media_info.h"
#include "orvanta/export/workbook.h"
#include "orvanta/telegram_records.h"

namespace orvanta {

// The nine message columns, in order; each header is also the row's key.
const std::vector<std::string>& message_headers();

// An empty table with the message columns.
Table message_table();

// "channel_{id}", "user_{id}", "chat_{id}", else the peer's own text.
std::string peer_text(const Peer& peer);
// Empty without a sender; "user_{id}", "channel_{id}", else its own text.
std::string sender_text(const std::optional<Peer>& sender);

// Columns 6 to 9 of a message row.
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

void add_message_row(Table& table, const Message& message, MediaValues media);
// The same row into cells (one per column), for rows written as they are made.
void fill_message_row(std::span<Cell> cells, const Message& message, const MediaValues& media);

// The byte limit: megabytes times 1024 * 1024, truncated toward zero.
class ByteLimit {
public:
    explicit ByteLimit(double megabytes);  // throws when not finite

    // Strictly below the limit.
    bool admits(std::int64_t size) const;
    // The limit in the 64-bit range (a huge limit is held at its largest value).
    std::int64_t bytes() const { return bytes_; }
    // The exact whole number of bytes, in decimal digits.
    const std::string& text() const { return text_; }

private:
    std::int64_t bytes_ = 0;
    bool above_range_ = false;
    std::string text_;
};

}  // namespace orvanta
