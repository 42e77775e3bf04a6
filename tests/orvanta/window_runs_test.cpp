// Runs one after the other through one main window, as a user makes them in
// one sitting: whole exports, a run whose member list fails and a stop during
// the downloads, twenty in all. Every run must end (its worker ended, the
// start button back) and leave what it leaves on its own; a whole export
// leaves the recorded cells of the export on every platform. On Windows the
// worker threads that end here are where a fault of per-thread memory shows.

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/path_text.h"
#include "orvanta/export/whole_export.h"
#include "orvanta/orvanta_app.h"
#include "support/fake_protector.h"
#include "support/files.h"
#include "support/scratch_folder.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

enum class RunKind { whole_export, members_fail, stop_in_downloads };

const char* name_of(RunKind kind)
{
    switch (kind) {
        case RunKind::whole_export:
            return "whole export";
        case RunKind::members_fail:
            return "member list fails";
        case RunKind::stop_in_downloads:
            return "stop during the downloads";
    }
    return "";
}

std::vector<std::string> lines_of(const QString& pane)
{
    std::vector<std::string> lines;
    for (const QString& line : pane.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        lines.push_back(line.toStdString());
    }
    return lines;
}

// The workbook of a kind the run left in its folder.
std::filesystem::path workbook_of(const std::filesystem::path& folder, const std::string& kind)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = path_text(entry.path().filename());
        if (name.starts_with(kind + "_channel_") && name.ends_with(".xlsx")) {
            return entry.path().filename();
        }
    }
    return {};
}

// The recorded export names its workbooks by its own clock and reports its
// own disk's free space; a run through the window has the real ones.
std::string without_clock_and_disk(std::string text)
{
    static const std::regex stamp(R"(_channel_(\d+)_\d{8}_\d{6}\.xlsx)");
    static const std::regex free_space(R"(свободно на диске: [0-9.]+ МБ)");
    text = std::regex_replace(text, stamp, "_channel_$1_<время>.xlsx");
    return std::regex_replace(text, free_space, "свободно на диске: <место> МБ");
}

// The export's own lines in the log pane: those between the start of the
// message workbook and the line that names it.
std::vector<std::string> export_lines(const std::vector<std::string>& pane)
{
    const auto begin = std::find(pane.begin(), pane.end(), "Сохранение сообщений...");
    const auto end = std::find_if(begin, pane.end(), [](const std::string& line) {
        return line.starts_with("Файл сообщений: ");
    });
    return begin == pane.end() ? std::vector<std::string>{}
                               : std::vector<std::string>(begin + 1, end);
}

}  // namespace

class WindowRunsTest : public QObject {
    Q_OBJECT

private slots:
    void twenty_runs_in_a_row();

private:
    // Starts a run with the start button and waits for its end; the stop
    // button is pressed once the documents are being fetched.
    bool run_through_the_window(RunKind kind);
    void check_whole_export(const std::filesystem::path& folder);
    void check_members_failure(const std::filesystem::path& folder);
    void check_stop_in_downloads(const std::filesystem::path& folder);

    QString pane() const { return app_->log_text->toPlainText(); }

    ScratchFolder scratch_;
    std::filesystem::path desktop_ =
        scratch_ / path_from_text("Рабочий стол") / path_from_text("орванта тест");
    std::filesystem::path temporary_root_ = scratch_ / path_from_text("временные файлы");
    std::shared_ptr<FakeProtector> protector_ = std::make_shared<FakeProtector>();
    std::unique_ptr<QMainWindow> root_;
    std::unique_ptr<OrvantaApp> app_;
};

void WindowRunsTest::twenty_runs_in_a_row()
{
    std::filesystem::create_directories(desktop_);
    std::filesystem::create_directories(temporary_root_);
    AppServices services;
    services.protector = protector_;
    services.open_url = [](const std::string&) { return true; };
    services.telegram.temporary_root = temporary_root_;
    services.telegram.client.connect_timeout = std::chrono::seconds(30);
    services.telegram.client.sign_in_check_timeout = std::chrono::seconds(30);
    services.telegram.client.close_timeout = std::chrono::seconds(30);
    services.telegram.download_retry_pause = std::chrono::milliseconds(10);
    // The window as the program makes it: shown, with its settings.
    root_ = std::make_unique<QMainWindow>();
    app_ = std::make_unique<OrvantaApp>(root_.get(), services);
    root_->show();
    app_->settings["api_id"] = "12345";
    app_->settings["api_hash"] = "0123456789abcdef0123456789abcdef";
    app_->link_entry->setText(QStringLiteral("https://t.me/novosti_kanala"));
    app_->limit_var->setText(QStringLiteral("100"));
    app_->max_file_size_var->setText(QStringLiteral("0.01"));
    app_->media_var->setChecked(true);

    const std::vector<RunKind> cycle{RunKind::whole_export, RunKind::whole_export,
                                     RunKind::members_fail, RunKind::whole_export,
                                     RunKind::stop_in_downloads};
    for (int run = 0; run < 20; ++run) {
        const RunKind kind = cycle[static_cast<std::size_t>(run) % cycle.size()];
        const std::filesystem::path folder =
            desktop_ / path_from_text("запуск " + std::to_string(run + 1));
        std::filesystem::create_directory(folder);
        prepare_working_folder(folder, *protector_);
        const WorkingDirectory inside(folder);

        const std::string what = "run " + std::to_string(run + 1) + ": " + name_of(kind);
        if (!run_through_the_window(kind)) {
            qWarning("%s did not end; log so far:\n%s", what.c_str(), pane().toUtf8().constData());
            QFAIL("a run did not end");
        }
        switch (kind) {
            case RunKind::whole_export:
                check_whole_export(folder);
                break;
            case RunKind::members_fail:
                check_members_failure(folder);
                break;
            case RunKind::stop_in_downloads:
                check_stop_in_downloads(folder);
                break;
        }
        if (QTest::currentTestFailed()) {
            qWarning("%s failed; log:\n%s", what.c_str(), pane().toUtf8().constData());
            return;
        }
        QVERIFY2(std::filesystem::is_empty(temporary_root_), what.c_str());
    }
    // Closing the window after the last run ends its worker too.
    app_.reset();
    root_.reset();
}

bool WindowRunsTest::run_through_the_window(RunKind kind)
{
    nlohmann::json world = whole_export_world();
    if (kind == RunKind::members_fail) {
        // The member list needs an administrator; the history comes later.
        world["chats"][0]["is_admin"] = false;
        world["latency_ms"] = {{"getChatHistory", 300}};
    } else if (kind == RunKind::stop_in_downloads) {
        world["latency_ms"] = {{"downloadFile", 3600 * 1000}};
    }
    write_file("stand_in_world.json", world.dump(2));

    const auto ended = [&] {
        return app_->parse_btn->isEnabled() &&
               pane().endsWith(QStringLiteral("Парсинг завершен!\n"));
    };
    QTest::mouseClick(app_->parse_btn, Qt::LeftButton);
    if (kind == RunKind::stop_in_downloads) {
        const bool fetching = QTest::qWaitFor(
            [&] { return pane().contains(QStringLiteral("Документов к скачиванию: 5")); }, 60000);
        if (!fetching) {
            return false;
        }
        QTest::mouseClick(app_->stop_btn, Qt::LeftButton);
    }
    return QTest::qWaitFor(ended, 60000);
}

void WindowRunsTest::check_whole_export(const std::filesystem::path& folder)
{
    const std::vector<std::string> lines = lines_of(pane());
    WholeExport result;
    result.users_workbook = workbook_of(folder, "users");
    result.messages_workbook = workbook_of(folder, "messages");
    result.log = export_lines(lines);
    QVERIFY(!result.users_workbook.empty());
    QVERIFY(!result.messages_workbook.empty());
    QCOMPARE(without_clock_and_disk(whole_export_text(folder, result)),
             without_clock_and_disk(recorded_whole_export_text()));
    QCOMPARE(lines.back(), std::string("Парсинг завершен!"));
    QCOMPARE(lines[lines.size() - 2], std::string("Все операции завершены успешно!"));
    QVERIFY(!pane().contains(QStringLiteral("Ошибка")));
}

void WindowRunsTest::check_members_failure(const std::filesystem::path& folder)
{
    const std::vector<std::string> lines = lines_of(pane());
    QVERIFY(lines.size() >= 3);
    QCOMPARE(std::vector<std::string>(lines.end() - 3, lines.end()),
             (std::vector<std::string>{
                 "Ошибка при парсинге: Ошибка при получении пользователей: CHAT_ADMIN_REQUIRED",
                 "Ошибка: Ошибка при получении пользователей: CHAT_ADMIN_REQUIRED",
                 "Парсинг завершен!"}));
    QVERIFY(workbook_of(folder, "users").empty());
    QVERIFY(workbook_of(folder, "messages").empty());
}

void WindowRunsTest::check_stop_in_downloads(const std::filesystem::path& folder)
{
    const std::vector<std::string> lines = lines_of(pane());
    QVERIFY(lines.size() >= 5);
    QCOMPARE(lines[lines.size() - 5],
             std::string("Скачивание остановлено: пропущено документов: 5"));
    QCOMPARE(lines[lines.size() - 4], std::string("Скачано медиафайлов: 0"));
    QVERIFY(lines[lines.size() - 3].starts_with("Файл сообщений: messages_channel_1987654321_"));
    QCOMPARE(std::vector<std::string>(lines.end() - 2, lines.end()),
             (std::vector<std::string>{"Парсинг остановлен пользователем.", "Парсинг завершен!"}));
    QVERIFY(!pane().contains(QStringLiteral("Ошибка")));
    QVERIFY(!workbook_of(folder, "users").empty());
    QVERIFY(!workbook_of(folder, "messages").empty());
    QVERIFY(std::filesystem::is_empty(folder / "downloads" / "channel_1987654321"));
}

QTEST_MAIN(WindowRunsTest)
#include "window_runs_test.moc"
