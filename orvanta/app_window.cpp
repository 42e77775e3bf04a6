// The main window: start-up, the controls, the API status line, the progress
// labels with their refresher, the progress bar, the log pane, the website
// link and the working folder.

#include <QBoxLayout>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPalette>
#include <QDir>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "core/credential_protector.h"
#include "core/settings_file.h"
#include "orvanta/clipboard_helper.h"
#include "orvanta/orvanta_app.h"
#include "orvanta/run/run_progress.h"
#include "orvanta/ui_work_queue.h"
#include "orvanta/widget_helpers.h"

namespace orvanta {

namespace {

constexpr std::chrono::milliseconds default_progress_interval{5000};
// The bar moves at least twice a second.
constexpr std::chrono::milliseconds bar_interval{250};

constexpr auto website_text = "orvanta.app";
constexpr auto website_page = "https://orvanta.app/";

QString qt_text(const std::string& text)
{
    return QString::fromStdString(text);
}

// "Consolas" is a Windows font; elsewhere the nearest monospaced family stands in.
QFont log_font()
{
    QFont font;
    font.setFamilies({"Consolas", "Liberation Mono", "DejaVu Sans Mono", "Courier New"});
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSize(9);
    return font;
}

// The width an entry's frame, text margins and the two pixels QLineEdit keeps
// on each side of its text take, as the style lays the text out. Not taken
// from the size hint: the Windows styles add a combo box's arrow button (some
// 25 pixels) to every line edit's hint, and fields sized by it held three or
// four characters more than asked.
int text_room(const QLineEdit* entry)
{
    QStyleOptionFrame panel;
    panel.initFrom(entry);
    panel.rect = QRect(0, 0, 1000, entry->sizeHint().height());
    panel.lineWidth = entry->hasFrame()
                          ? entry->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, entry)
                          : 0;
    panel.midLineWidth = 0;
    panel.state |= QStyle::State_Sunken;
    const QRect contents =
        entry->style()->subElementRect(QStyle::SE_LineEditContents, &panel, entry);
    const QMargins margins = entry->textMargins();
    return panel.rect.width() - contents.width() + margins.left() + margins.right() + 2 * 2;
}

// An entry whose text area holds `chars` average characters of its font.
void set_entry_chars(QLineEdit* entry, int chars, bool fixed)
{
    const QFontMetrics metrics = entry->fontMetrics();
    const int width = chars * metrics.averageCharWidth() + text_room(entry);
    if (fixed) {
        entry->setFixedWidth(width);
    } else {
        entry->setMinimumWidth(width);
    }
}

// A fixed entry whose text area holds each of `texts` whole, in average
// characters of its font as every other field is sized, one spare for the
// cursor: a date field as short as the count field cut its own placeholder
// and scrolled a typed date.
void set_entry_to_hold(QLineEdit* entry, std::initializer_list<QString> texts)
{
    const QFontMetrics metrics = entry->fontMetrics();
    int widest = 0;
    for (const QString& text : texts) {
        widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    const int average = std::max(1, metrics.averageCharWidth());
    set_entry_chars(entry, std::max(8, (widest + average - 1) / average + 1), true);
}

QBoxLayout* bare_layout(QBoxLayout* layout, int margin)
{
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(0);
    return layout;
}

QLabel* field_label(const char* text, QWidget* field)
{
    auto* label = new QLabel(QString::fromUtf8(text));
    label->setBuddy(field);
    field->setAccessibleName(label->text());
    return label;
}

// The log pane asks for eight lines of its font and grows from there.
class LogPane : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

    QSize sizeHint() const override
    {
        const QMargins viewport = viewportMargins();
        const int height = 8 * fontMetrics().lineSpacing() +
                           2 * static_cast<int>(document()->documentMargin()) + 2 * frameWidth() +
                           viewport.top() + viewport.bottom();
        return {QPlainTextEdit::sizeHint().width(), height};
    }
};

// A label that runs an action when the left mouse button is pressed on it.
class LinkLabel : public QLabel {
public:
    LinkLabel(const QString& text, std::function<void()> on_press)
        : QLabel(text), on_press_(std::move(on_press))
    {
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            on_press_();
        }
        QLabel::mousePressEvent(event);
    }

private:
    std::function<void()> on_press_;
};

// Opens a web page in the browser, or a folder in the file manager, through
// the seam when there is one. A program that cannot be started changes nothing.
void open_address(const std::function<bool(const std::string&)>& opener, const QUrl& address)
{
    try {
        if (opener) {
            opener(address.toString().toStdString());
        } else {
            QDesktopServices::openUrl(address);
        }
    } catch (...) {
    }
}

// The size field starts from the file's value when the key is there, even
// empty; a number written into the file by hand shows as that number.
QString initial_size_text(const Settings& settings)
{
    return qt_text(setting_field_text(settings, max_file_size_setting_key)
                       .value_or(default_max_file_size_text()));
}

}  // namespace

OrvantaApp::OrvantaApp(QMainWindow* root, AppServices services)
    : root(root), services_(std::move(services))
{
    root->setWindowTitle(QStringLiteral("Orvanta"));
    ui_context_ = new UiWorkQueue();
    protector_ = services_.protector
                     ? services_.protector
                     : std::shared_ptr<const CredentialProtector>(make_user_protector());
    TelegramOptions telegram = services_.telegram;
    if (!telegram.protector) {
        telegram.protector = protector_;
    }
    run_ = std::make_unique<ExportRun>(
        std::move(telegram),
        RunCounters{users_count, total_messages, current_message, messages_received,
                    messages_wanted},
        RunWindow{
            .log = [this](const std::string& line) { log(line); },
            .counts_changed = [this] { update_status_labels(); },
            .workbook_written =
                [this] { post_to_ui([this] { open_folder_btn->setEnabled(true); }); },
            .ended = [this] { post_to_ui([this] { parsing_finished(); }); },
        });

    clipboard_helper = std::make_unique<ClipboardHelper>(root);
    settings = load_settings();
    current_message = 0;
    total_messages = 0;
    users_count = 0;
    create_widgets();
    // 580 x 530, the progress bar's height and the period row's.
    root->resize(580, 530 + progress_bar->sizeHint().height() + period_row_height());
    fit_to_contents();
    setup_keyboard_shortcuts();
}

OrvantaApp::~OrvantaApp()
{
    run_->close();
    proxy_check_closing_.request_stop();
    if (proxy_check_thread_.joinable()) {
        proxy_check_thread_.join();
    }
    // Drops queued log entries and label refreshes, and disconnects the
    // refresher's ticks, before the members they use are gone.
    delete ui_context_;
}

void OrvantaApp::create_widgets()
{
    auto* central = new QWidget();
    auto* column = bare_layout(new QVBoxLayout(central), 0);

    // Top bar: the API status line and the settings button at the right edge.
    auto* top_bar = new QWidget();
    auto* top_row = bare_layout(new QHBoxLayout(top_bar), 10);
    status_label = new QLabel();
    status_label->setObjectName("status_label");
    update_status();
    settings_btn = new QPushButton(QStringLiteral("Настройки API"));
    settings_btn->setObjectName("settings_btn");
    settings_btn->setAccessibleName(settings_btn->text());
    QObject::connect(settings_btn, &QPushButton::clicked, ui_context_, [this] { open_settings(); });
    // The working folder, once a run has written something there.
    open_folder_btn = new QPushButton(QStringLiteral("Открыть папку"));
    open_folder_btn->setObjectName("open_folder_btn");
    open_folder_btn->setAccessibleName(open_folder_btn->text());
    open_folder_btn->setEnabled(false);
    QObject::connect(open_folder_btn, &QPushButton::clicked, ui_context_,
                     [this] { open_folder(); });
    top_row->addWidget(open_folder_btn);
    top_row->addStretch(1);
    top_row->addSpacing(10);
    top_row->addWidget(status_label);
    top_row->addSpacing(10);
    top_row->addWidget(settings_btn);
    column->addWidget(top_bar);

    auto* main_area = new QWidget();
    auto* main_column = bare_layout(new QVBoxLayout(main_area), 20);
    column->addWidget(main_area, 1);

    // Link block.
    auto* link_block = new QWidget();
    auto* link_column = bare_layout(new QVBoxLayout(link_block), 0);
    link_entry = new QLineEdit();
    link_entry->setObjectName("link_entry");
    link_entry->setFont(sans_font(10));
    set_entry_chars(link_entry, 60, false);
    link_column->addWidget(field_label("Ссылка на канал:", link_entry));
    add_padded(link_column, link_entry, 5);
    add_padded(main_column, link_block, 10);

    // Run options.
    auto* options = new QGroupBox(QStringLiteral("Настройки парсинга"));
    auto* options_column = bare_layout(new QVBoxLayout(options), 10);
    auto* options_first = new QWidget();
    auto* options_row = bare_layout(new QHBoxLayout(options_first), 0);
    limit_var = new QLineEdit(qt_text(std::to_string(default_message_limit)));
    limit_var->setObjectName("limit_var");
    set_entry_chars(limit_var, 8, true);
    max_file_size_var = new QLineEdit(initial_size_text(settings));
    max_file_size_var->setObjectName("max_file_size_var");
    set_entry_chars(max_file_size_var, 8, true);
    media_var = new QCheckBox(QStringLiteral("Скачивать медиа"));
    media_var->setObjectName("media_var");
    media_var->setAccessibleName(media_var->text());
    media_var->setChecked(true);
    options_row->addWidget(field_label("Сообщений:", limit_var));
    options_row->addSpacing(5);
    options_row->addWidget(limit_var);
    options_row->addSpacing(15);
    options_row->addWidget(field_label("Макс. размер файла (МБ):", max_file_size_var));
    options_row->addSpacing(5);
    options_row->addWidget(max_file_size_var);
    options_row->addSpacing(15);
    options_row->addWidget(media_var);
    // The gap after the last item joins the free space, so on a platform
    // with wider fonts it gives way before any label is cut.
    options_row->addSpacerItem(
        new QSpacerItem(15, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    options_column->addWidget(options_first);

    // The second row: the period and the statistics switch.
    options_column->addSpacing(period_row_gap);
    period_row_ = new QWidget();
    period_row_->setObjectName("period_row");
    auto* period_row = bare_layout(new QHBoxLayout(period_row_), 0);
    period_from_var = new QLineEdit();
    period_from_var->setObjectName("period_from_var");
    period_to_var = new QLineEdit();
    period_to_var->setObjectName("period_to_var");
    for (QLineEdit* field : {period_from_var, period_to_var}) {
        field->setPlaceholderText(QStringLiteral("ДД.ММ.ГГГГ"));
        set_entry_to_hold(field, {field->placeholderText(), QStringLiteral("00.00.0000")});
    }
    post_stats_var = new QCheckBox(QStringLiteral("Статистика постов"));
    post_stats_var->setObjectName("post_stats_var");
    post_stats_var->setAccessibleName(post_stats_var->text());
    post_stats_var->setChecked(setting_flag(settings, post_stats_setting_key));
    period_row->addWidget(field_label("Период с:", period_from_var));
    period_row->addSpacing(5);
    period_row->addWidget(period_from_var);
    period_row->addSpacing(15);
    period_row->addWidget(field_label("по:", period_to_var));
    period_row->addSpacing(5);
    period_row->addWidget(period_to_var);
    period_row->addSpacing(15);
    period_row->addWidget(post_stats_var);
    period_row->addSpacerItem(
        new QSpacerItem(15, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    options_column->addWidget(period_row_);
    add_padded(main_column, options, 10);

    // Progress labels and the start button.
    auto* status_row_widget = new QWidget();
    auto* status_row = bare_layout(new QHBoxLayout(status_row_widget), 0);
    auto* counters = new QWidget();
    auto* counters_column = bare_layout(new QVBoxLayout(counters), 0);
    users_label = new QLabel(QStringLiteral("Найдено пользователей: 0"));
    users_label->setObjectName("users_label");
    users_label->setFont(sans_font(10));
    messages_label = new QLabel(QStringLiteral("Обработано сообщений: 0 из 0"));
    messages_label->setObjectName("messages_label");
    messages_label->setFont(sans_font(10));
    counters_column->addWidget(users_label);
    counters_column->addSpacing(5);
    counters_column->addWidget(messages_label);
    parse_btn = new QPushButton(QStringLiteral("Начать парсинг"));
    parse_btn->setObjectName("parse_btn");
    parse_btn->setAccessibleName(parse_btn->text());
    // The primary button's style class; the program gives it no look.
    parse_btn->setProperty("style", QStringLiteral("Accent.TButton"));
    set_button_chars(parse_btn, 15);
    QObject::connect(parse_btn, &QPushButton::clicked, ui_context_, [this] { start_parsing(); });
    stop_btn = new QPushButton(QStringLiteral("Остановить"));
    stop_btn->setObjectName("stop_btn");
    stop_btn->setAccessibleName(stop_btn->text());
    stop_btn->setEnabled(false);
    set_button_chars(stop_btn, 15);
    // The two run buttons are the same size, whichever text is longer.
    const int run_button_width =
        std::max(parse_btn->sizeHint().width(), stop_btn->sizeHint().width());
    parse_btn->setMinimumWidth(run_button_width);
    stop_btn->setMinimumWidth(run_button_width);
    QObject::connect(stop_btn, &QPushButton::clicked, ui_context_, [this] { stop_parsing(); });
    status_row->addWidget(counters, 1);
    status_row->addSpacing(20);
    status_row->addWidget(parse_btn);
    status_row->addSpacing(10);
    status_row->addWidget(stop_btn);
    add_padded(main_column, status_row_widget, 10);

    // The progress bar, across the width; the log's own spacing follows it.
    progress_bar = new QProgressBar();
    progress_bar->setObjectName("progress_bar");
    progress_bar->setAccessibleName(QStringLiteral("Ход выполнения"));
    progress_bar->setTextVisible(false);
    progress_bar->setRange(0, 1);
    progress_bar->setValue(0);
    main_column->addWidget(progress_bar);
    bar_timer_ = new QTimer(root);
    bar_timer_->setObjectName("progress_bar_refresher");
    bar_timer_->setInterval(bar_interval);
    QObject::connect(bar_timer_, &QTimer::timeout, ui_context_, [this] { refresh_progress_bar(); });

    // Log.
    auto* log_group = new QGroupBox(QStringLiteral("Лог выполнения"));
    auto* log_column = bare_layout(new QVBoxLayout(log_group), 10);
    log_text = new LogPane();
    log_text->setObjectName("log_text");
    log_text->setAccessibleName(log_group->title());
    log_text->setFont(log_font());
    log_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log_text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    log_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_column->addWidget(log_text);
    add_padded(main_column, log_group, 10);
    main_column->setStretchFactor(log_group, 1);

    // Footer with the website link.
    auto* footer = new QWidget();
    auto* footer_row = bare_layout(new QHBoxLayout(footer), 0);
    auto* website_caption = new QLabel(QStringLiteral("Актуальная версия и описание на сайте: "));
    website_caption->setFont(sans_font(9));
    auto* link = new LinkLabel(QString::fromLatin1(website_text),
                               [this, context = QPointer<QObject>(ui_context_)] {
                                   if (context) {
                                       open_website();
                                   }
                               });
    QFont link_font = sans_font(9);
    link_font.setUnderline(true);
    link->setFont(link_font);
    QPalette link_palette = link->palette();
    link_palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    link->setPalette(link_palette);
    link->setCursor(Qt::PointingHandCursor);
    link->setAccessibleDescription(QString::fromLatin1(website_page));
    website_link = link;
    website_link->setObjectName("website_link");
    footer_row->addWidget(website_caption);
    footer_row->addWidget(website_link);
    footer_row->addStretch(1);
    main_column->addSpacing(10);
    main_column->addWidget(footer);

    root->setCentralWidget(central);
    // No minimum size: the window may be made smaller than its contents.
    root->layout()->setSizeConstraint(QLayout::SetNoConstraint);
    link_entry->setFocus();
}

int OrvantaApp::period_row_height() const
{
    return period_row_gap + period_row_->sizeHint().height();
}

void OrvantaApp::fit_to_contents()
{
    // The window is laid out for 580 x 530 with Windows' fonts. Where the
    // platform's fonts are wider, it opens just wide enough to show every
    // text whole; it still has no minimum, so the user may shrink it.
    root->ensurePolished();
    root->resize(root->size().expandedTo(root->minimumSizeHint()));
}

void OrvantaApp::update_status_labels()
{
    post_to_ui([this] { refresh_progress_labels(); });
}

void OrvantaApp::refresh_progress_labels()
{
    users_label->setText(QStringLiteral("Найдено пользователей: %1").arg(users_count.load()));
    if (const std::int64_t received = messages_received.load(); received >= 0) {
        messages_label->setText(QStringLiteral("Получено сообщений: %1 из %2")
                                    .arg(received)
                                    .arg(messages_wanted.load()));
        return;
    }
    messages_label->setText(QStringLiteral("Обработано сообщений: %1 из %2")
                                .arg(current_message.load())
                                .arg(total_messages.load()));
}

void OrvantaApp::refresh_progress_bar()
{
    const ProgressView view = run_->progress().view();
    progress_bar->setRange(0, view.maximum);
    progress_bar->setValue(view.value);
    progress_bar->setFormat(qt_text(view.text));
    progress_bar->setTextVisible(!view.text.empty());
}

void OrvantaApp::start_progress_updater()
{
    // Every start arms a refresher of its own; it ticks for as long as the
    // run is on and ends at the first tick after that.
    auto* timer = new QTimer(root);
    timer->setObjectName("progress_refresher");
    timer->setSingleShot(true);
    timer->setInterval(services_.progress_interval.count() > 0 ? services_.progress_interval
                                                               : default_progress_interval);
    QObject::connect(timer, &QTimer::timeout, ui_context_, [this, timer] {
        update_status_labels();
        if (!run_->is_on()) {
            timer->deleteLater();
        } else {
            timer->start();
        }
    });
    timer->start();
}

void OrvantaApp::log(const std::string& message)
{
    // Asked without QThread::currentThread(), which would make Qt adopt the
    // worker thread.
    if (std::this_thread::get_id() == ui_thread_) {
        append_log(message);
        return;
    }
    post_to_ui([this, message] { append_log(message); });
}

void OrvantaApp::append_log(const std::string& message)
{
    QTextCursor end(log_text->document());
    end.movePosition(QTextCursor::End);
    end.insertText(qt_text(message) + QLatin1Char('\n'));
    QScrollBar* scroll = log_text->verticalScrollBar();
    scroll->setValue(scroll->maximum());

    // Let the window show the entry now. Entries that were posted meanwhile
    // are served by this same round, in order, instead of each nesting one
    // more round and deepening the stack.
    if (!processing_log_events_) {
        processing_log_events_ = true;
        QCoreApplication::processEvents();
        processing_log_events_ = false;
    }
}

void OrvantaApp::open_website()
{
    open_address(services_.open_url, QUrl(QString::fromLatin1(website_page)));
}

void OrvantaApp::open_folder()
{
    open_address(services_.open_url, QUrl::fromLocalFile(QDir::currentPath()));
}

}  // namespace orvanta
