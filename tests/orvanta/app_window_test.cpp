// The main window: controls and their start values, layout, the API status
// line, the log sink across threads, the progress labels and their
// refresher, the website link and the settings save.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "orvanta/orvanta_app.h"
#include "support/files.h"
#include "window_test_support.h"

using orvanta::AppServices;
using orvanta::OrvantaApp;
using orvanta::testing::Window;
using orvanta::testing::Workspace;

namespace {

// A window whose run has just started, its progress refreshed every 40 ms.
struct RunStarted {
    RunStarted() : window(fast_refresher(workspace)), run(window, workspace) {}
    static AppServices fast_refresher(const Workspace& workspace)
    {
        AppServices services = workspace.services();
        services.progress_interval = std::chrono::milliseconds(40);
        return services;
    }

    Workspace workspace;
    Window window;
    orvanta::testing::WaitingRun run;
};

// Reads from the map held in memory, not from the file. fromStdString() decodes UTF-8, so Cyrillic
// values compare correctly with QString literals.
QString setting(const OrvantaApp& app, const char* key)
{
    return QString::fromStdString(orvanta::setting_text(app.settings, key));
}

// Gives the widget's rectangle in the ancestor's coordinates; mapTo() requires that ancestor
// really is a parent of the widget, at whatever depth. QRect::right() is left + width - 1, so a
// widget at 10 that is 100 wide has right() 109. The +1 and -1 terms in the layout test come from
// this.
QRect rect_in(const QWidget* widget, const QWidget* ancestor)
{
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

}  // namespace

namespace {

// The width a line edit gives its text: inside the frame the style draws
// (SE_LineEditContents), less the text margins and QLineEdit's own two
// pixels on each side.
int text_area_width(QLineEdit* field)
{
    QStyleOptionFrame panel;
    panel.initFrom(field);
    panel.rect = field->rect();
    panel.lineWidth = field->hasFrame()
                          ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, field)
                          : 0;
    panel.midLineWidth = 0;
    panel.state |= QStyle::State_Sunken;
    const QRect contents =
        field->style()->subElementRect(QStyle::SE_LineEditContents, &panel, field);
    const QMargins margins = field->textMargins();
    return contents.width() - margins.left() - margins.right() - 2 * 2;
}

}  // namespace

class AppWindowTest : public QObject {
    Q_OBJECT

private slots:
    void controls_start_with_their_texts_and_values();
    void controls_carry_object_and_accessible_names();
    void fonts_and_widths();
    void layout_keeps_order_margins_and_fits();
    void window_has_no_minimum_size();
    void start_size_data();
    void start_size();
    void size_field_follows_the_settings_data();
    void size_field_follows_the_settings();
    void switch_follows_the_settings_data();
    void switch_follows_the_settings();
    void status_line_data();
    void status_line();
    void update_status_reads_the_map();
    void log_on_ui_thread_shows_at_once();
    void log_from_worker_keeps_order_and_posted_call_runs_last();
    void log_from_worker_survives_a_flood();
    void log_scrolls_to_the_end();
    void log_pane_accepts_typing();
    void label_refresh_is_always_posted();
    void refresher_uses_five_seconds();
    void refresher_ends_at_first_tick_after_run();
    void refresher_ticks_while_run_lasts();
    void refresher_shows_messages_received_while_reading();
    void each_start_arms_its_own_refresher();
    void website_click_opens_page();
    void save_settings_reports_failure();
    void save_settings_writes_file();
};

void AppWindowTest::controls_start_with_their_texts_and_values()
{
    Workspace workspace;
    Window window(workspace.services());

    QCOMPARE(window.root.windowTitle(), QString("Orvanta"));
    QCOMPARE(window.find<QLabel>("status_label")->text(), QString("Статус API: Не настроено"));
    QCOMPARE(window.find<QPushButton>("settings_btn")->text(), QString("Настройки API"));
    QCOMPARE(window.find<QLineEdit>("link_entry")->text(), QString());
    QCOMPARE(window.find<QLineEdit>("limit_var")->text(), QString("100"));
    QCOMPARE(window.find<QLineEdit>("max_file_size_var")->text(), QString("5"));
    QCOMPARE(window.find<QCheckBox>("media_var")->text(), QString("Скачивать медиа"));
    QVERIFY(window.find<QCheckBox>("media_var")->isChecked());
    for (const char* name : {"period_from_var", "period_to_var"}) {
        QCOMPARE(window.find<QLineEdit>(name)->text(), QString());
        QCOMPARE(window.find<QLineEdit>(name)->placeholderText(), QString("ДД.ММ.ГГГГ"));
    }
    QCOMPARE(window.find<QCheckBox>("post_stats_var")->text(), QString("Статистика постов"));
    QVERIFY(!window.find<QCheckBox>("post_stats_var")->isChecked());
    QCOMPARE(window.find<QLabel>("users_label")->text(), QString("Найдено пользователей: 0"));
    QCOMPARE(window.find<QLabel>("messages_label")->text(),
             QString("Обработано сообщений: 0 из 0"));
    auto* parse_btn = window.find<QPushButton>("parse_btn");
    QCOMPARE(parse_btn->text(), QString("Начать парсинг"));
    QVERIFY(parse_btn->isEnabled());
    QCOMPARE(parse_btn->property("style").toString(), QString("Accent.TButton"));
    // Stop and folder buttons wait for a run; the bar is empty and silent.
    QCOMPARE(window.find<QPushButton>("stop_btn")->text(), QString("Остановить"));
    QVERIFY(!window.find<QPushButton>("stop_btn")->isEnabled());
    QCOMPARE(window.find<QPushButton>("open_folder_btn")->text(), QString("Открыть папку"));
    QVERIFY(!window.find<QPushButton>("open_folder_btn")->isEnabled());
    auto* bar = window.find<QProgressBar>("progress_bar");
    QVERIFY(!bar->isTextVisible());
    QCOMPARE(bar->value(), 0);
    QVERIFY(bar->maximum() > 0);
    auto* log_text = window.find<QPlainTextEdit>("log_text");
    QCOMPARE(log_text->toPlainText(), QString());
    QVERIFY(!log_text->isReadOnly());
    QCOMPARE(log_text->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(log_text->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    QCOMPARE(window.find<QLabel>("website_link")->text(), QString("orvanta.app"));

    const QStringList labels = window.label_texts();
    for (const char* text : {"Ссылка на канал:", "Сообщений:", "Макс. размер файла (МБ):",
                             "Период с:", "по:", "Актуальная версия и описание на сайте: "}) {
        QVERIFY2(labels.contains(QString::fromUtf8(text)), text);
    }
    QStringList groups;
    for (const QGroupBox* group : window.root.findChildren<QGroupBox*>()) {
        groups << group->title();
    }
    QCOMPARE(groups, QStringList({"Настройки парсинга", "Лог выполнения"}));

    QCOMPARE(window.app.users_count.load(), 0);
    QCOMPARE(window.app.total_messages.load(), 0);
    QCOMPARE(window.app.current_message.load(), 0);
    QVERIFY(window.app.clipboard_helper != nullptr);
    // Loading never creates the file.
    QVERIFY(!std::filesystem::exists(workspace.settings_path()));
}

void AppWindowTest::controls_carry_object_and_accessible_names()
{
    Workspace workspace;
    Window window(workspace.services());
    const std::vector<std::pair<QWidget*, const char*>> expected = {
        {window.app.link_entry, "Ссылка на канал:"},
        {window.app.limit_var, "Сообщений:"},
        {window.app.max_file_size_var, "Макс. размер файла (МБ):"},
        {window.app.media_var, "Скачивать медиа"},
        {window.app.period_from_var, "Период с:"},
        {window.app.period_to_var, "по:"},
        {window.app.post_stats_var, "Статистика постов"},
        {window.app.parse_btn, "Начать парсинг"},
        {window.app.stop_btn, "Остановить"},
        {window.app.progress_bar, "Ход выполнения"},
        {window.app.open_folder_btn, "Открыть папку"},
        {window.app.settings_btn, "Настройки API"},
        {window.app.log_text, "Лог выполнения"},
    };
    for (const auto& [widget, name] : expected) {
        QVERIFY2(widget != nullptr, name);
        QCOMPARE(widget->accessibleName(), QString::fromUtf8(name));
    }
    const std::vector<std::pair<QObject*, const char*>> named = {
        {window.app.status_label, "status_label"},
        {window.app.link_entry, "link_entry"},
        {window.app.limit_var, "limit_var"},
        {window.app.max_file_size_var, "max_file_size_var"},
        {window.app.media_var, "media_var"},
        {window.app.period_from_var, "period_from_var"},
        {window.app.period_to_var, "period_to_var"},
        {window.app.post_stats_var, "post_stats_var"},
        {window.app.users_label, "users_label"},
        {window.app.messages_label, "messages_label"},
        {window.app.parse_btn, "parse_btn"},
        {window.app.stop_btn, "stop_btn"},
        {window.app.progress_bar, "progress_bar"},
        {window.app.open_folder_btn, "open_folder_btn"},
        {window.app.log_text, "log_text"},
        {window.app.settings_btn, "settings_btn"},
        {window.app.website_link, "website_link"},
    };
    for (const auto& [object, name] : named) {
        QCOMPARE(object->objectName(), QString::fromLatin1(name));
    }
    // The field labels point screen readers at their fields.
    for (const QLabel* label : window.root.findChildren<QLabel*>()) {
        if (label->buddy() != nullptr) {
            QCOMPARE(label->buddy()->accessibleName(), label->text());
        }
    }
}

void AppWindowTest::fonts_and_widths()
{
    Workspace workspace;
    Window window(workspace.services());
    auto& app = window.app;

    const std::vector<std::tuple<QWidget*, const char*, int>> fonts = {
        {app.link_entry, "Arial", 10},     {app.users_label, "Arial", 10},
        {app.messages_label, "Arial", 10}, {app.log_text, "Consolas", 9},
        {app.website_link, "Arial", 9},
    };
    for (const auto& [widget, family, points] : fonts) {
        QCOMPARE(widget->font().family(), QString::fromLatin1(family));
        QCOMPARE(widget->font().pointSize(), points);
    }
    QVERIFY(app.website_link->font().underline());
    QCOMPARE(app.website_link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QCOMPARE(app.website_link->cursor().shape(), Qt::PointingHandCursor);
    for (const QLabel* label : window.root.findChildren<QLabel*>()) {
        if (label->text().startsWith("Актуальная")) {
            QCOMPARE(label->font().family(), QString("Arial"));
            QCOMPARE(label->font().pointSize(), 9);
        }
    }

    window.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.root));
    // Widths in average characters of each control's own font, whichever
    // font the system gives for the one asked for: the text area inside the
    // frame and the style's margins holds eight of them and stays a short
    // field (at most twelve; a style's size hint may add its own room), and
    // the field's own text fits.
    for (QLineEdit* field : {app.limit_var, app.max_file_size_var}) {
        const int average = field->fontMetrics().averageCharWidth();
        const int chars = average * 8;
        const int area = text_area_width(field);
        QVERIFY2(area >= chars && area <= average * 12,
                 qPrintable(QString("%1: a text area of %2 for %3")
                                .arg(field->objectName())
                                .arg(area)
                                .arg(chars)));
        QVERIFY(field->fontMetrics().horizontalAdvance(field->text()) <= area);
    }
    // A date field shows its placeholder and a whole typed date without
    // scrolling, and stays a short field: at most two characters more.
    for (QLineEdit* field : {app.period_from_var, app.period_to_var}) {
        const QFontMetrics metrics = field->fontMetrics();
        const int area = text_area_width(field);
        int widest = 0;
        for (const QString& text : {field->placeholderText(), QStringLiteral("28.02.2024"),
                                    QStringLiteral("00.00.0000")}) {
            const int needed = metrics.horizontalAdvance(text);
            QVERIFY2(needed < area, qPrintable(QString("%1: \"%2\" needs %3 of %4")
                                                    .arg(field->objectName(), text)
                                                    .arg(needed)
                                                    .arg(area)));
            widest = std::max(widest, needed);
        }
        QVERIFY(area >= text_area_width(app.limit_var));
        QVERIFY(area <= widest + 2 * metrics.averageCharWidth());
    }
    QVERIFY(app.link_entry->width() >= 60 * app.link_entry->fontMetrics().averageCharWidth());
    // Each run button's label fits inside what its style draws around it.
    for (QPushButton* button : {app.parse_btn, app.stop_btn}) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect contents =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        QVERIFY2(contents.width() >= button->fontMetrics().horizontalAdvance(button->text()),
                 qPrintable(button->objectName()));
    }
    QCOMPARE(app.stop_btn->size(), app.parse_btn->size());
    // At the start size the pane shows at least its eight lines.
    QVERIFY(app.log_text->viewport()->height() >= 8 * app.log_text->fontMetrics().lineSpacing());
}

void AppWindowTest::layout_keeps_order_margins_and_fits()
{
    Workspace workspace;
    Window window(workspace.services());
    auto& app = window.app;
    window.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.root));

    QWidget* frame = window.root.centralWidget();
    QCOMPARE(frame->geometry(), window.root.rect());
    const auto at = [frame](const QWidget* widget) { return rect_in(widget, frame); };

    // Nothing is clipped at the start size.
    for (QWidget* widget : frame->findChildren<QWidget*>()) {
        if (widget->isVisible() && widget->parentWidget() != nullptr &&
            !widget->inherits("QScrollBar") && widget->width() > 0) {
            QVERIFY2(frame->rect().contains(at(widget)), qPrintable(widget->objectName()));
        }
    }
    // No text is cut short.
    for (QWidget* widget : frame->findChildren<QWidget*>()) {
        if (qobject_cast<QLabel*>(widget) != nullptr ||
            qobject_cast<QAbstractButton*>(widget) != nullptr) {
            QVERIFY2(widget->width() >= widget->minimumSizeHint().width(),
                     qPrintable(QString("%1 %2: %3 < %4")
                                    .arg(widget->objectName(), widget->property("text").toString())
                                    .arg(widget->width())
                                    .arg(widget->minimumSizeHint().width())));
        }
    }
    // Top bar: button at the right edge inside 10 px, status line 10 px left of it.
    QCOMPARE(at(app.settings_btn).right(), frame->width() - 1 - 10);
    QCOMPARE(at(app.settings_btn).top(), 10);
    QCOMPARE(at(app.status_label).right() + 1 + 10, at(app.settings_btn).left());
    // The folder button at the other end of the same bar.
    QCOMPARE(at(app.open_folder_btn).left(), 10);
    QCOMPARE(at(app.open_folder_btn).top(), 10);

    // Main area: 20 px margin, blocks from top to bottom.
    QCOMPARE(at(app.link_entry).left(), 20);
    QCOMPARE(at(app.link_entry).right(), frame->width() - 1 - 20);
    const std::vector<QWidget*> stack = {app.settings_btn, app.link_entry,     app.limit_var,
                                         app.users_label,  app.messages_label, app.progress_bar,
                                         app.log_text,     app.website_link};
    for (std::size_t i = 1; i < stack.size(); ++i) {
        QVERIFY2(at(stack[i - 1]).bottom() < at(stack[i]).top(),
                 qPrintable(stack[i]->objectName()));
    }
    QCOMPARE(at(app.messages_label).top() - at(app.users_label).bottom() - 1, 5);
    // The option row from left to right, spaced 5 and 15 px.
    QLabel* size_label = nullptr;
    for (QLabel* label : frame->findChildren<QLabel*>()) {
        if (label->buddy() == app.max_file_size_var) {
            size_label = label;
        }
    }
    QVERIFY(size_label != nullptr);
    QCOMPARE(at(size_label).left() - at(app.limit_var).right() - 1, 15);
    QCOMPARE(at(app.max_file_size_var).left() - at(size_label).right() - 1, 5);
    QCOMPARE(at(app.media_var).left() - at(app.max_file_size_var).right() - 1, 15);
    // The period row under it, 5 px below, from the same left edge, spaced
    // alike; its fields alike, no narrower than the count field (they hold a
    // whole date, see fonts_and_widths) and as high.
    QLabel* from_label = nullptr;
    QLabel* to_label = nullptr;
    QLabel* limit_label = nullptr;
    for (QLabel* label : frame->findChildren<QLabel*>()) {
        if (label->buddy() == app.period_from_var) {
            from_label = label;
        } else if (label->buddy() == app.period_to_var) {
            to_label = label;
        } else if (label->buddy() == app.limit_var) {
            limit_label = label;
        }
    }
    QVERIFY(from_label != nullptr && to_label != nullptr && limit_label != nullptr);
    const QWidget* first_row = app.limit_var->parentWidget();
    const QWidget* period_row = app.period_from_var->parentWidget();
    QCOMPARE(period_row->objectName(), QString("period_row"));
    QCOMPARE(at(period_row).top() - at(first_row).bottom() - 1, 5);
    QCOMPARE(at(period_row).left(), at(first_row).left());
    QCOMPARE(at(period_row).width(), at(first_row).width());
    QCOMPARE(at(from_label).left(), at(limit_label).left());
    QCOMPARE(at(app.period_from_var).left() - at(from_label).right() - 1, 5);
    QCOMPARE(at(to_label).left() - at(app.period_from_var).right() - 1, 15);
    QCOMPARE(at(app.period_to_var).left() - at(to_label).right() - 1, 5);
    QCOMPARE(at(app.post_stats_var).left() - at(app.period_to_var).right() - 1, 15);
    QCOMPARE(app.period_to_var->width(), app.period_from_var->width());
    for (const QLineEdit* field : {app.period_from_var, app.period_to_var}) {
        QVERIFY(field->width() >= app.limit_var->width());
        QCOMPARE(field->height(), app.limit_var->height());
    }
    // The group keeps its 10 px margin below the new row.
    const QWidget* group = period_row->parentWidget();
    QCOMPARE(group->contentsRect().bottom() - period_row->geometry().bottom(), 10);
    QCOMPARE(first_row->geometry().top() - group->contentsRect().top(), 10);
    // The start button and, 10 px right of it, the stop button at the right
    // of the main area; footer at the bottom.
    QCOMPARE(at(app.stop_btn).right(), frame->width() - 1 - 20);
    QCOMPARE(at(app.stop_btn).left(), at(app.parse_btn).right() + 1 + 10);
    QCOMPARE(at(app.stop_btn).top(), at(app.parse_btn).top());
    // The bar spans the main area in the status row's lower padding; the log
    // group keeps its own 10 px above: the window grew by the bar alone.
    QCOMPARE(at(app.progress_bar).left(), 20);
    QCOMPARE(at(app.progress_bar).right(), frame->width() - 1 - 20);
    QCOMPARE(at(app.progress_bar).top(), at(app.parse_btn->parentWidget()).bottom() + 1 + 10);
    QCOMPARE(at(app.log_text->parentWidget()).top(), at(app.progress_bar).bottom() + 1 + 10);
    QCOMPARE(at(app.website_link).bottom(), frame->height() - 1 - 20);
    QLabel* caption = nullptr;
    for (QLabel* label : frame->findChildren<QLabel*>()) {
        if (label->text().startsWith("Актуальная")) {
            caption = label;
        }
    }
    QVERIFY(caption != nullptr);
    QCOMPARE(at(caption).left(), 20);
    QCOMPARE(at(app.website_link).left(), at(caption).right() + 1);

    // Growing the window grows the link field and the log pane, not the small fields.
    const QSize link = app.link_entry->size();
    const QSize pane = app.log_text->size();
    const int limit_width = app.limit_var->width();
    window.root.resize(800, 800);
    QTRY_VERIFY(app.log_text->height() > pane.height());
    QVERIFY(app.link_entry->width() > link.width());
    QCOMPARE(app.log_text->width() - pane.width(), app.link_entry->width() - link.width());
    QCOMPARE(app.limit_var->width(), limit_width);
    QCOMPARE(app.link_entry->height(), link.height());
}

void AppWindowTest::window_has_no_minimum_size()
{
    Workspace workspace;
    Window window(workspace.services());
    window.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.root));
    QCOMPARE(window.root.minimumSize(), QSize(0, 0));
    // Much smaller than the contents need. The size only sticks if the layout does not force its
    // own minimum on the window.
    window.root.resize(200, 150);
    QTRY_COMPARE(window.root.size(), QSize(200, 150));
}

void AppWindowTest::start_size_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("fits");
    QTest::newRow("narrow font: exactly 580 x 530, the bar and the period row") << 6 << true;
    QTest::newRow("wide font: opens wide enough") << 14 << false;
}

void AppWindowTest::start_size()
{
    QFETCH(int, points);
    QFETCH(bool, fits);
    const QFont original = QApplication::font();
    QFont font = original;
    font.setPointSize(points);
    QApplication::setFont(font);
    const auto restore = qScopeGuard([&original] { QApplication::setFont(original); });
    Workspace workspace;
    Window window(workspace.services());

    // The period row and its 5 px gap above it come on top.
    const QWidget* period_row = window.app.period_from_var->parentWidget();
    const int period_row_height = 5 + period_row->sizeHint().height();
    QVERIFY(period_row_height > 5);
    if (fits) {
        QCOMPARE(window.root.size(),
                 QSize(580, 530 + window.app.progress_bar->sizeHint().height() + period_row_height));
    } else {
        QVERIFY(window.root.width() > 580);
    }
    window.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.root));
    const QSize opened = window.root.size();
    QVERIFY(opened.width() >= 580 && opened.height() >= 530);
    for (QWidget* widget : window.root.findChildren<QWidget*>()) {
        if (qobject_cast<QLabel*>(widget) != nullptr ||
            qobject_cast<QAbstractButton*>(widget) != nullptr) {
            QVERIFY2(widget->width() >= widget->minimumSizeHint().width(),
                     qPrintable(widget->property("text").toString()));
        }
    }
    // Still no minimum: the user may make it smaller than its contents.
    QCOMPARE(window.root.minimumSize(), QSize(0, 0));
}

void AppWindowTest::size_field_follows_the_settings_data()
{
    QTest::addColumn<QByteArray>("file");  // empty: no file at all
    QTest::addColumn<QString>("shown");
    QTest::newRow("no file") << QByteArray() << "5";
    QTest::newRow("key absent") << QByteArray(R"({"api_id": "1"})") << "5";
    QTest::newRow("empty object") << QByteArray("{}") << "5";
    // A key that is present but empty stays empty; the default 5 applies only when the key is
    // absent or the file cannot be used.
    QTest::newRow("present and empty") << QByteArray(R"({"max_file_size_mb": ""})") << "";
    QTest::newRow("own value") << QByteArray(R"({"max_file_size_mb": "12.5"})") << "12.5";
    // A bare JSON number is accepted as well as a string and shown as its text.
    QTest::newRow("number by hand") << QByteArray(R"({"max_file_size_mb": 7})") << "7";
    // The closing brace is missing, so the whole file is refused and the field shows 5, not the 9
    // that could still be read from it.
    QTest::newRow("not json") << QByteArray(R"({"max_file_size_mb": "9")") << "5";
    // One space stands in for an empty file, because a QByteArray without bytes already means that
    // no file is written.
    QTest::newRow("empty file") << QByteArray(" ") << "5";
    // The JSON after the mark is valid, yet the file is not accepted and the default is shown.
    QTest::newRow("byte-order mark")
        << QByteArray("\xEF\xBB\xBF{\"max_file_size_mb\": \"9\"}") << "5";
    // The byte 0xFF cannot occur in UTF-8, so the file is refused as a whole instead of being
    // shown with a replacement character.
    QTest::newRow("not utf-8") << QByteArray("{\"max_file_size_mb\": \"9\xFF\"}") << "5";
}

void AppWindowTest::size_field_follows_the_settings()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, shown);
    Workspace workspace;
    if (!file.isEmpty()) {
        // The file must be written before the window is built, since settings are loaded during
        // construction.
        workspace.write_settings(file.toStdString());
    }
    Window window(workspace.services());
    QCOMPARE(window.app.max_file_size_var->text(), shown);
    if (file.isEmpty()) {
        QVERIFY(!std::filesystem::exists(workspace.settings_path()));
    }
}

void AppWindowTest::switch_follows_the_settings_data()
{
    QTest::addColumn<QByteArray>("file");  // empty: no file at all
    QTest::addColumn<bool>("on");
    QTest::newRow("no file") << QByteArray() << false;
    QTest::newRow("key absent") << QByteArray(R"({"api_id": "1"})") << false;
    QTest::newRow("true") << QByteArray(R"({"api_id": "1", "post_stats": true})") << true;
    QTest::newRow("false") << QByteArray(R"({"post_stats": false})") << false;
    QTest::newRow("a text") << QByteArray(R"({"post_stats": "true"})") << false;
    QTest::newRow("a number") << QByteArray(R"({"post_stats": 1})") << false;
    QTest::newRow("null") << QByteArray(R"({"post_stats": null})") << false;
    QTest::newRow("not json") << QByteArray(R"({"post_stats": true)") << false;
}

void AppWindowTest::switch_follows_the_settings()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, on);
    Workspace workspace;
    if (!file.isEmpty()) {
        workspace.write_settings(file.toStdString());
    }
    Window window(workspace.services());
    QCOMPARE(window.app.post_stats_var->isChecked(), on);
    // Reading never writes: the file stays as it was.
    if (file.isEmpty()) {
        QVERIFY(!std::filesystem::exists(workspace.settings_path()));
    } else {
        QCOMPARE(QByteArray::fromStdString(orvanta::testing::read_file(workspace.settings_path())),
                 file);
    }
}

void AppWindowTest::status_line_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("status");
    const QString on = "Статус API: Настроено";
    const QString off = "Статус API: Не настроено";
    QTest::newRow("both set") << QByteArray(R"({"api_id": "12345", "api_hash": "abc"})") << on;
    // The values are tested for being non-empty without trimming, so blanks alone give the
    // configured status.
    QTest::newRow("spaces count as set")
        << QByteArray(R"({"api_id": " ", "api_hash": "  "})") << on;
    QTest::newRow("id only") << QByteArray(R"({"api_id": "12345", "api_hash": ""})") << off;
    QTest::newRow("hash only") << QByteArray(R"({"api_id": "", "api_hash": "abc"})") << off;
    QTest::newRow("neither") << QByteArray(R"({"api_id": "", "api_hash": ""})") << off;
    QTest::newRow("hash absent") << QByteArray(R"({"api_id": "12345"})") << off;
    QTest::newRow("id absent") << QByteArray(R"({"api_hash": "abc"})") << off;
    QTest::newRow("no file") << QByteArray() << off;
}

void AppWindowTest::status_line()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, status);
    Workspace workspace;
    if (!file.isEmpty()) {
        workspace.write_settings(file.toStdString());
    }
    Window window(workspace.services());
    QCOMPARE(window.app.status_label->text(), status);
}

// The status comes from the settings map in memory: changing the map and calling update_status()
// is enough, with no save or reload. An empty string counts the same as a missing key.
void AppWindowTest::update_status_reads_the_map()
{
    Workspace workspace;
    Window window(workspace.services());
    auto& app = window.app;
    app.settings["api_id"] = "12345";
    app.settings["api_hash"] = "abc";
    app.update_status();
    QCOMPARE(app.status_label->text(), QString("Статус API: Настроено"));
    app.settings["api_hash"] = "";
    app.update_status();
    QCOMPARE(app.status_label->text(), QString("Статус API: Не настроено"));
}

void AppWindowTest::log_on_ui_thread_shows_at_once()
{
    Workspace workspace;
    Window window(workspace.services());
    window.app.log("первая");
    window.app.log("строка 1\nстрока 2");
    window.app.log("");
    QCOMPARE(window.log_text(), QString("первая\nстрока 1\nстрока 2\n\n"));
    // Each entry gets one newline appended, so the three calls give 1 + 2 + 1 = 4 newlines. The
    // text after the last one is an empty block of its own, which makes 5 blocks.
    QCOMPARE(window.app.log_text->blockCount(), 5);
}

void AppWindowTest::log_from_worker_keeps_order_and_posted_call_runs_last()
{
    Workspace workspace;
    Window window(workspace.services());
    auto& app = window.app;
    constexpr int entries = 300;
    QMainWindow* root = &window.root;

    // Capturing app by reference is sound because the thread is joined before the window goes out
    // of scope.
    std::thread worker([&app, root] {
        for (int i = 0; i < entries; ++i) {
            // Every fiftieth entry, 0, 50 and so on up to 250, has a second line, which shows that
            // an entry with several lines is not split up by its neighbours.
            app.log("запись " + std::to_string(i) + (i % 50 == 0 ? "\nпродолжение" : ""));
        }
        // Queued to the window from the same thread after all entries. Events posted to one thread
        // at equal priority are delivered in posting order, so this must come out behind the last
        // entry, which is what code finishing a run relies on.
        QMetaObject::invokeMethod(
            root, [&app] { app.log("Парсинг завершен!"); }, Qt::QueuedConnection);
    });
    // The UI thread blocks here without running its event loop. log() must therefore not wait for
    // the UI thread when called from a worker, or both threads would hang.
    worker.join();
    // The worker only posted: nothing has reached the pane yet.
    QCOMPARE(window.log_text(), QString());

    QString expected;
    for (int i = 0; i < entries; ++i) {
        expected += QString("запись %1%2\n").arg(i).arg(i % 50 == 0 ? "\nпродолжение" : "");
    }
    expected += "Парсинг завершен!\n";
    // The waiting macro runs the event loop, and that is when the queued entries are delivered.
    // The whole text is compared, so loss, duplication and reordering all show up.
    QTRY_COMPARE(window.log_text(), expected);
}

void AppWindowTest::log_from_worker_survives_a_flood()
{
    // Each entry lets the window catch up; a long backlog must not nest one
    // round of event processing per entry.
    Workspace workspace;
    Window window(workspace.services());
    auto& app = window.app;
    constexpr int entries = 20000;
    std::thread worker([&app] {
        for (int i = 0; i < entries; ++i) {
            app.log(std::to_string(i));
        }
    });
    // The event loop has not run so far, so at this point all 20000 entries are waiting at once,
    // the worst backlog this test can build.
    worker.join();
    // 20000 newlines make 20001 blocks, the last one empty. The limit is 60 s because the default
    // of 5 s may be too short for this many entries.
    QTRY_COMPARE_WITH_TIMEOUT(app.log_text->blockCount(), entries + 1, 60000);
    const QStringList lines = window.log_text().split('\n');
    QCOMPARE(lines.front(), QString("0"));
    // The text ends in a newline, so split() leaves an empty last piece; the final entry, 19999,
    // therefore sits at index entries - 1.
    QCOMPARE(lines.at(entries - 1), QString::number(entries - 1));
}

void AppWindowTest::log_scrolls_to_the_end()
{
    Workspace workspace;
    Window window(workspace.services());
    window.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.root));
    QScrollBar* scroll = window.app.log_text->verticalScrollBar();
    for (int i = 0; i < 60; ++i) {
        window.app.log("строка " + std::to_string(i));
        // Checked after each call with no event processing between, so log() itself has to move
        // the view. While everything still fits, both values are 0 and this holds trivially.
        QCOMPARE(scroll->value(), scroll->maximum());
    }
    // Proves that the text outgrew the pane; without it the loop could pass with nothing ever
    // scrolled.
    QVERIFY(scroll->maximum() > 0);
    // A long entry wraps and still ends in view.
    window.app.log(std::string(2000, 'w') + " конец");
    QCOMPARE(scroll->value(), scroll->maximum());
}

void AppWindowTest::log_pane_accepts_typing()
{
    Workspace workspace;
    Window window(workspace.services());
    window.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.root));
    window.app.log_text->setFocus();
    // Typed text goes into the same document that log() appends to, so it shows up in log_text()
    // like any entry.
    QTest::keyClicks(window.app.log_text, "note");
    QCOMPARE(window.log_text(), QString("note"));
}

void AppWindowTest::label_refresh_is_always_posted()
{
    Workspace workspace;
    Window window(workspace.services());
    auto& app = window.app;
    app.users_count = 12;
    app.total_messages = 40;
    app.current_message = 3;
    // Called on the UI thread, and still the labels do not change before control returns to the
    // event loop. Callers cannot count on the new text right after the call.
    app.update_status_labels();
    // Not yet: the refresh runs on a later turn of the loop.
    QCOMPARE(app.users_label->text(), QString("Найдено пользователей: 0"));
    // It reads the counters when it runs, not when it was posted.
    app.current_message = 4;
    QCoreApplication::processEvents();
    QCOMPARE(app.users_label->text(), QString("Найдено пользователей: 12"));
    // Shows 4 although the counter was 3 when the refresh was posted, so a refresh always displays
    // the newest values.
    QCOMPARE(app.messages_label->text(), QString("Обработано сообщений: 4 из 40"));

    std::thread worker([&app] {
        app.users_count = 1234567;
        app.update_status_labels();
    });
    worker.join();
    // Joining the worker does not run the event loop, so the label still has the old number; the
    // next line waits for the posted refresh. The large value also shows that no digit grouping is
    // applied.
    QCOMPARE(app.users_label->text(), QString("Найдено пользователей: 12"));
    QTRY_COMPARE(app.users_label->text(), QString("Найдено пользователей: 1234567"));
}

void AppWindowTest::refresher_uses_five_seconds()
{
    Workspace workspace;
    Window window(workspace.services());
    window.app.start_progress_updater();
    // The timer is a child of the window and is found by its object name.
    const QList<QTimer*> timers = window.root.findChildren<QTimer*>("progress_refresher");
    QCOMPARE(timers.size(), 1);
    QCOMPARE(timers.front()->interval(), 5000);
    // A single-shot timer does not repeat by itself: every further tick has to be arranged by the
    // one before, which is where the refresher can decide to stop.
    QVERIFY(timers.front()->isSingleShot());
    QVERIFY(timers.front()->isActive());
}

void AppWindowTest::refresher_ends_at_first_tick_after_run()
{
    RunStarted run;
    Window& window = run.window;
    auto& app = window.app;

    app.users_count = 3;
    app.total_messages = 7;
    app.current_message = 2;
    QVERIFY(run.run.end());  // the run ends before the first tick
    QTRY_COMPARE(app.messages_label->text(), QString("Обработано сообщений: 2 из 7"));
    QCOMPARE(app.users_label->text(), QString("Найдено пользователей: 3"));
    QTRY_COMPARE(window.refreshers(), 0);
    // The refresh that the last tick posted, which may come after the run's own.
    QCoreApplication::processEvents();

    app.users_count = 99;
    QTest::qWait(200);
    QCOMPARE(app.users_label->text(), QString("Найдено пользователей: 3"));
}

void AppWindowTest::refresher_ticks_while_run_lasts()
{
    RunStarted run;
    Window& window = run.window;
    auto& app = window.app;

    for (int round = 1; round <= 3; ++round) {
        app.users_count = round;
        QTRY_COMPARE(app.users_label->text(), QString("Найдено пользователей: %1").arg(round));
        QCOMPARE(window.refreshers(), 1);
    }
    app.total_messages = 8;
    QVERIFY(run.run.end());
    QTRY_COMPARE(app.messages_label->text(), QString("Обработано сообщений: 0 из 8"));
    QTRY_COMPARE(window.refreshers(), 0);
}

void AppWindowTest::refresher_shows_messages_received_while_reading()
{
    RunStarted run;
    Window& window = run.window;
    auto& app = window.app;

    app.messages_wanted = 5000;
    app.messages_received = 0;
    QTRY_COMPARE(app.messages_label->text(), QString("Получено сообщений: 0 из 5000"));
    app.messages_received = 1700;
    QTRY_COMPARE(app.messages_label->text(), QString("Получено сообщений: 1700 из 5000"));
    // The read is over: the counter counts processed messages again.
    app.messages_received = -1;
    app.total_messages = 4990;
    QTRY_COMPARE(app.messages_label->text(), QString("Обработано сообщений: 0 из 4990"));
    QVERIFY(run.run.end());
    QTRY_COMPARE(window.refreshers(), 0);
}

void AppWindowTest::each_start_arms_its_own_refresher()
{
    RunStarted run;
    Window& window = run.window;
    auto& app = window.app;

    app.start_progress_updater();  // a second start while the run lasts
    QCOMPARE(window.refreshers(), 2);
    QTest::qWait(200);  // several ticks of both while the run lasts
    QCOMPARE(window.refreshers(), 2);
    app.users_count = 5;
    QTRY_COMPARE(app.users_label->text(), QString("Найдено пользователей: 5"));
    QVERIFY(run.run.end());
    QTRY_COMPARE(window.refreshers(), 0);
}

void AppWindowTest::website_click_opens_page()
{
    Workspace workspace;
    AppServices services = workspace.services();
    // Declared before the window, as the opener stored in the window's services keeps a reference
    // to it.
    std::vector<std::string> opened;
    services.open_url = [&opened](const std::string& url) {
        opened.push_back(url);
        return false;  // a browser that could not start changes nothing
    };
    Window window(std::move(services));
    window.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.root));

    QTest::mouseClick(window.app.website_link, Qt::RightButton);
    QVERIFY(opened.empty());
    QTest::mouseClick(window.app.website_link, Qt::LeftButton);
    // Comparing the whole list also proves that one click opens the page once.
    QCOMPARE(opened, std::vector<std::string>{"https://orvanta.app/"});
    // A failed open leaves no trace for the user: no log entry, and no dialog either.
    QCOMPARE(window.log_text(), QString());
    QVERIFY(QApplication::activeModalWidget() == nullptr);

    // A throwing opener is ignored as well.
    AppServices throwing = workspace.services();
    throwing.open_url = [](const std::string&) -> bool { throw std::runtime_error("no browser"); };
    Window other(std::move(throwing));
    // Called directly rather than by a click. The check is that the call returns: an exception
    // leaving it would escape the test function.
    other.app.open_website();
}

void AppWindowTest::save_settings_reports_failure()
{
    Workspace workspace;
    Window window(workspace.services());
    // A folder where the file should be: the rename over it fails.
    std::filesystem::create_directory(workspace.settings_path());
    window.app.settings["api_id"] = "12345";

    QString shown;
    // The error box is modal and holds save_settings() until it is closed. The timer is therefore
    // armed beforehand and fires inside the box's own event loop; without it the test would hang.
    // If no box appears, shown stays empty and the check below fails.
    QTimer::singleShot(0, [&shown] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->windowTitle() + "|" + box->text();
            box->close();
        }
    });
    QVERIFY(!window.app.save_settings());
    QVERIFY2(shown.startsWith("Ошибка|Не удалось сохранить настройки: "), qPrintable(shown));
    // The message must go on after the fixed prefix, that is, give a reason for the failure.
    QVERIFY(shown.size() > QString("Ошибка|Не удалось сохранить настройки: ").size());
    // A failed save leaves the values in memory as they were, so the user's entries are not lost.
    QCOMPARE(setting(window.app, "api_id"), QString("12345"));
}

void AppWindowTest::save_settings_writes_file()
{
    Workspace workspace;
    Window window(workspace.services());
    window.app.settings["api_id"] = "12345";
    // Non-ASCII on purpose: the value has to survive the round trip through the file as UTF-8.
    window.app.settings["api_hash"] = "секрет";
    QVERIFY(window.app.save_settings());
    QVERIFY(std::filesystem::exists(workspace.settings_path()));

    // The next start reads the same values back, the hash turned back.
    Window reopened(workspace.services());
    QCOMPARE(setting(reopened.app, "api_id"), QString("12345"));
    QCOMPARE(setting(reopened.app, "api_hash"), QString("секрет"));
    QCOMPARE(reopened.app.status_label->text(), QString("Статус API: Настроено"));
}

// Supplies main() with a QApplication and runs the slots. The moc include after it is needed
// because the Q_OBJECT class is defined in a .cpp file; without it the class's meta-object code
// would be missing at link time.
QTEST_MAIN(AppWindowTest)
#include "app_window_test.moc"
