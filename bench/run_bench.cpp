// A whole run of the program, from the start button to "Парсинг завершен!", over the stand-in
// library serving a synthetic channel. The window is the program's own (built as main.cpp builds
// it, shown offscreen); the run's inputs come from its working folder (settings.json and a
// session made for the stand-in) and the fields of the window, as a user would give them.
//
// Measures wall and CPU time, resident memory at rest and at the peak, the UI thread's longest
// delay in taking up posted work, and the time of each stage: history read and member read (from
// the stand-in's own record of when their requests came and were answered), each workbook and the
// downloads (from the times the log lines appeared). Prints a summary and appends one JSON line to
// --out.
//
//   run_bench [--posts 100000] [--members 10000] [--latency-ms 0] [--downloads] [--limit-mb 5]
//             [--statistics] [--seed 1] [--text-chars 350] [--document-max-bytes 20000000]
//             [--post-stats] [--count N] [--from ДД.ММ.ГГГГ] [--to ДД.ММ.ГГГГ]
//             [--label text] [--out bench_results.jsonl] [--work-root folder] [--keep]
//
// --post-stats ticks «Статистика постов»; --count fills the message count (default: --posts);
// --from and --to fill the period's fields. A run with an end date fails when the stand-in served
// it any history message newer than the end.

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QThread>
#include <QTimer>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "core/session_text.h"
#include "core/settings_file.h"
#include "orvanta/orvanta_app.h"
#include "orvanta/rules/local_days.h"
#include "support/fake_protector.h"
#include "support/stand_in_telegram.h"

namespace {

using namespace orvanta;
using namespace orvanta::bench;
using Json = nlohmann::ordered_json;

constexpr std::int64_t channel_server_id = 1234567890;
constexpr const char* finished_line = "Парсинг завершен!";
constexpr const char* success_line = "Все операции завершены успешно!";

struct RunSetup {
    std::int64_t posts = 100000;
    std::int64_t members = 10000;
    double latency_ms = 0;
    bool downloads = false;
    double limit_mb = 5;
    std::int64_t seed = 1;
    std::int64_t text_chars = 350;
    std::int64_t document_max_bytes = 20'000'000;
    // Posts carry comments, reactions, edits, albums and forwards beside their views.
    bool statistics = false;
    // What the window is given beside the link: «Статистика постов», the count and the period.
    bool post_stats = false;
    std::int64_t count = 0;  // the channel's posts when 0
    std::string period_from;
    std::string period_to;
    std::string label;

    std::int64_t count_asked() const { return count > 0 ? count : posts; }
};

// The period's first and last second as the program reads its fields: local days of this
// computer's clock.
struct PeriodSeconds {
    std::optional<std::int64_t> first_second;
    std::optional<std::int64_t> last_second;
};

PeriodSeconds period_seconds(const RunSetup& setup)
{
    const auto day_of = [](const std::string& text, const char* option) {
        const auto day = parse_period_date(text);
        if (!day) {
            throw std::invalid_argument(std::string("--") + option + " takes a day as ДД.ММ.ГГГГ");
        }
        return local_day_bounds(*day, local_time_zone());
    };
    PeriodSeconds period;
    if (!setup.period_from.empty()) {
        period.first_second = day_of(setup.period_from, "from").first_second;
    }
    if (!setup.period_to.empty()) {
        period.last_second = day_of(setup.period_to, "to").last_second;
    }
    return period;
}

Json or_null(const std::optional<std::int64_t>& value)
{
    return value ? Json(*value) : Json();
}

// The number a log line ends with ("Получено сообщений: 100000").
std::optional<std::int64_t> number_after(std::string_view line)
{
    const auto space = line.rfind(' ');
    const std::string_view digits = line.substr(space == std::string_view::npos ? 0 : space + 1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

Json world_of(const RunSetup& setup)
{
    // The stand-in counts the history it serves outside the period.
    const auto period = period_seconds(setup);
    Json stats_period = Json::object();
    if (period.first_second) {
        stats_period["first_second"] = *period.first_second;
    }
    if (period.last_second) {
        stats_period["last_second"] = *period.last_second;
    }
    return {{"account", {{"user", {{"id", 100}, {"first_name", "Тест"}}}}},
            {"stats_period", stats_period},
            {"latency_ms", {{"default", setup.latency_ms}}},
            // A request's answer comes a latency after it, however long the stand-in takes to
            // make it, so the server's time per page is the latency alone.
            {"latency_includes_work", true},
            {"chats",
             {{{"kind", "channel"},
               {"id", channel_server_id},
               {"title", "Большой канал"},
               {"username", "big_channel"},
               {"is_admin", true},
               {"synthetic",
                {{"seed", setup.seed},
                 {"posts", setup.posts},
                 {"members", setup.members},
                 {"text_chars", setup.text_chars},
                 {"document_bytes", {10'000, setup.document_max_bytes}},
                 {"statistics", setup.statistics}}}}}}};
}

// The working folder a user would have after loginkit and the API settings: settings.json with
// the API id and hash, and a signed-in session of the stand-in.
void prepare_folder(const std::filesystem::path& folder, const RunSetup& setup,
                    const CredentialProtector& protector)
{
    Settings settings = default_settings();
    settings[std::string(api_id_setting_key)] = "12345";
    settings[std::string(api_hash_setting_key)] = "0123456789abcdef0123456789abcdef";
    settings[std::string(max_file_size_setting_key)] = setup.limit_mb;
    save_settings(folder / settings_file_name, settings, protector);
    const std::string marker = make_session_marker();
    write_session_file(
        folder / session_file_name,
        testing::session_text_with(testing::stand_in_binlog(true, 100, marker), marker), protector);
    std::ofstream(folder / "world.json") << world_of(setup).dump(2);
}

// Every log entry with the time its line appeared in the pane.
class LogWatch {
public:
    explicit LogWatch(QPlainTextEdit* pane) : pane_(pane)
    {
        QObject::connect(pane, &QPlainTextEdit::textChanged, pane, [this] { collect(); });
    }

    struct Entry {
        Clock::time_point at;
        std::string text;
    };

    // The first entry from `after` on that starts with prefix.
    const Entry* find(std::string_view prefix, Clock::time_point after = {}) const
    {
        for (const auto& entry : entries_) {
            if (entry.at >= after && std::string_view(entry.text).starts_with(prefix)) {
                return &entry;
            }
        }
        return nullptr;
    }

    bool has(std::string_view prefix) const { return find(prefix) != nullptr; }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    void collect()
    {
        const auto now = Clock::now();
        const QTextDocument* document = pane_->document();
        if (document->blockCount() < next_block_ + 1) {
            next_block_ = 0;  // the pane was cleared
        }
        // The last block is the empty line after the last entry's line feed.
        for (; next_block_ < document->blockCount() - 1; ++next_block_) {
            entries_.push_back(
                {now, document->findBlockByNumber(next_block_).text().toStdString()});
        }
    }

    QPlainTextEdit* pane_;
    int next_block_ = 0;
    std::vector<Entry> entries_;
};

// Gaps between the turns of a precise 5 ms timer on the UI thread, and the UI thread's own CPU
// time within its busiest gap (work done on it). A gap is also as long as the kernel is late in
// firing the timer: on a loaded virtual machine a sleeping thread's timer can fire 100 ms late
// whatever that thread does, so the gaps bound the stalls from above and ResponseWatch below
// tells the UI thread's own delay.
class TimerGapWatch {
public:
    TimerGapWatch()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            const double cpu = thread_cpu_seconds();
            longest_busy_ = std::max(longest_busy_, cpu - last_cpu_);
            last_cpu_ = cpu;
            longest_ = std::max(longest_, seconds_between(last_, now));
            last_ = now;
        });
    }

    void start()
    {
        last_ = Clock::now();
        last_cpu_ = thread_cpu_seconds();
        timer_.start();
    }
    void stop() { timer_.stop(); }
    double longest_seconds() const { return longest_; }
    double longest_busy_seconds() const { return longest_busy_; }

private:
    QTimer timer_;
    Clock::time_point last_;
    double longest_ = 0;
    double longest_busy_ = 0;
    double last_cpu_ = 0;
};

// How long the UI thread takes to take up work handed to it, as a click or a key waits for it:
// a probe thread posts a stamped call every 5 ms, one at a time, and the delay is the time from
// the post to the call. A posted call wakes the UI thread at once, so a long delay means the UI
// thread was busy or blocked; a probe that the machine sends late only leaves a gap between
// probes, never a long delay. Given another thread, the watch probes that thread instead: an idle
// thread of the same process, probed beside the UI thread, shows the delays the machine's
// scheduler alone makes.
class ResponseWatch {
public:
    // Made on the UI thread; probes the UI thread, or `thread` when given.
    explicit ResponseWatch(QThread* thread = nullptr)
    {
        if (thread != nullptr) {
            context_.moveToThread(thread);
        }
    }
    ~ResponseWatch() { stop(); }
    ResponseWatch(const ResponseWatch&) = delete;
    ResponseWatch& operator=(const ResponseWatch&) = delete;

    void start()
    {
        started_ = Clock::now();
        probe_ = std::jthread([this](std::stop_token stop) { probe(stop); });
    }

    // Called on the UI thread. A probe posted and not yet run is dropped with the watch (a probed
    // thread other than the UI thread has ended by then).
    void stop()
    {
        if (probe_.joinable()) {
            probe_.request_stop();
            answered_.notify_all();
            probe_.join();
        }
    }

    double longest_seconds() const
    {
        std::lock_guard lock(mutex_);
        return longest_;
    }
    int over_100ms() const
    {
        std::lock_guard lock(mutex_);
        return over_100ms_;
    }
    // When each delay above 50 ms began (seconds from the start) and how long it was.
    Json long_ones() const
    {
        std::lock_guard lock(mutex_);
        Json list = Json::array();
        for (const auto& [at, delay] : long_ones_) {
            list.push_back({{"at_s", at}, {"ms", delay * 1000.0}});
        }
        return list;
    }

private:
    void probe(std::stop_token stop)
    {
        std::unique_lock lock(mutex_);
        while (!stop.stop_requested()) {
            answered_.wait_for(lock, stop, std::chrono::milliseconds(5), [] { return false; });
            if (stop.stop_requested()) {
                return;
            }
            pending_ = true;
            const auto posted = Clock::now();
            QMetaObject::invokeMethod(
                &context_, [this, posted] { answer(posted); }, Qt::QueuedConnection);
            answered_.wait(lock, stop, [this] { return !pending_; });
        }
    }

    void answer(Clock::time_point posted)
    {
        const auto now = Clock::now();
        std::lock_guard lock(mutex_);
        const double delay = seconds_between(posted, now);
        longest_ = std::max(longest_, delay);
        over_100ms_ += delay > 0.1 ? 1 : 0;
        if (delay > 0.05 && long_ones_.size() < 200) {
            long_ones_.push_back({seconds_between(started_, posted), delay});
        }
        pending_ = false;
        answered_.notify_all();
    }

    // Receives the probes on the probed thread; when it goes, so do the probes still queued for it.
    QObject context_;
    mutable std::mutex mutex_;
    std::condition_variable_any answered_;
    bool pending_ = false;
    Clock::time_point started_;
    double longest_ = 0;
    int over_100ms_ = 0;
    std::vector<std::pair<double, double>> long_ones_;
    std::jthread probe_;
};

// Waits in an event loop, as the program's own does, never in a sleep between rounds of events,
// which would hold the UI thread's timers and posted work for the length of the sleep.
void wait_in_event_loop(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

Json stage(Clock::time_point origin, Clock::time_point from, Clock::time_point to)
{
    return {{"start_s", seconds_between(origin, from)}, {"seconds", seconds_between(from, to)}};
}

Clock::time_point from_ns(std::int64_t ns)
{
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
}

int run(const RunSetup& setup, const std::filesystem::path& out_file,
        const std::filesystem::path& folder)
{
    auto protector = std::make_shared<testing::FakeProtector>();
    prepare_folder(folder, setup, *protector);
    std::filesystem::current_path(folder);
    const auto stats_file = folder / "stand_in_stats.json";
    ::setenv("ORVANTA_STAND_IN_WORLD", (folder / "world.json").c_str(), 1);
    ::setenv("ORVANTA_STAND_IN_STATS", stats_file.c_str(), 1);

    char name[] = "orvanta";
    char* arguments[] = {name, nullptr};
    int count = 1;
    QApplication application(count, arguments);
    QMainWindow window;
    AppServices services;
    services.protector = protector;
    OrvantaApp app(&window, services);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "run_bench: the window was not shown\n");
        return 1;
    }
    wait_in_event_loop(300);
    const std::int64_t rest_kib = status_kib("VmRSS");

    // The same watches over an idle window first: what the machine's own load does to them.
    double idle_gap_ms = 0;
    double idle_response_ms = 0;
    {
        TimerGapWatch idle_gaps;
        ResponseWatch idle_responses;
        idle_gaps.start();
        idle_responses.start();
        wait_in_event_loop(2000);
        idle_responses.stop();
        idle_gaps.stop();
        idle_gap_ms = idle_gaps.longest_seconds() * 1000.0;
        idle_response_ms = idle_responses.longest_seconds() * 1000.0;
    }

    LogWatch log(app.log_text);
    TimerGapWatch gaps;
    ResponseWatch responses;
    QThread idle_thread;
    idle_thread.start();
    ResponseWatch idle_thread_responses(&idle_thread);
    app.link_entry->setText(QStringLiteral("https://t.me/big_channel"));
    app.limit_var->setText(QString::number(setup.count_asked()));
    app.media_var->setChecked(setup.downloads);
    app.post_stats_var->setChecked(setup.post_stats);
    app.period_from_var->setText(QString::fromStdString(setup.period_from));
    app.period_to_var->setText(QString::fromStdString(setup.period_to));

    const double cpu_before = cpu_seconds();
    const std::int64_t written_before = io_bytes("wchar");
    gaps.start();
    responses.start();
    idle_thread_responses.start();
    const auto started = Clock::now();
    QEventLoop until_finished;
    QObject::connect(app.log_text, &QPlainTextEdit::textChanged, &until_finished, [&] {
        if (log.has(finished_line)) {
            until_finished.quit();
        }
    });
    QTest::mouseClick(app.parse_btn, Qt::LeftButton);
    until_finished.exec();
    const bool finished = log.has(finished_line);
    const auto ended = Clock::now();
    responses.stop();
    idle_thread_responses.stop();
    idle_thread.quit();
    idle_thread.wait();
    gaps.stop();
    const double cpu = cpu_seconds() - cpu_before;
    const std::int64_t written = io_bytes("wchar") - written_before;
    const std::int64_t peak_kib = status_kib("VmHWM");

    Json stand_in = Json::object();
    if (std::ifstream stats(stats_file); stats) {
        stand_in = Json::parse(stats, nullptr, false);
    }
    const Json served_dates = stand_in.value("history_dates", Json::object());
    const auto served_figure = [&](const char* name) -> std::optional<std::int64_t> {
        if (!served_dates.contains(name) || !served_dates[name].is_number_integer()) {
            return std::nullopt;
        }
        return served_dates[name].get<std::int64_t>();
    };
    const auto newer_than_end = served_figure("newer_than_period");
    const auto older_than_start = served_figure("older_than_period");

    // A run that read less than it was asked for would measure something else: every post up to
    // the count, or within a period every post of it the stand-in served, up to the count.
    const auto period = period_seconds(setup);
    std::int64_t rows_wanted = std::min(setup.count_asked(), setup.posts);
    if (period.first_second || period.last_second) {
        const std::int64_t served = stand_in.value("messages", std::int64_t{0});
        rows_wanted = std::min(setup.count_asked(),
                               served - newer_than_end.value_or(0) - older_than_start.value_or(0));
    }
    const std::string rows_line = "Получено сообщений: " + std::to_string(rows_wanted);
    const std::string all_members = "Получено пользователей: " + std::to_string(setup.members);
    // With the switch on, the summary's line follows the message workbook's whenever it has rows.
    const bool summary_written = log.has("Сводка: ");
    const bool summary_right = summary_written == (setup.post_stats && rows_wanted > 0);
    // The promise of a period with an end: no page newer than the end is ever asked for.
    const bool nothing_newer = newer_than_end.value_or(0) == 0;
    const bool succeeded = finished && log.has(success_line) && log.has(rows_line) &&
                           log.has(all_members) && summary_right && nothing_newer;
    if (!succeeded) {
        std::fprintf(
            stderr, "run_bench: the run did not succeed or missed \"%s\" or \"%s\"%s%s; its log:\n",
            rows_line.c_str(), all_members.c_str(),
            summary_right ? "" : ", or its summary line was wrong",
            nothing_newer ? "" : ", or it was served messages newer than its end");
        for (const auto& entry : log.entries()) {
            std::fprintf(stderr, "  %s\n", entry.text.c_str());
        }
    }
    const auto method = [&](const char* name) {
        return stand_in.contains("methods") && stand_in["methods"].contains(name)
                   ? stand_in["methods"][name]
                   : Json::object();
    };
    const auto span = [&](const char* name) -> Json {
        const Json m = method(name);
        if (!m.contains("requests")) {
            return {{"requests", 0}, {"seconds", 0.0}};
        }
        const auto from = from_ns(m["first_request_ns"].get<std::int64_t>());
        const auto to = from_ns(m["last_answer_ns"].get<std::int64_t>());
        Json result = stage(started, from, to);
        result["requests"] = m["requests"];
        result["waiting_for_program_s"] = m.value("gap_ns", std::int64_t{0}) * 1e-9;
        // Answers that went out later than their latency: the stand-in's share, not the program's.
        result["stand_in_late_s"] = m.value("late_ns", std::int64_t{0}) * 1e-9;
        return result;
    };

    Json stages = Json::object();
    stages["history_read"] = span("getChatHistory");
    stages["member_read"] = span("getSupergroupMembers");
    stages["downloads"] = span("downloadFile");
    const auto between = [&](const char* first, const char* last) -> Json {
        const auto* a = log.find(first);
        const auto* b = a ? log.find(last, a->at) : nullptr;
        return a && b ? stage(started, a->at, b->at) : Json();
    };
    stages["sign_in"] = between("Инициализация Telegram API", "Авторизация успешна");
    stages["reads"] = between("Получение сообщений (лимит", "Получено сообщений:");
    stages["member_workbook"] = between("Сохранение данных пользователей", "Файл пользователей:");
    stages["message_step"] = between("Сохранение сообщений...", "Файл сообщений:");
    stages["after_message_step"] = between("Файл сообщений:", finished_line);
    // The message workbook alone: the step less the downloads within it.
    if (stages["message_step"].is_object()) {
        stages["message_workbook"] = {
            {"seconds", stages["message_step"]["seconds"].get<double>() -
                            stages["downloads"]["seconds"].get<double>()}};
    }

    const std::int64_t pages = stages["history_read"]["requests"].get<std::int64_t>();
    const double history_floor = static_cast<double>(pages) * setup.latency_ms / 1000.0;
    const std::int64_t text_bytes = stand_in.value("text_bytes", std::int64_t{0});
    const double wall = seconds_between(started, ended);
    const double workbooks =
        (stages["member_workbook"].is_object() ? stages["member_workbook"]["seconds"].get<double>()
                                               : 0) +
        (stages["message_workbook"].is_object()
             ? stages["message_workbook"]["seconds"].get<double>()
             : 0);

    Json result;
    result["benchmark"] = "run_bench";
    result["label"] = setup.label;
    result["succeeded"] = succeeded;
    result["posts"] = setup.posts;
    result["statistics"] = setup.statistics;
    result["post_stats"] = setup.post_stats;
    result["count"] = setup.count_asked();
    result["period"] = {{"from", setup.period_from},
                        {"to", setup.period_to},
                        {"first_second", or_null(period.first_second)},
                        {"last_second", or_null(period.last_second)}};
    const auto* rows_entry = log.find("Получено сообщений: ");
    result["rows"] = rows_entry != nullptr ? or_null(number_after(rows_entry->text)) : Json();
    const auto* summary_entry = log.find("Сводка: ");
    result["summary_line"] = summary_entry != nullptr ? Json(summary_entry->text) : Json();
    result["members"] = setup.members;
    result["latency_ms"] = setup.latency_ms;
    result["downloads"] = setup.downloads;
    result["seed"] = setup.seed;
    result["wall_s"] = wall;
    result["cpu_s"] = cpu;
    result["stand_in_cpu_s"] = stand_in.value("scheduler_cpu_seconds", 0.0);
    result["written_mib"] = static_cast<double>(written) / (1024.0 * 1024.0);
    result["rest_mib"] = mib(rest_kib);
    result["peak_mib"] = mib(peak_kib);
    result["text_mib"] = static_cast<double>(text_bytes) / (1024.0 * 1024.0);
    result["peak_over_rest_per_text_byte"] =
        text_bytes > 0
            ? static_cast<double>(peak_kib - rest_kib) * 1024.0 / static_cast<double>(text_bytes)
            : 0.0;
    result["history_pages"] = pages;
    result["message_by_date_requests"] =
        method("getChatMessageByDate").value("requests", std::int64_t{0});
    // What the history served: its dates, and with a period how much lay outside it.
    result["history_served"] = {
        {"messages", stand_in.value("messages", std::int64_t{0})},
        {"newest_date", served_dates.value("newest_date", Json())},
        {"oldest_date", served_dates.value("oldest_date", Json())},
        {"newer_than_end", or_null(newer_than_end)},
        {"pages_newer_than_end", or_null(served_figure("pages_newer_than_period"))},
        {"older_than_start", or_null(older_than_start)}};
    result["history_floor_s"] = history_floor;
    result["wall_over_floor_plus_workbooks"] =
        history_floor > 0 ? wall / (history_floor + workbooks) : 0.0;
    // The same with the history's late answers counted as the server's time, as a real server's
    // slower answers would be.
    const double history_late = stages["history_read"].value("stand_in_late_s", 0.0);
    result["history_late_s"] = history_late;
    result["wall_over_floor_late_workbooks"] =
        history_floor > 0 ? wall / (history_floor + history_late + workbooks) : 0.0;
    result["program_ms_per_page"] =
        pages > 0 ? stages["history_read"]["waiting_for_program_s"].get<double>() * 1000.0 /
                        static_cast<double>(pages)
                  : 0.0;
    result["ui_longest_response_ms"] = responses.longest_seconds() * 1000.0;
    result["idle_longest_response_ms"] = idle_response_ms;
    result["ui_responses_over_100ms"] = responses.over_100ms();
    result["ui_responses_over_50ms"] = responses.long_ones();
    // An idle thread of the process probed alongside during the run: the scheduler's share.
    result["idle_thread_longest_response_ms"] = idle_thread_responses.longest_seconds() * 1000.0;
    result["idle_thread_responses_over_50ms"] = idle_thread_responses.long_ones();
    result["ui_longest_timer_gap_ms"] = gaps.longest_seconds() * 1000.0;
    result["ui_longest_busy_ms"] = gaps.longest_busy_seconds() * 1000.0;
    result["idle_longest_timer_gap_ms"] = idle_gap_ms;
    result["stages"] = stages;
    append_result(out_file, result);

    std::printf("%s\n", result.dump(2).c_str());
    return succeeded ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // Offscreen, unless told otherwise, once started again.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    run_over_stand_in(argv, ORVANTA_STAND_IN_DIR);
    try {
        const Options options(argc, argv);
        RunSetup setup;
        setup.posts = options.number("posts", setup.posts);
        setup.members = options.number("members", setup.members);
        setup.latency_ms = options.real("latency-ms", setup.latency_ms);
        setup.downloads = options.flag("downloads");
        setup.limit_mb = options.real("limit-mb", setup.limit_mb);
        setup.seed = options.number("seed", setup.seed);
        setup.text_chars = options.number("text-chars", setup.text_chars);
        setup.document_max_bytes = options.number("document-max-bytes", setup.document_max_bytes);
        setup.statistics = options.flag("statistics");
        setup.post_stats = options.flag("post-stats");
        setup.count = options.number("count", setup.count);
        setup.period_from = options.text("from", "");
        setup.period_to = options.text("to", "");
        period_seconds(setup);  // a day that is not one fails here, before any work
        setup.label = options.text("label", "");
        const auto out_file = std::filesystem::absolute(options.text("out", "bench_results.jsonl"));
        const auto root = std::filesystem::absolute(
            options.text("work-root", std::filesystem::temp_directory_path().string()));
        std::string pattern = (root / "run_bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a working folder under " + root.string());
        }
        const std::filesystem::path folder = pattern;
        const int status = run(setup, out_file, folder);
        std::filesystem::current_path(root);
        if (!options.flag("keep")) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        } else {
            std::printf("working folder kept: %s\n", folder.c_str());
        }
        return status;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "run_bench: %s\n", error.what());
        return 2;
    }
}
