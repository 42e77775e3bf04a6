#pragma once

// The records that a run reads, in the view of Telegram's server API: server
// message ids, peers, senders, media kinds and document attributes as the
// server sends them. The gateway rebuilds this view from TDLib's objects.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

// A chat or sender as the server names it, by the one id it carries.
struct Peer {
    enum class Kind { channel, user, chat, other };
    Kind kind = Kind::other;
    std::int64_t id = 0;
    std::string text;  // its own text form, for a peer of kind other
};

struct DocumentAttribute {
    enum class Kind { file_name, video, audio, other };
    Kind kind = Kind::other;
    std::string file_name;  // only for file_name
};

struct Document {
    std::optional<std::int64_t> size;  // bytes; absent when unknown
    std::string mime_type;
    std::vector<DocumentAttribute> attributes;  // in the server's order
};

struct Media {
    enum class Kind { document, photo, webpage, other };
    Kind kind = Kind::other;
    std::optional<Document> document;  // a document field may hold no document
    std::string schema_name;           // the server's media name, e.g. "messageMediaGeo"
};

// A reaction to a post as Telegram counts it: an emoji, a custom emoji (by
// the id of its sticker), or a paid one (stars).
struct Reaction {
    enum class Kind { emoji, custom_emoji, paid };
    Kind kind = Kind::emoji;
    std::string emoji;                 // emoji: the emoji itself
    std::int64_t custom_emoji_id = 0;  // custom_emoji: its id
    std::int64_t count = 0;            // never negative
};

// Where a forwarded post came from, with what names it: a channel's or a
// group's title and public username, a person's names, or the name a person
// who hides their account left on it.
struct ForwardOrigin {
    enum class Kind { channel, chat, user, hidden_user };
    Kind kind = Kind::hidden_user;
    std::string title;                    // channel, chat
    std::optional<std::string> username;  // channel, chat: its primary public username
    std::string first_name;               // user
    std::string last_name;                // user
    std::string sender_name;              // hidden_user
};

class Message;

// Told how a run's downloads advance, file by file, from whichever thread
// downloads; with several downloads at once the calls for different files
// interleave. Summing them up is the receiver's business.
class DownloadProgress {
public:
    virtual ~DownloadProgress() = default;
    // Bytes of the file that have arrived so far.
    virtual void file_bytes(std::int32_t file_id, std::int64_t bytes_done) = 0;
};

// Downloads a message's media to an exact path through the client that
// delivered the message, which stays open until the gateway stops.
class MediaSource {
public:
    virtual ~MediaSource() = default;
    // Blocks until the file lies complete at target; throws std::runtime_error.
    virtual void download_to(const Message& message, const std::filesystem::path& target) = 0;
};

class Message {
public:
    std::int64_t id = 0;  // the server's message number within the chat
    Peer peer_id;
    std::optional<std::int64_t> date;  // Unix seconds, UTC
    std::optional<Peer> from_id;       // absent for a channel's own post
    std::string message;               // text or caption; empty when none
    std::optional<Media> media;

    // What Telegram counts of a post. Without interaction info (a message that
    // has none) all four are absent, never zero; replies are absent also where
    // the channel has no discussion group. Reactions in TDLib's order; empty
    // when there is interaction info but no reaction.
    std::optional<std::int64_t> views;
    std::optional<std::int64_t> forwards;
    std::optional<std::int64_t> replies;
    std::optional<std::vector<Reaction>> reactions;
    std::optional<std::int64_t> edit_date;  // Unix seconds; absent when never edited
    std::optional<std::int64_t> album_id;   // shared by the posts of one album; absent alone
    // Absent when the post is not forwarded or its origin cannot be named.
    std::optional<ForwardOrigin> forward_origin;

    // The client's own handle of the media file; 0 when there is none.
    std::int32_t file_id = 0;
    std::shared_ptr<MediaSource> source;
};

struct User {
    std::int64_t id = 0;
    std::optional<std::string> first_name;
    std::optional<std::string> username;
    std::optional<std::string> phone;
    bool bot = false;
    bool premium = false;
    bool verified = false;
    bool scam = false;
    bool fake = false;
    bool deleted = false;
};

struct Channel {
    std::int64_t id = 0;               // the server's id (channel, chat or user id)
    std::optional<std::string> title;  // absent for a person
    // The primary public username of a channel or supergroup; absent for a
    // private one and for other chats.
    std::optional<std::string> username;
};

}  // namespace orvanta
