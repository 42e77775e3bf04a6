#pragma once

// One export run, without a widget: its parameters, read once on the UI
// thread; its worker thread; the message and member reads in flight
// together; the message step's hooks; and the run's two stops. The
// application object owns one and shows what it reports.
//
// The two stops, by the same names from the button to the transport:
// - closing: the program is closing. Every wait on Telegram ends at once, the
//   client is let go without waiting for TDLib to close, no workbook is
//   written; close() asks for it and waits for the worker.
// - user_stop: the user's stop («Остановить»). Every wait on Telegram ends at
//   once, the downloads stop, TDLib is still closed properly, and what was
//   read is kept as far as it goes; request_user_stop() asks for it and
//   returns at once.

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/proxy_setting.h"
#include "core/settings_file.h"
#include "core/td_client_slot.h"
#include "orvanta/export/document_download.h"
#include "orvanta/export/message_export.h"
#include "orvanta/rules/local_days.h"
#include "orvanta/telegram/telegram_factory.h"
#include "orvanta/telegram/telegram_records.h"

namespace orvanta {

class RunProgress;
struct MediaInfo;

// The local days a run's messages lie within, both included; a bound not
// set leaves that side open.
struct RunPeriod {
    std::optional<CalendarDay> start;
    std::optional<CalendarDay> end;

    bool is_set() const { return start || end; }
};

// The parameters of one run, read on the UI thread when it starts.
struct RunParameters {
    std::string channel_link;
    std::int64_t limit = default_message_limit;
    bool download_media = true;
    double max_file_size_mb = default_max_file_size_mb;
    // The statistics of the posts: nine more columns and the summary sheet.
    bool post_stats = false;
    RunPeriod period;
    // The clock whose local days the period names.
    const TimeZone* zone = &local_time_zone();
    // The API ID, the API hash and the proxy as the settings give them at the
    // start.
    std::int64_t api_id = 0;
    std::string api_hash;
    std::optional<ProxySetting> proxy;
    // Why the settings cannot reach Telegram (an API ID that is no number, a
    // proxy that is none, both written into the file by hand); empty when
    // they can. The run reports it as its failure after its first line.
    std::string unusable_settings;
};

// The run's parameters: the window's inputs with the settings' API ID, API
// hash and proxy, each read once.
RunParameters run_parameters(const Settings& settings, std::string channel_link, std::int64_t limit,
                             bool download_media, double max_file_size_mb,
                             bool post_stats = false, RunPeriod period = {});

// The log line that names a run's period: "Период: с … по … (местное время)",
// or only the bound that is set; nothing without a period.
std::optional<std::string> period_line(const RunPeriod& period);

// The moments of a period on a clock: the first second of its start day and
// the last of its end day.
telegram::HistoryPeriod history_period(const RunPeriod& period, const TimeZone& zone);

// The line of a read that the count ended inside its period: a start is set,
// the count was reached, and the oldest message read is not older than the
// start, so the period may hold more. Nothing otherwise.
std::optional<std::string> incomplete_period_line(const RunPeriod& period, std::int64_t limit,
                                                  const std::vector<Message>& messages,
                                                  const TimeZone& zone);

// The counters that the window's labels show, owned by the application; the
// run sets them from its threads.
struct RunCounters {
    std::atomic<std::int64_t>& users_count;
    std::atomic<std::int64_t>& total_messages;
    std::atomic<std::int64_t>& current_message;
    // While the history is read: messages received so far and the limit;
    // -1 otherwise.
    std::atomic<std::int64_t>& messages_received;
    std::atomic<std::int64_t>& messages_wanted;
};

// What the run tells the window. Called from the run's threads; each posts
// its work to the UI thread, in order.
struct RunWindow {
    std::function<void(const std::string& line)> log;
    std::function<void()> counts_changed;
    // The member workbook is written: the working folder has something to show.
    std::function<void()> workbook_written;
    // The run has ended, whatever ended it; its last line is logged already.
    std::function<void()> ended;
};

class ExportRun {
public:
    // `telegram` holds the gateway's options of every run (the tests' short
    // limits); the run adds its own hooks, stops and proxy.
    ExportRun(TelegramOptions telegram, RunCounters counters, RunWindow window);
    // Closes the run that may still be on (see close()).
    ~ExportRun();
    ExportRun(const ExportRun&) = delete;
    ExportRun& operator=(const ExportRun&) = delete;

    // On the UI thread: starts a worker that runs run() with the parameters,
    // its client on `slot`, which the caller took to decide that the run
    // may start. The previous run has ended already.
    void start(RunParameters parameters, std::shared_ptr<TdClientSlot> slot);
    // On the UI thread, once the end has been posted: the run is off, its
    // client slot given back; true when it went through to its end unstopped.
    bool finish();
    // From start() until finish(), on the UI thread.
    bool is_on() const { return on_; }

    // The user's stop: a request only, seen at the worker's next wait or step.
    void request_user_stop();
    bool user_stop_requested() const { return user_stop_.stop_requested(); }
    // The program is closing: ends every wait on Telegram and waits for the
    // worker, which then disconnects and removes the session it restored;
    // never waits for the network.
    void close();

    // The worker's body: parse_channel, its failure logged, then the end.
    // Never throws.
    void run(RunParameters parameters);
    // The run itself: connect, resolve the channel, read the messages and the
    // members together, write both workbooks, always disconnect. Throws the
    // failure that stopped it.
    void parse_channel(const RunParameters& parameters);

    // The two workbooks and the downloads of the message step.
    std::string save_users(const std::vector<User>& users, std::optional<std::int64_t> channel_id,
                           const std::string& filename);
    std::string save_messages(const std::vector<Message>& messages,
                              std::optional<std::int64_t> channel_id, const std::string& filename,
                              bool download_media_files, double max_file_size_mb,
                              bool post_stats = false);
    std::optional<MediaInfo> download(const Message& message, std::int64_t channel_id,
                                      const std::optional<std::filesystem::path>& folder,
                                      const LogLine& log, const BeforeFetch& before_fetch);

    // What the progress bar shows; written by the run, read by the window.
    RunProgress& progress() { return *progress_; }

private:
    // The message step with its options; gateway answers the custom emoji
    // of reactions (none without it).
    MessageExportResult write_messages(const std::string& name, std::vector<Message> messages,
                                       const MessageExportOptions& options, TelegramAPI* gateway);
    void export_results(const Channel& channel, TelegramAPI& gateway, std::vector<Message> messages,
                        std::vector<User> users, const RunParameters& parameters);
    void report_failure(const std::exception& failure);
    // The gateway's options of this run: its hooks, stops and proxy.
    TelegramOptions gateway_options(const RunParameters& parameters);
    void log(const std::string& line) { window_.log(line); }

    TelegramOptions telegram_;
    RunCounters counters_;
    RunWindow window_;
    std::shared_ptr<RunProgress> progress_;
    // A run with a start date: the moment its read walks back from and the
    // seconds from there to the start. Set by the worker before the read.
    struct PeriodSpan {
        std::int64_t top = 0;
        std::int64_t span = 1;
    };
    std::optional<PeriodSpan> period_span_;

    std::thread worker_;
    std::stop_source closing_;
    std::stop_source user_stop_;
    std::shared_ptr<TdClientSlot> slot_;
    bool on_ = false;
    // Set by the worker when the run went through to its end unstopped.
    std::atomic<bool> succeeded_{false};
};

}  // namespace orvanta
