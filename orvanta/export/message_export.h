#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "orvanta/rules/disk_room.h"
#include "orvanta/export/document_download.h"
#include "orvanta/export/download_queue.h"
#include "orvanta/export/media_info.h"
#include "core/settings_file.h"
#include "orvanta/export/byte_limit.h"
#include "orvanta/rules/local_days.h"
#include "orvanta/rules/post_statistics.h"
#include "orvanta/telegram/telegram_records.h"

namespace orvanta {

struct MessageExportOptions {
    std::optional<std::int64_t> channel_id;
    bool download_media_files = true;
    double max_file_size_mb = default_max_file_size_mb;
    // 1 downloads one document after the other.
    std::size_t downloads_in_flight = orvanta::downloads_in_flight;
    // The statistics of the posts: nine more columns and the summary sheet.
    // Off, the workbook is the plain one of nine columns.
    bool post_stats = false;
    // The channel's primary public username (Channel::username), which the
    // posts' links name; without one they name the channel's id.
    std::optional<std::string> channel_username = std::nullopt;
};

// What the step leaves for the run's log after the workbook's name.
struct MessageExportResult {
    // "Сводка: …", with the summary sheet written.
    std::optional<std::string> summary_line;
};

// What the message export needs from the run it belongs to: the run's log
// and progress counter, the channel's download folder, and the documents'
// files.
class MessageExportRun {
public:
    virtual ~MessageExportRun() = default;

    virtual void log(const std::string& line) = 0;
    // The 1-based position of the message being handled.
    virtual void set_current_message(std::int64_t position) = 0;
    virtual std::filesystem::path prepare_download_folder(std::int64_t channel_id) = 0;
    // A document that the size limit admitted; before_fetch is asked just
    // before it is fetched (fetch_message_media), and its lines go to log,
    // which the step writes in message order. Called on a thread of its own,
    // several at once. Any failure comes back as its record; nothing is
    // thrown. Nothing for media without a file.
    virtual std::optional<MediaInfo> download(const Message& message, std::int64_t channel_id,
                                              const std::optional<std::filesystem::path>& folder,
                                              const ByteLimit& limit, const LogLine& log,
                                              const BeforeFetch& before_fetch) = 0;
    // Bytes still free on the disk that holds folder (free_disk_space).
    virtual std::optional<std::int64_t> free_space(const std::filesystem::path& folder) const
    {
        return free_disk_space(folder);
    }
    // True once the program is closing: the export ends without a workbook.
    virtual bool closing_requested() const { return false; }
    // True once the user asks the run to stop: no further document is
    // downloaded, a download cut off by the stop is no failure (neither a
    // line nor a row says it failed), and the workbook is written with the
    // rest as rows of a run without downloads.
    virtual bool user_stop_requested() const { return false; }
    // Before the first download: how many documents the size limit admits
    // and their bytes, as the estimate line counts them.
    virtual void downloads_planned(std::int64_t /*count*/, std::int64_t /*bytes*/) {}
    // With the statistics on: the emoji of these custom emoji, each asked once
    // (getCustomEmojiStickers through the gateway); an unknown one is left
    // out. Throws what the run would log.
    virtual CustomEmojiNames custom_emoji_names(const std::vector<std::int64_t>& /*ids*/)
    {
        return {};
    }
    // The clock's zone whose days the summary counts by.
    virtual const TimeZone& time_zone() const { return local_time_zone(); }
};

// Builds one row per message, hands every document below the byte limit to
// the run's download, up to options.downloads_in_flight at once and started
// in message order, writes the message workbook to file and logs the count
// of downloaded files. Rows, lines and counts are exactly those of one
// download after the other: each download's lines are written at its
// message, whichever finished first. With downloads on, it first logs what
// they will take against the disk's free space, and keeps room for the
// workbook: a document that does not fit beside that room fails as a
// download, and the next one is tried. A stop of the downloads is logged
// with the number of documents it left out. Failures (a limit that is not
// finite, more messages than a sheet holds, the folder, the workbook, a stop)
// are thrown; a failed download is only a row and a line. With
// options.post_stats the rows carry the statistics columns, and when there is
// a message the summary sheet follows (its days checked before any download:
// checked_summary_days). The messages are the step's own: they are freed as
// soon as their rows are in the writer's hands, before the workbook is
// closed, so that they and the writer's close do not raise the run's peak
// together (a caller that keeps its messages hands over a copy).
MessageExportResult export_messages(const std::filesystem::path& file,
                                    std::vector<Message> messages,
                                    const MessageExportOptions& options, MessageExportRun& run);

}  // namespace orvanta
