#include "orvanta/rules/download_rules.h"

#include <stdexcept>
#include <system_error>

#include "core/path_text.h"
#include "orvanta/rules/civil_time.h"

namespace orvanta {
namespace {

constexpr std::string_view unknown_extension = ".unknown";

// Control characters and < > : " / \ | ? * (Windows); "/" and NUL (Linux).
bool refused_in_file_name(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
}

std::string raw_extension(std::string_view file_name)
{
    const std::size_t separator = file_name.find_last_of("/\\");
    const std::string_view component =
        separator == std::string_view::npos ? file_name : file_name.substr(separator + 1);
    const std::size_t dot = component.rfind('.');
    if (dot == std::string_view::npos ||
        component.find_first_not_of('.') >= dot) {  // ".profile", "..x" or a dot alone
        return {};
    }
    return std::string(component.substr(dot));
}

void apply_mime_type(DocumentKind& kind, std::string_view mime_type)
{
    if (kind.extension != unknown_extension || mime_type.empty()) {
        return;
    }
    // Case-sensitive on purpose: "Video/MP4" is none of these.
    if (mime_type.find("video") != std::string_view::npos) {
        kind = {".mp4", "video"};
    } else if (mime_type.find("audio") != std::string_view::npos) {
        kind = {".mp3", "audio"};
    } else if (mime_type.find("image") != std::string_view::npos) {
        kind = {".jpg", "image"};
    } else {
        kind.extension = ".bin";
    }
}

}  // namespace

std::string file_name_extension(std::string_view file_name)
{
    std::string extension;
    for (char c : raw_extension(file_name)) {
        if (!refused_in_file_name(c)) {
            extension += c;
        }
    }
    return extension;
}

DocumentKind classify_document(const Document& document)
{
    DocumentKind kind{std::string(unknown_extension), "document"};
    for (const DocumentAttribute& attribute : document.attributes) {
        switch (attribute.kind) {
            case DocumentAttribute::Kind::file_name:
                kind.extension = file_name_extension(attribute.file_name);
                break;
            case DocumentAttribute::Kind::video:
                kind.media_type = "video";
                if (kind.extension.empty()) {
                    kind.extension = ".mp4";
                }
                break;
            case DocumentAttribute::Kind::audio:
                kind.media_type = "audio";
                if (kind.extension.empty()) {
                    kind.extension = ".mp3";
                }
                break;
            case DocumentAttribute::Kind::other:
                break;
        }
    }
    apply_mime_type(kind, document.mime_type);
    return kind;
}

std::string stored_file_name(std::int64_t message_id, std::optional<std::int64_t> date,
                             std::string_view extension)
{
    const std::string stamp = date ? time_stamp(utc_time(*date)) : "unknown";
    std::string name = "msg_" + std::to_string(message_id) + "_" + stamp + std::string(extension);
    // Windows would silently drop them, and the file would not carry the name
    // recorded for it.
    while (name.back() == '.' || name.back() == ' ') {
        name.pop_back();
    }
    return name;
}

std::filesystem::path download_folder_path(std::int64_t channel_id,
                                           const std::filesystem::path& base)
{
    return base / ("channel_" + std::to_string(channel_id));
}

std::filesystem::path make_download_folder(std::int64_t channel_id,
                                           const std::filesystem::path& base)
{
    const std::filesystem::path folder = download_folder_path(channel_id, base);
    // A link planted in the download folder would carry a channel's files
    // anywhere the user may write.
    if (std::filesystem::is_symlink(folder)) {
        throw std::runtime_error("папка для загрузок «" + path_text(folder) +
                                 "» — символическая ссылка, файлы в неё не сохраняются");
    }
    std::filesystem::create_directories(folder);
    // Some libraries report success when a file already holds the name.
    if (!std::filesystem::is_directory(folder)) {
        throw std::filesystem::filesystem_error("cannot create directory", folder,
                                                std::make_error_code(std::errc::not_a_directory));
    }
    return folder;
}

std::string file_link(const std::optional<std::filesystem::path>& path)
{
    if (!path || path->empty()) {
        return {};
    }
    try {
        std::error_code error;
        if (!std::filesystem::exists(*path, error)) {
            return {};
        }
        const std::filesystem::path absolute = std::filesystem::absolute(*path, error);
        return error ? std::string() : path_text(absolute.lexically_normal());
    } catch (const std::exception&) {
        return {};  // a path that cannot even be spelt has no link
    }
}

}  // namespace orvanta
