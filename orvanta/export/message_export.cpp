#include "orvanta/export/message_export.h"

#include <stdexcept>
#include <utility>

#include "core/path_text.h"
#include "core/text_rules.h"
#include "orvanta/export/byte_limit.h"
#include "orvanta/export/message_rows.h"
#include "orvanta/export/workbook.h"

namespace orvanta {
namespace {

// The message step's downloads: the switch and the size rule that decide
// whether a document is fetched, the folder it goes to, and the count of
// files fetched so far.
struct DownloadGate {
    const MessageExportOptions& options;
    MessageExportRun& run;
    const ByteLimit& limit;
    std::optional<std::filesystem::path> folder;
    std::int64_t downloaded = 0;
    std::int64_t left_by_stop = 0;  // documents the user's stop left undownloaded
};

// A document the size limit admits: it is downloaded when downloads are on.
bool admitted(const MediaValues& values, const ByteLimit& limit)
{
    return values.size && *values.size > 0 && limit.admits(*values.size);
}

// The media columns of a message after the download gate, when a download
// changed them; nothing when the message alone gives them.
std::optional<MediaValues> downloaded_values(const Message& message, DownloadGate& gate)
{
    MediaValues values = media_values(*message.media);
    if (!gate.options.download_media_files || !values.size || *values.size == 0) {
        return std::nullopt;
    }
    const std::string id = std::to_string(message.id);
    if (!gate.limit.admits(*values.size)) {
        gate.run.log("Пропущен большой файл " + id + ": " + std::to_string(*values.size) +
                     " байт > " + gate.limit.text() + " байт");
        return std::nullopt;
    }
    if (gate.run.stop_downloads_requested()) {
        ++gate.left_by_stop;
        return std::nullopt;
    }
    const std::optional<MediaInfo> record =
        gate.run.download(message, gate.options.channel_id.value_or(0), gate.folder, gate.limit);
    if (!record) {
        return std::nullopt;
    }
    if (!record->downloaded && gate.run.stop_downloads_requested()) {
        ++gate.left_by_stop;  // cut off by the stop: a row as without downloads
        return std::nullopt;
    }
    merge_download(values, *record);
    if (record->error && !record->error->empty()) {
        gate.run.log("Пропущен файл " + id + ": " + *record->error);
    }
    gate.downloaded += record->downloaded ? 1 : 0;
    return values;
}

// Tells the run how many documents it is about to download, and their bytes.
void plan_downloads(const std::vector<Message>& messages, const ByteLimit& limit,
                    MessageExportRun& run)
{
    std::int64_t count = 0;
    std::int64_t bytes = 0;
    for (const Message& message : messages) {
        if (!message.media) {
            continue;
        }
        const MediaValues values = media_values(*message.media);
        if (admitted(values, limit)) {
            ++count;
            bytes += *values.size;
        }
    }
    run.downloads_planned(count, bytes);
}

}  // namespace

void export_messages(const std::filesystem::path& file, const std::vector<Message>& messages,
                     const MessageExportOptions& options, MessageExportRun& run)
{
    const ByteLimit limit(options.max_file_size_mb);
    check_sheet_capacity(messages.size());
    DownloadGate gate{options, run, limit, std::nullopt, 0};

    if (options.download_media_files && options.channel_id && *options.channel_id != 0) {
        gate.folder = run.prepare_download_folder(*options.channel_id);
        run.log("Папка для загрузок создана: " + path_text(*gate.folder));
        run.log("Лимит размера файлов: " + format_size_limit(options.max_file_size_mb) + " МБ (" +
                limit.text() + " байт)");
        plan_downloads(messages, limit, run);
    }

    DownloadedMedia downloaded;
    for (std::size_t index = 0; index < messages.size(); ++index) {
        if (run.stop_requested()) {
            throw std::runtime_error("Парсинг прерван");
        }
        run.set_current_message(static_cast<std::int64_t>(index) + 1);
        const Message& message = messages[index];
        if (!message.media) {
            continue;
        }
        if (std::optional<MediaValues> media = downloaded_values(message, gate)) {
            downloaded.emplace(index, std::move(*media));
        }
    }

    if (gate.left_by_stop > 0) {
        run.log("Скачивание остановлено: пропущено документов: " +
                std::to_string(gate.left_by_stop));
    }
    write_workbook(file, MessageRows(messages, std::move(downloaded)));
    run.log("Скачано медиафайлов: " + std::to_string(gate.downloaded));
}

}  // namespace orvanta
