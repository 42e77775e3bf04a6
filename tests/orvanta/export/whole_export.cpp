#include "orvanta/export/whole_export.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <stdexcept>

#include "core/credential_protector.h"
#include "core/path_text.h"
#include "orvanta/export/document_download.h"
#include "orvanta/rules/download_rules.h"
#include "orvanta/export/member_rows.h"
#include "orvanta/export/message_export.h"
#include "orvanta/export/workbook.h"
#include "orvanta/export/workbook_cells.h"
#include "orvanta/rules/workbook_file_name.h"
#include "orvanta/export/pinned_zones.h"
#include "orvanta/export/recording_export_run.h"
#include "orvanta/telegram/telegram_factory.h"
#include "support/files.h"
#include "support/scratch_folder.h"
#include "support/stand_in_people.h"
#include "support/stand_in_session.h"

namespace orvanta::testing {
namespace {

using nlohmann::json;

constexpr std::int64_t channel_id = 1987654321;
constexpr double limit_mb = 0.01;  // 10485 bytes: a document of 10484 passes, 10485 does not
// The last part of the link has to equal the username of the chat in whole_export_world, since the
// run finds its channel through this link alone.
const std::string link = "https://t.me/novosti_kanala";

json file_of(int id)
{
    return {{"@type", "file"}, {"id", id}};
}

json document_message(int id, std::int64_t date, const std::string& file_name,
                      const std::string& mime_type, int file_id)
{
    return {
        {"id", id},
        {"date", date},
        {"caption", "файл «" + file_name + "»"},
        {"content",
         {{"@type", "messageDocument"},
          {"document",
           {{"file_name", file_name}, {"mime_type", mime_type}, {"document", file_of(file_id)}}}}}};
}

// The export's clock: both workbooks are named at the same moment.
CivilTime export_clock()
{
    return {2024, 3, 5, 14, 30, 7};
}

// The same disk on every platform, so the log's free-space line is too.
class RecordingExport final : public RecordingExportRun {
public:
    RecordingExport(std::vector<std::string>& lines, TelegramAPI& gateway)
        : RecordingExportRun(lines), gateway_(gateway)
    {
    }

    std::optional<std::int64_t> free_space(const std::filesystem::path&) const override
    {
        return std::int64_t{1} << 30;
    }
    CustomEmojiNames custom_emoji_names(const std::vector<std::int64_t>& ids) override
    {
        return gateway_.get_custom_emoji_names(ids);
    }
    const TimeZone& time_zone() const override { return moscow_; }

private:
    TelegramAPI& gateway_;
    PinnedZone moscow_{3 * hour};
};

std::string with_slashes(std::string text)
{
    // Replaces every backslash in the text, not just separators, so it is applied to paths and log
    // lines and not to ordinary cells.
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// Line breaks and tabs shown, so one cell stays one line.
std::string one_line(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // Working byte by byte leaves Cyrillic intact, because no byte of a multi-byte UTF-8
        // character equals a line break or a tab. The branches are wrapped in std::string to give
        // the conditional one common type.
        out += c == '\n' ? std::string("\\n") : c == '\t' ? std::string("\\t") : std::string(1, c);
    }
    return out;
}

// "AB" of "AB12".
std::string column_letters(const std::string& reference)
{
    return reference.substr(0, reference.find_first_of("0123456789"));
}

std::string sheet_cells_text(const WorkbookCells& read, const std::string& working_prefix);

// Each sheet's cells, the first's after the list of sheets, and the ranges
// every chart's series draws.
std::string cells_text(const std::filesystem::path& workbook, const std::string& working_prefix)
{
    const WorkbookCells read = read_workbook_cells(workbook);
    std::string text;
    for (const std::string& name : read.sheet_names) {
        text += "sheet\t" + name + "\n";
    }
    text += sheet_cells_text(read, working_prefix);
    for (std::size_t sheet = 2; sheet <= read.sheet_names.size(); ++sheet) {
        text += "cells of\t" + read.sheet_names[sheet - 1] + "\n" +
                sheet_cells_text(read_workbook_cells(workbook, sheet), working_prefix);
    }
    const auto parts = read_workbook_parts(workbook);
    for (std::size_t sheet = 1; sheet <= read.sheet_names.size(); ++sheet) {
        // What a sheet points at: its links that open, and its drawing.
        const std::string rels = "xl/worksheets/_rels/sheet" + std::to_string(sheet) + ".xml.rels";
        if (const auto found = parts.find(rels); found != parts.end()) {
            const std::string& part = found->second;
            for (auto at = part.find("Target=\""); at != std::string::npos;
                 at = part.find("Target=\"", at + 1)) {
                text += "target\t" + read.sheet_names[sheet - 1] + "\t" +
                        part.substr(at + 8, part.find('"', at + 8) - at - 8) + "\n";
            }
        }
    }
    for (const auto& [name, part] : parts) {
        if (!name.starts_with("xl/charts/")) {
            continue;
        }
        text += "chart\t" + name + "\n";
        for (auto at = part.find("<c:f>"); at != std::string::npos;
             at = part.find("<c:f>", at + 1)) {
            text += "range\t" + part.substr(at + 5, part.find("</c:f>", at) - at - 5) + "\n";
        }
    }
    return text;
}

std::string sheet_cells_text(const WorkbookCells& read, const std::string& working_prefix)
{
    std::string text;
    // The columns of the message workbook's two paths, by their headers.
    std::set<std::string> path_columns;
    for (const WorkbookCell& cell : read.cells) {
        const std::string column = column_letters(cell.reference);
        if (cell.reference == column + "1" &&
            (cell.value == "Относительный путь" || cell.value == "Абсолютный путь")) {
            path_columns.insert(column);
        }
    }
    for (const WorkbookCell& cell : read.cells) {
        std::string value = cell.value;
        if (path_columns.count(column_letters(cell.reference)) != 0) {
            if (value.starts_with(working_prefix)) {
                value = "<рабочая папка>" + value.substr(working_prefix.size());
            }
            value = with_slashes(value);
        }
        text +=
            cell.reference + "\t" + cell.type + "\t" + cell.style + "\t" + one_line(value) + "\n";
    }
    return text;
}

}  // namespace

// What Telegram counts of a post: its views and forwards, comments when given.
json reach(std::int64_t views, std::int64_t forwards, std::optional<std::int64_t> comments = {},
           json reactions = json::array())
{
    json info = {{"view_count", views},
                 {"forward_count", forwards},
                 {"reactions", {{"reactions", std::move(reactions)}}}};
    if (comments) {
        info["reply_info"] = {{"reply_count", *comments}};
    }
    return info;
}

json reaction(json type, std::int64_t count)
{
    return {{"type", std::move(type)}, {"total_count", count}};
}

json with(json message, const json& more)
{
    message.update(more);
    return message;
}

// The channel of a forwarded post: the server's id, and TDLib's.
constexpr std::int64_t neighbour_id = 1500000002;
constexpr std::int64_t neighbour_chat_id = -1000000000000 - neighbour_id;

json whole_export_world()
{
    json members = json::array({5, json{{"user_id", 6}, {"status", "administrator"}}, 7, 8, 9});
    // The statistics' every case: no interaction info (most posts), counts
    // without a discussion group, every kind of reaction (two custom emoji,
    // one whose sticker is unknown), an edit, an album, forwards from a
    // channel, a person and a hidden person.
    json messages = json::array({
        json{{"id", 14},
             {"date", 1709650000},
             {"text", "Итоги недели:\nвсё хорошо, спасибо!"},
             {"edit_date", 1709650600},
             {"interaction_info",
              reach(1200, 7, 3,
                    json::array({reaction({{"@type", "reactionTypeEmoji"}, {"emoji", "👍"}}, 10),
                                 reaction({{"@type", "reactionTypeCustomEmoji"},
                                           {"custom_emoji_id", "5368324170671202286"}},
                                          4),
                                 reaction({{"@type", "reactionTypePaid"}}, 2),
                                 reaction({{"@type", "reactionTypeCustomEmoji"},
                                           {"custom_emoji_id", "5000000000000000001"}},
                                          2),
                                 reaction({{"@type", "reactionTypeEmoji"}, {"emoji", "🔥"}}, 4)}))}},
        with(document_message(13, 1709649000, "отчёт за март.pdf", "application/pdf", 21),
             {{"media_album_id", "13571113151719212"}, {"interaction_info", reach(900, 2, 0)}}),
        with(document_message(12, 1709648000, "таблица", "application/vnd.ms-excel", 22),
             {{"media_album_id", "13571113151719212"}, {"interaction_info", reach(900, 0)}}),
        with(
            document_message(11, 1709647000, "ровно по лимиту.bin", "application/octet-stream", 23),
            {{"interaction_info", reach(50, 1)},
             {"forward_info",
              {{"origin",
                {{"@type", "messageOriginChannel"},
                 {"chat_id", neighbour_chat_id},
                 {"message_id", 7340032}}},
               {"date", 1690000000}}}}),
        with(document_message(10, 1709646000, "большой архив.zip", "application/zip", 24),
             {{"interaction_info", reach(40, 0)},
              {"forward_info",
               {{"origin", {{"@type", "messageOriginUser"}, {"sender_user_id", 5}}},
                {"date", 1690000000}}}}),
        json{{"id", 9},
             {"date", 1709645000},
             {"caption", "фото"},
             {"forward_info",
              {{"origin", {{"@type", "messageOriginHiddenUser"}, {"sender_name", "Тайный Автор"}}},
               {"date", 1690000000}}},
             {"content",
              {{"@type", "messagePhoto"},
               {"photo",
                {{"sizes", json::array({json{{"type", "x"},
                                             {"width", 800},
                                             {"height", 600},
                                             {"photo", file_of(25)}}})}}}}}},
        json{{"id", 8},
             {"date", 1709644000},
             {"content",
              {{"@type", "messageVideo"},
               {"video",
                {{"duration", 12},
                 {"width", 640},
                 {"height", 360},
                 {"file_name", "ролик"},
                 {"mime_type", "video/mp4"},
                 {"video", file_of(26)}}}}}},
        json{{"id", 7},
             {"date", 1709643000},
             {"content",
              {{"@type", "messageAudio"},
               {"audio",
                {{"duration", 180},
                 {"title", "Песня"},
                 {"file_name", "песня.ogg"},
                 {"mime_type", "audio/ogg"},
                 {"audio", file_of(27)}}}}}},
        json{{"id", 6},
             {"date", 1709642000},
             {"content",
              {{"@type", "messageText"},
               {"text", "Смотрите https://example.org"},
               {"link_preview",
                {{"url", "https://example.org"},
                 {"display_url", "example.org"},
                 {"title", "Пример"},
                 {"type", {{"@type", "linkPreviewTypeArticle"}}}}}}}},
        json{{"id", 5}, {"date", 1709641000}, {"sender_user_id", 5}, {"text", "=СУММ(A1:A2)"}},
        json{{"id", 4},
             {"date", 1709640000},
             {"sender_chat_id", -1001122334455},
             {"text", "  с пробелами  "}},
        json{{"id", 3}, {"date", 1709639000}, {"content", {{"@type", "messagePoll"}}}},
        document_message(2, 1709638000, "записки.txt", "text/plain", 28),
        json{{"id", 1},
             {"date", 1709637000},
             {"content", {{"@type", "messageSupergroupChatCreate"}, {"title", "Новости канала"}}}},
    });
    // The four people of every world and one more, with a name a workbook must escape.
    json world = people_world();
    world["users"].push_back({{"id", 9}, {"first_name", "Ёжик & «Ко» <тест>"}, {"is_fake", true}});
    world.update({
        {"chats",
         {{{"kind", "channel"},
           {"id", channel_id},
           {"title", "Новости канала"},
           {"username", "novosti_kanala"},
           {"is_member", true},
           {"is_admin", true},
           {"members", members},
           {"messages", messages}},
          {{"kind", "channel"},
           {"id", neighbour_id},
           {"title", "Соседний канал"},
           {"username", "sosedi"}}}},
        {"custom_emoji", {{"5368324170671202286", "😎"}}},
        {"files",
         {{"21", {{"text", "%PDF-1.4 отчёт за март\n"}}},
          {"22", {{"fill", "t"}, {"size", 10484}}},
          {"23", {{"fill", "r"}, {"size", 10485}}},
          {"24", {{"fill", "z"}, {"size", 50000}}},
          {"25", {{"fill", "p"}, {"size", 3000}}},
          {"26", {{"fill", "v"}, {"size", 5000}}},
          {"27", {{"fill", "a"}, {"size", 700}}},
          {"28", {{"text", "заметки\r\nвторая строка\n"}}}}},
    });
    return world;
}

void prepare_working_folder(const std::filesystem::path& working_folder,
                            const CredentialProtector& protector)
{
    prepare_working_folder(working_folder, protector, whole_export_world());
}

void prepare_working_folder(const std::filesystem::path& working_folder,
                            const CredentialProtector& protector, const json& world)
{
    const std::string marker = "5e1f0c2d7a9b4c3e8f6a1d0b2c4e6f8a";
    write_file(working_folder / "stand_in_world.json", world.dump(2));
    write_file(working_folder / "telegram_session.txt",
               protector.protect(
                   session_text_with(stand_in_binlog(true, account_user_id, marker), marker)));
}

WholeExport run_whole_export(const std::filesystem::path& working_folder,
                             const std::filesystem::path& temporary_root,
                             std::shared_ptr<const CredentialProtector> protector, bool post_stats)
{
    const WorkingDirectory inside(working_folder);
    TelegramOptions options;
    options.protector = std::move(protector);
    options.temporary_root = temporary_root;
    options.client.connect_timeout = std::chrono::seconds(30);
    options.client.sign_in_check_timeout = std::chrono::seconds(30);
    options.client.close_timeout = std::chrono::seconds(30);
    options.download_retry_pause = std::chrono::milliseconds(10);

    WholeExport result;
    TelegramAPI gateway(12345, "0123456789abcdef0123456789abcdef", options);
    try {
        gateway.auth();
        const Channel channel = gateway.get_channel_data_from_link(link);
        // The two reads in flight together over the one client, as a run has them.
        auto messages =
            std::async(std::launch::async, [&] { return gateway.get_messages(channel.id, 100); });
        auto users = std::async(std::launch::async, [&] { return gateway.get_users(channel.id); });
        const std::vector<User> members = users.get();
        const std::vector<Message> history = messages.get();

        result.users_workbook = path_from_text(excel_filename("users", channel.id, export_clock));
        write_workbook(result.users_workbook, MemberRows(members));
        result.messages_workbook =
            path_from_text(excel_filename("messages", channel.id, export_clock));
        RecordingExport run(result.log, gateway);
        MessageExportOptions step{channel.id, true, limit_mb};
        step.post_stats = post_stats;
        step.channel_username = channel.username;
        const MessageExportResult done =
            export_messages(result.messages_workbook, history, step, run);
        if (done.summary_line) {
            result.log.push_back(*done.summary_line);
        }
    } catch (...) {
        gateway.stop();
        throw;
    }
    gateway.stop();
    return result;
}

std::string whole_export_text(const std::filesystem::path& working_folder,
                              const WholeExport& result)
{
    const std::filesystem::path folder = std::filesystem::absolute(working_folder);
    const std::string prefix = path_text(folder / "");
    std::string text = "# " + path_text(result.users_workbook) + "\n" +
                       cells_text(folder / result.users_workbook, prefix);
    text += "# " + path_text(result.messages_workbook) + "\n" +
            cells_text(folder / result.messages_workbook, prefix);
    text += "# downloads\n";
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "downloads")) {
        if (entry.is_regular_file()) {
            files.push_back(with_slashes(path_text(entry.path().lexically_relative(folder))) +
                            "\t" + std::to_string(entry.file_size()));
        }
    }
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
        text += file + "\n";
    }
    text += "# log\n";
    for (const std::string& line : result.log) {
        text += with_slashes(line) + "\n";
    }
    return text;
}

std::string recorded_whole_export_text(bool post_stats)
{
    const std::string file =
        post_stats ? ORVANTA_WHOLE_EXPORT_CELLS_STATS : ORVANTA_WHOLE_EXPORT_CELLS;
    std::ifstream in(path_from_text(file), std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + file);
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace orvanta::testing
