#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvanta {

// What one download_media call reports about one message's file. Absent is
// not the same as empty: a failed download has no paths at all.
struct MediaInfo {
    std::optional<std::string> file_path;       // download folder / stored name
    std::optional<std::string> relative_path;   // channel_<id> / stored name
    std::optional<std::string> file_link;       // absolute form, empty when nothing is there
    std::optional<std::int64_t> file_size;      // bytes
    std::string media_type;                     // document, video, audio, image, photo or error
    std::optional<std::string> file_extension;  // with its dot, possibly empty
    bool downloaded = false;
    std::optional<std::string> error;  // absent for a downloaded file
};

}  // namespace orvanta
