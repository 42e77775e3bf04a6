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
};

}  // namespace orvanta
