#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "orvanta/export/media_info.h"
#include "orvanta/telegram/telegram_records.h"

namespace orvanta {

using LogLine = std::function<void(const std::string& line)>;
// Asked with the document's size just before it is fetched (never for a
// complete file an earlier run stored); throws to refuse the fetch, which
// then fails as every download fails.
using BeforeFetch = std::function<void(std::int64_t size)>;

// Downloads the document (or photo) of a message into the download folder
// under its stored name through the message's MediaSource and describes the
// file. The size limit is the caller's (ByteLimit, checked before this is
// called). Any failure becomes the failure record (media type "error") and
// one log line; nothing is thrown. Other media, or none: no record.
std::optional<MediaInfo> fetch_message_media(
    const Message& message, std::int64_t channel_id,
    const std::optional<std::filesystem::path>& download_folder, const LogLine& log,
    const BeforeFetch& before_fetch = {});

}  // namespace orvanta
