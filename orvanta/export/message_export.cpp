#include "orvanta/export/message_export.h"

#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "core/file_failure.h"
#include "core/path_text.h"
#include "core/text_rules.h"
#include "orvanta/export/byte_limit.h"
#include "orvanta/export/free_memory.h"
#include "orvanta/rules/download_rules.h"
#include "orvanta/export/message_rows.h"
#include "orvanta/export/summary_sheet.h"
#include "orvanta/export/workbook.h"

namespace orvanta {
namespace {

// The message step's downloads: the switch and the size rule that decide
// whether a document is fetched, the folder it goes to, the count of files
// fetched so far, and the disk they share with the workbook.
struct DownloadGate {
    const MessageExportOptions& options;
    MessageExportRun& run;
    const ByteLimit& limit;
    std::optional<std::filesystem::path> folder;
    std::int64_t downloaded = 0;
    // The folder of the workbook, whose disk the downloads share with it,
    // and the room kept there for the workbook.
    std::filesystem::path work_folder;
    std::int64_t reserve = 0;
    std::int64_t left_by_stop = 0;  // documents the user's stop left undownloaded
};

// The size of a document that the download gate lets through; nothing for
// the rest.
std::optional<std::int64_t> admitted_size(const Message& message, const DownloadGate& gate)
{
    if (!message.media || !gate.options.download_media_files) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> size = media_values(*message.media).size;
    if (!size || *size == 0 || !gate.limit.admits(*size)) {
        return std::nullopt;
    }
    return size;
}

// The documents the gate lets through, and their bytes.
struct PlannedDownloads {
    std::int64_t count = 0;
    std::int64_t bytes = 0;
};

PlannedDownloads planned_downloads(const std::vector<Message>& messages, const DownloadGate& gate)
{
    PlannedDownloads planned;
    for (const Message& message : messages) {
        if (const auto size = admitted_size(message, gate)) {
            ++planned.count;
            planned.bytes += *size;
        }
    }
    return planned;
}

// "Документов к скачиванию: {K}, {X} МБ; свободно на диске: {Y} МБ"
std::string estimate_line(const PlannedDownloads& planned, const DownloadGate& gate)
{
    const auto free = gate.run.free_space(gate.work_folder);
    return "Документов к скачиванию: " + std::to_string(planned.count) + ", " +
           megabytes_text(planned.bytes) +
           " МБ; свободно на диске: " + (free ? megabytes_text(*free) : std::string("?")) + " МБ";
}

std::filesystem::path prepare_folder(MessageExportRun& run, std::int64_t channel_id)
{
    try {
        return run.prepare_download_folder(channel_id);
    } catch (const std::filesystem::filesystem_error& error) {
        const std::filesystem::path& path =
            error.path1().empty() ? download_folder_path(channel_id) : error.path1();
        throw_file_failure("не удалось создать папку для загрузок " + quoted(path), error.code());
    }
}

// Queues the download of every document the gate lets through; the
// message's index to its download's number.
std::unordered_map<std::size_t, std::size_t> queue_downloads(const std::vector<Message>& messages,
                                                             const DownloadGate& gate,
                                                             DownloadQueue& queue)
{
    std::unordered_map<std::size_t, std::size_t> numbers;
    const std::int64_t channel_id = gate.options.channel_id.value_or(0);
    for (std::size_t index = 0; index < messages.size(); ++index) {
        if (!admitted_size(messages[index], gate)) {
            continue;
        }
        numbers[index] = queue.add(
            [&gate, &message = messages[index], channel_id](
                const LogLine& log, const BeforeFetch& before_fetch) -> std::optional<MediaInfo> {
                if (gate.run.user_stop_requested()) {
                    return std::nullopt;  // stopped before its turn came
                }
                // What the download says once the stop has cut it off is no failure.
                const LogLine unless_cut_off = [&gate, &log](const std::string& line) {
                    if (!gate.run.user_stop_requested()) {
                        log(line);
                    }
                };
                return gate.run.download(message, channel_id, gate.folder, gate.limit,
                                         unless_cut_off, before_fetch);
            });
    }
    return numbers;
}

// The media columns of a message after the download gate, when a download
// changed them; nothing when the message alone gives them. A document's
// download (its number in the queue; none for one the gate stops) is taken
// from the queue here, at its message, with its lines.
std::optional<MediaValues> downloaded_values(const Message& message, const std::size_t* download,
                                             DownloadGate& gate, DownloadQueue& queue)
{
    MediaValues values = media_values(*message.media);
    if (!gate.options.download_media_files || !values.size || *values.size == 0) {
        return std::nullopt;
    }
    const std::string id = std::to_string(message.id);
    if (!download) {
        gate.run.log("Пропущен большой файл " + id + ": " + std::to_string(*values.size) +
                     " байт > " + gate.limit.text() + " байт");
        return std::nullopt;
    }
    // Taken even after the user's stop: a document that arrived before it
    // keeps its file and its row.
    DownloadQueue::Outcome outcome = queue.take(*download);
    for (const std::string& line : outcome.lines) {
        gate.run.log(line);
    }
    const std::optional<MediaInfo>& record = outcome.record;
    if ((!record || !record->downloaded) && gate.run.user_stop_requested()) {
        ++gate.left_by_stop;  // cut off by the stop: a row as without downloads
        return std::nullopt;
    }
    if (!record) {
        return std::nullopt;
    }
    merge_download(values, *record);
    if (record->error && !record->error->empty()) {
        gate.run.log("Пропущен файл " + id + ": " + *record->error);
    }
    gate.downloaded += record->downloaded ? 1 : 0;
    return values;
}

// What the statistics take from the run before the first row: the custom
// emoji's names, asked about once, and the summary's days, checked.
struct PostStatistics {
    PostColumns columns;
    std::int64_t summary_days = 0;
};

std::optional<PostStatistics> post_statistics(const std::vector<Message>& messages,
                                              const MessageExportOptions& options,
                                              MessageExportRun& run)
{
    if (!options.post_stats) {
        return std::nullopt;
    }
    PostStatistics stats{{options.channel_id.value_or(0), options.channel_username, {}},
                         checked_summary_days(messages, run.time_zone())};
    if (const std::vector<std::int64_t> ids = custom_emoji_ids(messages); !ids.empty()) {
        stats.columns.custom_emoji = run.custom_emoji_names(ids);
    }
    return stats;
}

std::int64_t rows_room(const std::vector<Message>& messages,
                       const std::optional<PostStatistics>& stats)
{
    if (!stats) {
        return message_rows_room(messages);
    }
    return message_rows_room(messages, &stats->columns) +
           summary_room(static_cast<std::size_t>(stats->summary_days));
}

}  // namespace

MessageExportResult export_messages(const std::filesystem::path& file,
                                    std::vector<Message> messages,
                                    const MessageExportOptions& options, MessageExportRun& run)
{
    const ByteLimit limit(options.max_file_size_mb);
    check_sheet_capacity(messages.size());
    const std::optional<PostStatistics> stats = post_statistics(messages, options, run);
    const PostColumns* post = stats ? &stats->columns : nullptr;
    DownloadGate gate{options,
                      run,
                      limit,
                      std::nullopt,
                      0,
                      file.parent_path().empty() ? "." : file.parent_path(),
                      workbook_reserve(rows_room(messages, stats))};

    if (options.download_media_files && options.channel_id && *options.channel_id != 0) {
        gate.folder = prepare_folder(run, *options.channel_id);
        run.log("Папка для загрузок создана: " + path_text(*gate.folder));
        run.log("Лимит размера файлов: " + format_size_limit(options.max_file_size_mb) + " МБ (" +
                limit.text() + " байт)");
        const PlannedDownloads planned = planned_downloads(messages, gate);
        run.log(estimate_line(planned, gate));
        run.downloads_planned(planned.count, planned.bytes);
    }

    DownloadedMedia downloaded;
    {
        DownloadQueue queue(options.downloads_in_flight, gate.reserve,
                            [&run, &gate] { return run.free_space(gate.work_folder); });
        const auto numbers = queue_downloads(messages, gate, queue);
        for (std::size_t index = 0; index < messages.size(); ++index) {
            if (run.closing_requested()) {
                throw std::runtime_error("Парсинг прерван");
            }
            run.set_current_message(static_cast<std::int64_t>(index) + 1);
            const Message& message = messages[index];
            if (!message.media) {
                continue;
            }
            const auto number = numbers.find(index);
            const std::size_t* download = number == numbers.end() ? nullptr : &number->second;
            if (std::optional<MediaValues> media =
                    downloaded_values(message, download, gate, queue)) {
                downloaded.emplace(index, std::move(*media));
            }
        }
    }

    if (gate.left_by_stop > 0) {
        run.log("Скачивание остановлено: пропущено документов: " +
                std::to_string(gate.left_by_stop));
    }
    MessageExportResult result;
    const MessageRows rows(messages, std::move(downloaded), post);
    const auto free_messages = [&messages] {
        std::vector<Message>().swap(messages);
        return_freed_memory();
    };
    if (post && !messages.empty()) {
        const DayTable days(daily_totals(messages, run.time_zone()));
        const TopPosts top(messages, top_by_views(messages), *post);
        write_workbook(file, rows, {summary_sheet(days, top)}, free_messages);
        result.summary_line = summary_line(days.days());
    } else {
        write_workbook(file, rows, {}, free_messages);
    }
    run.log("Скачано медиафайлов: " + std::to_string(gate.downloaded));
    return result;
}

}  // namespace orvanta
