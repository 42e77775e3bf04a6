#include "orvanta/export/message_rows.h"

#include <iterator>
#include <span>
#include <stdexcept>
#include <string_view>

namespace orvanta {
namespace {

std::string upper_first(std::string name)
{
    // Changes ASCII letters only, whatever the locale: "messageMediaPoll" becomes
    // "MessageMediaPoll".
    if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') {
        name[0] = static_cast<char>(name[0] - 'a' + 'A');
    }
    return name;
}

}  // namespace

const std::string& MessageRows::sheet_name() const
{
    static const std::string name = "Сообщения";
    return name;
}

std::string peer_text(const Peer& peer)
{
    switch (peer.kind) {
        case Peer::Kind::channel:
            return "channel_" + std::to_string(peer.id);
        case Peer::Kind::user:
            return "user_" + std::to_string(peer.id);
        case Peer::Kind::chat:
            return "chat_" + std::to_string(peer.id);
        case Peer::Kind::other:
            break;
    }
    // Reached only by a peer of no known kind; a chat with id 5 is "chat_5" here even if it has a
    // text, unlike in sender_text.
    return peer.text;
}

std::string sender_text(const std::optional<Peer>& sender)
{
    if (!sender) {
        return {};
    }
    switch (sender->kind) {
        case Peer::Kind::user:
            return "user_" + std::to_string(sender->id);
        case Peer::Kind::channel:
            return "channel_" + std::to_string(sender->id);
        case Peer::Kind::chat:  // no rule of its own: its own text form
            // The id is the fallback for a chat without a text, so the cell is not left blank.
            return sender->text.empty() ? "chat_" + std::to_string(sender->id) : sender->text;
        case Peer::Kind::other:
            break;
    }
    return sender->text;
}

MediaValues media_values(const Media& media)
{
    MediaValues values;
    switch (media.kind) {
        case Media::Kind::document:
            values.media_type = "document";
            // Without a document record the size stays absent, not zero; the export then queues no
            // download and the size cell stays blank.
            if (media.document) {
                values.size = media.document->size;
            }
            break;
        case Media::Kind::photo:
            values.media_type = "photo";
            break;
        case Media::Kind::webpage:
            values.media_type = "webpage";
            break;
        case Media::Kind::other:
            values.media_type = upper_first(media.schema_name);
            break;
    }
    return values;
}

void merge_download(MediaValues& values, const MediaInfo& record)
{
    // Absent paths, as in a failed download, become empty cells.
    values.relative_path = record.relative_path.value_or(std::string());
    values.file_link = record.file_link.value_or(std::string());
    // A record without a size, or with zero, keeps the size the message gave: 2048 stays 2048.
    if (record.file_size && *record.file_size != 0) {
        values.size = record.file_size;
    }
    // Replaced in every case, so a failed download can show "error" where the message alone gave
    // "document".
    values.media_type = record.media_type;
}

namespace {

// What a message's cells are made from: the record, and its media columns
// as the download gate left them.
struct MessageRow {
    const Message& message;
    const MediaValues& media;
    const PostColumns* post;  // set for the statistics columns
};

Cell count_cell(const std::optional<std::int64_t>& count)
{
    return count ? Cell(*count) : Cell();
}

// One column of the message workbook: its header (also the row's key), how
// its cell is made, and how many bytes the cell may take in the sheet, which
// the room kept for the workbook on the disk counts (message_rows_room).
struct MessageColumn {
    std::string_view header;
    Cell (*cell)(const MessageRow& row);
    // The cell's markup at the sheet's last row and the longest value of
    // bounded length it may hold (a number, a date, an id's text, a media
    // kind, a download's path), whether or not the row has it.
    std::int64_t room;
    // The bytes of the text of any length that the cell carries; they count
    // on top of room as escaped. Null for a cell without one.
    std::size_t (*text_bytes)(const MessageRow& row) = nullptr;
};

// A cell's markup at the sheet's last rows, as the writer puts it:
// <c r="AB1048575" s="9"><v>...</v></c> for a number or a date, and
// <c r="AB1048575" t="inlineStr"><is><t xml:space="preserve">...</t></is></c>
// for a text.
constexpr std::int64_t number_markup = 36;
constexpr std::int64_t text_markup = 72;
// <row r="1048575" spans="1:99">...</row>
constexpr std::int64_t row_markup = 40;

// A whole number, written as text of up to 20 characters past 2^53.
constexpr std::int64_t whole_number_room = text_markup + 20;
// A date's serial day with its fraction, "73050.999988425923".
constexpr std::int64_t date_room = number_markup + 20;
// "channel_", "user_" or "chat_" and a whole number.
constexpr std::int64_t peer_room = text_markup + 28;
// "document" and the like, or a media's schema name
// ("MessageMediaGiveawayResults").
constexpr std::int64_t media_type_room = text_markup + 32;
// "channel_{id}/msg_{id}_{YYYYMMDD_HHMMSS}{extension}": two whole numbers
// and an extension of up to 40 bytes.
constexpr std::int64_t relative_path_room = text_markup + 70 + 40;
// The same below "/downloads/" in a working folder of up to 256 bytes.
constexpr std::int64_t absolute_path_room = relative_path_room + 256 + 11;

// A post's link, "https://t.me/c/{id}/{id}" or a username of up to 32
// characters in place of the first id, is at most 66 bytes. It is written
// three times: as the cell's text, in the sheet's
// <hyperlink ref="AB1048575" r:id="rId65530"/> (50 bytes) and as the target of
// the relationship that names it (160 bytes besides).
constexpr std::int64_t link_room = text_markup + 66 + 50 + 160 + 66;

// Escaping makes a text longer: "&amp;" is five bytes for one, a control
// character's "_xHHHH_" seven. A text of control characters packs small in
// the workbook, so five bytes a byte, doubled by workbook_reserve for the
// workbook beside the scratch sheet, covers both.
constexpr std::int64_t escaped_text_growth = 5;

// The columns in order. A new column is one entry here.
const MessageColumn message_columns[] = {
    {"id сообщения", [](const MessageRow& row) { return Cell(row.message.id); }, whole_number_room},
    {"id канала", [](const MessageRow& row) { return Cell(peer_text(row.message.peer_id)); },
     peer_room},
    {"Дата",
     [](const MessageRow& row) {
         return row.message.date ? Cell(DateTimeUtc{*row.message.date}) : Cell();
     },
     date_room},
    {"id пользователя",
     [](const MessageRow& row) { return Cell(sender_text(row.message.from_id)); }, peer_room},
    {"Текст", [](const MessageRow& row) { return Cell(row.message.message); }, text_markup,
     [](const MessageRow& row) { return row.message.message.size(); }},
    {"Тип медиа", [](const MessageRow& row) { return Cell(row.media.media_type); },
     media_type_room},
    {"Относительный путь", [](const MessageRow& row) { return Cell(row.media.relative_path); },
     relative_path_room},
    {"Абсолютный путь", [](const MessageRow& row) { return Cell(row.media.file_link); },
     absolute_path_room},
    {"Размер файла",
     [](const MessageRow& row) { return row.media.size ? Cell(*row.media.size) : Cell(); },
     whole_number_room},

    // The statistics columns, written with the switch on.
    {"Просмотры", [](const MessageRow& row) { return count_cell(row.message.views); },
     whole_number_room},
    {"Пересылки", [](const MessageRow& row) { return count_cell(row.message.forwards); },
     whole_number_room},
    {"Комментарии", [](const MessageRow& row) { return count_cell(row.message.replies); },
     whole_number_room},
    {"Реакции",
     [](const MessageRow& row) {
         return row.message.reactions ? Cell(reactions_total(*row.message.reactions)) : Cell();
     },
     whole_number_room},
    {"Реакции по видам",
     [](const MessageRow& row) {
         return row.message.reactions
                    ? Cell(reactions_text(*row.message.reactions, row.post->custom_emoji))
                    : Cell();
     },
     text_markup,
     [](const MessageRow& row) {
         return row.message.reactions
                    ? reactions_text(*row.message.reactions, row.post->custom_emoji).size()
                    : std::size_t{0};
     }},
    {"Изменено",
     [](const MessageRow& row) {
         return row.message.edit_date && *row.message.edit_date != 0
                    ? Cell(DateTimeUtc{*row.message.edit_date})
                    : Cell();
     },
     date_room},
    // As text: an album's id lies beyond a spreadsheet number's exact range.
    {"Альбом",
     [](const MessageRow& row) {
         return row.message.album_id && *row.message.album_id != 0
                    ? Cell(std::to_string(*row.message.album_id))
                    : Cell();
     },
     whole_number_room},
    {"Переслано из",
     [](const MessageRow& row) {
         return row.message.forward_origin ? Cell(forward_origin_text(*row.message.forward_origin))
                                           : Cell();
     },
     text_markup,
     [](const MessageRow& row) {
         return row.message.forward_origin ? forward_origin_text(*row.message.forward_origin).size()
                                           : std::size_t{0};
     }},
    {"Ссылка",
     [](const MessageRow& row) {
         return Cell(Hyperlink{
             post_link(row.post->channel_username, row.post->channel_id, row.message.id)});
     },
     link_room},
};

// The nine columns of every workbook; the statistics columns follow them.
constexpr std::size_t plain_column_count = 9;

std::span<const MessageColumn> columns_of(bool post_stats)
{
    const std::span<const MessageColumn> all(message_columns);
    return all.first(post_stats ? all.size() : plain_column_count);
}

}  // namespace

const std::vector<std::string>& message_headers(bool post_stats)
{
    static const auto headers_of = [](bool with_stats) {
        std::vector<std::string> texts;
        for (const MessageColumn& column : columns_of(with_stats)) {
            texts.emplace_back(column.header);
        }
        return texts;
    };
    static const std::vector<std::string> plain = headers_of(false);
    static const std::vector<std::string> with_stats = headers_of(true);
    return post_stats ? with_stats : plain;
}

void fill_message_row(std::span<Cell> cells, const Message& message, const MediaValues& media,
                      const PostColumns* post)
{
    const auto table = columns_of(post != nullptr);
    if (cells.size() != table.size()) {
        throw std::invalid_argument("a message row has one cell per column");
    }
    const MessageRow row{message, media, post};
    for (std::size_t c = 0; c < cells.size(); ++c) {
        cells[c] = table[c].cell(row);
    }
}

std::int64_t message_rows_room(const std::vector<Message>& messages, const PostColumns* post)
{
    const MediaValues no_media;
    std::int64_t room = 0;
    for (const Message& message : messages) {
        const MessageRow row{message, no_media, post};
        room += row_markup;
        for (const MessageColumn& column : columns_of(post != nullptr)) {
            room += column.room;
            if (column.text_bytes) {
                room += escaped_text_growth * static_cast<std::int64_t>(column.text_bytes(row));
            }
        }
    }
    return room;
}

void MessageRows::fill_row(std::size_t index, std::span<Cell> cells) const
{
    const Message& message = messages_[index];
    if (const auto found = downloaded_.find(index); found != downloaded_.end()) {
        fill_message_row(cells, message, found->second, post_);
    } else {
        fill_message_row(cells, message,
                         message.media ? media_values(*message.media) : MediaValues{}, post_);
    }
}

}  // namespace orvanta
