// The export run as the window starts and ends it: the input checks on the
// UI thread, the run handed to its ExportRun, and the end of the run posted
// back to the UI thread.

#include <QCheckBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "core/settings_file.h"
#include "core/td_client_slot.h"
#include "core/text_rules.h"
#include "orvanta/orvanta_app.h"
#include "orvanta/rules/local_days.h"
#include "orvanta/ui_work_queue.h"
#include "orvanta/widget_helpers.h"

namespace orvanta {

namespace {

std::string text_of(const QLineEdit* field)
{
    return field->text().toStdString();
}

}  // namespace

void OrvantaApp::start_parsing()
{
    if (!is_api_configured(settings)) {
        show_error_box(root, QStringLiteral("Сначала настройте API ID и API Hash!"));
        return;
    }
    // TDLib serves one client per program at a time: the proxy check may
    // hold it.
    std::shared_ptr<TdClientSlot> slot = TdClientSlot::take();
    if (!slot) {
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
    // An empty period field leaves that side of the period open.
    RunPeriod period;
    if (const std::string start = trim(text_of(period_from_var)); !start.empty()) {
        period.start = parse_period_date(start);
        if (!period.start) {
            show_error_box(root,
                           QStringLiteral("Дата начала периода должна быть в виде ДД.ММ.ГГГГ!"));
            return;
        }
    }
    if (const std::string end = trim(text_of(period_to_var)); !end.empty()) {
        period.end = parse_period_date(end);
        if (!period.end) {
            show_error_box(root,
                           QStringLiteral("Дата конца периода должна быть в виде ДД.ММ.ГГГГ!"));
            return;
        }
    }
    if (period.start && period.end && *period.end < *period.start) {
        show_error_box(root, QStringLiteral("Начало периода позже его конца!"));
        return;
    }
    // The switch is remembered from run to run; a file that cannot be
    // written says so and the run goes on.
    const bool post_stats = post_stats_var->isChecked();
    settings[std::string(post_stats_setting_key)] = post_stats;
    save_settings();

    current_message = 0;
    total_messages = 0;
    users_count = 0;
    messages_received = -1;
    update_status_labels();
    log_text->clear();
    parse_btn->setEnabled(false);
    stop_btn->setEnabled(true);
    RunParameters parameters =
        run_parameters(settings, channel_link, *limit, media_var->isChecked(), *max_file_size_mb,
                       post_stats, period);
    if (services_.time_zone != nullptr) {
        parameters.zone = services_.time_zone;
    }
    run_->start(std::move(parameters), std::move(slot));
    start_progress_updater();
    refresh_progress_bar();
    bar_timer_->start();
}

void OrvantaApp::stop_parsing()
{
    // A request only: the worker sees it at its next wait or step.
    run_->request_user_stop();
    stop_btn->setEnabled(false);
}

void OrvantaApp::run_parsing(RunParameters parameters)
{
    run_->run(std::move(parameters));
}

void OrvantaApp::parse_channel(const RunParameters& parameters)
{
    run_->parse_channel(parameters);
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
    run_->finish();
    refresh_progress_bar();
    update_status_labels();
    log("Парсинг завершен!");
}

}  // namespace orvanta
