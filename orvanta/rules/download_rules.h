#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "orvanta/telegram/telegram_records.h"

namespace orvanta {

// The extension of a file name's last component (after the last slash or
// backslash), from its last dot on; empty without a dot or when only dots
// stand before it. Characters that Windows or Linux refuse in a file name,
// and the colon, are dropped, so the sender's text can only name a file in
// the download folder.
std::string file_name_extension(std::string_view file_name);

// What a document is stored as.
struct DocumentKind {
    std::string extension;   // with its dot, possibly empty
    std::string media_type;  // document, video, audio or image
    bool operator==(const DocumentKind&) const = default;
};

// Walks the attributes in order (file name, video, audio), then lets the
// MIME type decide when the extension is still ".unknown".
DocumentKind classify_document(const Document& document);

// "msg_{message id}_{YYYYMMDD_HHMMSS in UTC, or unknown}{extension}" without
// trailing dots and spaces, so that Windows keeps the name as it is; starting
// with "msg_", it is never one of Windows' device names (CON, NUL.txt, ...).
// The same on every platform: a download folder made on Linux may be opened
// on Windows.
std::string stored_file_name(std::int64_t message_id, std::optional<std::int64_t> date,
                             std::string_view extension);

// base / "channel_{id}", without touching the disk.
std::filesystem::path download_folder_path(std::int64_t channel_id,
                                           const std::filesystem::path& base = "downloads");

// Creates base / "channel_{id}" with its parents and returns it; throws when
// a file or a symbolic link stands in the way or the folder cannot be made.
std::filesystem::path make_download_folder(std::int64_t channel_id,
                                           const std::filesystem::path& base = "downloads");

// The absolute, normalised path when something exists there, else empty.
std::string file_link(const std::optional<std::filesystem::path>& path);

}  // namespace orvanta
