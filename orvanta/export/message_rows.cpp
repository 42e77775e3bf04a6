/*
 * Turns message records into the rows of the message sheet. The media columns start from what the
 * message itself says; where a download reported something, its record is merged over them and
 * kept under the message's index. When a row is requested, the kept values win, and otherwise the
 * columns are worked out again from the message.
 */
#include "orvanta/export/message_rows.h"

#include <stdexcept>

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

const std::vector<std::string>& message_headers()
{
    static const std::vector<std::string> headers{
        "id сообщения",       "id канала",       "Дата",
        "id пользователя",    "Текст",           "Тип медиа",
        "Относительный путь", "Абсолютный путь", "Размер файла"};
    return headers;
}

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

void fill_message_row(std::span<Cell> cells, const Message& message, const MediaValues& media)
{
    if (cells.size() != message_headers().size()) {
        throw std::invalid_argument("a message row has nine cells");
    }
    cells[0] = message.id;
    cells[1] = peer_text(message.peer_id);
    // A missing date leaves a default cell instead of passing for the date of timestamp zero.
    cells[2] = message.date ? Cell(DateTimeUtc{*message.date}) : Cell();
    cells[3] = sender_text(message.from_id);
    cells[4] = message.message;
    cells[5] = media.media_type;
    cells[6] = media.relative_path;
    cells[7] = media.file_link;
    cells[8] = media.size ? Cell(*media.size) : Cell();
}

void MessageRows::fill_row(std::size_t index, std::span<Cell> cells) const
{
    const Message& message = messages_[index];
    // The keys are positions in messages_, not message ids, so the map must have been filled from
    // the same vector in the same order.
    if (const auto found = downloaded_.find(index); found != downloaded_.end()) {
        fill_message_row(cells, message, found->second);
    } else {
        fill_message_row(cells, message,
                         message.media ? media_values(*message.media) : MediaValues{});
    }
}

}  // namespace orvanta
