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

    current_message = 0;
    total_messages = 0;
    users_count = 0;
    messages_received = -1;
    update_status_labels();
    log_text->clear();
    parse_btn->setEnabled(false);
    stop_btn->setEnabled(true);
    run_->start(
        run_parameters(settings, channel_link, *limit, media_var->isChecked(), *max_file_size_mb),
        std::move(slot));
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
