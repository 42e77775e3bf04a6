#include "orvanta/run/export_run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "core/api_id.h"
#include "core/path_text.h"
#include "core/secret_memory.h"
#include "core/text_rules.h"
#include "orvanta/export/document_download.h"
#include "orvanta/rules/download_rules.h"
#include "orvanta/export/media_info.h"
#include "orvanta/export/member_rows.h"
#include "orvanta/export/message_export.h"
#include "orvanta/export/workbook.h"
#include "orvanta/rules/workbook_file_name.h"
#include "orvanta/run/run_progress.h"
#include "orvanta/run/run_texts.h"

namespace orvanta {

namespace {

constexpr auto stopped_by_user_line = "Парсинг остановлен пользователем.";

// The user's stop reached a point between two steps.
class RunStopped : public std::runtime_error {
public:
    RunStopped() : std::runtime_error(stopped_by_user_line) {}
};

// The message read and the member read in flight together. The wait ends when
// both have finished or at the first failure; an abandoned read ends once the
// gateway's client closes, and is joined then.
class ConcurrentReads {
public:
    ConcurrentReads(TelegramAPI& gateway, std::int64_t channel_id, std::int64_t limit,
                    const telegram::HistoryPeriod& period, RunProgress& progress)
    {
        messages_thread_ = std::thread([this, &gateway, channel_id, limit, period, &progress] {
            run_read([&] {
                messages_ = gateway.get_messages(channel_id, limit, period);
                progress.messages_finished();
            });
        });
        users_thread_ = std::thread([this, &gateway, channel_id] {
            run_read([&] { users_ = gateway.get_users(channel_id); });
        });
    }

    ~ConcurrentReads()
    {
        messages_thread_.join();
        users_thread_.join();
    }

    ConcurrentReads(const ConcurrentReads&) = delete;
    ConcurrentReads& operator=(const ConcurrentReads&) = delete;

    // Returns once both reads succeeded; rethrows the first failure at once.
    void wait()
    {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [this] { return first_failure_ || completed_ == 2; });
        if (first_failure_) {
            std::rethrow_exception(first_failure_);
        }
    }

    std::vector<Message> take_messages() { return std::move(messages_); }
    std::vector<User> take_users() { return std::move(users_); }

private:
    template <typename Read>
    void run_read(Read&& read)
    {
        std::exception_ptr failure;
        try {
            read();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(mutex_);
        if (failure && !first_failure_) {
            first_failure_ = failure;
        }
        ++completed_;
        finished_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable finished_;
    int completed_ = 0;
    std::exception_ptr first_failure_;
    std::vector<Message> messages_;
    std::vector<User> users_;
    std::thread messages_thread_;
    std::thread users_thread_;
};

// The message step's view of the run: its log, its position counter and bar,
// its downloads, which the step's own size check has admitted already, and
// the run's two stops.
class RunMessageExport final : public MessageExportRun {
public:
    RunMessageExport(ExportRun& run, RunWindow& window, RunCounters& counters,
                     std::stop_token closing, std::stop_token user_stop, TelegramAPI* gateway)
        : run_(run),
          window_(window),
          counters_(counters),
          closing_(std::move(closing)),
          user_stop_(std::move(user_stop)),
          gateway_(gateway)
    {
    }

    void log(const std::string& line) override { window_.log(line); }
    void set_current_message(std::int64_t position) override
    {
        counters_.current_message = position;
    }
    std::filesystem::path prepare_download_folder(std::int64_t channel_id) override
    {
        return make_download_folder(channel_id);
    }
    std::optional<MediaInfo> download(const Message& message, std::int64_t channel_id,
                                      const std::optional<std::filesystem::path>& folder,
                                      const ByteLimit&, const LogLine& log,
                                      const BeforeFetch& before_fetch) override
    {
        std::optional<MediaInfo> record =
            run_.download(message, channel_id, folder, log, before_fetch);
        const auto size = message.media && message.media->document
                              ? message.media->document->size.value_or(0)
                              : 0;
        run_.progress().file_finished(message.file_id, size);
        return record;
    }
    bool closing_requested() const override { return closing_.stop_requested(); }
    bool user_stop_requested() const override { return user_stop_.stop_requested(); }
    void downloads_planned(std::int64_t count, std::int64_t bytes) override
    {
        run_.progress().downloads_planned(count, bytes);
    }
    CustomEmojiNames custom_emoji_names(const std::vector<std::int64_t>& ids) override
    {
        if (gateway_ == nullptr) {
            return {};
        }
        return gateway_->get_custom_emoji_names(ids);
    }

private:
    ExportRun& run_;
    RunWindow& window_;
    RunCounters& counters_;
    std::stop_token closing_;
    std::stop_token user_stop_;
    TelegramAPI* gateway_;
};

}  // namespace

RunParameters run_parameters(const Settings& settings, std::string channel_link, std::int64_t limit,
                             bool download_media, double max_file_size_mb, bool post_stats,
                             RunPeriod period)
{
    RunParameters parameters;
    parameters.channel_link = std::move(channel_link);
    parameters.limit = limit;
    parameters.download_media = download_media;
    parameters.max_file_size_mb = max_file_size_mb;
    parameters.post_stats = post_stats;
    parameters.period = period;
    parameters.api_hash = setting_text(settings, api_hash_setting_key);
    // The API ID first: it is what a run needs before anything else.
    const std::string api_id = setting_text(settings, api_id_setting_key);
    const ApiIdReading reading = read_api_id(api_id);
    if (!reading.ok()) {
        parameters.unusable_settings = bad_api_id_text(api_id);
        return parameters;
    }
    parameters.api_id = reading.value;
    try {
        parameters.proxy = proxy_from_settings(settings);
    } catch (const ProxyError& error) {
        parameters.unusable_settings = error.what();
    }
    return parameters;
}

std::optional<std::string> period_line(const RunPeriod& period)
{
    if (!period.is_set()) {
        return std::nullopt;
    }
    std::string line = "Период:";
    if (period.start) {
        line += " с " + day_text(*period.start);
    }
    if (period.end) {
        line += " по " + day_text(*period.end);
    }
    return line + " (местное время)";
}

telegram::HistoryPeriod history_period(const RunPeriod& period, const TimeZone& zone)
{
    telegram::HistoryPeriod moments;
    if (period.start) {
        moments.first_second = local_day_bounds(*period.start, zone).first_second;
    }
    if (period.end) {
        moments.last_second = local_day_bounds(*period.end, zone).last_second;
    }
    return moments;
}

std::optional<std::string> incomplete_period_line(const RunPeriod& period, std::int64_t limit,
                                                  const std::vector<Message>& messages,
                                                  const TimeZone& zone)
{
    if (!period.start || limit <= 0 || static_cast<std::int64_t>(messages.size()) < limit ||
        !messages.back().date) {
        return std::nullopt;
    }
    const std::int64_t oldest = *messages.back().date;
    if (oldest < local_day_bounds(*period.start, zone).first_second) {
        return std::nullopt;
    }
    return "Период прочитан не целиком: достигнут предел в " + std::to_string(limit) +
           " сообщений; самое раннее прочитанное — " + local_minute_text(oldest, zone) +
           " (местное время). Увеличьте число сообщений, чтобы получить весь период.";
}

ExportRun::ExportRun(TelegramOptions telegram, RunCounters counters, RunWindow window)
    : telegram_(std::move(telegram)),
      counters_(counters),
      window_(std::move(window)),
      progress_(std::make_shared<RunProgress>())
{
}

ExportRun::~ExportRun()
{
    close();
}

void ExportRun::start(RunParameters parameters, std::shared_ptr<TdClientSlot> slot)
{
    // The previous run has posted its end already; its worker is ending.
    if (worker_.joinable()) {
        worker_.join();
    }
    closing_ = std::stop_source();
    user_stop_ = std::stop_source();
    slot_ = std::move(slot);
    succeeded_ = false;
    on_ = true;
    progress_->start();
    worker_ = std::thread(
        [this, parameters = std::move(parameters)]() mutable { run(std::move(parameters)); });
}

bool ExportRun::finish()
{
    on_ = false;
    slot_.reset();
    progress_->finish(succeeded_);
    return succeeded_;
}

void ExportRun::request_user_stop()
{
    user_stop_.request_stop();
}

void ExportRun::close()
{
    closing_.request_stop();
    if (worker_.joinable()) {
        worker_.join();
    }
}

void ExportRun::run(RunParameters parameters)
{
    const WipedAtExit wiped_hash(parameters.api_hash);
    try {
        parse_channel(parameters);
    } catch (const std::exception& failure) {
        log(std::string("Ошибка: ") + failure.what());
    } catch (...) {
        log("Ошибка: непредвиденный сбой");
    }
    window_.ended();
}

void ExportRun::parse_channel(const RunParameters& parameters)
{
    log("Инициализация Telegram API...");
    if (!parameters.unusable_settings.empty()) {
        throw std::runtime_error(parameters.unusable_settings);
    }
    if (parameters.proxy) {
        log(proxy_connection_line(*parameters.proxy));
    }
    period_span_.reset();
    if (parameters.period.start) {
        // The read walks back from the period's end, or from now without
        // one, to its start.
        const telegram::HistoryPeriod moments = history_period(parameters.period, *parameters.zone);
        const std::int64_t top =
            moments.last_second.value_or(std::chrono::duration_cast<std::chrono::seconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
        period_span_ = PeriodSpan{top, std::max<std::int64_t>(top - *moments.first_second, 1)};
    }
    TelegramAPI client(parameters.api_id, parameters.api_hash, gateway_options(parameters));

    std::exception_ptr failure;
    std::optional<ConcurrentReads> reads;
    try {
        log("Авторизация в Telegram...");
        client.auth();
        log("Авторизация успешна");

        log("Получение данных канала: " + parameters.channel_link);
        const Channel channel = client.get_channel_data_from_link(parameters.channel_link);
        log("Канал: " + channel.title.value_or("Unknown"));
        log("ID канала: " + std::to_string(channel.id));

        log("Получение сообщений (лимит: " + std::to_string(parameters.limit) + ")...");
        counters_.messages_wanted = parameters.limit;
        counters_.messages_received = 0;
        if (const auto line = period_line(parameters.period)) {
            log(*line);
        }
        progress_->messages_read(0, parameters.limit);
        if (period_span_) {
            progress_->period_read(0, 0, period_span_->span,
                                   local_day_of(period_span_->top, *parameters.zone));
        }
        reads.emplace(client, channel.id, parameters.limit,
                      history_period(parameters.period, *parameters.zone), *progress_);
        reads->wait();
        counters_.messages_received = -1;
        export_results(channel, client, reads->take_messages(), reads->take_users(), parameters);
    } catch (const std::exception& error) {
        // Whatever the stop broke off (a wait on Telegram, a step) ends the
        // run as stopped, not as failed.
        if (user_stop_requested()) {
            log(stopped_by_user_line);
        } else {
            report_failure(error);
            failure = std::current_exception();
        }
    }
    // Closing the client also ends a read abandoned after the other one
    // failed; it is joined right after.
    client.stop();
    reads.reset();
    counters_.messages_received = -1;
    if (failure) {
        std::rethrow_exception(failure);
    }
}

TelegramOptions ExportRun::gateway_options(const RunParameters& parameters)
{
    TelegramOptions options = telegram_;
    options.client.closing = closing_.get_token();
    options.client.user_stop = user_stop_.get_token();
    options.client.slot = slot_;
    options.client.proxy = parameters.proxy;
    options.client.on_flood_sleep = [this](std::chrono::seconds wait) {
        progress_->flood_sleep(wait);
    };
    options.notice = [this](const std::string& line) { log(line); };
    options.on_messages_received = [this](std::int64_t received) {
        counters_.messages_received = received;
        progress_->messages_read(received, counters_.messages_wanted.load());
    };
    if (period_span_) {
        options.on_messages_reached = [this, span = *period_span_,
                                       zone = parameters.zone](std::int64_t date) {
            progress_->period_read(counters_.messages_received.load(), span.top - date, span.span,
                                   local_day_of(date, *zone));
        };
    }
    options.on_users_received = [this](std::int64_t received, std::optional<std::int64_t> total) {
        progress_->members_read(received, total);
    };
    options.download_progress = progress_;
    return options;
}

void ExportRun::export_results(const Channel& channel, TelegramAPI& gateway,
                               std::vector<Message> messages, std::vector<User> users,
                               const RunParameters& parameters)
{
    const std::int64_t channel_id = channel.id;
    if (user_stop_requested()) {
        throw RunStopped();
    }
    counters_.users_count = static_cast<std::int64_t>(users.size());
    counters_.total_messages = static_cast<std::int64_t>(messages.size());
    window_.counts_changed();
    if (const auto line = incomplete_period_line(parameters.period, parameters.limit, messages,
                                                 *parameters.zone)) {
        log(*line);
    }
    log("Получено сообщений: " + std::to_string(messages.size()));
    log("Получено пользователей: " + std::to_string(users.size()));
    log("Макс. размер файлов: " + format_size_limit(parameters.max_file_size_mb) + " МБ");

    log("Сохранение данных пользователей...");
    const std::string users_file = save_users(users, channel_id, {});
    std::vector<User>().swap(users);  // written: the message step needs none of them
    log("Файл пользователей: " + users_file);
    window_.workbook_written();

    log("Сохранение сообщений...");
    // Named first: the stamp is the step's start, however long downloads take.
    const std::string messages_file = excel_filename("messages", channel_id);
    MessageExportOptions options{channel_id, parameters.download_media, parameters.max_file_size_mb};
    options.post_stats = parameters.post_stats;
    options.channel_username = channel.username;
    // The messages go with the step, which frees them before the workbook's close.
    const MessageExportResult written =
        write_messages(messages_file, std::move(messages), options, &gateway);
    log("Файл сообщений: " + messages_file);
    if (written.summary_line) {
        log(*written.summary_line);
    }
    if (user_stop_requested()) {
        log(stopped_by_user_line);
        return;
    }
    if (parameters.download_media) {
        log("Скачивание медиафайлов...");
    }
    log("Все операции завершены успешно!");
    succeeded_ = true;
}

void ExportRun::report_failure(const std::exception& failure)
{
    const std::vector<std::string>& help = help_lines_for(failure);
    if (help.empty()) {
        log(std::string("Ошибка при парсинге: ") + failure.what());
    }
    for (const auto& line : help) {
        log(line);
    }
}

std::string ExportRun::save_users(const std::vector<User>& users,
                                  std::optional<std::int64_t> channel_id,
                                  const std::string& filename)
{
    const std::string name = filename.empty() ? excel_filename("users", channel_id) : filename;
    write_workbook(path_from_text(name), MemberRows(users));
    return name;
}

std::string ExportRun::save_messages(const std::vector<Message>& messages,
                                     std::optional<std::int64_t> channel_id,
                                     const std::string& filename, bool download_media_files,
                                     double max_file_size_mb, bool post_stats)
{
    // Named first: the stamp is the step's start, however long downloads take.
    const std::string name = filename.empty() ? excel_filename("messages", channel_id) : filename;
    MessageExportOptions options{channel_id, download_media_files, max_file_size_mb};
    options.post_stats = post_stats;
    write_messages(name, messages, options, nullptr);
    return name;
}

MessageExportResult ExportRun::write_messages(const std::string& name,
                                              std::vector<Message> messages,
                                              const MessageExportOptions& options,
                                              TelegramAPI* gateway)
{
    RunMessageExport step(*this, window_, counters_, closing_.get_token(), user_stop_.get_token(),
                          gateway);
    return export_messages(path_from_text(name), std::move(messages), options, step);
}

std::optional<MediaInfo> ExportRun::download(const Message& message, std::int64_t channel_id,
                                             const std::optional<std::filesystem::path>& folder,
                                             const LogLine& log, const BeforeFetch& before_fetch)
{
    return fetch_message_media(message, channel_id, folder, log ? log : window_.log, before_fetch);
}

}  // namespace orvanta
