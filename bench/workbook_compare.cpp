// The message and member workbooks side by side with what else would write the same rows: our
// export step, a bare libxlsxwriter writer in its constant-memory mode, and pandas with openpyxl
// and with XlsxWriter (workbook_compare.py). Every writer runs in a process of its own on the same
// rows, read from one data file before its clock starts, so each one's time and peak memory are
// its own. The machines are shared and noisy: read the ratios, which come from one run.
//
//   workbook_compare [--rows 100000] [--members 100000] [--text-chars 300] [--repeat 1]
//                    [--python python3] [--skip-python] [--out bench_results.jsonl]
//   workbook_compare --writer ours|bare --table messages|members --data F --output F.xlsx
//
// bench/workbook_compare.sh installs the Python packages and runs it.

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "orvanta/export/member_rows.h"
#include "orvanta/export/message_export.h"
#include "orvanta/export/message_rows.h"
#include "orvanta/export/workbook.h"

namespace {

using namespace orvanta;
using namespace orvanta::bench;
using Json = nlohmann::ordered_json;

// Compares several workbook writers on the same made-up message and member rows, and reports their
// seconds, memory and ratios. The program plays two parts: without --writer, compare writes the
// data files and starts a child process for each table, round and writer; with it, run_writer
// loads one data file, does the write and prints a JSON report. run_child brings that report back
// through a pipe. The field names set in write_data are shared with message_records,
// member_records and bare_rows, so a renamed field has to change in all of them.
constexpr std::int64_t channel_id = 1234567890;

// ---- the rows ----

std::uint64_t mix(std::uint64_t x)
{
    // Scrambles the bits so that neighbouring row numbers give unrelated values, while the same
    // input gives the same output and the data repeat from run to run. Without the added constant,
    // 0 would map to 0. The unsigned arithmetic wraps by design.
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

constexpr std::array<const char*, 24> words = {
    "новости", "канала", "обзор",    "неделю",    "ссылки", "материалы", "сегодня",  "город",
    "работа",  "проект", "команда",  "решение",   "вопрос", "важно",     "компания", "встреча",
    "итоги",   "погода", "выставка", "программа", "данные", "отчёт",     "и",        "в"};
constexpr std::array<const char*, 8> names = {"Анна", "Мария",  "Елена", "Ольга",
                                              "Иван", "Сергей", "Павел", "Дмитрий"};

// About `chars` Cyrillic characters with spaces and now and then a line break.
std::string cyrillic_text(std::uint64_t seed, std::int64_t chars)
{
    std::string text;
    std::int64_t count = 0;
    // Stops after the word that reaches the limit, so the text may run over by up to nine
    // characters, the longest word in the list. A limit of 0 gives an empty text.
    while (count < chars) {
        seed = mix(seed);
        const char* word = words[seed % words.size()];
        if (count > 0) {
            // The low bits pick the word and the high half picks the separator, which keeps the
            // two choices apart. About one gap in 17 becomes a line break.
            text += (seed >> 32) % 17 == 0 ? "\n" : " ";
            ++count;
        }
        text += word;
        // The letters in the list take two bytes each in UTF-8, so half the byte size is the
        // letter count: "обзор" has 10 bytes and counts as 5.
        count += static_cast<std::int64_t>(std::string_view(word).size() / 2);
    }
    return text;
}

void write_data(const std::filesystem::path& messages_file,
                const std::filesystem::path& members_file, std::int64_t rows, std::int64_t members,
                std::int64_t text_chars)
{
    std::ofstream messages(messages_file);
    for (std::int64_t i = 0; i < rows; ++i) {
        const std::uint64_t r = mix(static_cast<std::uint64_t>(i));
        // Ids fall from `rows` to 1 and dates go back five minutes per row, so the newest message
        // comes first. The text limit runs from half to one and a half times text_chars: for 300
        // it is 150 + r % 301, or 150 to 450. The test for 5 comes before the one for 7, so row 35
        // is a document and not a photo. Rows that are not documents carry a null size.
        Json row = {
            {"id", rows - i},
            {"date", 1709413629 - i * 300},
            {"sender", r % 10 == 0 ? "user_" + std::to_string(100000 + r % 5000) : ""},
            {"text", cyrillic_text(
                         r, text_chars / 2 + static_cast<std::int64_t>(
                                                 r % static_cast<std::uint64_t>(text_chars + 1)))},
            {"media", i % 5 == 0   ? "document"
                      : i % 7 == 0 ? "photo"
                                   : ""},
            {"size", i % 5 == 0 ? Json(static_cast<std::int64_t>(4096 + r % 5'000'000)) : Json()}};
        // dump() escapes line breaks inside the texts, so one row stays on one line and read_rows
        // can split the file with getline.
        messages << row.dump() << "\n";
    }
    std::ofstream users(members_file);
    for (std::int64_t i = 0; i < members; ++i) {
        // The offset keeps a member from drawing the same random value as the message with the
        // same index.
        const std::uint64_t r = mix(static_cast<std::uint64_t>(i) + 0x5555);
        // The fields come from one random value and so overlap: r % 200 == 0 marks a member as
        // deleted, and also as bot and premium, with a username and a phone. The phone adds a
        // nine-digit number, 100000000 to 999999998, to its two-digit prefix.
        Json row = {{"id", 10'000'000 + i},
                    {"first_name", names[r % names.size()]},
                    {"username", r % 10 < 6 ? "user_" + std::to_string(10'000'000 + i) : ""},
                    {"phone", r % 10 == 0 ? "79" + std::to_string(100000000 + r % 899999999) : ""},
                    {"bot", r % 100 == 0},
                    {"premium", r % 20 == 0},
                    {"verified", false},
                    {"scam", false},
                    {"fake", false},
                    {"deleted", r % 200 == 0}};
        users << row.dump() << "\n";
    }
}

std::vector<Json> read_rows(const std::filesystem::path& file)
{
    std::vector<Json> rows;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        rows.push_back(Json::parse(line));
    }
    return rows;
}

// ---- the writers, each in its own process ----

std::vector<Message> message_records(const std::vector<Json>& rows)
{
    std::vector<Message> messages;
    messages.reserve(rows.size());
    for (const Json& row : rows) {
        Message m;
        m.id = row["id"];
        m.peer_id = {Peer::Kind::channel, channel_id, ""};
        m.date = row["date"].get<std::int64_t>();
        const std::string sender = row["sender"];
        if (!sender.empty()) {
            // Skips the five characters of "user_", so "user_100042" gives the id 100042. An empty
            // sender leaves from_id unset.
            m.from_id = Peer{Peer::Kind::user, std::stoll(sender.substr(5)), ""};
        }
        m.message = row["text"];
        const std::string media = row["media"];
        if (media == "document") {
            // The size is read only in this branch, since it is null for photos and plain messages
            // and get would throw on it.
            m.media = Media{Media::Kind::document,
                            Document{row["size"].get<std::int64_t>(), "application/pdf", {}},
                            "messageMediaDocument"};
        } else if (media == "photo") {
            m.media = Media{Media::Kind::photo, std::nullopt, "messageMediaPhoto"};
        }
        messages.push_back(std::move(m));
    }
    return messages;
}

std::vector<User> member_records(const std::vector<Json>& rows)
{
    std::vector<User> users;
    users.reserve(rows.size());
    for (const Json& row : rows) {
        User u;
        u.id = row["id"];
        // The data file stores an absent value as an empty string; here it becomes nullopt again.
        const auto optional_text = [&](const char* name) -> std::optional<std::string> {
            const std::string text = row[name];
            return text.empty() ? std::nullopt : std::optional<std::string>(text);
        };
        u.first_name = optional_text("first_name");
        u.username = optional_text("username");
        u.phone = optional_text("phone");
        u.bot = row["bot"];
        u.premium = row["premium"];
        u.verified = row["verified"];
        u.scam = row["scam"];
        u.fake = row["fake"];
        u.deleted = row["deleted"];
        users.push_back(std::move(u));
    }
    return users;
}

// Resets the peak resident size the kernel keeps (VmHWM), so the peak read after the write is
// the write's own and not that of reading the data file.
void reset_peak()
{
    // The temporary stream is flushed and closed at the end of this statement, so the kernel has
    // been asked for the reset before the function returns.
    std::ofstream("/proc/self/clear_refs") << "5";
}

void check(lxw_error error)
{
    // Turning library errors into exceptions lets main end the child with status 1, which
    // run_child in the parent then notices.
    if (error != LXW_NO_ERROR) {
        throw std::runtime_error(lxw_strerror(error));
    }
}

void write_text(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, const std::string& text)
{
    // An empty text leaves the cell out of the sheet instead of storing an empty string.
    if (!text.empty()) {
        check(worksheet_write_string(sheet, row, column, text.c_str(), nullptr));
    }
}

// The rows as plain values for the bare writer.
struct BareRow {
    std::int64_t id = 0;
    std::int64_t date = 0;
    // Stays unset for members and for messages without a document, and then no cell is written.
    std::optional<std::int64_t> size;
    std::array<std::string, 9> texts;  // by column; numbers and dates stay empty
    // Filled in the order of the flag list in bare_rows; write_bare puts index 0 in column 4 and
    // index 5 in column 9.
    std::array<bool, 6> flags{};
};

std::vector<BareRow> bare_rows(const std::string& table, const std::vector<Json>& rows)
{
    std::vector<BareRow> result;
    result.reserve(rows.size());
    for (const Json& row : rows) {
        BareRow bare;
        bare.id = row["id"];
        if (table == "messages") {
            bare.date = row["date"];
            // The index into texts is the sheet column. Columns 0 and 2 are skipped here because
            // the id and the date go in as numbers.
            bare.texts[1] = "channel_" + std::to_string(channel_id);
            bare.texts[3] = row["sender"];
            bare.texts[4] = row["text"];
            bare.texts[5] = row["media"];
            if (row["size"].is_number()) {
                bare.size = row["size"].get<std::int64_t>();
            }
        } else {
            bare.texts[1] = row["first_name"];
            bare.texts[2] = row["username"];
            bare.texts[3] = row["phone"];
            std::size_t i = 0;
            // The order of this list decides the columns, so it has to stay in step with the
            // member headers.
            for (const char* flag : {"bot", "premium", "verified", "scam", "fake", "deleted"}) {
                bare.flags[i++] = row[flag].get<bool>();
            }
        }
        result.push_back(std::move(bare));
    }
    return result;
}

// The same cells straight through libxlsxwriter: no checks of the texts, no read-back.
void write_bare(const std::string& table, const std::vector<BareRow>& rows,
                const std::filesystem::path& output)
{
    lxw_workbook_options options{};
    // In this mode libxlsxwriter keeps only the current row in memory and flushes it when a later
    // one begins. Cells therefore have to be written row by row, as the loops below do; a cell for
    // an earlier row could no longer be stored.
    options.constant_memory = LXW_TRUE;
    lxw_workbook* workbook = workbook_new_opt(output.c_str(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format* date = workbook_add_format(workbook);
    format_set_num_format(date, "yyyy-mm-dd hh:mm:ss");
    const bool messages = table == "messages";
    // Taking the headers from the program's own lists keeps the first row in line with what the
    // export defines.
    const std::vector<std::string>& headers = messages ? message_headers() : member_headers();
    for (std::size_t c = 0; c < headers.size(); ++c) {
        write_text(sheet, 0, static_cast<lxw_col_t>(c), headers[c]);
    }
    // Row 0 holds the headers, so the data begin at row 1.
    lxw_row_t r = 1;
    for (const BareRow& row : rows) {
        // Sheet numbers are doubles, which hold whole numbers exactly up to 2^53; the ids made
        // here are far below that.
        check(worksheet_write_number(sheet, r, 0, static_cast<double>(row.id), nullptr));
        if (messages) {
            write_text(sheet, r, 1, row.texts[1]);
            // The library converts Unix seconds to a spreadsheet date number, and the format makes
            // it show as a date.
            check(worksheet_write_unixtime(sheet, r, 2, row.date, date));
            for (lxw_col_t c = 3; c <= 5; ++c) {
                write_text(sheet, r, c, row.texts[c]);
            }
            if (row.size) {
                // The size belongs in column 8; columns 6 and 7 stay empty in the message rows.
                check(worksheet_write_number(sheet, r, 8, static_cast<double>(*row.size), nullptr));
            }
        } else {
            for (lxw_col_t c = 1; c <= 3; ++c) {
                write_text(sheet, r, c, row.texts[c]);
            }
            for (std::size_t i = 0; i < row.flags.size(); ++i) {
                write_text(sheet, r, static_cast<lxw_col_t>(4 + i),
                           row.flags[i] ? "True" : "False");
            }
        }
        ++r;
    }
    // Closing is what assembles the .xlsx file and frees the workbook, so it belongs to the
    // measured work and its error counts like that of any cell.
    check(workbook_close(workbook));
}

// The message step with downloads off asks for nothing but the log and the
// counter.
class NoDownloads : public MessageExportRun {
public:
    void log(const std::string&) override {}
    void set_current_message(std::int64_t) override {}
    std::filesystem::path prepare_download_folder(std::int64_t) override { return {}; }
    std::optional<MediaInfo> download(const Message&, std::int64_t,
                                      const std::optional<std::filesystem::path>&,
                                      const ByteLimit&, const BeforeFetch&) override
    {
        // Reports that nothing was fetched, so no network or disk time for media enters the
        // figures.
        return std::nullopt;
    }
};

// One writer on one table: the rows are read and turned into the writer's own input first; the
// clock and the peak cover the write alone (for ours: the program's message step with downloads
// off, or the member workbook, each with its check and rename).
int run_writer(const Options& options)
{
    const std::string writer = options.text("writer", "");
    const std::string table = options.text("table", "messages");
    const std::filesystem::path output = options.text("output", "out.xlsx");
    std::vector<Json> rows = read_rows(options.text("data", ""));
    std::vector<Message> messages;
    std::vector<User> users;
    std::vector<BareRow> bare;
    // Builds only the input that the chosen writer needs, so the resident size before the write
    // does not include the other forms. A writer name other than "ours" takes the bare path.
    if (writer == "ours" && table == "messages") {
        messages = message_records(rows);
    } else if (writer == "ours") {
        users = member_records(rows);
    } else {
        bare = bare_rows(table, rows);
    }
    // The parsed rows have to be destroyed before malloc_trim, which can hand back only memory
    // already freed. The records built above hold their own copies of the values.
    rows = {};
    ::malloc_trim(0);  // what the data file took goes back, so the figures below are the write's
    // Read after the trim and before the reset and the clock: this is the baseline of rows held in
    // memory that compare subtracts from the peak.
    const std::int64_t before_kib = status_kib("VmRSS");
    reset_peak();
    const auto started = Clock::now();
    if (writer == "ours" && table == "messages") {
        NoDownloads run;
        export_messages(output, messages, {channel_id, false, 5.0}, run);
    } else if (writer == "ours") {
        write_workbook(output, MemberRows(users));
    } else {
        write_bare(table, bare, output);
    }
    const double seconds = seconds_between(started, Clock::now());
    // The clock has already stopped, so reading the peak and the file size adds nothing to the
    // seconds.
    const Json report = {{"seconds", seconds},
                         {"rss_before_kib", before_kib},
                         {"peak_kib", status_kib("VmHWM")},
                         {"bytes", std::filesystem::file_size(output)}};
    std::printf("%s\n", report.dump().c_str());
    return 0;
}

// ---- the comparison ----

// Runs a writer and returns what it reported on its last line of output.
Json run_child(const std::vector<std::string>& command)
{
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipe_ends[1], 1);
        ::close(pipe_ends[0]);
        // execvp wants an array of char pointers ended by a null. They point into `command`, of
        // which the forked child has its own copy until exec replaces it.
        std::vector<char*> argv;
        for (const auto& part : command) {
            argv.push_back(const_cast<char*>(part.c_str()));
        }
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipe_ends[1]);
    std::string output;
    char buffer[4096];
    ssize_t got = 0;
    // Reads to the end before waiting: a child that filled the pipe would block on writing while
    // the parent waited for it to exit. The end is seen only because the parent closed its own
    // write end.
    while ((got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Covers a child ended by a signal as well as one with a non-zero status, including the 127 of
    // a failed exec.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("writer failed: " + command[0] + " " + command[1] + " " +
                                 command[2]);
    }
    // The last opening brace starts the report, whatever was printed before it. This holds as long
    // as the report is a flat object; a nested one would be cut in the middle.
    const auto last = output.find_last_of('{');
    return Json::parse(output.substr(last));
}

double median(std::vector<double> values)
{
    // Sorts its own copy, so the caller's rounds keep their order. At least one value is needed;
    // for two rounds, index 1 picks the slower.
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int compare(const Options& options, const char* self)
{
    const std::int64_t rows = options.number("rows", 100000);
    const std::int64_t members = options.number("members", 100000);
    const std::int64_t text_chars = options.number("text-chars", 300);
    const int repeat = static_cast<int>(options.number("repeat", 1));
    const std::string python = options.text("python", "python3");
    const bool with_python = !options.flag("skip-python");
    std::string pattern =
        (std::filesystem::temp_directory_path() / "workbook_compare-XXXXXX").string();
    // mkdtemp fills in the X characters in place, so the folder path is taken from the string
    // after this call.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch folder");
    }
    const std::filesystem::path folder = pattern;
    const auto data = std::map<std::string, std::filesystem::path>{
        {"messages", folder / "messages.jsonl"}, {"members", folder / "members.jsonl"}};
    // The data files are written once, so the writers and rounds of a table all read the same
    // rows.
    write_data(data.at("messages"), data.at("members"), rows, members, text_chars);

    std::vector<std::string> writers = {"ours", "bare"};
    if (with_python) {
        writers.push_back("pandas_openpyxl");
        writers.push_back("pandas_xlsxwriter");
    }
    Json result;
    result["benchmark"] = "workbook_compare";
    result["label"] = options.text("label", "");
    result["rows"] = rows;
    result["member_rows"] = members;
    result["text_chars"] = text_chars;
    for (const std::string table : {"messages", "members"}) {
        // The seconds of all rounds are kept for the median, while the two memory maps are
        // overwritten and end up with the last round's figures.
        std::map<std::string, std::vector<double>> seconds;
        std::map<std::string, double> write_mib;
        std::map<std::string, double> peak_mib;
        // Rounds are the outer loop, so the writers take turns and a slow spell of the machine is
        // less likely to fall on one writer's repeats alone.
        for (int round = 0; round < repeat; ++round) {
            for (const auto& writer : writers) {
                const auto output = (folder / (writer + "_" + table + ".xlsx")).string();
                std::vector<std::string> command;
                if (writer.starts_with("pandas")) {
                    // The script takes the bare engine name, so the seven characters of "pandas_"
                    // are cut: "pandas_openpyxl" becomes "openpyxl".
                    command = {python,     ORVANTA_BENCH_SOURCE_DIR "/workbook_compare.py",
                               "--writer", writer.substr(7),
                               "--table",  table,
                               "--data",   data.at(table).string(),
                               "--output", output};
                } else {
                    command = {self,
                               "--writer",
                               writer,
                               "--table",
                               table,
                               "--data",
                               data.at(table).string(),
                               "--output",
                               output};
                }
                const Json report = run_child(command);
                seconds[writer].push_back(report["seconds"].get<double>());
                // What the write added to the rows already held: a peak of 300000 KiB over 200000
                // KiB before it counts as 100000 KiB.
                write_mib[writer] = mib(report["peak_kib"].get<std::int64_t>() -
                                        report["rss_before_kib"].get<std::int64_t>());
                peak_mib[writer] = mib(report["peak_kib"].get<std::int64_t>());
                std::filesystem::remove(output);
                // Progress goes to stderr, which leaves stdout to the final JSON.
                std::fprintf(stderr, "%-9s %-18s %8.2f s  %8.1f MiB over the rows held\n",
                             table.c_str(), writer.c_str(), seconds[writer].back(),
                             write_mib[writer]);
            }
        }
        Json figures = Json::object();
        for (const auto& writer : writers) {
            figures[writer] = {{"seconds", median(seconds[writer])},
                               {"write_mib", write_mib[writer]},
                               {"peak_mib", peak_mib[writer]}};
        }
        const double ours = median(seconds["ours"]);
        // The ratios point in different directions. 3 s for ours and 2 s for bare give 1.5, so
        // above 1 means ours is slower; in the pandas ratios above 1 means pandas is slower.
        Json ratios = {{"ours_over_bare", ours / median(seconds["bare"])}};
        if (with_python) {
            ratios["pandas_openpyxl_over_ours"] = median(seconds["pandas_openpyxl"]) / ours;
            ratios["pandas_xlsxwriter_over_ours"] = median(seconds["pandas_xlsxwriter"]) / ours;
        }
        result[table] = {{"writers", figures}, {"ratios", ratios}};
    }
    std::filesystem::remove_all(folder);
    append_result(std::filesystem::absolute(options.text("out", "bench_results.jsonl")), result);
    std::printf("%s\n", result.dump(2).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        const Options options(argc, argv);
        // The presence of --writer decides the part played: a child started by compare measures
        // one write, and a plain start runs the whole comparison.
        if (options.flag("writer")) {
            return run_writer(options);
        }
        // The link is resolved in the forked child, which is still running this program, so the
        // right binary starts whatever the working folder or PATH.
        return compare(options, "/proc/self/exe");
    } catch (const std::exception& error) {
        // In a writer child, stderr is not redirected into the pipe, so this message reaches the
        // terminal while the status of 1 makes the parent stop as well.
        std::fprintf(stderr, "workbook_compare: %s\n", error.what());
        return 1;
    }
}
