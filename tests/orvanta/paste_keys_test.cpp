// Control+V in the main window: recognised by the physical key in a Latin and
// a Cyrillic layout, replacing the focused entry field's whole content with
// the trimmed clipboard text, and nothing else.

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <stdexcept>

#include "orvanta/orvanta_app.h"
#include "paste_test_support.h"

using namespace orvanta::testing;

Q_DECLARE_METATYPE(orvanta::testing::Layout)

namespace {

enum class FieldName { link, limit, size, period_from, period_to };

QLineEdit* field_of(orvanta::OrvantaApp& app, FieldName name)
{
    switch (name) {
        case FieldName::link:
            return app.link_entry;
        case FieldName::limit:
            return app.limit_var;
        case FieldName::size:
            return app.max_file_size_var;
        case FieldName::period_from:
            return app.period_from_var;
        case FieldName::period_to:
            return app.period_to_var;
    }
    return nullptr;
}

enum class KeyName { v, f7, c, b, f8 };

const PhysicalKey& key_of(KeyName name)
{
    switch (name) {
        case KeyName::v:
            return key_v;
        case KeyName::f7:
            return key_f7;
        case KeyName::c:
            return key_c;
        case KeyName::b:
            return key_b;
        case KeyName::f8:
            return key_f8;
    }
    return key_v;
}

// How the field stands when the key is pressed.
enum class Cursor { at_end, in_middle, part_selected, all_selected };

void place_cursor(QLineEdit* field, Cursor cursor)
{
    switch (cursor) {
        case Cursor::at_end:
            field->end(false);
            break;
        case Cursor::in_middle:
            field->setCursorPosition(2);
            break;
        case Cursor::part_selected:
            field->setSelection(1, 3);
            break;
        case Cursor::all_selected:
            field->selectAll();
            break;
    }
}

}  // namespace

Q_DECLARE_METATYPE(FieldName)
Q_DECLARE_METATYPE(KeyName)
Q_DECLARE_METATYPE(Cursor)
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

class PasteKeysTest : public QObject {
    Q_OBJECT

private slots:
    void paste_key_replaces_the_whole_field_data();
    void paste_key_replaces_the_whole_field();
    void other_keys_do_not_paste_data();
    void other_keys_do_not_paste();
    void nothing_to_paste_leaves_the_field_data();
    void nothing_to_paste_leaves_the_field();
    void only_entry_fields_are_pasted_into_data();
    void only_entry_fields_are_pasted_into();
    void held_key_pastes_again_on_every_repetition();
    void failure_is_printed_and_the_program_goes_on();
};

void PasteKeysTest::paste_key_replaces_the_whole_field_data()
{
    QTest::addColumn<FieldName>("field");
    QTest::addColumn<KeyName>("key");
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<Cursor>("cursor");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("expected");

    const QString padded = QStringLiteral(" \n\t t.me/channel_x \r\n ");
    const QString value = QStringLiteral("t.me/channel_x");
    const Qt::KeyboardModifiers control = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ControlModifier | Qt::ShiftModifier;
    const Qt::KeyboardModifiers alt = Qt::ControlModifier | Qt::AltModifier;

    // In the Latin layout the field pastes at the cursor by itself first; the
    // program's replacement must still leave the value alone.
    QTest::newRow("latin V, cursor in the middle")
        << FieldName::link << KeyName::v << Layout::latin << control << Cursor::in_middle << padded
        << value;
    QTest::newRow("latin V, part selected") << FieldName::link << KeyName::v << Layout::latin
                                            << control << Cursor::part_selected << padded << value;
    QTest::newRow("latin V, at the end") << FieldName::limit << KeyName::v << Layout::latin
                                         << control << Cursor::at_end << padded << value;
    QTest::newRow("cyrillic V, cursor in the middle")
        << FieldName::link << KeyName::v << Layout::cyrillic << control << Cursor::in_middle
        << padded << value;
    QTest::newRow("cyrillic V, all selected") << FieldName::size << KeyName::v << Layout::cyrillic
                                              << control << Cursor::all_selected << padded << value;
    QTest::newRow("latin shift V") << FieldName::link << KeyName::v << Layout::latin << shift
                                   << Cursor::in_middle << padded << value;
    QTest::newRow("cyrillic shift V") << FieldName::limit << KeyName::v << Layout::cyrillic << shift
                                      << Cursor::part_selected << padded << value;
    QTest::newRow("cyrillic alt V") << FieldName::link << KeyName::v << Layout::cyrillic << alt
                                    << Cursor::at_end << padded << value;
    QTest::newRow("F7") << FieldName::size << KeyName::f7 << Layout::latin << control
                        << Cursor::in_middle << padded << value;
    QTest::newRow("inner breaks and blanks stay")
        << FieldName::link << KeyName::v << Layout::cyrillic << control << Cursor::at_end
        << QStringLiteral("\u00a0\u3000 first  line\n\tsecond \u2029")
        << QStringLiteral("first  line\n\tsecond");
    // The period fields take a pasted date like every other field.
    const QString date = QStringLiteral(" 01.03.2024\n");
    const QString date_value = QStringLiteral("01.03.2024");
    QTest::newRow("period from, latin V") << FieldName::period_from << KeyName::v << Layout::latin
                                          << control << Cursor::in_middle << date << date_value;
    QTest::newRow("period from, cyrillic V")
        << FieldName::period_from << KeyName::v << Layout::cyrillic << control
        << Cursor::all_selected << date << date_value;
    QTest::newRow("period to, latin V") << FieldName::period_to << KeyName::v << Layout::latin
                                        << control << Cursor::part_selected << date << date_value;
    QTest::newRow("period to, cyrillic V") << FieldName::period_to << KeyName::v << Layout::cyrillic
                                           << control << Cursor::at_end << date << date_value;
    QTest::newRow("cyrillic text")
        << FieldName::link << KeyName::v << Layout::latin << control << Cursor::in_middle
        << QStringLiteral("  Привет, канал \n") << QStringLiteral("Привет, канал");
}

void PasteKeysTest::paste_key_replaces_the_whole_field()
{
    QFETCH(FieldName, field);
    QFETCH(KeyName, key);
    QFETCH(Layout, layout);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(Cursor, cursor);
    QFETCH(QString, clipboard);
    QFETCH(QString, expected);

    Workspace workspace;
    ShownWindow window(workspace.services());
    BoxWatcher boxes;
    QLineEdit* target = field_of(window.app, field);
    target->setText(QStringLiteral("old content"));
    window.app.link_entry->setText(field == FieldName::link ? QStringLiteral("old content")
                                                            : QStringLiteral("link stays"));
    target->setFocus();
    place_cursor(target, cursor);
    set_clipboard_text(clipboard);

    press(&window.root, key_of(key), layout, modifiers);

    QCOMPARE(target->text(), expected);
    QCOMPARE(window.root.focusWidget(), target);
    if (field != FieldName::link) {
        QCOMPARE(window.app.link_entry->text(), QStringLiteral("link stays"));
    }
    QVERIFY(boxes.boxes.empty());
}

void PasteKeysTest::other_keys_do_not_paste_data()
{
    QTest::addColumn<KeyName>("key");
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("expected");

    const Qt::KeyboardModifiers control = Qt::ControlModifier;
    QTest::newRow("latin control C")
        << KeyName::c << Layout::latin << control << QStringLiteral("old");
    QTest::newRow("cyrillic control C")
        << KeyName::c << Layout::cyrillic << control << QStringLiteral("old");
    QTest::newRow("latin control B")
        << KeyName::b << Layout::latin << control << QStringLiteral("old");
    QTest::newRow("control F8") << KeyName::f8 << Layout::latin << control << QStringLiteral("old");
    // Without Control the V key types its letter; it is no paste.
    QTest::newRow("latin V alone")
        << KeyName::v << Layout::latin << Qt::KeyboardModifiers() << QStringLiteral("oldv");
    QTest::newRow("cyrillic V alone")
        << KeyName::v << Layout::cyrillic << Qt::KeyboardModifiers() << QStringLiteral("oldм");
    QTest::newRow("F7 alone") << KeyName::f7 << Layout::latin << Qt::KeyboardModifiers()
                              << QStringLiteral("old");
    QTest::newRow("shift V") << KeyName::v << Layout::cyrillic
                             << Qt::KeyboardModifiers(Qt::ShiftModifier) << QStringLiteral("oldм");
}

void PasteKeysTest::other_keys_do_not_paste()
{
    QFETCH(KeyName, key);
    QFETCH(Layout, layout);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, expected);

    Workspace workspace;
    ShownWindow window(workspace.services());
    window.app.link_entry->setText(QStringLiteral("old"));
    window.app.link_entry->setFocus();
    window.app.link_entry->end(false);
    set_clipboard_text(QStringLiteral("pasted"));

    press(&window.root, key_of(key), layout, modifiers);

    QCOMPARE(window.app.link_entry->text().toLower(), expected);
}

void PasteKeysTest::nothing_to_paste_leaves_the_field_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<bool>("image");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<int>("printed_lines");

    const QString blanks = QStringLiteral(" \t\r\n \u00a0\u2003\u3000");
    // In the Latin layout the field pastes the blanks by itself; that must
    // not stay either.
    for (const Layout layout : {Layout::latin, Layout::cyrillic}) {
        const char* name = layout == Layout::latin ? "latin" : "cyrillic";
        QTest::addRow("%s, empty", name) << layout << false << QString() << 1;
        QTest::addRow("%s, image", name) << layout << true << QString() << 1;
        QTest::addRow("%s, blanks and breaks", name) << layout << false << blanks << 0;
    }
}

void PasteKeysTest::nothing_to_paste_leaves_the_field()
{
    QFETCH(Layout, layout);
    QFETCH(bool, image);
    QFETCH(QString, clipboard);
    QFETCH(int, printed_lines);

    Workspace workspace;
    ShownWindow window(workspace.services());
    BoxWatcher boxes;
    window.app.link_entry->setText(QStringLiteral("keep me"));
    window.app.link_entry->setFocus();
    window.app.link_entry->setCursorPosition(4);
    if (image) {
        set_clipboard_image();
    } else {
        set_clipboard_text(clipboard);
    }

    StdoutCapture output;
    press(&window.root, key_v, layout);

    QCOMPARE(window.app.link_entry->text(), QStringLiteral("keep me"));
    QCOMPARE(window.app.link_entry->cursorPosition(), 4);
    const auto lines = output.lines();
    QCOMPARE(static_cast<int>(lines.size()), printed_lines);
    for (const std::string& line : lines) {
        QVERIFY2(line.starts_with("Ошибка получения буфера обмена: "), line.c_str());
    }
    QVERIFY(boxes.boxes.empty());
}

void PasteKeysTest::only_entry_fields_are_pasted_into_data()
{
    QTest::addColumn<QString>("focus");
    QTest::newRow("start button") << QStringLiteral("parse_btn");
    QTest::newRow("settings button") << QStringLiteral("settings_btn");
    QTest::newRow("check box") << QStringLiteral("media_var");
    QTest::newRow("log pane") << QStringLiteral("log_text");
    QTest::newRow("no focus") << QString();
}

void PasteKeysTest::only_entry_fields_are_pasted_into()
{
    QFETCH(QString, focus);

    Workspace workspace;
    ShownWindow window(workspace.services());
    auto& app = window.app;
    app.link_entry->setText(QStringLiteral("link"));
    app.log_text->setPlainText(QStringLiteral("log line"));
    if (focus.isEmpty()) {
        if (QWidget* focused = window.root.focusWidget()) {
            focused->clearFocus();
        }
        QCOMPARE(window.root.focusWidget(), nullptr);
    } else {
        QWidget* widget = window.root.findChild<QWidget*>(focus);
        QVERIFY(widget != nullptr);
        widget->setFocus();
        QCOMPARE(window.root.focusWidget(), widget);
    }
    set_clipboard_text(QStringLiteral("pasted"));

    // Cyrillic, so that no widget pastes by itself; the Latin F7 likewise.
    press(&window.root, key_v, Layout::cyrillic);
    press(&window.root, key_f7, Layout::latin);

    QCOMPARE(app.link_entry->text(), QStringLiteral("link"));
    QCOMPARE(app.limit_var->text(), QStringLiteral("100"));
    QCOMPARE(app.max_file_size_var->text(), QStringLiteral("5"));
    QCOMPARE(app.log_text->toPlainText(), QStringLiteral("log line"));
    QCOMPARE(app.parse_btn->text(), QStringLiteral("Начать парсинг"));
    QVERIFY(app.media_var->isChecked());
}

void PasteKeysTest::held_key_pastes_again_on_every_repetition()
{
    Workspace workspace;
    ShownWindow window(workspace.services());
    QLineEdit* field = window.app.limit_var;
    field->setFocus();
    set_clipboard_text(QStringLiteral(" 250 "));

    press(&window.root, key_v, Layout::cyrillic);
    QCOMPARE(field->text(), QStringLiteral("250"));
    field->setText(QStringLiteral("typed between"));
    press(&window.root, key_v, Layout::cyrillic, Qt::ControlModifier, true);
    QCOMPARE(field->text(), QStringLiteral("250"));
    press(&window.root, key_v, Layout::latin, Qt::ControlModifier, true);
    QCOMPARE(field->text(), QStringLiteral("250"));
}

void PasteKeysTest::failure_is_printed_and_the_program_goes_on()
{
    Workspace workspace;
    ShownWindow window(workspace.services());
    BoxWatcher boxes;
    QLineEdit* field = window.app.link_entry;
    field->setFocus();
    set_clipboard_text(QStringLiteral("value"));
    auto failing = QObject::connect(field, &QLineEdit::textChanged,
                                    [] { throw std::runtime_error("поле не принимает текст"); });

    {
        StdoutCapture output;
        press(&window.root, key_v, Layout::cyrillic);
        const auto lines = output.lines();
        QCOMPARE(lines.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(lines[0]),
                 QStringLiteral("Ошибка при вставке из буфера: поле не принимает текст"));
    }
    QVERIFY(boxes.boxes.empty());

    QObject::disconnect(failing);
    press(&window.root, key_v, Layout::cyrillic);
    QCOMPARE(field->text(), QStringLiteral("value"));
}

QTEST_MAIN(PasteKeysTest)
#include "paste_keys_test.moc"
