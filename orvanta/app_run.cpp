// The export run: input checks on the UI thread, the worker's sequence, and
// the end of the run posted back to the UI thread.

#include <QCheckBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "core/api_id.h"
#include "core/proxy_setting.h"
#include "core/secret_memory.h"
#include "core/settings_file.h"
#include "core/text_rules.h"
#include "orvanta/orvanta_app.h"
#include "orvanta/run_progress.h"
#include "orvanta/ui_work_queue.h"
#include "orvanta/run_texts.h"
#include "orvanta/widget_helpers.h"

namespace orvanta {

namespace {

std::string text_of(const QLineEdit* field)
{
    return field->text().toStdString();
}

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
                    RunProgress& progress)
    {
        messages_thread_ = std::thread([this, &gateway, channel_id, limit, &progress] {
            run_read([&] {
                messages_ = gateway.get_messages(channel_id, limit);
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

}  // namespace

void OrvantaApp::start_parsing()
{
    if (!is_api_configured(settings)) {
        show_error_box(root, QStringLiteral("Сначала настройте API ID и API Hash!"));
        return;
    }
    // TDLib serves one client per program at a time.
    if (proxy_check_running_) {
        show_error_box(root, QStringLiteral("Дождитесь окончания проверки прокси."));
        return;
    }
    const std::string channel_link = trim(text_of(link_entry));
    if (channel_link.empty()) {
        show_error_box(root, QStringLiteral("Введите ссылку на канал!"));
        return;
    }
    const auto limit = parse_whole_number(text_of(limit_var));
    if (!limit) {
        show_error_box(root, QStringLiteral("Количество сообщений должно быть числом!"));
        return;
    }
    const auto max_file_size_mb = parse_size_mb(text_of(max_file_size_var));
    if (!max_file_size_mb) {
        show_error_box(
            root, QStringLiteral("Максимальный размер файла должен быть положительным числом!"));
        return;
    }

    current_message = 0;
    total_messages = 0;
    users_count = 0;
    messages_received = -1;
    update_status_labels();
    log_text->clear();
    parse_btn->setEnabled(false);
    stop_btn->setEnabled(true);
    start_progress_updater();
    progress_->start();
    run_succeeded_ = false;
    refresh_progress_bar();
    bar_timer_->start();

    RunParameters parameters{
        .channel_link = channel_link,
        .limit = *limit,
        .download_media = media_var->isChecked(),
        .max_file_size_mb = *max_file_size_mb,
        .api_id = setting_text(settings, api_id_setting_key),
        .api_hash = setting_text(settings, api_hash_setting_key),
        .proxy = settings.value(std::string(proxy_setting_key), nlohmann::ordered_json()),
    };
    // The previous run has posted its end already; its worker is ending.
    if (run_thread_.joinable()) {
        run_thread_.join();
    }
    run_stop_ = std::stop_source();
    user_stop_ = std::stop_source();
    run_thread_ = std::thread([this, parameters = std::move(parameters)]() mutable {
        run_parsing(std::move(parameters));
    });
}

void OrvantaApp::stop_parsing()
{
    // A request only: the worker sees it at its next wait or step.
    user_stop_.request_stop();
    stop_btn->setEnabled(false);
}

void OrvantaApp::stop_run()
{
    run_stop_.request_stop();
    if (run_thread_.joinable()) {
        run_thread_.join();
    }
}

void OrvantaApp::run_parsing(RunParameters parameters)
{
    const WipedAtExit wiped_hash(parameters.api_hash);
    try {
        parse_channel(parameters);
    } catch (const std::exception& failure) {
        log(std::string("Ошибка: ") + failure.what());
    } catch (...) {
        log("Ошибка: непредвиденный сбой");
    }
    post_to_ui([this] { parsing_finished(); });
}

void OrvantaApp::parse_channel(const RunParameters& parameters)
{
    log("Инициализация Telegram API...");
    const ApiIdReading api_id = read_api_id(parameters.api_id);
    if (!api_id.ok()) {
        throw std::runtime_error(bad_api_id_text(parameters.api_id));
    }
    TelegramOptions options = run_telegram_options();
    options.proxy = proxy_from_settings({{std::string(proxy_setting_key), parameters.proxy}});
    if (options.proxy) {
        log(proxy_connection_line(*options.proxy));
    }
    TelegramAPI client(api_id.value, parameters.api_hash, options);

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
        messages_wanted = parameters.limit;
        messages_received = 0;
        progress_->messages_read(0, parameters.limit);
        reads.emplace(client, channel.id, parameters.limit, *progress_);
        reads->wait();
        messages_received = -1;
        export_results(channel.id, reads->take_messages(), reads->take_users(), parameters);
    } catch (const std::exception& error) {
        // Whatever the stop broke off (a wait on Telegram, a step) ends the
        // run as stopped, not as failed.
        if (stopped_by_user()) {
            log(stopped_by_user_line);
        } else {
            report_run_failure(error);
            failure = std::current_exception();
        }
    }
    // Closing the client also ends a read abandoned after the other one
    // failed; it is joined right after.
    client.stop();
    reads.reset();
    messages_received = -1;
    if (failure) {
        std::rethrow_exception(failure);
    }
}

TelegramOptions OrvantaApp::run_telegram_options()
{
    TelegramOptions options = services_.telegram;
    if (!options.protector) {
        options.protector = protector_;
    }
    options.stop = run_stop_.get_token();
    options.cancel = user_stop_.get_token();
    options.notice = [this](const std::string& line) { log(line); };
    options.on_messages_received = [this](std::int64_t received) {
        messages_received = received;
        progress_->messages_read(received, messages_wanted.load());
    };
    options.on_users_received = [this](std::int64_t received, std::optional<std::int64_t> total) {
        progress_->members_read(received, total);
    };
    options.on_flood_sleep = [this](std::chrono::seconds wait) { progress_->flood_sleep(wait); };
    options.download_progress = progress_;
    return options;
}

void OrvantaApp::export_results(std::int64_t channel_id, std::vector<Message> messages,
                                std::vector<User> users, const RunParameters& parameters)
{
    if (stopped_by_user()) {
        throw RunStopped();
    }
    users_count = static_cast<std::int64_t>(users.size());
    total_messages = static_cast<std::int64_t>(messages.size());
    update_status_labels();
    log("Получено сообщений: " + std::to_string(messages.size()));
    log("Получено пользователей: " + std::to_string(users.size()));
    log("Макс. размер файлов: " + format_size_limit(parameters.max_file_size_mb) + " МБ");

    log("Сохранение данных пользователей...");
    const std::string users_file = save_users_to_excel(users, channel_id);
    log("Файл пользователей: " + users_file);
    post_to_ui([this] { open_folder_btn->setEnabled(true); });

    log("Сохранение сообщений...");
    const std::string messages_file = save_messages_to_excel(
        messages, channel_id, {}, parameters.download_media, parameters.max_file_size_mb);
    log("Файл сообщений: " + messages_file);
    if (stopped_by_user()) {
        log(stopped_by_user_line);
        return;
    }
    if (parameters.download_media) {
        log("Скачивание медиафайлов...");
    }
    log("Все операции завершены успешно!");
    run_succeeded_ = true;
}

void OrvantaApp::report_run_failure(const std::exception& failure)
{
    const std::vector<std::string>& help = help_lines_for(failure);
    if (help.empty()) {
        log(std::string("Ошибка при парсинге: ") + failure.what());
    }
    for (const auto& line : help) {
        log(line);
    }
}

void OrvantaApp::post_to_ui(std::function<void()> work)
{
    ui_context_->post(std::move(work));
}

void OrvantaApp::parsing_finished()
{
    parse_btn->setEnabled(true);
    stop_btn->setEnabled(false);
    bar_timer_->stop();
    progress_->finish(run_succeeded_);
    refresh_progress_bar();
    update_status_labels();
    log("Парсинг завершен!");
}

}  // namespace orvanta
