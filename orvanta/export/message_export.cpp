#include "orvanta/export/message_export.h"

#include <stdexcept>
#include <unordered_map>

#include "core/path_text.h"
#include "core/text_rules.h"
#include "orvanta/export/file_names.h"
#include "orvanta/export/message_rows.h"
#include "orvanta/export/workbook.h"

namespace orvanta {
namespace {

struct StepState {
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
std::optional<MediaValues> downloaded_values(const Message& message, StepState& state)
{
    MediaValues values = media_values(*message.media);
    if (!state.options.download_media_files || !values.size || *values.size == 0) {
        return std::nullopt;
    }
    const std::string id = std::to_string(message.id);
    if (!state.limit.admits(*values.size)) {
        state.run.log("Пропущен большой файл " + id + ": " + std::to_string(*values.size) +
                      " байт > " + state.limit.text() + " байт");
        return std::nullopt;
    }
    if (state.run.stop_downloads_requested()) {
        ++state.left_by_stop;
        return std::nullopt;
    }
    const std::optional<MediaInfo> record = state.run.download(
        message, state.options.channel_id.value_or(0), state.folder, state.limit);
    if (!record) {
        return std::nullopt;
    }
    if (!record->downloaded && state.run.stop_downloads_requested()) {
        ++state.left_by_stop;  // cut off by the stop: a row as without downloads
        return std::nullopt;
    }
    merge_download(values, *record);
    if (record->error && !record->error->empty()) {
        state.run.log("Пропущен файл " + id + ": " + *record->error);
    }
    state.downloaded += record->downloaded ? 1 : 0;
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

// The message rows, made from the records as the workbook is written
// instead of being held as cells beside them: a text is held once, however
// many messages there are. Only the media columns a download changed are
// kept; the rest follow from the message.
class MessageRows : public RowSource {
public:
    MessageRows(const std::vector<Message>& messages,
                const std::unordered_map<std::size_t, MediaValues>& downloaded)
        : messages_(messages), downloaded_(downloaded)
    {
    }

    const std::vector<std::string>& headers() const override { return message_headers(); }
    const std::string& sheet_name() const override { return sheet_name_; }
    std::size_t row_count() const override { return messages_.size(); }

    void fill_row(std::size_t index, std::span<Cell> cells) const override
    {
        const Message& message = messages_[index];
        if (const auto found = downloaded_.find(index); found != downloaded_.end()) {
            fill_message_row(cells, message, found->second);
        } else {
            fill_message_row(cells, message,
                             message.media ? media_values(*message.media) : MediaValues{});
        }
    }

private:
    const std::vector<Message>& messages_;
    const std::unordered_map<std::size_t, MediaValues>& downloaded_;
    const std::string sheet_name_ = message_table().sheet_name();
};

}  // namespace

void export_messages(const std::filesystem::path& file, const std::vector<Message>& messages,
                     const MessageExportOptions& options, MessageExportRun& run)
{
    const ByteLimit limit(options.max_file_size_mb);
    check_sheet_capacity(messages.size());
    StepState state{options, run, limit, std::nullopt, 0};

    if (options.download_media_files && options.channel_id && *options.channel_id != 0) {
        state.folder = run.prepare_download_folder(*options.channel_id);
        run.log("Папка для загрузок создана: " + path_text(*state.folder));
        run.log("Лимит размера файлов: " + format_size_limit(options.max_file_size_mb) + " МБ (" +
                limit.text() + " байт)");
        plan_downloads(messages, limit, run);
    }

    std::unordered_map<std::size_t, MediaValues> downloaded;
    for (std::size_t index = 0; index < messages.size(); ++index) {
        if (run.stop_requested()) {
            throw std::runtime_error("Парсинг прерван");
        }
        run.set_current_message(static_cast<std::int64_t>(index) + 1);
        const Message& message = messages[index];
        if (!message.media) {
            continue;
        }
        if (std::optional<MediaValues> media = downloaded_values(message, state)) {
            downloaded.emplace(index, std::move(*media));
        }
    }

    if (state.left_by_stop > 0) {
        run.log("Скачивание остановлено: пропущено документов: " +
                std::to_string(state.left_by_stop));
    }
    write_workbook(file, MessageRows(messages, downloaded));
    run.log("Скачано медиафайлов: " + std::to_string(state.downloaded));
}

}  // namespace orvanta
