#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "orvanta/export/media_info.h"
#include "orvanta/telegram_records.h"

namespace orvanta {

struct MessageExportOptions {
    std::optional<std::int64_t> channel_id;
    bool download_media_files = true;
    double max_file_size_mb = 5.0;
};

// What the message step needs from the application object.
struct MessageExportHooks {
    std::function<void(const std::string& line)> log;
    std::function<void(std::int64_t position)> set_current_message;  // 1-based
    std::function<std::filesystem::path(std::int64_t channel_id)> prepare_download_folder;
    std::function<std::optional<MediaInfo>(
        const Message& message, std::int64_t channel_id,
        const std::optional<std::filesystem::path>& download_folder,
        std::int64_t max_file_size_bytes)>
        download;
};

// Builds one row per message, hands every document below the byte limit to
// the download hook one at a time, writes the message workbook to file and
// logs the count of downloaded files. Failures (a limit that is not finite,
// more messages than a sheet holds, the folder, the workbook) are thrown;
// a failed download is only a row and a line.
void export_messages(const std::filesystem::path& file, const std::vector<Message>& messages,
                     const MessageExportOptions& options, const MessageExportHooks& hooks);

}  // namespace orvanta
