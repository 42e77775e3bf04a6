// The export run end to end over the stand-in library: the start checks and
// their boxes, the log of a successful run entry by entry, every row of the
// failure table, the counters and the start button after each run, the
// progress bar in each stage, the stop in each stage, the folder button.

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/session_lock.h"
#include "core/session_text.h"
#include "core/td_client_slot.h"
#include "orvanta/orvanta_app.h"
#include "orvanta/run/run_texts.h"
#include "core/session_lock_holder.h"
#include "orvanta/export/export_test_support.h"
#include "orvanta/export/pinned_zones.h"
#include "support/fake_protector.h"
#include "support/files.h"
#include "support/scratch_folder.h"
#include "support/stand_in_people.h"
#include "support/stand_in_telegram.h"

using namespace orvanta;
using namespace orvanta::testing;
using nlohmann::json;

namespace {

constexpr std::int64_t channel_id = 1234567890;
const std::string missing_session =
    "Файл сессии не найден.\n\nДля решения проблемы:\n1. Запустите файл loginkit.exe\n"
    "2. Введите номер телефона и код подтверждения\n"
    "3. После успешной авторизации запустите это приложение снова";
const std::string stale_session =
    "Сессия устарела или недействительна.\n\nДля решения проблемы:\n"
    "1. Удалите файл telegram_session.txt\n2. Запустите файл loginkit.exe\n"
    "3. Введите номер телефона и код подтверждения\n"
    "4. После успешной авторизации запустите это приложение снова";

json file_ref(int id)
{
    return {{"@type", "file"}, {"id", id}};
}

// A channel with a text post, a small document, a document over 5 MB and a
// photo, read by an account that administers it; three of the four people
// are its members.
json channel_world()
{
    json world = people_world();
    world.update({
        {"chats",
         {{{"kind", "channel"},
           {"id", channel_id},
           {"title", "Новости"},
           {"username", "news"},
           {"is_member", true},
           {"is_admin", true},
           {"members", {5, 6, 7}},
           {"messages",
            {{{"id", 4}, {"date", 1709413629}, {"text", "Последнее"}},
             {{"id", 3},
              {"date", 1709413600},
              {"content",
               {{"@type", "messageDocument"},
                {"caption", "отчёт"},
                {"document",
                 {{"file_name", "report.pdf"},
                  {"mime_type", "application/pdf"},
                  {"document", file_ref(10)}}}}}},
             {{"id", 2},
              {"date", 1709413500},
              {"content",
               {{"@type", "messageDocument"},
                {"document",
                 {{"file_name", "big.zip"},
                  {"mime_type", "application/zip"},
                  {"document", file_ref(11)}}}}}},
             {{"id", 1},
              {"date", 1709413400},
              {"content",
               {{"@type", "messagePhoto"},
                {"photo",
                 {{"@type", "photo"},
                  {"sizes",
                   {{{"@type", "photoSize"},
                     {"type", "x"},
                     {"photo", file_ref(12)},
                     {"width", 10},
                     {"height", 10}}}}}}}}}}}}}},
        {"files",
         {{"10", {{"text", "PDF content"}}},
          {"11", {{"fill", "z"}, {"size", 6 * 1024 * 1024}}},
          {"12", {{"fill", "p"}, {"size", 300}}}}},
    });
    return world;
}

// Threads of this process now that carry no name of their own: ours and the
// libraries', but not Qt's named helpers (its pooled threads end on their
// own time).
int thread_count()
{
    const auto name_of = [](const std::filesystem::path& task) {
        std::ifstream comm(task / "comm");
        std::string name;
        std::getline(comm, name);
        return name;
    };
    const std::string unnamed = name_of("/proc/self");
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        count += name_of(task.path()) == unnamed ? 1 : 0;
    }
    return count;
}

std::vector<std::string> lines_of(const std::string& pane)
{
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < pane.size()) {
        const auto end = pane.find('\n', start);
        lines.push_back(pane.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

// The log of a run as entries: each log call adds its text and a line feed.
std::string entries(const std::vector<std::string>& texts)
{
    std::string pane;
    for (const auto& text : texts) {
        pane += text + "\n";
    }
    return pane;
}

std::vector<std::string> with_help_lines(std::vector<std::string> before,
                                         const std::vector<std::string>& after)
{
    for (const auto& line : session_help_lines()) {
        before.push_back(line);
    }
    before.insert(before.end(), after.begin(), after.end());
    return before;
}

// A working folder with the world, the session file and a window on them.
class RunBench {
public:
    // A run gives up on a Telegram it cannot reach after connect_timeout;
    // a download that failed for no stated reason is tried again after a
    // pause that is short here, as the test waits for nothing it checks.
    explicit RunBench(std::chrono::milliseconds connect_timeout = std::chrono::seconds(5))
    {
        std::filesystem::create_directory(folder_ / "tmp");
        AppServices services;
        services.protector = protector_;
        services.open_url = [this](const std::string& url) { return !opener_ || opener_(url); };
        services.telegram.client.connect_timeout = connect_timeout;
        services.telegram.client.sign_in_check_timeout = std::chrono::seconds(5);
        services.telegram.download_retry_pause = std::chrono::milliseconds(20);
        services.telegram.temporary_root = folder_ / "tmp";
        // The period's days are those of UTC, whatever the machine's clock.
        services.time_zone = &utc_;
        app_ = std::make_unique<OrvantaApp>(&root_, services);
        app_->settings["api_id"] = "12345";
        app_->settings["api_hash"] = "0123456789abcdef";
        app_->link_entry->setText(QStringLiteral("  https://t.me/news "));
    }
    ~RunBench() { app_.reset(); }

    // What opens web pages and folders from now on.
    void set_opener(std::function<bool(const std::string&)> opener) { opener_ = std::move(opener); }

    // What closing the main window does to the application.
    void close_app() { app_.reset(); }

    void use(const json& world) { use_world(folder_ / "world.json", world); }

    void write_signed_in_session(bool signed_in = true)
    {
        const std::string marker = make_session_marker();
        write_session_file(folder_ / "telegram_session.txt",
                           session_text_with(stand_in_binlog(signed_in, 100, marker), marker),
                           *protector_);
    }

    // Starts a run and waits for its end; returns the log pane's text.
    std::string run()
    {
        app_->start_parsing();
        const bool finished = QTest::qWaitFor(
            [&] { return app_->parse_btn->isEnabled() && pane().ends_with("Парсинг завершен!\n"); },
            30000);
        if (!finished) {
            qWarning("run did not finish; log so far:\n%s", pane().c_str());
        }
        return pane();
    }

    std::string pane() const { return app_->log_text->toPlainText().toStdString(); }

    // Starts a run and returns at once.
    void start() { app_->start_parsing(); }

    // Waits, the event loop running, until the run's end has been posted.
    bool wait_for_end(int timeout_ms = 30000)
    {
        return QTest::qWaitFor(
            [&] { return app_->parse_btn->isEnabled() && pane().ends_with("Парсинг завершен!\n"); },
            timeout_ms);
    }

    // The text the progress bar shows; empty while it shows none.
    QString bar_text() const
    {
        return app_->progress_bar->isTextVisible() ? app_->progress_bar->format() : QString();
    }
    bool bar_empty() const
    {
        return bar_text().isEmpty() && app_->progress_bar->value() == 0 &&
               app_->progress_bar->maximum() > 0;
    }
    bool bar_full() const
    {
        return bar_text().isEmpty() && app_->progress_bar->maximum() > 0 &&
               app_->progress_bar->value() == app_->progress_bar->maximum();
    }

    std::vector<std::filesystem::path> workbooks() const
    {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
            if (entry.path().extension() == ".xlsx") {
                found.push_back(entry.path().filename());
            }
        }
        return found;
    }

    bool temporary_folders_left() const { return !std::filesystem::is_empty(folder_ / "tmp"); }

    // The API hash or a session text in the clear in the log pane.
    bool shows_a_secret() const
    {
        const std::string shown = pane();
        return shown.find("0123456789abcdef") != std::string::npos ||
               shown.find(std::string(session_text_prefix)) != std::string::npos;
    }

    OrvantaApp& app() { return *app_; }
    const std::filesystem::path& folder() const { return folder_; }

private:
    ScratchFolder scratch_;
    WorkingDirectory in_scratch_{scratch_.path()};
    std::filesystem::path folder_ = scratch_.path();
    std::shared_ptr<FakeProtector> protector_ = std::make_shared<FakeProtector>();
    std::function<bool(const std::string&)> opener_;
    orvanta::testing::PinnedZone utc_{0};
    QMainWindow root_;
    std::unique_ptr<OrvantaApp> app_;
};

// The channel with its report as a document of 3 MiB, downloaded slowly:
// its bytes begin after latency_ms and take as long again to come.
json slow_download_world(int latency_ms)
{
    constexpr std::int64_t size = 3 * 1024 * 1024;
    json world = channel_world();
    world["files"]["10"] = {{"fill", "r"}, {"size", size}};
    world["latency_ms"] = {{"downloadFile", latency_ms}};
    world["download_bytes_per_second"] = static_cast<double>(size) * 1000 / latency_ms;
    return world;
}

// A wait on the member list that our client sleeps through: TDLib itself
// sleeps through none here.
json flood_world(int seconds)
{
    json world = channel_world();
    world["flood_limit_seconds"] = 0;
    world["flood_waits"] = {{{"method", "getSupergroupMembers"}, {"seconds", seconds}}};
    return world;
}

// The system's own separator in a path the log shows, as a pattern.
std::string separator_pattern()
{
#ifdef _WIN32
    return "\\\\";
#else
    return "/";
#endif
}

// Starts a run whose start checks refuse it; returns the box they showed as
// "{title}|{text}", accepted at once.
QString box_of_start(OrvantaApp& app)
{
    QString shown;
    QTimer::singleShot(0, [&shown] {
        if (auto* message_box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = message_box->windowTitle() + "|" + message_box->text();
            message_box->accept();
        }
    });
    app.start_parsing();
    return shown;
}

std::vector<std::string> tail_of(const std::vector<std::string>& lines, std::size_t count)
{
    return {lines.end() - static_cast<std::ptrdiff_t>(std::min(count, lines.size())), lines.end()};
}

class RunControllerTest : public QObject {
    Q_OBJECT

private slots:
    void start_checks_show_their_box_in_order_data()
    {
        QTest::addColumn<QString>("api_id");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("size");
        QTest::addColumn<bool>("tdlib_held");  // by another client of the program
        QTest::addColumn<QString>("box");

        QTest::newRow("no api, no link") << ""
                                         << ""
                                         << "x"
                                         << "x" << false << "Сначала настройте API ID и API Hash!";
        QTest::newRow("no api, TDLib held")
            << ""
            << "news"
            << "100"
            << "5" << true << "Сначала настройте API ID и API Hash!";
        QTest::newRow("TDLib held, no link")
            << "1"
            << ""
            << "x"
            << "x" << true << "Дождитесь окончания проверки прокси.";
        QTest::newRow("blank link") << "1"
                                    << " \t "
                                    << "x"
                                    << "x" << false << "Введите ссылку на канал!";
        QTest::newRow("fraction count")
            << "1"
            << "news"
            << "12.5"
            << "x" << false << "Количество сообщений должно быть числом!";
        QTest::newRow("word count") << "1"
                                    << "news"
                                    << "abc"
                                    << "5" << false << "Количество сообщений должно быть числом!";
        for (const char* size : {"0", "-1", "0,5", "nan", "inf", "", "abc"}) {
            QTest::newRow(qPrintable(QStringLiteral("size %1").arg(size)))
                << "1"
                << "news"
                << "100" << size << false
                << "Максимальный размер файла должен быть положительным числом!";
        }
    }

    void start_checks_show_their_box_in_order()
    {
        QFETCH(QString, api_id);
        QFETCH(QString, link);
        QFETCH(QString, count);
        QFETCH(QString, size);
        QFETCH(bool, tdlib_held);
        QFETCH(QString, box);

        const std::shared_ptr<TdClientSlot> other_client =
            tdlib_held ? TdClientSlot::take() : nullptr;
        RunBench bench;
        bench.app().settings["api_id"] = api_id.toStdString();
        bench.app().link_entry->setText(link);
        bench.app().limit_var->setText(count);
        bench.app().max_file_size_var->setText(size);
        bench.app().log_text->setPlainText(QStringLiteral("previous run"));

        QCOMPARE(box_of_start(bench.app()), QStringLiteral("Ошибка|") + box);
        QVERIFY(bench.app().parse_btn->isEnabled());
        QCOMPARE(bench.app().log_text->toPlainText(), QStringLiteral("previous run"));
    }

    void period_checks_follow_the_others_in_order_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("box");

        const QString bad_start = "Дата начала периода должна быть в виде ДД.ММ.ГГГГ!";
        const QString bad_end = "Дата конца периода должна быть в виде ДД.ММ.ГГГГ!";
        const QString reversed = "Начало периода позже его конца!";
        QTest::newRow("size before the period") << "0"
                                                << "x"
                                                << "x"
                                                << "Максимальный размер файла должен быть "
                                                   "положительным числом!";
        for (const char* from : {"x", "2024-03-01", "1.3.24", "31.02.2024", "29.02.2023",
                                 "01.03.1969", "01.03.2101", "001.03.2024", "1..2024"}) {
            QTest::newRow(qPrintable(QStringLiteral("start %1").arg(from)))
                << "5" << from << "" << bad_start;
        }
        QTest::newRow("a bad start before a bad end") << "5"
                                                      << "x"
                                                      << "y" << bad_start;
        QTest::newRow("a bad start before a reversed period") << "5"
                                                              << "32.01.2024"
                                                              << "01.01.2024" << bad_start;
        for (const char* to : {"y", "01/03/2024", "30.02.2024", " 1 .3.2024"}) {
            QTest::newRow(qPrintable(QStringLiteral("end %1").arg(to)))
                << "5"
                << " 1.3.2024 " << to << bad_end;
        }
        QTest::newRow("only a bad end") << "5"
                                        << ""
                                        << "13.13.2024" << bad_end;
        QTest::newRow("reversed by a day") << "5"
                                           << "02.03.2024"
                                           << "01.03.2024" << reversed;
        QTest::newRow("reversed by years") << "5"
                                           << "1.1.2100"
                                           << "31.12.1970" << reversed;
    }

    void period_checks_follow_the_others_in_order()
    {
        QFETCH(QString, size);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, box);

        RunBench bench;
        bench.app().max_file_size_var->setText(size);
        bench.app().period_from_var->setText(from);
        bench.app().period_to_var->setText(to);
        bench.app().post_stats_var->setChecked(true);
        bench.app().log_text->setPlainText(QStringLiteral("previous run"));

        QCOMPARE(box_of_start(bench.app()), QStringLiteral("Ошибка|") + box);
        // Nothing started: no run, the log as it was, the switch not saved.
        QVERIFY(bench.app().parse_btn->isEnabled());
        QVERIFY(!bench.app().stop_btn->isEnabled());
        QCOMPARE(bench.app().log_text->toPlainText(), QStringLiteral("previous run"));
        QVERIFY(!std::filesystem::exists(bench.folder() / "settings.json"));
        QVERIFY(!bench.app().settings.contains("post_stats"));
    }

    void a_period_run_logs_its_period_and_what_the_count_left_out_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QStringList>("lines");  // between the read's first line and its count

        // The channel's four posts are of 02.03.2024, 21:03:20 to 21:07:09 UTC.
        const QString incomplete =
            "Период прочитан не целиком: достигнут предел в 2 сообщений; самое раннее "
            "прочитанное — 02.03.2024 21:06 (местное время). Увеличьте число сообщений, чтобы "
            "получить весь период.";
        QTest::newRow("both bounds, whole") << "02.03.2024"
                                            << "2.3.2024"
                                            << "100"
                                            << QStringList{
                                                   "Период: с 02.03.2024 по 02.03.2024 "
                                                   "(местное время)",
                                                   "Получено сообщений: 4"};
        QTest::newRow("both bounds, the count inside")
            << " 2.03.2024"
            << "02.03.2024 "
            << "2"
            << QStringList{"Период: с 02.03.2024 по 02.03.2024 (местное время)", incomplete,
                           "Получено сообщений: 2"};
        QTest::newRow("a start only, the count inside")
            << "01.03.2024"
            << ""
            << "2"
            << QStringList{"Период: с 01.03.2024 (местное время)", incomplete,
                           "Получено сообщений: 2"};
        QTest::newRow("an end only: the count ends no period")
            << ""
            << "31.12.2024"
            << "2" << QStringList{"Период: по 31.12.2024 (местное время)", "Получено сообщений: 2"};
        QTest::newRow("an end before the first post")
            << ""
            << "01.03.2024"
            << "100"
            << QStringList{"Период: по 01.03.2024 (местное время)", "Получено сообщений: 0"};
        QTest::newRow("the count reached by the period's last post")
            << "02.03.2024"
            << ""
            << "4"
            << QStringList{"Период: с 02.03.2024 (местное время)",
                           "Период прочитан не целиком: достигнут предел в 4 сообщений; самое "
                           "раннее прочитанное — 02.03.2024 21:03 (местное время). Увеличьте "
                           "число сообщений, чтобы получить весь период.",
                           "Получено сообщений: 4"};
        QTest::newRow("no period") << ""
                                   << " "
                                   << "100" << QStringList{"Получено сообщений: 4"};
    }

    void a_period_run_logs_its_period_and_what_the_count_left_out()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, count);
        QFETCH(QStringList, lines);

        RunBench bench;
        bench.use(channel_world());
        bench.write_signed_in_session();
        bench.app().period_from_var->setText(from);
        bench.app().period_to_var->setText(to);
        bench.app().limit_var->setText(count);

        const auto logged = lines_of(bench.run());
        const auto read = std::find(logged.begin(), logged.end(),
                                    "Получение сообщений (лимит: " + count.toStdString() + ")...");
        QVERIFY(read != logged.end());
        QStringList after;
        for (auto line = read + 1; line != logged.end(); ++line) {
            after << QString::fromStdString(*line);
            if (line->starts_with("Получено сообщений: ")) {
                break;
            }
        }
        QCOMPARE(after, lines);
        QVERIFY(std::find(logged.begin(), logged.end(), "Все операции завершены успешно!") !=
                logged.end());
    }

    void the_switch_is_saved_when_a_run_starts_and_read_back()
    {
        RunBench bench;
        bench.use(channel_world());
        bench.write_signed_in_session();
        bench.app().media_var->setChecked(false);
        bench.app().post_stats_var->setChecked(true);
        bench.run();
        // Added at the end, as a boolean (the file's line ends are the system's).
        const Settings written = Settings::parse(read_file(bench.folder() / "settings.json"));
        std::string last_key;
        for (const auto& [key, value] : written.items()) {
            last_key = key;
        }
        QCOMPARE(QString::fromStdString(last_key), QStringLiteral("post_stats"));
        QVERIFY(written["post_stats"].is_boolean() && written["post_stats"].get<bool>());

        // Off again: the member keeps its place and turns false.
        bench.app().settings["proxy"] = "";
        bench.app().post_stats_var->setChecked(false);
        bench.run();
        const Settings file = Settings::parse(read_file(bench.folder() / "settings.json"));
        QVERIFY(file["post_stats"].is_boolean() && !file["post_stats"].get<bool>());
        std::vector<std::string> keys;
        for (const auto& [key, value] : file.items()) {
            keys.push_back(key);
        }
        QVERIFY(std::find(keys.begin(), keys.end(), "post_stats") <
                std::find(keys.begin(), keys.end(), "proxy"));
        QVERIFY(std::find(keys.begin(), keys.end(), "proxy") != keys.end());
    }

    void successful_run_logs_every_step()
    {
        RunBench bench;
        bench.use(channel_world());
        bench.write_signed_in_session();
        bench.app().users_count = 99;

        const auto lines = lines_of(bench.run());

        const std::vector<std::string> expected_patterns{
            "Инициализация Telegram API\\.\\.\\.",
            "Авторизация в Telegram\\.\\.\\.",
            "Авторизация успешна",
            "Получение данных канала: https://t\\.me/news",
            "Канал: Новости",
            "ID канала: 1234567890",
            "Получение сообщений \\(лимит: 100\\)\\.\\.\\.",
            "Получено сообщений: 4",
            "Получено пользователей: 3",
            "Макс\\. размер файлов: 5\\.0 МБ",
            "Сохранение данных пользователей\\.\\.\\.",
            "Файл пользователей: users_channel_1234567890_\\d{8}_\\d{6}\\.xlsx",
            "Сохранение сообщений\\.\\.\\.",
            "Папка для загрузок создана: downloads" + separator_pattern() + "channel_1234567890",
            "Лимит размера файлов: 5\\.0 МБ \\(5242880 байт\\)",
            "Документов к скачиванию: 1, 0\\.0 МБ; свободно на диске: \\d+\\.\\d МБ",
            "Пропущен большой файл 2: 6291456 байт > 5242880 байт",
            "Скачано медиафайлов: 1",
            "Файл сообщений: messages_channel_1234567890_\\d{8}_\\d{6}\\.xlsx",
            "Скачивание медиафайлов\\.\\.\\.",
            "Все операции завершены успешно!",
            "Парсинг завершен!",
        };
        QCOMPARE(lines.size(), expected_patterns.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const QRegularExpression pattern(
                QRegularExpression::anchoredPattern(QString::fromStdString(expected_patterns[i])));
            QVERIFY2(pattern.match(QString::fromStdString(lines[i])).hasMatch(), lines[i].c_str());
        }
        QCOMPARE(bench.app().users_count.load(), 3);
        QCOMPARE(bench.app().total_messages.load(), 4);
        QCOMPARE(bench.app().current_message.load(), 4);
        QTRY_COMPARE(bench.app().users_label->text(), QStringLiteral("Найдено пользователей: 3"));
        QTRY_COMPARE(bench.app().messages_label->text(),
                     QStringLiteral("Обработано сообщений: 4 из 4"));
        QCOMPARE(bench.workbooks().size(), std::size_t{2});
        QVERIFY(std::filesystem::exists(bench.folder() /
                                        "downloads/channel_1234567890/msg_3_20240302_210640.pdf"));
        QVERIFY(!bench.temporary_folders_left());
    }

    void a_proxy_is_named_in_the_log_and_a_bad_one_ends_the_run()
    {
        RunBench bench;
        json world = channel_world();
        world["proxy_record"] = (bench.folder() / "proxies.jsonl").string();
        bench.use(world);
        bench.write_signed_in_session();
        bench.app().settings["proxy"] = "socks5://anna:topsecretpass@127.0.0.1:1080";

        const std::string pane = bench.run();
        const auto lines = lines_of(pane);
        QVERIFY(lines.size() > 3);
        QCOMPARE(lines[0], std::string("Инициализация Telegram API..."));
        QCOMPARE(lines[1], std::string("Подключение через прокси: 127.0.0.1:1080"));
        QCOMPARE(lines[2], std::string("Авторизация в Telegram..."));
        QCOMPARE(lines[lines.size() - 2], std::string("Все операции завершены успешно!"));
        QVERIFY(pane.find("topsecretpass") == std::string::npos);
        const auto added = json::parse(read_file(bench.folder() / "proxies.jsonl"));
        QCOMPARE(added["proxy"]["server"].get<std::string>(), std::string("127.0.0.1"));
        QCOMPARE(added["proxy"]["type"]["username"].get<std::string>(), std::string("anna"));

        bench.app().settings["proxy"] = "socks5://anna:topsecretpass@127.0.0.1";
        QCOMPARE(bench.run(),
                 entries({"Инициализация Telegram API...",
                          "Ошибка: Прокси в settings.json (\"proxy\") не подходит: не указан порт",
                          "Парсинг завершен!"}));
        // The member stays as it was written.
        QCOMPARE(bench.app().settings["proxy"].get<std::string>(),
                 std::string("socks5://anna:topsecretpass@127.0.0.1"));
    }

    void downloads_off_skips_the_download_lines()
    {
        RunBench bench;
        bench.use(channel_world());
        bench.write_signed_in_session();
        bench.app().media_var->setChecked(false);
        bench.app().limit_var->setText(QStringLiteral(" +0002 "));

        const std::string pane = bench.run();

        QVERIFY(pane.find("Получение сообщений (лимит: 2)...\n") != std::string::npos);
        QVERIFY(pane.find("Получено сообщений: 2\n") != std::string::npos);
        QVERIFY(pane.find("Папка для загрузок") == std::string::npos);
        QVERIFY(pane.find("Скачивание медиафайлов...") == std::string::npos);
        QVERIFY(pane.find("Скачано медиафайлов: 0\nФайл сообщений: ") != std::string::npos);
        QVERIFY(!std::filesystem::exists(bench.folder() / "downloads"));
    }

    void failures_end_the_run_with_their_lines_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("expected");

        const std::vector<std::string> started{"Инициализация Telegram API...",
                                               "Авторизация в Telegram..."};
        const std::vector<std::string> resolved{"Инициализация Telegram API...",
                                                "Авторизация в Telegram...",
                                                "Авторизация успешна",
                                                "Получение данных канала: https://t.me/news",
                                                "Канал: Новости",
                                                "ID канала: 1234567890",
                                                "Получение сообщений (лимит: 100)..."};
        auto with = [](std::vector<std::string> lines, const std::vector<std::string>& more) {
            lines.insert(lines.end(), more.begin(), more.end());
            return QString::fromStdString(entries(lines));
        };

        QTest::newRow("bad api id")
            << "bad_api_id"
            << with({"Инициализация Telegram API...", "Ошибка: " + bad_api_id_text("12a")},
                    {"Парсинг завершен!"});
        QTest::newRow("missing session")
            << "no_session"
            << QString::fromStdString(entries(
                   with_help_lines(started, {"Ошибка: " + missing_session, "Парсинг завершен!"})));
        QTest::newRow("stale session")
            << "stale_session"
            << QString::fromStdString(entries(
                   with_help_lines(started, {"Ошибка: " + stale_session, "Парсинг завершен!"})));
        QTest::newRow("revoked session")
            << "revoked_session"
            << QString::fromStdString(entries(
                   with_help_lines(started, {"Ошибка: " + stale_session, "Парсинг завершен!"})));
        QTest::newRow("empty session")
            << "empty_session"
            << with(started,
                    {"Ошибка при парсинге: Файл сессии пустой. Пересоздайте сессию.",
                     "Ошибка: Файл сессии пустой. Пересоздайте сессию.", "Парсинг завершен!"});
        QTest::newRow("member read fails while messages load")
            << "members_fail"
            << with(resolved,
                    {"Ошибка при парсинге: Ошибка при получении пользователей: CHAT_ADMIN_REQUIRED",
                     "Ошибка: Ошибка при получении пользователей: CHAT_ADMIN_REQUIRED",
                     "Парсинг завершен!"});
        QTest::newRow("disconnect fails after a failed read")
            << "close_fails_after_read_failure"
            << with(resolved,
                    {"Ошибка при парсинге: Ошибка при получении сообщений: CHANNEL_PRIVATE",
                     "Ошибка: Close refused", "Парсинг завершен!"});
        QTest::newRow("message read fails while members load")
            << "messages_fail"
            << with(resolved,
                    {"Ошибка при парсинге: Ошибка при получении сообщений: CHANNEL_PRIVATE",
                     "Ошибка: Ошибка при получении сообщений: CHANNEL_PRIVATE",
                     "Парсинг завершен!"});
        const std::string unreadable = "TDLib прислал ответ, который не удалось прочитать";
        QTest::newRow("message read answered with broken JSON")
            << "messages_malformed"
            << with(resolved,
                    {"Ошибка при парсинге: Ошибка при получении сообщений: " + unreadable,
                     "Ошибка: Ошибка при получении сообщений: " + unreadable, "Парсинг завершен!"});
        QTest::newRow("channel lookup answered with broken JSON")
            << "lookup_malformed"
            << with({"Инициализация Telegram API...", "Авторизация в Telegram...",
                     "Авторизация успешна", "Получение данных канала: https://t.me/news"},
                    {"Ошибка при парсинге: Ошибка при получении данных канала: " + unreadable,
                     "Ошибка: Ошибка при получении данных канала: " + unreadable,
                     "Парсинг завершен!"});
        QTest::newRow("TDLib refuses the parameters")
            << "parameters_refused"
            << with(started, {"Ошибка при парсинге: Valid api_id must be provided",
                              "Ошибка: Valid api_id must be provided", "Парсинг завершен!"});
    }

    void failures_end_the_run_with_their_lines()
    {
        QFETCH(QString, setup);
        QFETCH(QString, expected);

        RunBench bench;
        json world = channel_world();
        if (setup == "bad_api_id") {
            bench.app().settings["api_id"] = "12a";
        } else if (setup == "stale_session") {
            bench.write_signed_in_session(false);
        } else if (setup == "revoked_session") {
            world["session"] = {{"revoked", true}};
            bench.write_signed_in_session();
        } else if (setup == "empty_session") {
            write_file(bench.folder() / "telegram_session.txt", " \r\n\t\n");
        } else if (setup == "members_fail") {
            world["latency_ms"] = {{"getChatHistory", 1500}};
            world["chats"][0]["is_admin"] = false;
            bench.write_signed_in_session();
        } else if (setup == "close_fails_after_read_failure") {
            world["errors"] = {
                {{"method", "getChatHistory"}, {"code", 400}, {"message", "CHANNEL_PRIVATE"}},
                {{"method", "close"}, {"code", 500}, {"message", "Close refused"}}};
            bench.write_signed_in_session();
        } else if (setup == "messages_fail") {
            world["latency_ms"] = {{"getSupergroupMembers", 1500}};
            world["errors"] = {
                {{"method", "getChatHistory"}, {"code", 400}, {"message", "CHANNEL_PRIVATE"}}};
            bench.write_signed_in_session();
        } else if (setup == "messages_malformed") {
            // The broken answer names no request: the member read is over by then.
            world["latency_ms"] = {{"getChatHistory", 1500}};
            world["errors"] = {{{"method", "getChatHistory"}, {"malformed", true}}};
            bench.write_signed_in_session();
        } else if (setup == "lookup_malformed") {
            world["errors"] = {{{"method", "getInternalLinkType"}, {"malformed", true}}};
            bench.write_signed_in_session();
        } else if (setup == "parameters_refused") {
            world["errors"] = {
                {{"method", "setTdlibParameters"}, {"message", "Valid api_id must be provided"}}};
            bench.write_signed_in_session();
        }
        bench.use(world);

        const std::string pane = bench.run();

        QVERIFY2(pane == expected.toStdString(), ("log was:\n" + pane).c_str());
        QVERIFY(bench.app().parse_btn->isEnabled());
        QVERIFY(bench.workbooks().empty());
#ifdef _WIN32
        QEXPECT_FAIL("disconnect fails after a failed read",
                     "a client whose close failed keeps its database files open, and Windows "
                     "removes no open file: the next start clears the folder",
                     Continue);
#endif
        QVERIFY(!bench.temporary_folders_left());
        QVERIFY(!bench.shows_a_secret());
    }

    // Faults during the downloads: each document's failure is a line of its
    // own and the run goes on to both workbooks.
    void download_faults_end_the_run_with_both_workbooks_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("line");
        const std::string generic = "File download has failed or was canceled";
        QTest::newRow("download breaks off every time")
            << "broken"
            << QString::fromStdString("Ошибка при скачивании медиа из сообщения 3: " + generic);
        QTest::newRow("download answered with broken JSON")
            << "malformed"
            << QStringLiteral(
                   "Ошибка при скачивании медиа из сообщения 3: "
                   "TDLib прислал ответ, который не удалось прочитать");
        QTest::newRow("flood wait during a download is slept through")
            << "flood" << QStringLiteral("Скачано медиафайлов: 1");
    }

    void download_faults_end_the_run_with_both_workbooks()
    {
        QFETCH(QString, fault);
        QFETCH(QString, line);

        RunBench bench;
        json world = channel_world();
        const json report = {{"file_id", 10}};
        if (fault == "broken") {
            world["errors"] = {{{"method", "downloadFile"},
                                {"message", "File download has failed or was canceled"},
                                {"match", report}}};
        } else if (fault == "malformed") {
            world["errors"] = {
                {{"method", "downloadFile"}, {"malformed", true}, {"match", report}}};
        } else {
            world["flood_limit_seconds"] = 0;
            world["flood_waits"] = {
                {{"method", "downloadFile"}, {"seconds", 1}, {"match", report}}};
        }
        bench.use(world);
        bench.write_signed_in_session();

        const std::string pane = bench.run();

        QVERIFY2(pane.find(line.toStdString() + "\n") != std::string::npos, pane.c_str());
        QVERIFY2(pane.ends_with("Все операции завершены успешно!\nПарсинг завершен!\n"),
                 pane.c_str());
        QVERIFY(bench.app().parse_btn->isEnabled());
        QCOMPARE(bench.workbooks().size(), std::size_t{2});
        QCOMPARE(std::filesystem::exists(bench.folder() /
                                         "downloads/channel_1234567890/msg_3_20240302_210640.pdf"),
                 fault == "flood");
        QVERIFY(!bench.temporary_folders_left());
        QVERIFY(!bench.shows_a_secret());
    }

    // A Telegram that is never reached: the run ends by itself after the
    // connection limit, with its lines.
    void unreachable_telegram_ends_the_run()
    {
        RunBench bench(std::chrono::milliseconds(500));
        json world = channel_world();
        world["network"] = "unreachable";
        bench.use(world);
        bench.write_signed_in_session();

        const auto lines = lines_of(bench.run());

        QVERIFY(lines.size() >= 4);
        QCOMPARE(lines[0], std::string("Инициализация Telegram API..."));
        QCOMPARE(lines[1], std::string("Авторизация в Telegram..."));
        QVERIFY2(lines[lines.size() - 2].starts_with("Ошибка: "), lines[lines.size() - 2].c_str());
        QCOMPARE(lines.back(), std::string("Парсинг завершен!"));
        QVERIFY(bench.app().parse_btn->isEnabled());
        QVERIFY(bench.workbooks().empty());
        QVERIFY(!bench.temporary_folders_left());
    }

    // Another run or loginkit holds the session: the run says why, leaves the
    // session alone and ends.
    void a_session_in_use_elsewhere_is_left_alone()
    {
        RunBench bench;
        bench.use(channel_world());
        bench.write_signed_in_session();
        const auto session_file = bench.folder() / "telegram_session.txt";
        const std::string stored = read_file(session_file);
        SessionLockHolder other_program(session_file);

        const std::string pane = bench.run();

        const std::string why = SessionInUseError().what();
        QVERIFY2(pane.ends_with("Ошибка: " + why + "\nПарсинг завершен!\n"), pane.c_str());
        QVERIFY(bench.app().parse_btn->isEnabled());
        QCOMPARE(read_file(session_file), stored);
        QVERIFY(bench.workbooks().empty());
        QVERIFY(!bench.temporary_folders_left());
        other_program.release();
    }

    // Every thread a run starts ends with it, whichever way it ended.
    void no_thread_outlives_a_run()
    {
        RunBench bench;
        bench.use(channel_world());
        bench.write_signed_in_session();
        bench.run();  // the stand-in's own scheduler thread lives on from here
        // The worker posts the run's end just before it returns: counted once
        // it has ended, so that it cannot pass for a thread of the program.
        int before = thread_count();
        for (int settled = 0; settled < 5; ++settled) {
            QTest::qWait(100);
            if (const int now = thread_count(); now != before) {
                before = now;
                settled = -1;
            }
        }

        json failing = channel_world();
        failing["errors"] = {{{"method", "getSupergroupMembers"},
                              {"code", 400},
                              {"message", "CHAT_ADMIN_REQUIRED"}}};
        failing["latency_ms"] = {{"getChatHistory", 1500}};
        for (const json& world : {channel_world(), failing}) {
            bench.use(world);
            bench.run();
            QTRY_COMPARE_WITH_TIMEOUT(thread_count(), before, 30000);
        }
    }

    void damaged_session_sends_the_user_to_loginkit()
    {
        RunBench bench;
        bench.use(channel_world());
        const std::string marker = make_session_marker();
        std::string text = session_text_with(stand_in_binlog(true, 100, marker), marker);
        text[text.size() / 2] = text[text.size() / 2] == 'A' ? 'B' : 'A';
        write_session_file(bench.folder() / "telegram_session.txt", text, FakeProtector());

        const auto lines = lines_of(bench.run());

        QVERIFY(lines.size() > 9);
        QCOMPARE(lines[2], session_help_lines()[0]);
        QVERIFY(lines[8].starts_with("Ошибка: "));
        QCOMPARE(lines.back(), std::string("Парсинг завершен!"));
    }

    void resolution_failure_is_logged_with_its_prefix()
    {
        RunBench bench;
        bench.use(channel_world());
        bench.write_signed_in_session();
        bench.app().link_entry->setText(QStringLiteral("@nosuchchannel"));

        const auto lines = lines_of(bench.run());

        QCOMPARE(lines.size(), std::size_t{7});
        QCOMPARE(lines[3], std::string("Получение данных канала: @nosuchchannel"));
        QVERIFY(lines[4].starts_with("Ошибка при парсинге: Ошибка при получении данных канала: "));
        QCOMPARE(lines[5],
                 "Ошибка: " + lines[4].substr(std::string("Ошибка при парсинге: ").size()));
    }

    void failing_disconnect_after_a_complete_run_is_the_last_error()
    {
        RunBench bench;
        json world = channel_world();
        world["errors"] = {{{"method", "close"}, {"code", 500}, {"message", "Close refused"}}};
        bench.use(world);
        bench.write_signed_in_session();

        const auto lines = lines_of(bench.run());

        QVERIFY(lines.size() >= 3);
        QCOMPARE(lines[lines.size() - 3], std::string("Все операции завершены успешно!"));
        QCOMPARE(lines[lines.size() - 2], std::string("Ошибка: Close refused"));
        QCOMPARE(bench.workbooks().size(), std::size_t{2});
    }

    void a_second_run_starts_clean()
    {
        RunBench bench;
        bench.use(channel_world());
        bench.write_signed_in_session();
        bench.run();

        bench.app().link_entry->setText(QStringLiteral("@nosuchchannel"));
        const std::string pane = bench.run();

        QVERIFY(pane.starts_with("Инициализация Telegram API...\n"));
        QCOMPARE(bench.app().users_count.load(), 0);
        QCOMPARE(bench.app().total_messages.load(), 0);
        QTRY_COMPARE(bench.app().users_label->text(), QStringLiteral("Найдено пользователей: 0"));
    }

    void progress_bar_shows_each_stage_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("moves");  // the value is seen strictly between 0 and the end

        QTest::newRow("messages") << "messages"
                                  << "Сообщения: [0-3] из 100" << true;
        QTest::newRow("members") << "members"
                                 << "Участники: 0" << false;
        QTest::newRow("downloads") << "downloads"
                                   << "Файлы: 0 из 1, [0-9.]+ из 3\\.0 МБ" << true;
        QTest::newRow("flood wait") << "flood"
                                    << "Ожидание: [1-3] с" << true;
    }

    void progress_bar_shows_each_stage()
    {
        QFETCH(QString, stage);
        QFETCH(QString, pattern);
        QFETCH(bool, moves);

        RunBench bench;
        json world = channel_world();
        if (stage == "messages") {
            world["latency_ms"] = {{"getChatHistory", 300}};
            world["history_page_size"] = 1;
        } else if (stage == "members") {
            world["latency_ms"] = {{"getSupergroupMembers", 2000}};
        } else if (stage == "downloads") {
            world = slow_download_world(2000);
        } else {
            world = flood_world(2);
        }
        bench.use(world);
        bench.write_signed_in_session();
        QVERIFY(bench.bar_empty());

        bench.start();
        const QRegularExpression expected(QRegularExpression::anchoredPattern(pattern));
        bool seen = false;
        bool moved = false;
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (expected.match(bench.bar_text()).hasMatch()) {
                    seen = true;
                    const int value = bench.app().progress_bar->value();
                    moved = moved || (value > 0 && value < bench.app().progress_bar->maximum());
                }
                return bench.app().parse_btn->isEnabled();
            },
            30000));
        QVERIFY2(seen, qPrintable(stage));
        QCOMPARE(moved, moves);
        QVERIFY(bench.wait_for_end());
        QVERIFY2(bench.pane().find("Все операции завершены успешно!") != std::string::npos,
                 bench.pane().c_str());
        QVERIFY(bench.bar_full());
    }

    void progress_bar_is_empty_after_a_failure()
    {
        RunBench bench;
        bench.use(channel_world());
        bench.write_signed_in_session();
        bench.app().link_entry->setText(QStringLiteral("@nosuchchannel"));
        bench.run();
        QVERIFY(bench.bar_empty());
    }

    void stop_ends_the_run_wherever_it_is_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("stop_when");  // a pattern of the bar's text

        QTest::newRow("waiting for the history") << "history"
                                                 << "Сообщения: 0 из 100";
        QTest::newRow("sleeping through a flood wait") << "flood"
                                                       << "Ожидание: .*";
    }

    // Before the message workbook: no workbook, the stop's line, the end; no
    // session left behind, and the next run works.
    void stop_ends_the_run_wherever_it_is()
    {
        QFETCH(QString, stage);
        QFETCH(QString, stop_when);

        RunBench bench;
        json world = channel_world();
        if (stage == "history") {
            world["latency_ms"] = {{"getChatHistory", 3600 * 1000}};
        } else {
            world = flood_world(3000);
        }
        bench.use(world);
        bench.write_signed_in_session();
        QVERIFY(!bench.app().stop_btn->isEnabled());

        bench.start();
        QVERIFY(bench.app().stop_btn->isEnabled());
        const QRegularExpression stop_point(QRegularExpression::anchoredPattern(stop_when));
        QVERIFY(
            QTest::qWaitFor([&] { return stop_point.match(bench.bar_text()).hasMatch(); }, 30000));
        QTest::mouseClick(bench.app().stop_btn, Qt::LeftButton);
        QVERIFY(!bench.app().stop_btn->isEnabled());

        QVERIFY(bench.wait_for_end(10000));
        const auto lines = lines_of(bench.pane());
        QCOMPARE(tail_of(lines, 2), (std::vector<std::string>{"Парсинг остановлен пользователем.",
                                                              "Парсинг завершен!"}));
        QVERIFY(bench.pane().find("Ошибка") == std::string::npos);
        QVERIFY(bench.pane().find("Все операции завершены успешно!") == std::string::npos);
        QVERIFY(bench.workbooks().empty());
        QVERIFY(!bench.temporary_folders_left());
        QVERIFY(bench.bar_empty());
        QVERIFY(!bench.app().stop_btn->isEnabled());
        QVERIFY(!bench.app().open_folder_btn->isEnabled());

        bench.use(channel_world());
        const std::string next = bench.run();
        QVERIFY2(next.find("Все операции завершены успешно!") != std::string::npos, next.c_str());
        QVERIFY(bench.bar_full());
    }

    // During the downloads: the file under way is dropped, the rest are left
    // out, and the message workbook is written as without downloads.
    void stop_during_the_downloads_keeps_the_workbook()
    {
        RunBench bench;
        json world = slow_download_world(3600 * 1000);
        // A second document under the limit, after the first.
        world["chats"][0]["messages"][2]["content"]["document"]["document"]["id"] = 13;
        world["chats"][0]["messages"][2]["content"]["document"]["file_name"] = "notes.txt";
        world["files"]["13"] = {{"text", "notes"}};
        bench.use(world);
        bench.write_signed_in_session();

        bench.start();
        QVERIFY(
            QTest::qWaitFor([&] { return bench.bar_text().startsWith("Файлы: 0 из 2"); }, 30000));
        QTest::mouseClick(bench.app().stop_btn, Qt::LeftButton);

        QVERIFY(bench.wait_for_end(10000));
        const auto lines = lines_of(bench.pane());
        QVERIFY2(lines.size() >= 5, bench.pane().c_str());
        QCOMPARE(lines[lines.size() - 5],
                 std::string("Скачивание остановлено: пропущено документов: 2"));
        QCOMPARE(lines[lines.size() - 4], std::string("Скачано медиафайлов: 0"));
        QVERIFY(
            lines[lines.size() - 3].starts_with("Файл сообщений: messages_channel_1234567890_"));
        QCOMPARE(tail_of(lines, 2), (std::vector<std::string>{"Парсинг остановлен пользователем.",
                                                              "Парсинг завершен!"}));
        QVERIFY2(bench.pane().find("Ошибка") == std::string::npos, bench.pane().c_str());
        QCOMPARE(bench.workbooks().size(), std::size_t{2});
        QVERIFY(std::filesystem::is_empty(bench.folder() / "downloads/channel_1234567890"));
        QVERIFY(!bench.temporary_folders_left());
        QVERIFY(bench.bar_empty());
        QVERIFY(bench.app().open_folder_btn->isEnabled());

        // Rows 3 and 2 (messages 3 and 2): type and size, no paths.
        std::filesystem::path messages_book;
        for (const auto& name : bench.workbooks()) {
            if (name.string().starts_with("messages_")) {
                messages_book = bench.folder() / name;
            }
        }
        const ReadBook book = read_book(messages_book);
        for (const int row : {3, 4}) {
            QCOMPARE(book.at(row, "Тип медиа").value.get<std::string>(), std::string("document"));
            QVERIFY(!book.has(row, "Относительный путь") ||
                    book.at(row, "Относительный путь").value == "");
            QVERIFY(!book.has(row, "Абсолютный путь") ||
                    book.at(row, "Абсолютный путь").value == "");
            QVERIFY(book.has(row, "Размер файла"));
        }
    }

    void open_folder_shows_the_working_folder()
    {
        RunBench bench;
        std::vector<std::string> opened;
        bench.use(channel_world());
        bench.write_signed_in_session();
        bench.set_opener([&opened](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        QVERIFY(!bench.app().open_folder_btn->isEnabled());

        bench.run();

        QVERIFY(bench.app().open_folder_btn->isEnabled());
        QTest::mouseClick(bench.app().open_folder_btn, Qt::LeftButton);
        QCOMPARE(opened.size(), std::size_t{1});
        const QUrl url(QString::fromStdString(opened[0]));
        QVERIFY(url.isLocalFile());
        QCOMPARE(std::filesystem::canonical(url.toLocalFile().toStdString()),
                 std::filesystem::canonical(bench.folder()));
    }

    // The history read would take an hour: closing the application must break
    // it off, disconnect and remove the session that the run restored.
    void closing_during_a_run_leaves_no_restored_session()
    {
        RunBench bench;
        json world = channel_world();
        world["latency_ms"] = {{"default", 0}, {"getChatHistory", 3600 * 1000}};
        bench.use(world);
        bench.write_signed_in_session();

        bench.app().start_parsing();
        QVERIFY(QTest::qWaitFor(
            [&] { return bench.pane().find("Получение сообщений") != std::string::npos; }, 30000));
        QVERIFY(bench.temporary_folders_left());

        bench.close_app();

        QVERIFY(!bench.temporary_folders_left());
        // The session is free again: a lock taken now holds.
        const SessionLock lock(bench.folder() / "telegram_session.txt");
        QVERIFY(lock.is_held());
        QVERIFY(bench.workbooks().empty());
    }
};

}  // namespace

QTEST_MAIN(RunControllerTest)
#include "run_controller_test.moc"
