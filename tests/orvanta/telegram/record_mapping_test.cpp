#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "orvanta/telegram/record_mapping.h"

namespace orvanta::telegram {
namespace {

using nlohmann::json;
using AttributeKind = DocumentAttribute::Kind;

json formatted(const std::string& text)
{
    return {{"@type", "formattedText"}, {"text", text}, {"entities", json::array()}};
}

// Builds a file object as it appears inside photos and documents. With expected_size left at 0 the
// real size is the only one known; file(11, 0, 777) is the reverse, a file whose size is not known
// yet but is estimated at 777.
json file(int id, std::int64_t size, std::int64_t expected_size = 0)
{
    return {{"@type", "file"}, {"id", id}, {"size", size}, {"expected_size", expected_size}};
}

// The attribute list in a compact form: "name:clip.mov", "video", "audio", "other".
std::vector<std::string> attributes_of(const Document& document)
{
    // The list keeps the order of the document's attributes and any duplicates, so comparing it
    // with an expected list checks order and count as well as kind. The GIF case relies on this
    // with its two "other" entries in a row.
    std::vector<std::string> result;
    for (const auto& attribute : document.attributes) {
        // The switch has no default and appends nothing for a kind it does not name, so a new
        // attribute kind needs a case here or it would be missing from the compared list.
        switch (attribute.kind) {
            case AttributeKind::file_name:
                result.push_back("name:" + attribute.file_name);
                break;
            case AttributeKind::video:
                result.push_back("video");
                break;
            case AttributeKind::audio:
                result.push_back("audio");
                break;
            case AttributeKind::other:
                result.push_back("other");
                break;
        }
    }
    return result;
}

// One input content with the values its mapping must give. The rows fill the fields by position,
// so a field that is added, removed or moved here has to change in the same place in all rows of
// content_cases.
struct ContentCase {
    const char* name;
    json content;
    std::string text;
    std::optional<Media::Kind> kind;  // nothing: no media
    std::string schema_name;
    // Kept apart from kind, because media of the document kind can lack a document: the expired
    // video and voice note rows expect Kind::document together with false here.
    bool has_document = false;
    // Empty in the rows without a document. A document of unknown size expects 0 rather than an
    // empty value, and the two compare as different.
    std::optional<std::int64_t> size;
    std::string mime_type;
    // Expected attributes in the compact form of attributes_of, in order. The order differs by
    // content: a video gives "video" before its name, an animation gives its name first, and a
    // sticker gives its name last.
    std::vector<std::string> attributes;
    // The id of the file to fetch, taken from the file object nested in the content; 0 means that
    // there is nothing to fetch, as for an expired photo or a location.
    std::int32_t file_id = 0;
};

// Builds the table anew on each call. Beyond the ordinary contents it covers those whose expected
// values are not in the input: stickers get a MIME type and a file name that follow from their
// format, such as "image/webp" and "sticker.webp" for stickerFormatWebp, and a video note gets
// "video/mp4" though its JSON has no MIME type.
std::vector<ContentCase> content_cases()
{
    // The largest size stands in the middle of the list on purpose: 320x240 is file 31, 1280x960
    // is file 33 and 800x600 is file 32. Code that took the first or the last entry would return
    // 31 or 32 and fail the case, which expects 33.
    const json photo = {{"@type", "photo"},
                        {"sizes",
                         {{{"@type", "photoSize"},
                           {"type", "m"},
                           {"photo", file(31, 900)},
                           {"width", 320},
                           {"height", 240}},
                          {{"@type", "photoSize"},
                           {"type", "y"},
                           {"photo", file(33, 9000)},
                           {"width", 1280},
                           {"height", 960}},
                          {{"@type", "photoSize"},
                           {"type", "x"},
                           {"photo", file(32, 4000)},
                           {"width", 800},
                           {"height", 600}}}}};
    // The three document rows fix how the size is chosen: a size of 2048 is used as it is, a size
    // of 0 with an expected size of 777 gives 777, and 0 for both gives 0. The row without a name
    // also shows that an empty file name yields no name attribute at all. The two service message
    // rows at the end expect empty text and no media, even where the content has a title.
    return {
        {"plain text",
         {{"@type", "messageText"}, {"text", formatted("Привет")}},
         "Привет",
         {},
         "",
         false,
         {},
         "",
         {},
         0},
        {"text with a link preview",
         {{"@type", "messageText"},
          {"text", formatted("см. https://x.org")},
          {"link_preview", {{"@type", "linkPreview"}}}},
         "см. https://x.org",
         Media::Kind::webpage,
         "messageMediaWebPage",
         false,
         {},
         "",
         {},
         0},
        {"animated emoji",
         {{"@type", "messageAnimatedEmoji"}, {"emoji", "👍"}},
         "👍",
         {},
         "",
         false,
         {},
         "",
         {},
         0},
        {"photo: the largest size is fetched",
         {{"@type", "messagePhoto"}, {"photo", photo}, {"caption", formatted("фото")}},
         "фото",
         Media::Kind::photo,
         "messageMediaPhoto",
         false,
         {},
         "",
         {},
         33},
        {"expired photo",
         {{"@type", "messageExpiredPhoto"}},
         "",
         Media::Kind::photo,
         "messageMediaPhoto",
         false,
         {},
         "",
         {},
         0},
        {"document",
         {{"@type", "messageDocument"},
          {"document",
           {{"@type", "document"},
            {"file_name", "report.pdf"},
            {"mime_type", "application/pdf"},
            {"document", file(10, 2048)}}},
          {"caption", formatted("отчёт")}},
         "отчёт",
         Media::Kind::document,
         "messageMediaDocument",
         true,
         2048,
         "application/pdf",
         {"name:report.pdf"},
         10},
        {"document without a name, size only expected",
         {{"@type", "messageDocument"},
          {"document",
           {{"@type", "document"},
            {"file_name", ""},
            {"mime_type", ""},
            {"document", file(11, 0, 777)}}},
          {"caption", formatted("")}},
         "",
         Media::Kind::document,
         "messageMediaDocument",
         true,
         777,
         "",
         {},
         11},
        {"document of unknown size",
         {{"@type", "messageDocument"},
          {"document",
           {{"@type", "document"},
            {"file_name", "a.bin"},
            {"mime_type", "application/zip"},
            {"document", file(12, 0)}}},
          {"caption", formatted("")}},
         "",
         Media::Kind::document,
         "messageMediaDocument",
         true,
         0,
         "application/zip",
         {"name:a.bin"},
         12},
        {"video: the video attribute before the name",
         {{"@type", "messageVideo"},
          {"video",
           {{"@type", "video"},
            {"file_name", "clip"},
            {"mime_type", "video/mp4"},
            {"video", file(13, 5000)}}},
          {"caption", formatted("видео")}},
         "видео",
         Media::Kind::document,
         "messageMediaDocument",
         true,
         5000,
         "video/mp4",
         {"video", "name:clip"},
         13},
        {"audio",
         {{"@type", "messageAudio"},
          {"audio",
           {{"@type", "audio"},
            {"file_name", "song.mp3"},
            {"mime_type", "audio/mpeg"},
            {"audio", file(14, 300)}}},
          {"caption", formatted("")}},
         "",
         Media::Kind::document,
         "messageMediaDocument",
         true,
         300,
         "audio/mpeg",
         {"audio", "name:song.mp3"},
         14},
        {"voice note: no name",
         {{"@type", "messageVoiceNote"},
          {"voice_note",
           {{"@type", "voiceNote"}, {"mime_type", "audio/ogg"}, {"voice", file(15, 120)}}},
          {"caption", formatted("голос")}},
         "голос",
         Media::Kind::document,
         "messageMediaDocument",
         true,
         120,
         "audio/ogg",
         {"audio"},
         15},
        {"video note: MPEG-4, no caption",
         {{"@type", "messageVideoNote"},
          {"video_note", {{"@type", "videoNote"}, {"length", 240}, {"video", file(16, 640)}}}},
         "",
         Media::Kind::document,
         "messageMediaDocument",
         true,
         640,
         "video/mp4",
         {"video"},
         16},
        {"MPEG-4 animation",
         {{"@type", "messageAnimation"},
          {"animation",
           {{"@type", "animation"},
            {"file_name", "fun.mp4"},
            {"mime_type", "video/mp4"},
            {"animation", file(17, 800)}}},
          {"caption", formatted("гиф")}},
         "гиф",
         Media::Kind::document,
         "messageMediaDocument",
         true,
         800,
         "video/mp4",
         {"name:fun.mp4", "video", "other"},
         17},
        {"GIF animation",
         {{"@type", "messageAnimation"},
          {"animation",
           {{"@type", "animation"},
            {"file_name", "old.gif"},
            {"mime_type", "image/gif"},
            {"animation", file(18, 900)}}},
          {"caption", formatted("")}},
         "",
         Media::Kind::document,
         "messageMediaDocument",
         true,
         900,
         "image/gif",
         {"name:old.gif", "other", "other"},
         18},
        {"webp sticker",
         {{"@type", "messageSticker"},
          {"sticker",
           {{"@type", "sticker"},
            {"format", {{"@type", "stickerFormatWebp"}}},
            {"sticker", file(19, 50)}}}},
         "",
         Media::Kind::document,
         "messageMediaDocument",
         true,
         50,
         "image/webp",
         {"other", "other", "name:sticker.webp"},
         19},
        {"animated sticker",
         {{"@type", "messageSticker"},
          {"sticker",
           {{"@type", "sticker"},
            {"format", {{"@type", "stickerFormatTgs"}}},
            {"sticker", file(20, 60)}}}},
         "",
         Media::Kind::document,
         "messageMediaDocument",
         true,
         60,
         "application/x-tgsticker",
         {"other", "other", "name:AnimatedSticker.tgs"},
         20},
        {"video sticker",
         {{"@type", "messageSticker"},
          {"sticker",
           {{"@type", "sticker"},
            {"format", {{"@type", "stickerFormatWebm"}}},
            {"sticker", file(21, 70)}}}},
         "",
         Media::Kind::document,
         "messageMediaDocument",
         true,
         70,
         "video/webm",
         {"video", "other", "name:sticker.webm"},
         21},
        {"expired video: a document field without a document",
         {{"@type", "messageExpiredVideo"}},
         "",
         Media::Kind::document,
         "messageMediaDocument",
         false,
         {},
         "",
         {},
         0},
        {"expired voice note",
         {{"@type", "messageExpiredVoiceNote"}},
         "",
         Media::Kind::document,
         "messageMediaDocument",
         false,
         {},
         "",
         {},
         0},
        {"location",
         {{"@type", "messageLocation"}},
         "",
         Media::Kind::other,
         "messageMediaGeo",
         false,
         {},
         "",
         {},
         0},
        {"live location",
         {{"@type", "messageLiveLocation"}},
         "",
         Media::Kind::other,
         "messageMediaGeoLive",
         false,
         {},
         "",
         {},
         0},
        {"venue",
         {{"@type", "messageVenue"}},
         "",
         Media::Kind::other,
         "messageMediaVenue",
         false,
         {},
         "",
         {},
         0},
        {"contact",
         {{"@type", "messageContact"}},
         "",
         Media::Kind::other,
         "messageMediaContact",
         false,
         {},
         "",
         {},
         0},
        {"poll",
         {{"@type", "messagePoll"}},
         "",
         Media::Kind::other,
         "messageMediaPoll",
         false,
         {},
         "",
         {},
         0},
        {"dice",
         {{"@type", "messageDice"}},
         "",
         Media::Kind::other,
         "messageMediaDice",
         false,
         {},
         "",
         {},
         0},
        {"game: its text is the message's",
         {{"@type", "messageGame"}, {"game", {{"@type", "game"}, {"text", formatted("рекорд")}}}},
         "рекорд",
         Media::Kind::other,
         "messageMediaGame",
         false,
         {},
         "",
         {},
         0},
        {"paid media",
         {{"@type", "messagePaidMedia"}, {"caption", formatted("платно")}},
         "платно",
         Media::Kind::other,
         "messageMediaPaidMedia",
         false,
         {},
         "",
         {},
         0},
        {"invoice: its media has a photo field",
         {{"@type", "messageInvoice"}},
         "",
         Media::Kind::photo,
         "messageMediaInvoice",
         false,
         {},
         "",
         {},
         0},
        {"story",
         {{"@type", "messageStory"}},
         "",
         Media::Kind::other,
         "messageMediaStory",
         false,
         {},
         "",
         {},
         0},
        {"giveaway",
         {{"@type", "messageGiveaway"}},
         "",
         Media::Kind::other,
         "messageMediaGiveaway",
         false,
         {},
         "",
         {},
         0},
        {"giveaway winners",
         {{"@type", "messageGiveawayWinners"}},
         "",
         Media::Kind::other,
         "messageMediaGiveawayResults",
         false,
         {},
         "",
         {},
         0},
        {"checklist",
         {{"@type", "messageChecklist"}},
         "",
         Media::Kind::other,
         "messageMediaToDo",
         false,
         {},
         "",
         {},
         0},
        {"unsupported",
         {{"@type", "messageUnsupported"}},
         "",
         Media::Kind::other,
         "messageMediaUnsupported",
         false,
         {},
         "",
         {},
         0},
        {"service message",
         {{"@type", "messagePinMessage"}, {"message_id", 5}},
         "",
         {},
         "",
         false,
         {},
         "",
         {},
         0},
        {"service message with a title",
         {{"@type", "messageChatChangeTitle"}, {"title", "Новое"}},
         "",
         {},
         "",
         false,
         {},
         "",
         {},
         0},
    };
}

TEST(RecordMappingTest, ContentBecomesTheServersMediaAndText)
{
    for (const auto& expected : content_cases()) {
        // Adds the case name to any failure below, since all rows run through the same assertions
        // and a line number alone would not tell which one failed.
        SCOPED_TRACE(expected.name);
        const MessageContent mapped = map_content(expected.content);
        // Text and file id are compared before the media check, so they are also tested for rows
        // without media, such as the animated emoji whose text is the emoji itself.
        EXPECT_EQ(mapped.text, expected.text);
        EXPECT_EQ(mapped.file_id, expected.file_id);
        // Has to be an ASSERT: the code below dereferences both optionals after looking at
        // mapped.media alone, so they must agree first. A mismatch ends the whole test, and the
        // rows after it do not run.
        ASSERT_EQ(mapped.media.has_value(), expected.kind.has_value());
        if (!mapped.media) {
            // Without media there is no schema name or document to compare, so those columns of
            // the row are not read.
            continue;
        }
        EXPECT_EQ(mapped.media->kind, *expected.kind);
        EXPECT_EQ(mapped.media->schema_name, expected.schema_name);
        // Stops the test on a mismatch, so that the document's fields are compared only in rows
        // that fill in a size, a MIME type and attributes.
        ASSERT_EQ(mapped.media->document.has_value(), expected.has_document);
        if (mapped.media->document) {
            EXPECT_EQ(mapped.media->document->size, expected.size);
            EXPECT_EQ(mapped.media->document->mime_type, expected.mime_type);
            EXPECT_EQ(attributes_of(*mapped.media->document), expected.attributes);
        }
    }
}

// TDLib keeps the server's message id in the bits above the lowest 20, so the server id is the
// TDLib id divided by 1048576, which is 2^20. For example, 3145728 gives 3.
TEST(RecordMappingTest, ServerMessageIdsArePartsOfTdlibIds)
{
    EXPECT_EQ(server_message_id(3 * 1048576), 3);
    EXPECT_EQ(server_message_id(1048576), 1);
    // The largest 32-bit id. The std::int64_t operand makes the multiplication 64-bit; with two
    // int literals the product, about 2.25 * 10^15, would overflow before the call.
    EXPECT_EQ(server_message_id(std::int64_t{2147483647} * 1048576), 2147483647);
}

// Checks both ways to a peer: by the type of the chat when the chat is given, and by the range of
// the chat id when it is not.
TEST(RecordMappingTest, ChatsBecomePeersByTheirType)
{
    const json channel = {
        {"id", -1001234567890},
        {"type",
         {{"@type", "chatTypeSupergroup"}, {"supergroup_id", 1234567890}, {"is_channel", true}}}};
    const json basic = {{"id", -555},
                        {"type", {{"@type", "chatTypeBasicGroup"}, {"basic_group_id", 555}}}};
    const json person = {{"id", 5}, {"type", {{"@type", "chatTypePrivate"}, {"user_id", 5}}}};
    // A secret chat maps to the user on its other side, so user_id 6 is expected and not
    // secret_chat_id 10. Its chat id cannot be used for this: taking 10^12 off the absolute value
    // would give 999999999990, which looks like a channel id.
    const json secret = {
        {"id", -1999999999990},
        {"type", {{"@type", "chatTypeSecret"}, {"secret_chat_id", 10}, {"user_id", 6}}}};
    // A channel id above 10^12 breaks the "-100" text arithmetic; the type does not.
    const json large = {
        {"id", -2000000000001},
        {"type", {{"@type", "chatTypeSupergroup"}, {"supergroup_id", 1000000000001}}}};

    const struct {
        const char* name;
        std::int64_t chat_id;
        // Empty in the "unknown" rows, where the peer has to come from the id alone:
        // -1001234567890 lies below -10^12 and gives channel 1234567890, -555 gives basic group
        // 555, and a positive 77 is a user id unchanged.
        std::optional<json> chat;
        Peer::Kind kind;
        std::int64_t id;
    } cases[] = {
        {"channel", -1001234567890, channel, Peer::Kind::channel, 1234567890},
        {"basic group", -555, basic, Peer::Kind::chat, 555},
        {"person", 5, person, Peer::Kind::user, 5},
        {"secret chat", -1999999999990, secret, Peer::Kind::user, 6},
        {"large channel id", -2000000000001, large, Peer::Kind::channel, 1000000000001},
        {"unknown channel", -1001234567890, std::nullopt, Peer::Kind::channel, 1234567890},
        {"unknown basic group", -555, std::nullopt, Peer::Kind::chat, 555},
        {"unknown person", 77, std::nullopt, Peer::Kind::user, 77},
    };
    for (const auto& expected : cases) {
        const Peer peer = peer_of_chat(expected.chat_id, expected.chat);
        EXPECT_EQ(peer.kind, expected.kind) << expected.name;
        EXPECT_EQ(peer.id, expected.id) << expected.name;
    }
    // Without a chat, this id fits none of the known ranges. The result must be Kind::other with
    // some text instead of a wrong user, group or channel; the wording of the text is left open.
    const Peer odd = peer_of_chat(-3000000000000, std::nullopt);
    EXPECT_EQ(odd.kind, Peer::Kind::other);
    EXPECT_FALSE(odd.text.empty());
}

TEST(RecordMappingTest, ChannelRecordsCarryTheServersIdAndNoTitleForAPerson)
{
    const Channel channel = channel_of_chat(
        {{"id", -1001234567890},
         {"title", "Новости"},
         {"type", {{"@type", "chatTypeSupergroup"}, {"supergroup_id", 1234567890}}}});
    EXPECT_EQ(channel.id, 1234567890);
    EXPECT_EQ(channel.title, "Новости");

    // A basic group is also returned as a Channel record, with the positive id 555 from its type
    // and not the negative chat id, and it keeps its title.
    const Channel group =
        channel_of_chat({{"id", -555},
                         {"title", "Друзья"},
                         {"type", {{"@type", "chatTypeBasicGroup"}, {"basic_group_id", 555}}}});
    EXPECT_EQ(group.id, 555);
    EXPECT_EQ(group.title, "Друзья");

    // The chat does have a title here, the person's name, and the mapping must drop it: the title
    // has to be empty, not an empty string.
    const Channel person =
        channel_of_chat({{"id", 5},
                         {"title", "Анна Петрова"},
                         {"type", {{"@type", "chatTypePrivate"}, {"user_id", 5}}}});
    EXPECT_EQ(person.id, 5);
    EXPECT_FALSE(person.title.has_value());
}

// Plays the part of the chat source for the message tests. It knows a channel, a second channel, a
// supergroup and a private chat; other ids return nothing, which makes peer_of_chat fall back on
// the id.
std::optional<json> known_chat(std::int64_t chat_id)
{
    if (chat_id == -1001234567890) {
        return json{{"id", chat_id},
                    {"type",
                     {{"@type", "chatTypeSupergroup"},
                      {"supergroup_id", 1234567890},
                      {"is_channel", true}}}};
    }
    if (chat_id == -1009999999999) {
        return json{{"id", chat_id},
                    {"type",
                     {{"@type", "chatTypeSupergroup"},
                      {"supergroup_id", 9999999999},
                      {"is_channel", true}}}};
    }
    // A supergroup that is not a channel. It still maps to Peer::Kind::channel, so is_channel does
    // not decide the peer kind.
    if (chat_id == -1002222222222) {
        return json{{"id", chat_id},
                    {"type",
                     {{"@type", "chatTypeSupergroup"},
                      {"supergroup_id", 2222222222},
                      {"is_channel", false}}}};
    }
    if (chat_id == 5) {
        return json{{"id", 5}, {"type", {{"@type", "chatTypePrivate"}, {"user_id", 5}}}};
    }
    // The sender -777 ends up here, so the "basic group as sender" case also covers a sender whose
    // chat is not known: its peer, chat 777, comes from the id range.
    return std::nullopt;
}

// The peers a read gives, as the gateway makes them from TDLib's chats.
Peer known_peer(std::int64_t chat_id)
{
    return peer_of_chat(chat_id, known_chat(chat_id));
}

// Checks when from_id is filled in. It stays empty for a channel's post under its own name and for
// an incoming private message, where the sender is the same as the chat's peer. That match is not
// enough by itself: an anonymous admin also writes as the supergroup, but as it is no channel
// post, from_id must name channel 2222222222.
TEST(RecordMappingTest, SendersAreRebuiltAsTheServerSendsThem)
{
    const auto user = [](std::int64_t id) {
        return json{{"@type", "messageSenderUser"}, {"user_id", id}};
    };
    const auto chat = [](std::int64_t id) {
        return json{{"@type", "messageSenderChat"}, {"chat_id", id}};
    };
    const struct {
        const char* name;
        std::int64_t chat_id;
        json sender;
        bool channel_post;
        bool outgoing;
        std::optional<Peer::Kind> kind;  // nothing: no sender
        // Compared only when a kind is expected; the 0 in the rows without a sender is a filler.
        std::int64_t id;
    } cases[] = {
        {"a channel's own post", -1001234567890, chat(-1001234567890), true, false, {}, 0},
        {"a post signed with an author profile", -1001234567890, user(5), true, false,
         Peer::Kind::user, 5},
        {"a user in a supergroup", -1002222222222, user(6), false, false, Peer::Kind::user, 6},
        {"an anonymous admin of a supergroup", -1002222222222, chat(-1002222222222), false, false,
         Peer::Kind::channel, 2222222222},
        {"a channel writing in a supergroup", -1002222222222, chat(-1009999999999), false, false,
         Peer::Kind::channel, 9999999999},
        {"a basic group as sender", -1002222222222, chat(-777), false, false, Peer::Kind::chat,
         777},
        {"an incoming private message", 5, user(5), false, false, {}, 0},
        {"an outgoing private message", 5, user(100), false, true, Peer::Kind::user, 100},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.name);
        const json message = {{"@type", "message"},
                              {"id", 42 * 1048576},
                              {"chat_id", expected.chat_id},
                              {"sender_id", expected.sender},
                              {"is_channel_post", expected.channel_post},
                              {"is_outgoing", expected.outgoing},
                              {"date", 1709413629},
                              {"content", {{"@type", "messageText"}, {"text", formatted("x")}}}};
        // known_peer is passed as a callable from chat id to peer, and the same one serves the
        // chat of the message and a sender that is a chat.
        const Message mapped = map_message(message, known_peer);
        EXPECT_EQ(mapped.id, 42);
        ASSERT_EQ(mapped.from_id.has_value(), expected.kind.has_value());
        if (mapped.from_id) {
            EXPECT_EQ(mapped.from_id->kind, *expected.kind);
            EXPECT_EQ(mapped.from_id->id, expected.id);
        }
    }
}

TEST(RecordMappingTest, MessageCarriesPeerDateTextMediaAndFile)
{
    // is_outgoing is left out, unlike in the sender cases, so the mapping must also accept a
    // message without that field.
    const json message = {
        {"@type", "message"},
        {"id", 7 * 1048576},
        {"chat_id", -1001234567890},
        {"sender_id", {{"@type", "messageSenderChat"}, {"chat_id", -1001234567890}}},
        {"is_channel_post", true},
        {"date", 1709413629},
        {"content",
         {{"@type", "messageDocument"},
          {"document",
           {{"@type", "document"},
            {"file_name", "report.pdf"},
            {"mime_type", "application/pdf"},
            {"document", file(10, 2048)}}},
          {"caption", formatted("отчёт")}}}};
    const Message mapped = map_message(message, known_peer);
    EXPECT_EQ(mapped.id, 7);
    EXPECT_EQ(mapped.peer_id.kind, Peer::Kind::channel);
    EXPECT_EQ(mapped.peer_id.id, 1234567890);
    EXPECT_EQ(mapped.date, 1709413629);
    EXPECT_FALSE(mapped.from_id.has_value());
    EXPECT_EQ(mapped.message, "отчёт");
    ASSERT_TRUE(mapped.media.has_value());
    EXPECT_EQ(mapped.media->kind, Media::Kind::document);
    EXPECT_EQ(mapped.file_id, 10);
    EXPECT_EQ(mapped.source, nullptr);  // the client's to give

    // The copy differs from the message above in the date alone. A date of 0 means none and must
    // become an empty optional, not a timestamp of 1970.
    json undated = message;
    undated["date"] = 0;
    EXPECT_FALSE(map_message(undated, known_peer).date.has_value());
}

TEST(RecordMappingTest, UsersTakeTheServersFieldsAndFlags)
{
    // Builds the usernames object with the active, disabled and editable names set independently,
    // so that a case can make them disagree.
    const auto usernames = [](std::vector<std::string> active, std::vector<std::string> disabled,
                              const std::string& editable) {
        return json{{"@type", "usernames"},
                    {"active_usernames", active},
                    {"disabled_usernames", disabled},
                    {"editable_username", editable},
                    {"collectible_usernames", json::array()}};
    };
    // The base user with all tested fields filled in. The cases below copy it and override a few
    // keys, so a change here reaches the username, flag and hidden-field checks as well.
    const json regular = {{"@type", "user"},
                          {"id", 5},
                          {"first_name", "Анна"},
                          {"last_name", "Петрова"},
                          {"usernames", usernames({"anna"}, {}, "anna")},
                          {"phone_number", "79991112233"},
                          {"is_premium", true},
                          {"type", {{"@type", "userTypeRegular"}}},
                          {"verification_status",
                           {{"@type", "verificationStatus"},
                            {"is_verified", true},
                            {"is_scam", false},
                            {"is_fake", false}}}};
    User user = map_user(regular);
    EXPECT_EQ(user.id, 5);
    EXPECT_EQ(user.first_name, "Анна");
    EXPECT_EQ(user.username, "anna");
    EXPECT_EQ(user.phone, "79991112233");
    EXPECT_TRUE(user.premium);
    EXPECT_TRUE(user.verified);
    EXPECT_FALSE(user.scam || user.fake || user.bot || user.deleted);

    // The first active username wins, whatever the editable one is: active "anna_pro" and "anna"
    // with editable "anna" gives "anna_pro". A disabled name is not used even when it is the
    // editable one, so a user with just a disabled "old" has no username. A null in place of the
    // usernames object is accepted and gives none.
    const struct {
        const char* name;
        json changes;
        std::optional<std::string> username;
    } username_cases[] = {
        {"no usernames", {{"usernames", nullptr}}, std::nullopt},
        {"several active: the first is the primary one",
         {{"usernames", usernames({"anna_pro", "anna"}, {}, "anna")}},
         "anna_pro"},
        {"one active and a disabled one",
         {{"usernames", usernames({"anna"}, {"old"}, "anna")}},
         "anna"},
        {"only a collectible one", {{"usernames", usernames({"rare"}, {}, "")}}, "rare"},
        {"only a disabled one", {{"usernames", usernames({}, {"old"}, "old")}}, std::nullopt},
        {"an empty list", {{"usernames", usernames({}, {}, "")}}, std::nullopt},
    };
    for (const auto& expected : username_cases) {
        json changed = regular;
        changed.update(expected.changes);
        EXPECT_EQ(map_user(changed).username, expected.username) << expected.name;
    }

    // Each row turns on at most one of the four flags and states the other three as well, so a
    // type or status that leaks into a second flag is caught. An unknown user type must set none
    // of them.
    const struct {
        const char* name;
        json changes;
        bool bot, deleted, scam, fake;
    } flag_cases[] = {
        {"bot", {{"type", {{"@type", "userTypeBot"}}}}, true, false, false, false},
        {"deleted",
         {{"type", {{"@type", "userTypeDeleted"}}}, {"first_name", ""}},
         false,
         true,
         false,
         false},
        {"unknown kind", {{"type", {{"@type", "userTypeUnknown"}}}}, false, false, false, false},
        {"scam", {{"verification_status", {{"is_scam", true}}}}, false, false, true, false},
        {"fake", {{"verification_status", {{"is_fake", true}}}}, false, false, false, true},
    };
    for (const auto& expected : flag_cases) {
        json changed = regular;
        // update replaces a top-level key as a whole and does not merge nested objects. In the
        // "scam" case verification_status therefore holds is_scam alone, and the mapping has to
        // read the missing is_verified and is_fake as false.
        changed.update(expected.changes);
        const User mapped = map_user(changed);
        EXPECT_EQ(mapped.bot, expected.bot) << expected.name;
        EXPECT_EQ(mapped.deleted, expected.deleted) << expected.name;
        EXPECT_EQ(mapped.scam, expected.scam) << expected.name;
        EXPECT_EQ(mapped.fake, expected.fake) << expected.name;
    }

    // Empty strings for the first name and the phone stand for values that are not there, and must
    // become empty optionals.
    json hidden = regular;
    hidden["first_name"] = "";
    hidden["phone_number"] = "";
    // Removes the key completely, which differs from the flag cases, where the object exists but
    // is partial. The user must then count as not verified, although the base user is.
    hidden.erase("verification_status");
    const User bare = map_user(hidden);
    EXPECT_FALSE(bare.first_name.has_value());
    EXPECT_FALSE(bare.phone.has_value());
    EXPECT_FALSE(bare.verified);
}

// ---- what a post carries beyond its content ----

json channel_post(json extra = json::object())
{
    json message = {{"@type", "message"},
                    {"id", 7 * 1048576},
                    {"chat_id", -1001234567890},
                    {"sender_id", {{"@type", "messageSenderChat"}, {"chat_id", -1001234567890}}},
                    {"is_channel_post", true},
                    {"date", 1709413629},
                    {"content", {{"@type", "messageText"}, {"text", formatted("пост")}}}};
    message.update(extra);
    return message;
}

json reaction(json type, json count)
{
    return {{"@type", "messageReaction"}, {"type", std::move(type)}, {"total_count", count}};
}

json emoji(const char* text)
{
    return {{"@type", "reactionTypeEmoji"}, {"emoji", text}};
}

json custom_emoji(json id)
{
    return {{"@type", "reactionTypeCustomEmoji"}, {"custom_emoji_id", std::move(id)}};
}

const json paid = {{"@type", "reactionTypePaid"}};

// Reactions in a compact form: "emoji:👍:10", "custom:5368324170671202286:4", "paid:2".
std::vector<std::string> reactions_of(const std::vector<Reaction>& reactions)
{
    std::vector<std::string> result;
    for (const Reaction& r : reactions) {
        const std::string count = std::to_string(r.count);
        switch (r.kind) {
            case Reaction::Kind::emoji:
                result.push_back("emoji:" + r.emoji + ":" + count);
                break;
            case Reaction::Kind::custom_emoji:
                result.push_back("custom:" + std::to_string(r.custom_emoji_id) + ":" + count);
                break;
            case Reaction::Kind::paid:
                result.push_back("paid:" + count);
                break;
        }
    }
    return result;
}

TEST(RecordMappingStatistics, InteractionInfoBecomesViewsForwardsRepliesAndReactions)
{
    const json three_kinds = {
        {"@type", "messageReactions"},
        {"reactions",
         {reaction(emoji("👍"), 10), reaction(custom_emoji("5368324170671202286"), 4),
          reaction(paid, 2)}}};
    const struct {
        const char* name;
        json info;  // interaction_info; a missing member when discarded
        std::optional<std::int64_t> views, forwards, replies;
        std::optional<std::vector<std::string>> reactions;
    } cases[] = {
        {"no interaction info", json::value_t::discarded, {}, {}, {}, {}},
        {"interaction info null", nullptr, {}, {}, {}, {}},
        {"interaction info of a wrong type", "1200", {}, {}, {}, {}},
        {"views and forwards only",
         {{"@type", "messageInteractionInfo"}, {"view_count", 1200}, {"forward_count", 7}},
         1200,
         7,
         {},
         std::vector<std::string>{}},
        {"reply info present, no comments yet",
         {{"view_count", 1}, {"forward_count", 0}, {"reply_info", {{"reply_count", 0}}}},
         1,
         0,
         0,
         std::vector<std::string>{}},
        {"reply info null: no discussion group",
         {{"view_count", 1}, {"reply_info", nullptr}, {"reactions", nullptr}},
         1,
         0,
         {},
         std::vector<std::string>{}},
        {"every kind of reaction, in TDLib's order",
         {{"view_count", 50},
          {"forward_count", 1},
          {"reply_info", {{"reply_count", 3}}},
          {"reactions", three_kinds}},
         50,
         1,
         3,
         std::vector<std::string>{"emoji:👍:10", "custom:5368324170671202286:4", "paid:2"}},
        {"a custom emoji id as a number, the largest int64 as text",
         {{"reactions",
           {{"reactions",
             {reaction(custom_emoji(77), 1), reaction(custom_emoji("9223372036854775807"), 2)}}}}},
         0,
         0,
         {},
         std::vector<std::string>{"custom:77:1", "custom:9223372036854775807:2"}},
        {"a reaction kind this program does not know is left out",
         {{"reactions",
           {{"reactions",
             {reaction({{"@type", "reactionTypeFuture"}}, 9), reaction(paid, 1),
              reaction(nullptr, 3), "not a reaction"}}}}},
         0,
         0,
         {},
         std::vector<std::string>{"paid:1"}},
        {"counts of wrong types or below zero read as 0",
         {{"view_count", "many"},
          {"forward_count", -5},
          {"reply_info", {{"reply_count", 1.5}}},
          {"reactions", {{"reactions", {reaction(emoji("🔥"), -3), reaction(emoji("😁"), "2")}}}}},
         0,
         0,
         0,
         std::vector<std::string>{"emoji:🔥:0", "emoji:😁:2"}},
        {"huge counts",
         {{"view_count", 9007199254740991LL}, {"forward_count", 18446744073709551615ULL}},
         9007199254740991LL,
         0,
         {},
         std::vector<std::string>{}},
        {"reactions of a wrong type",
         {{"view_count", 3}, {"reactions", {{"reactions", "👍"}}}},
         3,
         0,
         {},
         std::vector<std::string>{}},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.name);
        json message = channel_post();
        if (!expected.info.is_discarded()) {
            message["interaction_info"] = expected.info;
        }
        const Message mapped = map_message(message, known_peer);
        EXPECT_EQ(mapped.views, expected.views);
        EXPECT_EQ(mapped.forwards, expected.forwards);
        EXPECT_EQ(mapped.replies, expected.replies);
        ASSERT_EQ(mapped.reactions.has_value(), expected.reactions.has_value());
        if (mapped.reactions) {
            EXPECT_EQ(reactions_of(*mapped.reactions), *expected.reactions);
        }
        EXPECT_EQ(mapped.message, "пост") << "the content stays as it was";
    }
}

TEST(RecordMappingStatistics, EditDateAndAlbumAreAbsentWhenZeroOrUnreadable)
{
    const struct {
        const char* name;
        json edit_date;
        json album;
        std::optional<std::int64_t> edited, album_id;
    } cases[] = {
        {"never edited, no album", 0, "0", {}, {}},
        {"edited, in an album", 1709414000, "13571113151719212", 1709414000, 13571113151719212},
        {"an album id beyond a double's exact range",
         0,
         "9223372036854775807",
         {},
         9223372036854775807LL},
        {"a negative album id as TDLib may spell an int64",
         0,
         "-4611686018427387904",
         {},
         -4611686018427387904LL},
        {"an album id as a number", 0, 42, {}, 42},
        {"wrong types", "yesterday", true, {}, {}},
        {"null", nullptr, nullptr, {}, {}},
        {"an album id beyond 64 bits", 0, "99999999999999999999", {}, {}},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.name);
        const Message mapped = map_message(
            channel_post({{"edit_date", expected.edit_date}, {"media_album_id", expected.album}}),
            known_peer);
        EXPECT_EQ(mapped.edit_date, expected.edited);
        EXPECT_EQ(mapped.album_id, expected.album_id);
    }
    const Message bare = map_message(channel_post(), known_peer);
    EXPECT_FALSE(bare.edit_date.has_value());
    EXPECT_FALSE(bare.album_id.has_value());
}

// Names as a gateway would find them; it notes every lookup.
struct FakeNames {
    std::vector<std::string> asked;

    OriginNames names()
    {
        OriginNames result;
        result.chat = [this](std::int64_t chat_id) -> std::optional<ChatName> {
            asked.push_back("chat " + std::to_string(chat_id));
            if (chat_id == -1003333333333) {
                return ChatName{"Чужой канал", "foreign"};
            }
            if (chat_id == -555) {
                return ChatName{"Друзья", std::nullopt};
            }
            return std::nullopt;
        };
        result.person = [this](std::int64_t user_id) -> std::optional<PersonName> {
            asked.push_back("user " + std::to_string(user_id));
            if (user_id == 5) {
                return PersonName{"Анна", "Петрова"};
            }
            return std::nullopt;
        };
        return result;
    }
};

// The origin in a compact form: "channel|Чужой канал|@foreign", "user|Анна|Петрова", ...
std::string origin_text(const std::optional<ForwardOrigin>& origin)
{
    if (!origin) {
        return "none";
    }
    switch (origin->kind) {
        case ForwardOrigin::Kind::channel:
        case ForwardOrigin::Kind::chat:
            return std::string(origin->kind == ForwardOrigin::Kind::channel ? "channel|"
                                                                            : "chat|") +
                   origin->title + "|" + (origin->username ? "@" + *origin->username : "-");
        case ForwardOrigin::Kind::user:
            return "user|" + origin->first_name + "|" + origin->last_name;
        case ForwardOrigin::Kind::hidden_user:
            return "hidden|" + origin->sender_name;
    }
    return "?";
}

json forward(json origin)
{
    return {{"@type", "messageForwardInfo"},
            {"origin", std::move(origin)},
            {"date", 1700000000},
            {"source", nullptr},
            {"public_service_announcement_type", ""}};
}

TEST(RecordMappingStatistics, ForwardOriginsAreNamedByTheirChatOrPerson)
{
    const struct {
        const char* name;
        json forward_info;
        const char* origin;
        std::vector<std::string> asked;
    } cases[] = {
        {"not forwarded", nullptr, "none", {}},
        {"a channel with a public username",
         forward({{"@type", "messageOriginChannel"},
                  {"chat_id", -1003333333333},
                  {"message_id", 5 << 20},
                  {"author_signature", "Редактор"}}),
         "channel|Чужой канал|@foreign",
         {"chat -1003333333333"}},
        {"a group's anonymous admin",
         forward(
             {{"@type", "messageOriginChat"}, {"sender_chat_id", -555}, {"author_signature", ""}}),
         "chat|Друзья|-",
         {"chat -555"}},
        {"a channel the account cannot read",
         forward({{"@type", "messageOriginChannel"}, {"chat_id", -1004444444444}}),
         "none",
         {"chat -1004444444444"}},
        {"a person",
         forward({{"@type", "messageOriginUser"}, {"sender_user_id", 5}}),
         "user|Анна|Петрова",
         {"user 5"}},
        {"a person TDLib does not give",
         forward({{"@type", "messageOriginUser"}, {"sender_user_id", 404}}),
         "none",
         {"user 404"}},
        {"a person who hides their account",
         forward({{"@type", "messageOriginHiddenUser"}, {"sender_name", "Аноним"}}),
         "hidden|Аноним",
         {}},
        {"an origin of a kind this program does not know",
         forward({{"@type", "messageOriginStory"}, {"chat_id", -1003333333333}}),
         "none",
         {}},
        {"no origin", forward(nullptr), "none", {}},
        {"ids of wrong types are not looked up",
         forward({{"@type", "messageOriginChannel"}, {"chat_id", {{"nested", 1}}}}),
         "none",
         {}},
        {"forward info of a wrong type", "forwarded", "none", {}},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.name);
        FakeNames names;
        const Message mapped = map_message(channel_post({{"forward_info", expected.forward_info}}),
                                           known_peer, names.names());
        EXPECT_EQ(origin_text(mapped.forward_origin), expected.origin);
        EXPECT_EQ(names.asked, expected.asked);
    }

    // Without lookups only what the message itself names is known.
    const json hidden = forward({{"@type", "messageOriginHiddenUser"}, {"sender_name", "Аноним"}});
    const json channel = forward({{"@type", "messageOriginChannel"}, {"chat_id", -1003333333333}});
    EXPECT_EQ(origin_text(
                  map_message(channel_post({{"forward_info", hidden}}), known_peer).forward_origin),
              "hidden|Аноним");
    EXPECT_EQ(
        origin_text(
            map_message(channel_post({{"forward_info", channel}}), known_peer).forward_origin),
        "none");
}

TEST(RecordMappingStatistics, PrimaryUsernameIsTheFirstActiveOne)
{
    const struct {
        json usernames;
        std::optional<std::string> primary;
    } cases[] = {
        {{{"active_usernames", {"news", "news_alt"}}, {"editable_username", "news_alt"}}, "news"},
        {{{"active_usernames", json::array()}, {"editable_username", "old"}}, std::nullopt},
        {{{"active_usernames", {""}}}, std::nullopt},
        {{{"active_usernames", {7}}}, std::nullopt},
        {nullptr, std::nullopt},
        {"news", std::nullopt},
    };
    for (const auto& expected : cases) {
        EXPECT_EQ(primary_username(expected.usernames), expected.primary)
            << expected.usernames.dump();
    }
}

}  // namespace
}  // namespace orvanta::telegram
