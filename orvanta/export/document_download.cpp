#include "orvanta/export/document_download.h"

#include <stdexcept>
#include <system_error>

#include "core/path_text.h"
#include "orvanta/rules/download_rules.h"

namespace orvanta {
namespace {

MediaInfo failure_record(std::string error)
{
    MediaInfo record;
    record.media_type = "error";
    record.downloaded = false;
    record.error = std::move(error);
    return record;
}

std::optional<std::int64_t> size_on_disk(const std::filesystem::path& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(size);
}

// Fetches into folder under the stored name and describes the result. A
// file of the document's size already under that name is an earlier run's
// complete download and is kept as it is; a photo has no size to compare.
MediaInfo fetch(const Message& message, std::int64_t channel_id,
                const std::filesystem::path& folder, const DocumentKind& kind,
                std::optional<std::int64_t> size, const BeforeFetch& before_fetch)
{
    const std::string name = stored_file_name(message.id, message.date, kind.extension);
    const std::filesystem::path path = folder / path_from_text(name);
    const bool complete =
        size && std::filesystem::is_regular_file(path) && size_on_disk(path) == size;
    if (!complete) {
        if (!message.source) {
            throw std::runtime_error("Нет соединения с Telegram для скачивания файла");
        }
        if (size && before_fetch) {
            before_fetch(*size);
        }
        message.source->download_to(message, path);
    }

    MediaInfo record;
    record.file_path = path_text(path);
    record.relative_path =
        path_text(path_from_text("channel_" + std::to_string(channel_id)) / path_from_text(name));
    record.file_link = file_link(path);
    record.media_type = kind.media_type;
    record.file_extension = kind.extension;
    record.downloaded = true;
    return record;
}

}  // namespace

std::optional<MediaInfo> fetch_message_media(
    const Message& message, std::int64_t channel_id,
    const std::optional<std::filesystem::path>& download_folder, const LogLine& log,
    const BeforeFetch& before_fetch)
{
    if (!message.media) {
        return std::nullopt;
    }
    const Media& media = *message.media;
    const bool photo = media.kind == Media::Kind::photo;
    // A document field without a document holds nothing to fetch.
    if (!photo && !(media.kind == Media::Kind::document && media.document)) {
        return std::nullopt;
    }
    try {
        std::optional<std::int64_t> size;
        DocumentKind kind{".jpg", "photo"};
        if (!photo) {
            size = media.document->size;
            kind = classify_document(*media.document);
        }
        const std::filesystem::path folder =
            download_folder ? *download_folder : make_download_folder(channel_id);
        MediaInfo record = fetch(message, channel_id, folder, kind, size, before_fetch);
        // A photo has no size of its own: the file's size stands in.
        record.file_size = photo ? size_on_disk(path_from_text(*record.file_path)) : size;
        return record;
    } catch (const std::exception& failure) {
        log("Ошибка при скачивании медиа из сообщения " + std::to_string(message.id) + ": " +
            failure.what());
        return failure_record(failure.what());
    } catch (...) {
        log("Ошибка при скачивании медиа из сообщения " + std::to_string(message.id) + ": ");
        return failure_record({});
    }
}

}  // namespace orvanta
