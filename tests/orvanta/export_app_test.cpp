// The application object's workbook and download members: the names they
// make, the log lines they write into the window's log pane (also from a
// worker thread) and the progress counter they set.

#include <QCoreApplication>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>

#include <filesystem>
#include <memory>
#include <thread>

#include "core/path_text.h"
#include "orvanta/export/export_test_support.h"
#include "orvanta/export/media_info.h"
#include "orvanta/orvanta_app.h"
#include "window_test_support.h"

using orvanta::OrvantaApp;
using orvanta::testing::Window;
using orvanta::testing::Workspace;

namespace {

// Builds a message of channel 7 whose document is always named a.pdf. The fixed date yields the
// 20240302_210709 in the stored name that the worker test looks for, so the two change together.
orvanta::Message document_message(std::int64_t id, std::int64_t size,
                                  std::shared_ptr<orvanta::MediaSource> source)
{
    orvanta::Message m;
    m.id = id;
    m.peer_id = {orvanta::Peer::Kind::channel, 7, ""};
    m.date = 1709413629;
    m.media = orvanta::Media{
        orvanta::Media::Kind::document,
        orvanta::Document{
            size, "application/pdf", {{orvanta::DocumentAttribute::Kind::file_name, "a.pdf"}}},
        "messageMediaDocument"};
    m.source = std::move(source);
    return m;
}

bool matches(const std::string& text, const char* pattern)
{
    // The pattern is anchored at both ends, so extra text before or after a name fails. Patterns
    // are read as Latin-1 and therefore have to stay ASCII; the Cyrillic one below is built with
    // fromUtf8 instead.
    return QRegularExpression(QRegularExpression::anchoredPattern(QString::fromLatin1(pattern)))
        .match(QString::fromStdString(text))
        .hasMatch();
}

}  // namespace

// Qt Test runs the private slots in the order declared. Each makes its own Workspace and Window,
// so log lines and the counter start afresh.
class ExportAppTest : public QObject {
    Q_OBJECT

private slots:
    void workbook_names_and_member_workbook();
    void message_export_from_a_worker_logs_in_order();
    void download_members();
};

void ExportAppTest::workbook_names_and_member_workbook()
{
    Workspace workspace;
    Window window(workspace.services());
    QVERIFY(matches(window.app.get_excel_filename("users", 42),
                    R"(users_channel_42_\d{8}_\d{6}\.xlsx)"));
    QVERIFY(matches(window.app.get_excel_filename("users", 0), R"(users_\d{8}_\d{6}\.xlsx)"));
    QVERIFY(matches(window.app.get_excel_filename("messages"), R"(messages_\d{8}_\d{6}\.xlsx)"));

    orvanta::User user;
    user.id = 5;
    user.first_name = "Анна";
    const std::string made = window.app.save_users_to_excel({user}, 42);
    QVERIFY(matches(made, R"(users_channel_42_\d{8}_\d{6}\.xlsx)"));
    const auto book = orvanta::testing::read_book(made);
    QCOMPARE(book.column("Удаленнный аккаунт"), 10);
    QCOMPARE(book.at(2, "Имя").value.get<std::string>(), std::string("Анна"));

    QCOMPARE(window.app.save_users_to_excel({}, 42, "mine.xlsx"), std::string("mine.xlsx"));
    QVERIFY(orvanta::testing::read_book("mine.xlsx").cells.empty());
    // The member step writes no line of its own.
    QVERIFY(window.log_lines().isEmpty());
}

void ExportAppTest::message_export_from_a_worker_logs_in_order()
{
    Workspace workspace;
    Window window(workspace.services());
    auto source = std::make_shared<orvanta::testing::FakeMediaSource>();
    source->failures[2] = "обрыв";
    orvanta::Message photo = document_message(4, 0, source);
    photo.media = orvanta::Media{orvanta::Media::Kind::photo, std::nullopt, "messageMediaPhoto"};
    const std::vector<orvanta::Message> messages{document_message(1, 100, source),
                                                 document_message(2, 200, source),
                                                 document_message(3, 6000000, source), photo};

    std::string made;
    std::thread worker(
        [&] { made = window.app.save_messages_to_excel(messages, 7, {}, true, 5.0); });
    worker.join();
    QCoreApplication::processEvents();

    QVERIFY(matches(made, R"(messages_channel_7_\d{8}_\d{6}\.xlsx)"));
    QStringList lines = window.log_lines();
    QVERIFY(lines.size() > 2);
    const QRegularExpression estimate(QRegularExpression::anchoredPattern(QString::fromUtf8(
        R"(Документов к скачиванию: 2, 0\.0 МБ; свободно на диске: \d+\.\d МБ)")));
    QVERIFY2(estimate.match(lines[2]).hasMatch(), qPrintable(lines[2]));
    lines.removeAt(2);
    QCOMPARE(lines, (QStringList{
                        QString::fromStdString(
                            "Папка для загрузок создана: " +
                            orvanta::path_text(std::filesystem::path("downloads") / "channel_7")),
                        "Лимит размера файлов: 5.0 МБ (5242880 байт)",
                        "Ошибка при скачивании медиа из сообщения 2: обрыв",
                        "Пропущен файл 2: обрыв",
                        "Пропущен большой файл 3: 6000000 байт > 5242880 байт",
                        "Скачано медиафайлов: 1",
                    }));
    QCOMPARE(window.app.current_message.load(), std::int64_t{4});
    QVERIFY(std::filesystem::exists("downloads/channel_7/msg_1_20240302_210709.pdf"));
    const auto book = orvanta::testing::read_book(made);
    QCOMPARE(book.at(3, "Тип медиа").value.get<std::string>(), std::string("error"));
    QCOMPARE(book.row_count(), 5);

    // An empty list leaves the counter as it was.
    QCOMPARE(window.app.save_messages_to_excel({}, 7, "empty.xlsx", false, 5.0),
             std::string("empty.xlsx"));
    QCOMPARE(window.app.current_message.load(), std::int64_t{4});
    QCOMPARE(window.log_lines().last(), QString("Скачано медиафайлов: 0"));
}

void ExportAppTest::download_members()
{
    Workspace workspace;
    Window window(workspace.services());
    const auto folder = window.app.get_download_folder(9);
    // The folder is returned relative to the current directory and already exists by then, while
    // create_file_link turns it into an absolute path.
    QCOMPARE(folder, std::filesystem::path("downloads") / "channel_9");
    QVERIFY(std::filesystem::is_directory(folder));
    QCOMPARE(window.app.create_file_link(std::nullopt), std::string());
    QCOMPARE(window.app.create_file_link(folder),
             (std::filesystem::current_path() / folder).string());

    auto source = std::make_shared<orvanta::testing::FakeMediaSource>();
    source->failures[8] = "";
    // A failed fetch neither throws nor returns nothing: it gives a record whose type is "error",
    // which lets an export carry on with the next message.
    const auto record = window.app.download_media(document_message(8, 10, source), 9, folder);
    QVERIFY(record.has_value());
    QCOMPARE(record->media_type, std::string("error"));
    // Comparing the whole list also shows that get_download_folder and create_file_link wrote no
    // line when called directly.
    QCOMPARE(window.log_lines(), QStringList{"Ошибка при скачивании медиа из сообщения 8: "});
}

QTEST_MAIN(ExportAppTest)
#include "export_app_test.moc"
