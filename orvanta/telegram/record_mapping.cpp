#include "orvanta/telegram/record_mapping.h"

#include "orvanta/telegram/chat_ids.h"
#include "orvanta/telegram/json_fields.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace orvanta::telegram {

namespace {

using nlohmann::json;

// TDLib keeps the server's message id in the bits above the lowest 20, so dividing by this step
// recovers it.
constexpr std::int64_t message_id_step = std::int64_t{1} << 20;

// A missing field or a value of another type counts as false.
bool flag(const json& value)
{
    return value.is_boolean() && value.get<bool>();
}

// formattedText → its text.
std::string formatted(const json& value)
{
    return as_text(field(value, "text"));
}

DocumentAttribute attribute(DocumentAttribute::Kind kind, std::string file_name = {})
{
    return DocumentAttribute{kind, std::move(file_name)};
}

void add_file_name(Document& document, const std::string& file_name)
{
    // A document without a name gets no file-name attribute at all, rather than an empty one.
    if (!file_name.empty()) {
        document.attributes.push_back(attribute(DocumentAttribute::Kind::file_name, file_name));
    }
}

// TDLib reports 0 for an unknown size and may know the expected one.
std::int64_t size_of(const json& file)
{
    const std::int64_t size = as_int64(field(file, "size"));
    return size != 0 ? size : as_int64(field(file, "expected_size"));
}

std::int32_t file_id_of(const json& file)
{
    // A missing id reads as 0, the same value that contents without a file carry.
    return static_cast<std::int32_t>(as_int64(field(file, "id")));
}

Media document_media(std::optional<Document> document)
{
    // The document may be absent: expired videos and voice notes still count as document media but
    // have nothing to describe.
    return Media{Media::Kind::document, std::move(document), "messageMediaDocument"};
}

Media other_media(const char* schema_name)
{
    return Media{Media::Kind::other, std::nullopt, schema_name};
}

MessageContent document_content(const json& file, Document document, std::string caption)
{
    // Size and file id are both taken from the same file object here, so the mappers fill in just
    // the type and the attributes.
    document.size = size_of(file);
    return MessageContent{std::move(caption), document_media(std::move(document)),
                          file_id_of(file)};
}

MessageContent map_document(const json& content)
{
    // The names nest: the content's "document" describes the document, and the "document" inside
    // that one is the file with its id and size. Videos, audio, animations and stickers repeat the
    // pattern.
    const json& document = field(content, "document");
    Document result;
    result.mime_type = as_text(field(document, "mime_type"));
    add_file_name(result, as_text(field(document, "file_name")));
    return document_content(field(document, "document"), std::move(result),
                            formatted(field(content, "caption")));
}

// TDLib keeps typed fields only; the attribute order is that of TDLib's own
// uploads: the type attribute first, the file name after it.
MessageContent map_video(const json& content)
{
    const json& video = field(content, "video");
    Document result;
    result.mime_type = as_text(field(video, "mime_type"));
    result.attributes.push_back(attribute(DocumentAttribute::Kind::video));
    add_file_name(result, as_text(field(video, "file_name")));
    return document_content(field(video, "video"), std::move(result),
                            formatted(field(content, "caption")));
}

MessageContent map_audio(const json& content)
{
    const json& audio = field(content, "audio");
    Document result;
    result.mime_type = as_text(field(audio, "mime_type"));
    result.attributes.push_back(attribute(DocumentAttribute::Kind::audio));
    add_file_name(result, as_text(field(audio, "file_name")));
    return document_content(field(audio, "audio"), std::move(result),
                            formatted(field(content, "caption")));
}

MessageContent map_voice_note(const json& content)
{
    const json& voice_note = field(content, "voice_note");
    Document result;
    result.mime_type = as_text(field(voice_note, "mime_type"));
    // A voice note is marked with the same audio attribute as a music file, but gets no file name.
    // Its file sits under "voice", not under the name of the note.
    result.attributes.push_back(attribute(DocumentAttribute::Kind::audio));
    return document_content(field(voice_note, "voice"), std::move(result),
                            formatted(field(content, "caption")));
}

MessageContent map_video_note(const json& content)
{
    const json& video_note = field(content, "video_note");
    Document result;
    result.mime_type = "video/mp4";  // TDLib keeps none; round videos are MPEG-4
    result.attributes.push_back(attribute(DocumentAttribute::Kind::video));
    // The caption is left empty, as for stickers: no text is read from these contents.
    return document_content(field(video_note, "video"), std::move(result), {});
}

MessageContent map_animation(const json& content)
{
    const json& animation = field(content, "animation");
    Document result;
    result.mime_type = as_text(field(animation, "mime_type"));
    // Here the file name goes in before the type attributes, the reverse of map_video. Keep the
    // order when editing, because the attributes are stored as a sequence.
    add_file_name(result, as_text(field(animation, "file_name")));
    // A video animation carries a video attribute, a GIF an image size.
    result.attributes.push_back(attribute(result.mime_type == "video/mp4"
                                              ? DocumentAttribute::Kind::video
                                              : DocumentAttribute::Kind::other));
    result.attributes.push_back(attribute(DocumentAttribute::Kind::other));  // animated
    return document_content(field(animation, "animation"), std::move(result),
                            formatted(field(content, "caption")));
}

// TDLib drops a sticker's file name; the server usually sends these.
MessageContent map_sticker(const json& content)
{
    const json& sticker = field(content, "sticker");
    const std::string format = type_of(field(sticker, "format"));
    Document result;
    std::string file_name;
    if (format == "stickerFormatTgs") {
        result.mime_type = "application/x-tgsticker";
        file_name = "AnimatedSticker.tgs";
    } else if (format == "stickerFormatWebm") {
        result.mime_type = "video/webm";
        file_name = "sticker.webm";
    } else {
        // Also the fallback for a format that is missing or not recognised, so a sticker always
        // gets a type and a name.
        result.mime_type = "image/webp";
        file_name = "sticker.webp";
    }
    // Three attributes in a fixed order: video or image size, the sticker mark, then the file
    // name.
    result.attributes.push_back(attribute(format == "stickerFormatWebm"
                                              ? DocumentAttribute::Kind::video
                                              : DocumentAttribute::Kind::other));
    result.attributes.push_back(attribute(DocumentAttribute::Kind::other));  // sticker
    result.attributes.push_back(attribute(DocumentAttribute::Kind::file_name, file_name));
    return document_content(field(sticker, "sticker"), std::move(result), {});
}

// The largest size is the photo a download fetches.
std::int32_t largest_photo_file(const json& photo)
{
    std::int32_t file_id = 0;
    // Below any real area, so that a size whose width or height is missing, with area 0, can still
    // be chosen when there is nothing better.
    double best_area = -1;
    const json& sizes = field(photo, "sizes");
    if (!sizes.is_array()) {
        return 0;
    }
    for (const json& size : sizes) {
        // In doubles: widths and heights a server makes up may overflow 64 bits.
        const double area = static_cast<double>(as_int64(field(size, "width"))) *
                            static_cast<double>(as_int64(field(size, "height")));
        // With equal areas the later entry wins: of 90x90, 800x600 and 600x800 the third is taken,
        // since both large ones have 480,000 pixels.
        if (area >= best_area) {
            best_area = area;
            file_id = file_id_of(field(size, "photo"));
        }
    }
    return file_id;
}

MessageContent map_photo(const json& content)
{
    return MessageContent{formatted(field(content, "caption")),
                          Media{Media::Kind::photo, std::nullopt, "messageMediaPhoto"},
                          largest_photo_file(field(content, "photo"))};
}

MessageContent map_text(const json& content)
{
    MessageContent result{formatted(field(content, "text")), std::nullopt, 0};
    // A text message has media only when it carries a link preview, and even then there is no file
    // to download.
    if (!field(content, "link_preview").is_null()) {
        result.media = Media{Media::Kind::webpage, std::nullopt, "messageMediaWebPage"};
    }
    return result;
}

// The server's invoice media has a photo field, which decides its kind.
MessageContent map_invoice(const json& content)
{
    // The kind is photo, yet the file id is 0, so the invoice's picture is not offered as a file.
    return MessageContent{formatted(field(content, "paid_media_caption")),
                          Media{Media::Kind::photo, std::nullopt, "messageMediaInvoice"}, 0};
}

// Contents without a file of their own, by the server's media name and
// whether the message text is kept beside them.
struct PlainMedia {
    const char* schema_name;
    // A marker that map_plain compares, not a path it follows: "caption" reads the caption, and
    // any other non-null value reads the text inside the game.
    const char* text_path;  // "caption", "game" or nullptr
};

const std::unordered_map<std::string_view, PlainMedia>& plain_media()
{
    // Built once, on the first call. The keys are views of string literals, which live as long as
    // the program, so a lookup needs no copy of the type's name.
    static const std::unordered_map<std::string_view, PlainMedia> table{
        {"messagePaidMedia", {"messageMediaPaidMedia", "caption"}},
        {"messageLocation", {"messageMediaGeo", nullptr}},
        {"messageLiveLocation", {"messageMediaGeoLive", nullptr}},
        {"messageVenue", {"messageMediaVenue", nullptr}},
        {"messageContact", {"messageMediaContact", nullptr}},
        {"messagePoll", {"messageMediaPoll", nullptr}},
        {"messageDice", {"messageMediaDice", nullptr}},
        {"messageStakeDice", {"messageMediaDice", nullptr}},
        {"messageGame", {"messageMediaGame", "game"}},
        {"messageStory", {"messageMediaStory", nullptr}},
        {"messageGiveaway", {"messageMediaGiveaway", nullptr}},
        {"messageGiveawayWinners", {"messageMediaGiveawayResults", nullptr}},
        {"messageChecklist", {"messageMediaToDo", nullptr}},
        {"messageRichMessage", {"messageMediaUnsupported", nullptr}},
        {"messageUnsupported", {"messageMediaUnsupported", nullptr}},
    };
    return table;
}

MessageContent map_plain(const json& content, const PlainMedia& media)
{
    std::string message_text;
    // Wrapped in a string_view to compare characters; comparing the two pointers with == would
    // compare addresses.
    if (media.text_path != nullptr && std::string_view(media.text_path) == "caption") {
        message_text = formatted(field(content, "caption"));
    } else if (media.text_path != nullptr) {
        // TDLib moves a game message's text into the game.
        message_text = formatted(field(field(content, "game"), "text"));
    }
    return MessageContent{std::move(message_text), other_media(media.schema_name), 0};
}

// A count the server sent; a negative one (a server may send anything) as 0.
std::int64_t count_of(const json& value)
{
    return std::max<std::int64_t>(0, as_int64(value));
}

std::optional<std::int64_t> unless_zero(std::int64_t value)
{
    return value != 0 ? std::optional<std::int64_t>(value) : std::nullopt;
}

std::optional<Reaction> reaction_of(const json& reaction)
{
    const json& type = field(reaction, "type");
    const std::string kind = type_of(type);
    Reaction result;
    result.count = count_of(field(reaction, "total_count"));
    if (kind == "reactionTypeEmoji") {
        result.kind = Reaction::Kind::emoji;
        result.emoji = as_text(field(type, "emoji"));
    } else if (kind == "reactionTypeCustomEmoji") {
        result.kind = Reaction::Kind::custom_emoji;
        result.custom_emoji_id = as_int64(field(type, "custom_emoji_id"));
    } else if (kind == "reactionTypePaid") {
        result.kind = Reaction::Kind::paid;
    } else {
        return std::nullopt;  // a kind this program does not know
    }
    return result;
}

std::optional<ForwardOrigin> chat_origin(ForwardOrigin::Kind kind, std::int64_t chat_id,
                                         const OriginNames& names)
{
    if (chat_id == 0 || !names.chat) {
        return std::nullopt;
    }
    std::optional<ChatName> name = names.chat(chat_id);
    if (!name) {
        return std::nullopt;
    }
    ForwardOrigin origin;
    origin.kind = kind;
    origin.title = std::move(name->title);
    origin.username = std::move(name->username);
    return origin;
}

std::optional<ForwardOrigin> forward_origin_of(const json& forward_info, const OriginNames& names)
{
    const json& origin = field(forward_info, "origin");
    const std::string kind = type_of(origin);
    if (kind == "messageOriginChannel") {
        return chat_origin(ForwardOrigin::Kind::channel, as_int64(field(origin, "chat_id")), names);
    }
    if (kind == "messageOriginChat") {
        return chat_origin(ForwardOrigin::Kind::chat, as_int64(field(origin, "sender_chat_id")),
                           names);
    }
    if (kind == "messageOriginUser") {
        const std::int64_t user_id = as_int64(field(origin, "sender_user_id"));
        if (user_id == 0 || !names.person) {
            return std::nullopt;
        }
        std::optional<PersonName> person = names.person(user_id);
        if (!person) {
            return std::nullopt;
        }
        ForwardOrigin result;
        result.kind = ForwardOrigin::Kind::user;
        result.first_name = std::move(person->first_name);
        result.last_name = std::move(person->last_name);
        return result;
    }
    if (kind == "messageOriginHiddenUser") {
        ForwardOrigin result;
        result.kind = ForwardOrigin::Kind::hidden_user;
        result.sender_name = as_text(field(origin, "sender_name"));
        return result;
    }
    return std::nullopt;
}

// Interaction info, edit date, album and forward origin: every field read
// as it comes, a server may send anything.
void map_statistics(const json& message, const OriginNames& names, Message& record)
{
    const json& info = field(message, "interaction_info");
    if (info.is_object()) {
        record.views = count_of(field(info, "view_count"));
        record.forwards = count_of(field(info, "forward_count"));
        const json& reply_info = field(info, "reply_info");
        if (reply_info.is_object()) {
            record.replies = count_of(field(reply_info, "reply_count"));
        }
        record.reactions.emplace();
        const json& reactions = field(field(info, "reactions"), "reactions");
        if (reactions.is_array()) {
            for (const json& reaction : reactions) {
                if (std::optional<Reaction> known = reaction_of(reaction)) {
                    record.reactions->push_back(std::move(*known));
                }
            }
        }
    }
    record.edit_date = unless_zero(as_int64(field(message, "edit_date")));
    record.album_id = unless_zero(as_int64(field(message, "media_album_id")));
    const json& forward_info = field(message, "forward_info");
    if (forward_info.is_object()) {
        record.forward_origin = forward_origin_of(forward_info, names);
    }
}

}  // namespace

std::optional<std::string> primary_username(const json& usernames)
{
    const json& active = field(usernames, "active_usernames");
    if (active.is_array() && !active.empty()) {
        if (std::string primary = as_text(active[0]); !primary.empty()) {
            return primary;
        }
    }
    return std::nullopt;
}

std::int64_t server_message_id(std::int64_t tdlib_message_id)
{
    // The division drops the lower 20 bits: 5242880 gives 5, and so does 5242881.
    return tdlib_message_id / message_id_step;
}

Peer peer_of_chat(std::int64_t chat_id, const std::optional<json>& chat)
{
    // The chat's own type is preferred when the chat is at hand. A type not listed here falls
    // through to the id ranges below.
    if (chat) {
        const json& type = field(*chat, "type");
        const std::string kind = type_of(type);
        if (kind == "chatTypeSupergroup") {
            return Peer{Peer::Kind::channel, as_int64(field(type, "supergroup_id")), {}};
        }
        if (kind == "chatTypeBasicGroup") {
            return Peer{Peer::Kind::chat, as_int64(field(type, "basic_group_id")), {}};
        }
        // A secret chat can be traced to its user only through this field, because its id lies
        // outside the ranges that the code below can decode.
        if (kind == "chatTypePrivate" || kind == "chatTypeSecret") {
            return Peer{Peer::Kind::user, as_int64(field(type, "user_id")), {}};
        }
    }
    // Without a usable type the number alone decides: 42 is a user, -42 is basic group 42, and
    // -1001234567890 is channel 1234567890.
    if (chat_id > 0) {
        return Peer{Peer::Kind::user, chat_id, {}};
    }
    if (is_basic_group_chat_id(chat_id)) {
        return Peer{Peer::Kind::chat, -chat_id, {}};
    }
    if (is_channel_chat_id(chat_id)) {
        return Peer{Peer::Kind::channel, channel_id_of_chat(chat_id), {}};
    }
    // Reached by 0, by the two boundary values themselves and by secret chats that came without a
    // chat object. The full id is kept in the name, so such peers stay distinct although their id
    // is 0.
    return Peer{Peer::Kind::other, 0, "chat_" + std::to_string(chat_id)};
}

Channel channel_of_chat(const json& chat)
{
    const Peer peer = peer_of_chat(as_int64(field(chat, "id")), chat);
    Channel channel;
    channel.id = peer.id;
    // For a private chat the id is the user's and the title is left unset, though TDLib supplies
    // one.
    if (peer.kind != Peer::Kind::user) {
        channel.title = as_text(field(chat, "title"));
    }
    return channel;
}

MessageContent map_content(const json& content)
{
    const std::string type = type_of(content);
    if (type == "messageText") {
        return map_text(content);
    }
    if (type == "messageAnimatedEmoji") {
        // TDLib reports a message of a single animated emoji as its own type; here it becomes
        // plain text again, with no media.
        return MessageContent{as_text(field(content, "emoji")), std::nullopt, 0};
    }
    if (type == "messagePhoto") {
        return map_photo(content);
    }
    if (type == "messageExpiredPhoto") {
        // The photo is gone, but the message still counts as a photo, with file id 0 so that there
        // is nothing to fetch.
        return MessageContent{{}, Media{Media::Kind::photo, std::nullopt, "messageMediaPhoto"}, 0};
    }
    if (type == "messageDocument") {
        return map_document(content);
    }
    if (type == "messageVideo") {
        return map_video(content);
    }
    if (type == "messageAudio") {
        return map_audio(content);
    }
    if (type == "messageVoiceNote") {
        return map_voice_note(content);
    }
    if (type == "messageVideoNote") {
        return map_video_note(content);
    }
    if (type == "messageAnimation") {
        return map_animation(content);
    }
    if (type == "messageSticker") {
        return map_sticker(content);
    }
    if (type == "messageExpiredVideo" || type == "messageExpiredVideoNote" ||
        type == "messageExpiredVoiceNote") {
        // Marked as document media without a document, so readers of the record must check that
        // the document is there.
        return MessageContent{{}, document_media(std::nullopt), 0};
    }
    if (type == "messageInvoice") {
        return map_invoice(content);
    }
    // Tried after the types that need a mapper of their own; what the table does not hold either
    // becomes an empty content.
    const auto plain = plain_media().find(type);
    if (plain != plain_media().end()) {
        return map_plain(content, plain->second);
    }
    return {};  // a service message: no text, no media
}

Message map_message(const json& message, const PeerLookup& peers, const OriginNames& names)
{
    Message result;
    result.id = server_message_id(as_int64(field(message, "id")));
    const std::int64_t chat_id = as_int64(field(message, "chat_id"));
    result.peer_id = peers(chat_id);
    if (const std::int64_t date = as_int64(field(message, "date")); date != 0) {
        result.date = date;
    }

    // TDLib never leaves the sender empty: where the server sent none, it
    // names the chat itself.
    const json& sender = field(message, "sender_id");
    const std::string sender_type = type_of(sender);
    if (sender_type == "messageSenderUser") {
        const bool incoming_private =
            result.peer_id.kind == Peer::Kind::user && !flag(field(message, "is_outgoing"));
        if (!incoming_private) {
            result.from_id = Peer{Peer::Kind::user, as_int64(field(sender, "user_id")), {}};
        }
    } else if (sender_type == "messageSenderChat") {
        const std::int64_t sender_chat_id = as_int64(field(sender, "chat_id"));
        const bool own_post = sender_chat_id == chat_id && flag(field(message, "is_channel_post"));
        if (!own_post) {
            result.from_id = peers(sender_chat_id);
        }
    }

    MessageContent content = map_content(field(message, "content"));
    result.message = std::move(content.text);
    result.media = std::move(content.media);
    result.file_id = content.file_id;
    map_statistics(message, names, result);
    return result;
}

User map_user(const json& user)
{
    User result;
    result.id = as_int64(field(user, "id"));
    if (std::string first_name = as_text(field(user, "first_name")); !first_name.empty()) {
        result.first_name = std::move(first_name);
    }
    // The primary one, whether it is editable, collectible or one of several.
    result.username = primary_username(field(user, "usernames"));
    if (std::string phone = as_text(field(user, "phone_number")); !phone.empty()) {
        result.phone = std::move(phone);
    }
    const std::string type = type_of(field(user, "type"));
    result.bot = type == "userTypeBot";
    result.deleted = type == "userTypeDeleted";
    result.premium = flag(field(user, "is_premium"));
    const json& verification = field(user, "verification_status");
    result.verified = flag(field(verification, "is_verified"));
    result.scam = flag(field(verification, "is_scam"));
    result.fake = flag(field(verification, "is_fake"));
    return result;
}

}  // namespace orvanta::telegram
