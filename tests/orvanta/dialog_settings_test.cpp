// The API settings dialog: its content and layout, the checks and the save,
// a failed write, leaving without storing, its paste buttons and its own
// Control+V, that it holds the application's input while open, and the
// proxy row with its check over the stand-in library.

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QWindow>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/credential_protector.h"
#include "core/settings_file.h"
#include "core/td_client_slot.h"
#include "orvanta/orvanta_app.h"
#include "paste_test_support.h"
#include "support/files.h"
#include "support/stand_in_telegram.h"

using namespace orvanta::testing;
using orvanta::Settings;

namespace {

// The open dialog and its controls, found by name.
struct OpenDialog {
    explicit OpenDialog(Window& window)
    {
        window.app.open_settings();
        dialog = window.root.findChild<QDialog*>(QStringLiteral("settings_dialog"));
        if (dialog == nullptr) {
            return;
        }
        if (!QTest::qWaitForWindowExposed(dialog)) {
            qWarning("dialog not exposed");
        }
        id_field = dialog->findChild<QLineEdit*>(QStringLiteral("api_id_entry"));
        hash_field = dialog->findChild<QLineEdit*>(QStringLiteral("api_hash_entry"));
        id_paste = dialog->findChild<QPushButton*>(QStringLiteral("api_id_paste_btn"));
        hash_paste = dialog->findChild<QPushButton*>(QStringLiteral("api_hash_paste_btn"));
        save = dialog->findChild<QPushButton*>(QStringLiteral("save_btn"));
        cancel = dialog->findChild<QPushButton*>(QStringLiteral("cancel_btn"));
        proxy_field = dialog->findChild<QLineEdit*>(QStringLiteral("proxy_entry"));
        proxy_paste = dialog->findChild<QPushButton*>(QStringLiteral("proxy_paste_btn"));
        proxy_check = dialog->findChild<QPushButton*>(QStringLiteral("proxy_check_btn"));
    }

    bool complete() const
    {
        return dialog && id_field && hash_field && id_paste && hash_paste && save && cancel &&
               proxy_field && proxy_paste && proxy_check;
    }

    // The height the dialog has grown by for the proxy row.
    int height() const { return dialog->height(); }

    QPointer<QDialog> dialog;
    QLineEdit* id_field = nullptr;
    QLineEdit* hash_field = nullptr;
    QPushButton* id_paste = nullptr;
    QPushButton* hash_paste = nullptr;
    QPushButton* save = nullptr;
    QPushButton* cancel = nullptr;
    QLineEdit* proxy_field = nullptr;
    QPushButton* proxy_paste = nullptr;
    QPushButton* proxy_check = nullptr;
};

QRect rect_in(const QWidget* widget, const QWidget* ancestor)
{
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

Settings read_settings(const Workspace& workspace)
{
    return orvanta::load_settings(workspace.settings_path(), *workspace.protector);
}

QStringList keys_of(const Settings& settings)
{
    QStringList keys;
    for (const auto& [key, value] : settings.items()) {
        keys << QString::fromStdString(key);
    }
    return keys;
}

}  // namespace

class DialogSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void opens_modal_in_front_of_the_main_window();
    void content_texts_and_names();
    void content_order_and_layout();
    void fields_start_from_the_settings_data();
    void fields_start_from_the_settings();
    void save_checks_data();
    void save_checks();
    void save_keeps_the_members_and_their_order_data();
    void save_keeps_the_members_and_their_order();
    void failed_write_keeps_the_dialog_and_the_values();
    void leaving_stores_nothing_data();
    void leaving_stores_nothing();
    void enter_and_escape_are_not_bound();
    void paste_buttons_fill_their_own_row();
    void paste_buttons_with_nothing_to_paste();
    void paste_button_failure_shows_a_box();
    void control_v_in_the_dialog_fills_its_focused_field();
    void control_v_failure_in_the_dialog_is_printed();
    void opens_and_saves_while_a_run_lasts();
    void proxy_row_lies_under_the_hash_row();
    void proxy_save_data();
    void proxy_save();
    void proxy_check_data();
    void proxy_check();
    void proxy_check_during_a_run_is_refused();
};

void DialogSettingsTest::opens_modal_in_front_of_the_main_window()
{
    Workspace workspace;
    ShownWindow window(workspace.services());
    window.app.link_entry->setText(QStringLiteral("link"));
    window.app.link_entry->setFocus();
    OpenDialog open(window);
    QVERIFY(open.complete());
    QDialog* dialog = open.dialog;

    // open_settings has returned, with the dialog up and holding the input.
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->isWindow());
    QCOMPARE(dialog->parentWidget(), &window.root);
    QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
    QCOMPARE(QApplication::activeModalWidget(), dialog);
    QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));

    // Input meant for the main window goes nowhere: no typing, no second dialog.
    QTest::keyClick(window.root.windowHandle(), Qt::Key_X);
    QCOMPARE(window.app.link_entry->text(), QStringLiteral("link"));
    const QPoint settings_button =
        window.app.settings_btn->mapTo(&window.root, window.app.settings_btn->rect().center());
    QTest::mouseClick(window.root.windowHandle(), Qt::LeftButton, {}, settings_button);
    QTest::qWait(20);
    QCOMPARE(window.root.findChildren<QDialog*>(QStringLiteral("settings_dialog")).size(), 1);

    // Typing reaches the dialog.
    open.id_field->setFocus();
    QTest::keyClick(dialog->windowHandle(), Qt::Key_4);
    QTest::keyClick(dialog->windowHandle(), Qt::Key_2);
    QCOMPARE(open.id_field->text(), QStringLiteral("42"));
}

void DialogSettingsTest::content_texts_and_names()
{
    Workspace workspace;
    ShownWindow window(workspace.services());
    OpenDialog open(window);
    QVERIFY(open.complete());
    QDialog* dialog = open.dialog;

    QCOMPARE(dialog->windowTitle(), QStringLiteral("Настройки API"));
    // 550 x 400 for the credentials, grown by the proxy row; fixed.
    QCOMPARE(dialog->width(), 550);
    QVERIFY(dialog->height() > 400);
    QCOMPARE(dialog->minimumSize(), dialog->size());
    QCOMPARE(dialog->maximumSize(), dialog->size());

    QStringList label_texts;
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        label_texts << label->text();
    }
    const QString instruction = QStringLiteral(
        "1. Перейдите на https://my.telegram.org\n"
        "2. Войдите в свой аккаунт Telegram  \n"
        "3. Перейдите в раздел \"API Development Tools\"\n"
        "4. Заполните форму и создайте приложение\n"
        "5. Скопируйте API ID и API Hash");
    for (const QString& text : {QStringLiteral("Настройки Telegram API"), QStringLiteral("API ID:"),
                                QStringLiteral("API Hash:"), instruction}) {
        QVERIFY2(label_texts.contains(text), qPrintable(text));
    }
    auto* group = dialog->findChild<QGroupBox*>();
    QVERIFY(group != nullptr);
    QCOMPARE(group->title(), QStringLiteral("Инструкция"));

    // Each field carries its label's text, each button its own.
    QCOMPARE(open.id_field->accessibleName(), QStringLiteral("API ID:"));
    QCOMPARE(open.hash_field->accessibleName(), QStringLiteral("API Hash:"));
    QCOMPARE(open.hash_field->echoMode(), QLineEdit::Password);
    QCOMPARE(open.id_field->echoMode(), QLineEdit::Normal);
    for (QPushButton* button : {open.id_paste, open.hash_paste}) {
        QCOMPARE(button->text(), QStringLiteral("Вставить"));
        QCOMPARE(button->accessibleName(), QStringLiteral("Вставить"));
    }
    QCOMPARE(open.save->text(), QStringLiteral("Сохранить и закрыть"));
    QCOMPARE(open.save->accessibleName(), open.save->text());
    QCOMPARE(open.save->property("style").toString(), QStringLiteral("Accent.TButton"));
    QCOMPARE(open.cancel->text(), QStringLiteral("Отмена"));
    QCOMPARE(open.cancel->accessibleName(), open.cancel->text());
    // No button answers Enter.
    for (const QPushButton* button : dialog->findChildren<QPushButton*>()) {
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    }

    // The members point at this opening's fields.
    QCOMPARE(window.app.api_id_entry, open.id_field);
    QCOMPARE(window.app.api_hash_entry, open.hash_field);

    // Fonts: heading Arial 14 bold, fields Arial 10, instruction Arial 9.
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("Настройки Telegram API")) {
            QCOMPARE(label->font().families().value(0), QStringLiteral("Arial"));
            QCOMPARE(label->font().pointSize(), 14);
            QVERIFY(label->font().bold());
        } else if (label->text() == instruction) {
            QCOMPARE(label->font().families().value(0), QStringLiteral("Arial"));
            QCOMPARE(label->font().pointSize(), 9);
            QVERIFY(label->alignment().testFlag(Qt::AlignLeft));
        }
    }
    for (const QLineEdit* field : {open.id_field, open.hash_field}) {
        QCOMPARE(field->font().families().value(0), QStringLiteral("Arial"));
        QCOMPARE(field->font().pointSize(), 10);
    }
}

void DialogSettingsTest::content_order_and_layout()
{
    Workspace workspace;
    ShownWindow window(workspace.services());
    OpenDialog open(window);
    QVERIFY(open.complete());
    QDialog* dialog = open.dialog;
    QLabel* heading = nullptr;
    QLabel* instruction = nullptr;
    QLabel* id_label = nullptr;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("Настройки Telegram API")) {
            heading = label;
        } else if (label->text().startsWith(QStringLiteral("1. "))) {
            instruction = label;
        } else if (label->text() == QStringLiteral("API ID:")) {
            id_label = label;
        }
    }
    QVERIFY(heading && instruction && id_label);
    auto* group = dialog->findChild<QGroupBox*>();

    const QRect heading_rect = rect_in(heading, dialog);
    const QRect id_rect = rect_in(open.id_field, dialog);
    const QRect hash_rect = rect_in(open.hash_field, dialog);
    const QRect group_rect = rect_in(group, dialog);
    const QRect save_rect = rect_in(open.save, dialog);
    const QRect cancel_rect = rect_in(open.cancel, dialog);

    // Top to bottom, 20 pixels of frame margin, 10 above and below each part.
    QCOMPARE(heading_rect.top(), 30);
    QVERIFY(heading_rect.bottom() + 20 <= rect_in(open.id_paste, dialog).top());
    QVERIFY(id_rect.bottom() < hash_rect.top());
    QVERIFY(hash_rect.bottom() + 20 <= group_rect.top());
    QVERIFY(group_rect.bottom() + 20 <= save_rect.top());
    QVERIFY(save_rect.bottom() + 10 <= open.height() - 20);
    QCOMPARE(save_rect.top(), cancel_rect.top());

    // Heading and button row centred; rows and the group stretched across.
    QVERIFY(qAbs(heading_rect.center().x() - 275) <= 1);
    const int buttons_middle = (save_rect.left() - 5 + cancel_rect.right() + 5) / 2;
    QVERIFY(qAbs(buttons_middle - 275) <= 1);
    QCOMPARE(cancel_rect.left() - save_rect.right() - 1, 10);
    QCOMPARE(group_rect.left(), 20);
    QCOMPARE(group_rect.right(), 550 - 20 - 1);
    QCOMPARE(rect_in(id_label, dialog).left(), 20);
    QCOMPARE(id_rect.left(), rect_in(id_label, dialog).right() + 1 + 5);
    QCOMPARE(rect_in(open.id_paste, dialog).left(), id_rect.right() + 1 + 5);
    QCOMPARE(rect_in(open.id_paste, dialog).right(), 550 - 20 - 1);
    QCOMPARE(hash_rect.left(), id_rect.left());
    QCOMPARE(hash_rect.right(), id_rect.right());

    // The label holds its text and eight digits (the fields line up), and
    // the paste button's label fits inside what its style draws around it,
    // whichever font the system gives; the instruction whole, at the
    // group's left, inside its 10-pixel margin.
    const QFontMetrics label_metrics = id_label->fontMetrics();
    QVERIFY(id_label->width() >= label_metrics.horizontalAdvance(id_label->text()));
    QVERIFY(id_label->width() >= 8 * label_metrics.horizontalAdvance(QLatin1Char('0')));
    QStyleOptionButton paste_option;
    paste_option.initFrom(open.id_paste);
    paste_option.text = open.id_paste->text();
    const QRect paste_contents = open.id_paste->style()->subElementRect(
        QStyle::SE_PushButtonContents, &paste_option, open.id_paste);
    QVERIFY(paste_contents.width() >=
            open.id_paste->fontMetrics().horizontalAdvance(open.id_paste->text()));
    QVERIFY(instruction->height() >= instruction->sizeHint().height());
    QVERIFY(instruction->width() >= instruction->sizeHint().width());
    QCOMPARE(rect_in(instruction, group).left(), group->contentsRect().left() + 10);
}

void DialogSettingsTest::fields_start_from_the_settings_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("hash");

    QTest::newRow("no file") << QByteArray() << QString() << QString();
    QTest::newRow("without the keys")
        << QByteArray(R"({"max_file_size_mb": "7"})") << QString() << QString();
    QTest::newRow("values") << QByteArray(R"({"api_id": "+0012", "api_hash": "a b c"})")
                            << QStringLiteral("+0012") << QStringLiteral("a b c");
    QTest::newRow("a number written by hand") << QByteArray(R"({"api_id": 12345, "api_hash": "h"})")
                                              << QStringLiteral("12345") << QStringLiteral("h");
}

void DialogSettingsTest::fields_start_from_the_settings()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, id);
    QFETCH(QString, hash);

    Workspace workspace;
    if (!file.isEmpty()) {
        write_file(workspace.settings_path(), file.toStdString());
    }
    ShownWindow window(workspace.services());
    OpenDialog open(window);
    QVERIFY(open.complete());
    QCOMPARE(open.id_field->text(), id);
    QCOMPARE(open.hash_field->text(), hash);
}

void DialogSettingsTest::save_checks_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("hash");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("stored_id");
    QTest::addColumn<QString>("stored_hash");

    const QString fill = QStringLiteral("Заполните оба поля!");
    const QString number = QStringLiteral("API ID должен быть числом!");
    QTest::newRow("trimmed") << QStringLiteral(" \n 123456 \t")
                             << QStringLiteral("\r\n 0123abcdef \u00a0") << QString()
                             << QStringLiteral("123456") << QStringLiteral("0123abcdef");
    QTest::newRow("plus and zeros kept")
        << QStringLiteral("+0012") << QStringLiteral("h") << QString() << QStringLiteral("+0012")
        << QStringLiteral("h");
    QTest::newRow("zero") << QStringLiteral("0") << QStringLiteral("h") << QString()
                          << QStringLiteral("0") << QStringLiteral("h");
    QTest::newRow("negative") << QStringLiteral("-5") << QStringLiteral("h") << QString()
                              << QStringLiteral("-5") << QStringLiteral("h");
    QTest::newRow("hash with inner blanks")
        << QStringLiteral("7") << QStringLiteral(" a  b\nc ") << QString() << QStringLiteral("7")
        << QStringLiteral("a  b\nc");
    QTest::newRow("both empty") << QString() << QString() << fill << QString() << QString();
    QTest::newRow("id blank") << QStringLiteral(" \n ") << QStringLiteral("h") << fill << QString()
                              << QString();
    QTest::newRow("hash blank") << QStringLiteral("12") << QStringLiteral("\u3000 ") << fill
                                << QString() << QString();
    QTest::newRow("bad id and empty hash")
        << QStringLiteral("abc") << QString() << fill << QString() << QString();
    QTest::newRow("blank inside") << QStringLiteral("12 34") << QStringLiteral("h") << number
                                  << QString() << QString();
    QTest::newRow("letter") << QStringLiteral("12a") << QStringLiteral("h") << number << QString()
                            << QString();
    QTest::newRow("decimal point")
        << QStringLiteral("1.5") << QStringLiteral("h") << number << QString() << QString();
    QTest::newRow("sign alone") << QStringLiteral("+") << QStringLiteral("h") << number << QString()
                                << QString();
    // TDLib takes the ID as a 32-bit number, and so do a run and loginkit when
    // they read it: what they could not take is refused here already.
    const QString too_large = QStringLiteral("API ID слишком велик!");
    QTest::newRow("largest 32-bit")
        << QStringLiteral("2147483647") << QStringLiteral("h") << QString()
        << QStringLiteral("2147483647") << QStringLiteral("h");
    QTest::newRow("smallest 32-bit")
        << QStringLiteral("-2147483648") << QStringLiteral("h") << QString()
        << QStringLiteral("-2147483648") << QStringLiteral("h");
    QTest::newRow("beyond 32 bits") << QStringLiteral("2147483648") << QStringLiteral("h")
                                    << too_large << QString() << QString();
    QTest::newRow("below 32 bits") << QStringLiteral("-2147483649") << QStringLiteral("h")
                                   << too_large << QString() << QString();
    QTest::newRow("beyond 64 bits") << QStringLiteral("99999999999999999999") << QStringLiteral("h")
                                    << number << QString() << QString();
}

void DialogSettingsTest::save_checks()
{
    QFETCH(QString, id);
    QFETCH(QString, hash);
    QFETCH(QString, refusal);
    QFETCH(QString, stored_id);
    QFETCH(QString, stored_hash);

    Workspace workspace;
    ShownWindow window(workspace.services());
    BoxWatcher boxes;
    OpenDialog open(window);
    QVERIFY(open.complete());
    open.id_field->setText(id);
    open.hash_field->setText(hash);
    const Settings before = window.app.settings;

    QTest::mouseClick(open.save, Qt::LeftButton);

    if (!refusal.isEmpty()) {
        QCOMPARE(boxes.boxes.size(), std::size_t{1});
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Ошибка"));
        QCOMPARE(boxes.boxes[0].text, refusal);
        QVERIFY(open.dialog && open.dialog->isVisible());
        QCOMPARE(open.id_field->text(), id);
        QVERIFY(window.app.settings == before);
        QVERIFY(!std::filesystem::exists(workspace.settings_path()));
        QCOMPARE(window.app.status_label->text(), QStringLiteral("Статус API: Не настроено"));
        return;
    }
    QVERIFY(boxes.boxes.empty());
    QTRY_VERIFY(open.dialog.isNull());
    QCOMPARE(QString::fromStdString(window.app.settings["api_id"].get<std::string>()), stored_id);
    QCOMPARE(QString::fromStdString(window.app.settings["api_hash"].get<std::string>()),
             stored_hash);
    QCOMPARE(window.app.status_label->text(), QStringLiteral("Статус API: Настроено"));
    const Settings written = read_settings(workspace);
    QVERIFY(written["api_id"].is_string());
    QCOMPARE(QString::fromStdString(written["api_id"].get<std::string>()), stored_id);
    QCOMPARE(QString::fromStdString(written["api_hash"].get<std::string>()), stored_hash);
    QCOMPARE(QString::fromStdString(written["max_file_size_mb"].get<std::string>()),
             QStringLiteral("5"));
    // The closed dialog's fields are no longer reachable through the members.
    QCOMPARE(window.app.api_id_entry, nullptr);
    QCOMPARE(window.app.api_hash_entry, nullptr);
}

void DialogSettingsTest::save_keeps_the_members_and_their_order_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("keys");

    QTest::newRow("empty object") << QByteArray("{}") << QStringList{"api_id", "api_hash"};
    QTest::newRow("own members first")
        << QByteArray(R"({"max_file_size_mb": "7", "theme": {"dark": true}})")
        << QStringList{"max_file_size_mb", "theme", "api_id", "api_hash"};
    QTest::newRow("keys in place") << QByteArray(R"({"api_hash": "old", "note": 1, "api_id": "1"})")
                                   << QStringList{"api_hash", "note", "api_id"};
}

void DialogSettingsTest::save_keeps_the_members_and_their_order()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, keys);

    Workspace workspace;
    write_file(workspace.settings_path(), file.toStdString());
    ShownWindow window(workspace.services());
    OpenDialog open(window);
    QVERIFY(open.complete());
    open.id_field->setText(QStringLiteral("31337"));
    open.hash_field->setText(QStringLiteral("feedface"));

    QTest::mouseClick(open.save, Qt::LeftButton);

    QTRY_VERIFY(open.dialog.isNull());
    QCOMPARE(keys_of(window.app.settings), keys);
    const Settings written = read_settings(workspace);
    QCOMPARE(keys_of(written), keys);
    QCOMPARE(written["api_id"].get<std::string>(), std::string("31337"));
    QCOMPARE(written["api_hash"].get<std::string>(), std::string("feedface"));
    const Settings original = Settings::parse(file.toStdString());
    for (const auto& [key, value] : original.items()) {
        if (key != "api_id" && key != "api_hash") {
            QVERIFY2(written[key] == value, key.c_str());
        }
    }
}

void DialogSettingsTest::failed_write_keeps_the_dialog_and_the_values()
{
    Workspace workspace;
    // A folder where the file should be: the write fails even for root.
    std::filesystem::create_directory(workspace.settings_path());
    ShownWindow window(workspace.services());
    BoxWatcher boxes;
    OpenDialog open(window);
    QVERIFY(open.complete());
    open.id_field->setText(QStringLiteral(" 777 "));
    open.hash_field->setText(QStringLiteral("secret"));

    QTest::mouseClick(open.save, Qt::LeftButton);

    QCOMPARE(boxes.boxes.size(), std::size_t{1});
    QCOMPARE(boxes.boxes[0].title, QStringLiteral("Ошибка"));
    QVERIFY2(boxes.boxes[0].text.startsWith(QStringLiteral("Не удалось сохранить настройки: ")),
             qPrintable(boxes.boxes[0].text));
    QVERIFY(open.dialog && open.dialog->isVisible());
    QCOMPARE(open.id_field->text(), QStringLiteral(" 777 "));
    QCOMPARE(window.app.settings["api_id"].get<std::string>(), std::string("777"));
    QCOMPARE(window.app.settings["api_hash"].get<std::string>(), std::string("secret"));
    QCOMPARE(window.app.status_label->text(), QStringLiteral("Статус API: Не настроено"));
    QVERIFY(std::filesystem::is_directory(workspace.settings_path()));

    // Leaving now keeps the values in memory; the next opening shows them.
    QTest::mouseClick(open.cancel, Qt::LeftButton);
    QTRY_VERIFY(open.dialog.isNull());
    QCOMPARE(window.app.settings["api_id"].get<std::string>(), std::string("777"));
    QCOMPARE(window.app.status_label->text(), QStringLiteral("Статус API: Не настроено"));
    OpenDialog again(window);
    QVERIFY(again.complete());
    QCOMPARE(again.id_field->text(), QStringLiteral("777"));
    QCOMPARE(again.hash_field->text(), QStringLiteral("secret"));
}

void DialogSettingsTest::leaving_stores_nothing_data()
{
    QTest::addColumn<bool>("title_bar");
    QTest::newRow("Отмена") << false;
    QTest::newRow("title bar close") << true;
}

void DialogSettingsTest::leaving_stores_nothing()
{
    QFETCH(bool, title_bar);

    Workspace workspace;
    write_file(workspace.settings_path(), R"({"api_id": "1", "api_hash": "one"})");
    const std::string file_before = read_file(workspace.settings_path());
    ShownWindow window(workspace.services());
    const Settings before = window.app.settings;
    OpenDialog open(window);
    QVERIFY(open.complete());
    open.id_field->setText(QStringLiteral("2"));
    open.hash_field->setText(QStringLiteral("two"));

    if (title_bar) {
        open.dialog->close();
    } else {
        QTest::mouseClick(open.cancel, Qt::LeftButton);
    }

    QTRY_VERIFY(open.dialog.isNull());
    QVERIFY(window.app.settings == before);
    QCOMPARE(read_file(workspace.settings_path()), file_before);
    OpenDialog again(window);
    QVERIFY(again.complete());
    QCOMPARE(again.id_field->text(), QStringLiteral("1"));
    QCOMPARE(again.hash_field->text(), QStringLiteral("one"));
}

void DialogSettingsTest::enter_and_escape_are_not_bound()
{
    Workspace workspace;
    ShownWindow window(workspace.services());
    OpenDialog open(window);
    QVERIFY(open.complete());
    open.id_field->setText(QStringLiteral("5"));
    open.hash_field->setText(QStringLiteral("h"));

    for (QWidget* focus :
         {static_cast<QWidget*>(open.id_field), static_cast<QWidget*>(open.hash_field),
          static_cast<QWidget*>(open.save), static_cast<QWidget*>(open.cancel)}) {
        focus->setFocus();
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            QTest::keyClick(open.dialog->windowHandle(), key);
            QTest::qWait(10);
            QVERIFY2(open.dialog && open.dialog->isVisible(), qPrintable(focus->objectName()));
        }
    }
    QVERIFY(!std::filesystem::exists(workspace.settings_path()));
    QVERIFY(!window.app.settings.contains("api_id") || window.app.settings["api_id"] == "");
}

void DialogSettingsTest::paste_buttons_fill_their_own_row()
{
    Workspace workspace;
    ShownWindow window(workspace.services());
    BoxWatcher boxes;
    OpenDialog open(window);
    QVERIFY(open.complete());
    open.id_field->setText(QStringLiteral("old id"));
    open.hash_field->setText(QStringLiteral("old hash"));

    // Wherever the focus was, the button fills its own row and focuses it.
    open.hash_field->setFocus();
    set_clipboard_text(QStringLiteral("\n 123456 \n"));
    QTest::mouseClick(open.id_paste, Qt::LeftButton);
    QCOMPARE(open.id_field->text(), QStringLiteral("123456"));
    QCOMPARE(open.hash_field->text(), QStringLiteral("old hash"));
    QCOMPARE(open.dialog->focusWidget(), open.id_field);

    set_clipboard_text(QStringLiteral("  0123 abc\tdef  "));
    QTest::mouseClick(open.hash_paste, Qt::LeftButton);
    QCOMPARE(open.hash_field->text(), QStringLiteral("0123 abc\tdef"));
    QCOMPARE(open.id_field->text(), QStringLiteral("123456"));
    QCOMPARE(open.dialog->focusWidget(), open.hash_field);
    // Masked: one bullet per character on screen, the text itself inside.
    QCOMPARE(open.hash_field->echoMode(), QLineEdit::Password);
    QCOMPARE(open.hash_field->displayText().size(), open.hash_field->text().size());
    QVERIFY(!open.hash_field->displayText().contains(QLatin1Char('a')));

    // A following Control+V goes to the same field.
    set_clipboard_text(QStringLiteral(" next "));
    press(open.dialog, key_v, Layout::cyrillic);
    QCOMPARE(open.hash_field->text(), QStringLiteral("next"));
    QVERIFY(boxes.boxes.empty());
}

void DialogSettingsTest::paste_buttons_with_nothing_to_paste()
{
    Workspace workspace;
    ShownWindow window(workspace.services());
    BoxWatcher boxes;
    OpenDialog open(window);
    QVERIFY(open.complete());
    open.id_field->setText(QStringLiteral("id"));
    open.hash_field->setText(QStringLiteral("hash"));
    open.hash_field->setFocus();

    for (int kind = 0; kind < 3; ++kind) {
        if (kind == 0) {
            set_clipboard_text(QString());
        } else if (kind == 1) {
            set_clipboard_image();
        } else {
            set_clipboard_text(QStringLiteral(" \r\n\t\u00a0"));
        }
        StdoutCapture output;
        QTest::mouseClick(open.id_paste, Qt::LeftButton);
        QCOMPARE(open.id_field->text(), QStringLiteral("id"));
        // The focus stays where it was (a mouse click gives none to buttons here).
        QCOMPARE(open.dialog->focusWidget(), open.hash_field);
        QCOMPARE(output.lines().size(), std::size_t{kind == 2 ? 0u : 1u});
    }
    QVERIFY(boxes.boxes.empty());
}

void DialogSettingsTest::paste_button_failure_shows_a_box()
{
    Workspace workspace;
    ShownWindow window(workspace.services());
    BoxWatcher boxes;
    OpenDialog open(window);
    QVERIFY(open.complete());
    set_clipboard_text(QStringLiteral("value"));
    QObject::connect(open.hash_field, &QLineEdit::textChanged,
                     [] { throw std::runtime_error("поле не принимает текст"); });

    QTest::mouseClick(open.hash_paste, Qt::LeftButton);

    QCOMPARE(boxes.boxes.size(), std::size_t{1});
    QCOMPARE(boxes.boxes[0].title, QStringLiteral("Ошибка"));
    QCOMPARE(boxes.boxes[0].text,
             QStringLiteral("Не удалось вставить из буфера: поле не принимает текст"));
    QVERIFY(open.dialog && open.dialog->isVisible());
}

void DialogSettingsTest::control_v_in_the_dialog_fills_its_focused_field()
{
    Workspace workspace;
    ShownWindow window(workspace.services());
    window.app.link_entry->setText(QStringLiteral("main field"));
    window.app.link_entry->setFocus();
    OpenDialog open(window);
    QVERIFY(open.complete());
    open.id_field->setText(QStringLiteral("old"));
    open.id_field->setFocus();
    open.id_field->setCursorPosition(1);
    set_clipboard_text(QStringLiteral(" 98765 \n"));

    press(open.dialog, key_v, Layout::latin);
    QCOMPARE(open.id_field->text(), QStringLiteral("98765"));
    open.hash_field->setFocus();
    press(open.dialog, key_v, Layout::cyrillic, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(open.hash_field->text(), QStringLiteral("98765"));
    open.hash_field->setText(QStringLiteral("x"));
    press(open.dialog, key_f7, Layout::latin);
    QCOMPARE(open.hash_field->text(), QStringLiteral("98765"));

    // Other keys and non-entry widgets: nothing.
    open.hash_field->setText(QStringLiteral("kept"));
    press(open.dialog, key_b, Layout::cyrillic);
    QCOMPARE(open.hash_field->text(), QStringLiteral("kept"));
    open.save->setFocus();
    press(open.dialog, key_v, Layout::cyrillic);
    QCOMPARE(open.hash_field->text(), QStringLiteral("kept"));
    QCOMPARE(open.id_field->text(), QStringLiteral("98765"));
    QVERIFY(open.dialog->isVisible());

    // Presses in the dialog never reach the main window's handler.
    QCOMPARE(window.app.link_entry->text(), QStringLiteral("main field"));
}

void DialogSettingsTest::control_v_failure_in_the_dialog_is_printed()
{
    Workspace workspace;
    ShownWindow window(workspace.services());
    BoxWatcher boxes;
    OpenDialog open(window);
    QVERIFY(open.complete());
    open.id_field->setFocus();
    set_clipboard_text(QStringLiteral("value"));
    QObject::connect(open.id_field, &QLineEdit::textChanged,
                     [] { throw std::runtime_error("поле не принимает текст"); });

    StdoutCapture output;
    press(open.dialog, key_v, Layout::cyrillic);

    const auto lines = output.lines();
    QCOMPARE(lines.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(lines[0]),
             QStringLiteral("Ошибка вставки в настройках: поле не принимает текст"));
    QVERIFY(boxes.boxes.empty());
}

void DialogSettingsTest::opens_and_saves_while_a_run_lasts()
{
    Workspace workspace;
    ShownWindow window(workspace.services());
    // A run in progress: only the start button is disabled.
    orvanta::testing::WaitingRun run(window, workspace);
    QVERIFY(run.on());
    QVERIFY(window.app.settings_btn->isEnabled());

    QTest::mouseClick(window.app.settings_btn, Qt::LeftButton);
    auto* dialog = window.root.findChild<QDialog*>(QStringLiteral("settings_dialog"));
    QVERIFY(dialog != nullptr);
    QPointer<QDialog> guard(dialog);
    window.app.api_id_entry->setText(QStringLiteral("11"));
    window.app.api_hash_entry->setText(QStringLiteral("hh"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("save_btn")), Qt::LeftButton);

    QTRY_VERIFY(guard.isNull());
    QCOMPARE(read_settings(workspace)["api_id"].get<std::string>(), std::string("11"));
    QVERIFY(!window.app.parse_btn->isEnabled());
    QVERIFY(run.end());
}

void DialogSettingsTest::proxy_row_lies_under_the_hash_row()
{
    Workspace workspace;
    Window window(workspace.services());
    window.app.settings["proxy"] = "socks5://127.0.0.1:1080";
    OpenDialog open(window);
    QVERIFY(open.complete());
    QDialog* dialog = open.dialog;

    QCOMPARE(open.proxy_field->text(), QStringLiteral("socks5://127.0.0.1:1080"));
    QCOMPARE(open.proxy_field->accessibleName(), QStringLiteral("Прокси:"));
    QCOMPARE(open.proxy_field->font().families().value(0), QStringLiteral("Arial"));
    QCOMPARE(open.proxy_field->font().pointSize(), 10);
    QCOMPARE(open.proxy_paste->text(), QStringLiteral("Вставить"));
    QCOMPARE(open.proxy_check->text(), QStringLiteral("Проверить"));
    QCOMPARE(window.app.proxy_entry, open.proxy_field);

    // Under the hash row, its field lined up with the other two, above the
    // instruction, which keeps its 20 pixels of space.
    const QRect hash_rect = rect_in(open.hash_field, dialog);
    const QRect proxy_rect = rect_in(open.proxy_field, dialog);
    QVERIFY(hash_rect.bottom() < proxy_rect.top());
    QCOMPARE(proxy_rect.left(), hash_rect.left());
    QCOMPARE(proxy_rect.height(), hash_rect.height());
    QVERIFY(rect_in(open.proxy_field, dialog).bottom() + 20 <=
            rect_in(dialog->findChild<QGroupBox*>(), dialog).top());
    QCOMPARE(rect_in(open.proxy_check, dialog).right(), 550 - 20 - 1);
    QVERIFY(rect_in(open.proxy_paste, dialog).right() < rect_in(open.proxy_check, dialog).left());
    for (QWidget* widget : dialog->findChildren<QWidget*>()) {
        if (widget->isVisible()) {
            QVERIFY2(dialog->rect().contains(rect_in(widget, dialog)),
                     qPrintable(widget->objectName()));
        }
    }
}

void DialogSettingsTest::proxy_save_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("stored");

    QTest::newRow("added at the end, trimmed")
        << QByteArray(R"({"max_file_size_mb": "7"})")
        << QStringLiteral("  socks5://anna:topsecretpass@127.0.0.1:1080 \n") << QString()
        << QStringList{"max_file_size_mb", "api_id", "api_hash", "proxy"}
        << QStringLiteral("socks5://anna:topsecretpass@127.0.0.1:1080");
    QTest::newRow("kept in its place")
        << QByteArray(R"({"proxy": "http://127.0.0.1:3128", "api_id": "1"})")
        << QStringLiteral(
               "https://t.me/proxy?server=127.0.0.2&port=443&secret="
               "ee0123456789abcdef0123456789abcdef")
        << QString() << QStringList{"proxy", "api_id", "api_hash"}
        << QStringLiteral(
               "https://t.me/proxy?server=127.0.0.2&port=443&secret="
               "ee0123456789abcdef0123456789abcdef");
    QTest::newRow("emptied: no proxy")
        << QByteArray(R"({"proxy": "http://anna:topsecretpass@127.0.0.1:3128"})")
        << QStringLiteral(" ") << QString() << QStringList{"proxy", "api_id", "api_hash"}
        << QString();
    QTest::newRow("none typed, none added") << QByteArray("{}") << QString() << QString()
                                            << QStringList{"api_id", "api_hash"} << QString();
    QTest::newRow("no port: refused")
        << QByteArray(R"({"api_id": "1"})")
        << QStringLiteral("socks5://anna:topsecretpass@127.0.0.1")
        << QStringLiteral("Прокси в settings.json (\"proxy\") не подходит: не указан порт")
        << QStringList{"api_id"} << QString();
    QTest::newRow("no proxy at all: refused")
        << QByteArray("{}") << QStringLiteral("ftp://topsecretpass@127.0.0.1:21")
        << QStringLiteral(
               "Прокси в settings.json (\"proxy\") не подходит: ожидается ссылка "
               "https://t.me/proxy?..., https://t.me/socks?..., tg://proxy?..., "
               "socks5://... или http://...")
        << QStringList{} << QString();
}

void DialogSettingsTest::proxy_save()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    QFETCH(QStringList, keys);
    QFETCH(QString, stored);

    Workspace workspace;
    write_file(workspace.settings_path(), file.toStdString());
    Window window(workspace.services());
    BoxWatcher boxes;
    OpenDialog open(window);
    QVERIFY(open.complete());
    open.id_field->setText(QStringLiteral("31337"));
    open.hash_field->setText(QStringLiteral("feedface"));
    open.proxy_field->setText(typed);

    QTest::mouseClick(open.save, Qt::LeftButton);

    if (!refusal.isEmpty()) {
        QCOMPARE(boxes.boxes.size(), std::size_t{1});
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Ошибка"));
        QCOMPARE(boxes.boxes[0].text, refusal);
        QVERIFY(!boxes.boxes[0].text.contains(QStringLiteral("topsecretpass")));
        QVERIFY(open.dialog && open.dialog->isVisible());
        QCOMPARE(read_file(workspace.settings_path()), file.toStdString());
        QCOMPARE(keys_of(window.app.settings), keys);
        return;
    }
    QVERIFY(boxes.boxes.empty());
    QTRY_VERIFY(open.dialog.isNull());
    QCOMPARE(keys_of(window.app.settings), keys);
    const Settings written = read_settings(workspace);
    QCOMPARE(keys_of(written), keys);
    if (keys.contains(QStringLiteral("proxy"))) {
        QCOMPARE(QString::fromStdString(written["proxy"].get<std::string>()), stored);
        // Protected in the file, as the API hash.
        const std::string raw = Settings::parse(read_file(workspace.settings_path()))["proxy"];
        QCOMPARE(orvanta::CredentialProtector::is_protected(raw), !stored.isEmpty());
    }
    QVERIFY(read_file(workspace.settings_path()).find("topsecretpass") == std::string::npos);
}

void DialogSettingsTest::proxy_check_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("failure");  // what the stand-in answers testProxy; empty: ok
    QTest::addColumn<QString>("shown");    // a pattern

    QTest::newRow("works") << QStringLiteral("socks5://anna:topsecretpass@127.0.0.1:1080")
                           << QString() << QStringLiteral("Прокси работает: ответ за \\d+ мс");
    QTest::newRow("closed by the proxy")
        << QStringLiteral("http://anna:topsecretpass@127.0.0.1:3128")
        << QStringLiteral("Connection closed")
        << QStringLiteral("Прокси не работает: прокси закрыл соединение \\(Connection closed\\)");
    QTest::newRow("TDLib's own text")
        << QStringLiteral("tg://proxy?server=127.0.0.3&port=8443&secret=topsecretpass0123456789")
        << QStringLiteral("Response hash mismatch")
        << QStringLiteral("Прокси не работает: Response hash mismatch");
    QTest::newRow("no proxy") << QStringLiteral("socks5://anna:topsecretpass@127.0.0.1")
                              << QString() << QStringLiteral(".*не указан порт");
    QTest::newRow("nothing typed")
        << QString() << QString() << QStringLiteral("Введите адрес прокси, чтобы его проверить\\.");
}

void DialogSettingsTest::proxy_check()
{
    QFETCH(QString, typed);
    QFETCH(QString, failure);
    QFETCH(QString, shown);

    Workspace workspace;
    nlohmann::json world = nlohmann::json::object();
    if (!failure.isEmpty()) {
        world["errors"] = {{{"method", "testProxy"}, {"message", failure.toStdString()}}};
    }
    world["latency_ms"] = {{"testProxy", 200}};
    orvanta::testing::use_world(workspace.path() / "world.json", world);
    Window window(workspace.services());
    BoxWatcher boxes;
    OpenDialog open(window);
    QVERIFY(open.complete());
    open.proxy_field->setText(typed);

    QTest::mouseClick(open.proxy_check, Qt::LeftButton);
    // The check does not hold the dialog up.
    QVERIFY(open.dialog->isVisible());

    QTRY_COMPARE_WITH_TIMEOUT(boxes.boxes.size(), std::size_t{1}, 15000);
    QCOMPARE(boxes.boxes[0].title, QStringLiteral("Прокси"));
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(shown))
                 .match(boxes.boxes[0].text)
                 .hasMatch(),
             qPrintable(boxes.boxes[0].text));
    QVERIFY(!boxes.boxes[0].text.contains(QStringLiteral("topsecretpass")));
    QCOMPARE(boxes.boxes[0].parent, open.dialog.data());
    QTRY_VERIFY(open.proxy_check->isEnabled());
    // Nothing was stored by the check.
    QVERIFY(!std::filesystem::exists(workspace.settings_path()));
}

void DialogSettingsTest::proxy_check_during_a_run_is_refused()
{
    Workspace workspace;
    Window window(workspace.services());
    // A run's client holds the process's client slot while the run is on.
    const std::shared_ptr<orvanta::TdClientSlot> run_client = orvanta::TdClientSlot::take();
    QVERIFY(run_client);
    BoxWatcher boxes;
    OpenDialog open(window);
    QVERIFY(open.complete());
    open.proxy_field->setText(QStringLiteral("socks5://127.0.0.1:1080"));

    QTest::mouseClick(open.proxy_check, Qt::LeftButton);

    QTRY_COMPARE(boxes.boxes.size(), std::size_t{1});
    QCOMPARE(boxes.boxes[0].title, QStringLiteral("Прокси"));
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("Проверить прокси можно, когда парсинг не идёт."));
}

QTEST_MAIN(DialogSettingsTest)
#include "dialog_settings_test.moc"
