// The API settings dialog: the API ID, the API hash and the proxy with a
// short instruction, checked, stored in the settings and written to the
// settings file; the proxy can be tried before it is saved.

#include <QBoxLayout>
#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>

#include <algorithm>
#include <optional>
#include <string>

#include "core/api_id.h"
#include "core/proxy_setting.h"
#include "core/secret_memory.h"
#include "core/settings_file.h"
#include "core/text_rules.h"
#include "orvanta/clipboard_helper.h"
#include "orvanta/control_key_binding.h"
#include "orvanta/orvanta_app.h"
#include "orvanta/telegram/proxy_check.h"
#include "orvanta/ui_work_queue.h"
#include "orvanta/widget_helpers.h"

namespace orvanta {

namespace {

// Telegram's page on which API applications are registered.
constexpr auto registration_address = "https://my.telegram.org";

QString instruction_text()
{
    return QStringLiteral("1. Перейдите на ") + QString::fromLatin1(registration_address) +
           QStringLiteral(
               "\n2. Войдите в свой аккаунт Telegram  "
               "\n3. Перейдите в раздел \"API Development Tools\""
               "\n4. Заполните форму и создайте приложение"
               "\n5. Скопируйте API ID и API Hash");
}

// One opening of the dialog, with its own clipboard reader. Neither Escape nor
// Enter is tied to a button: only the buttons and the title bar close it.
class SettingsDialog : public QDialog {
public:
    explicit SettingsDialog(QWidget* parent) : QDialog(parent), clipboard(this) {}

    ClipboardHelper clipboard;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // QDialog would reject on Escape and press a default button on Enter.
        QWidget::keyPressEvent(event);
    }
};

// A button whose label area is at least `chars` average characters wide.
// Never a default button, so Enter does not press it.
QPushButton* make_button(const QString& text, const char* name, int chars = 0)
{
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    button->setAccessibleName(text);
    button->setAutoDefault(false);
    button->setDefault(false);
    if (chars > 0) {
        set_button_chars(button, chars);
    }
    return button;
}

// The text the dialog shows for a setting: a text as it is, a number written
// into the file by hand as that number, anything else as nothing.
QString setting_field_text(const Settings& settings, std::string_view key)
{
    const auto found = settings.is_object() ? settings.find(std::string(key)) : settings.end();
    if (found == settings.end()) {
        return {};
    }
    if (found->is_string()) {
        return QString::fromStdString(found->get<std::string>());
    }
    if (found->is_number()) {
        return QString::fromStdString(found->dump());
    }
    return {};
}

// One credential row: label, entry field taking the free width, "Вставить".
struct CredentialRow {
    QWidget* row = nullptr;
    QLineEdit* field = nullptr;
    QPushButton* paste_button = nullptr;
};

CredentialRow make_credential_row(const char* label_text, const char* field_name,
                                  const char* button_name, const QString& value)
{
    CredentialRow parts;
    parts.row = new QWidget();
    auto* layout = new QHBoxLayout(parts.row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* label = new QLabel(QString::fromUtf8(label_text));
    // The labels as wide as 8 digits or the longest label, so the fields
    // line up.
    const QFontMetrics metrics = label->fontMetrics();
    label->setMinimumWidth(std::max({8 * metrics.horizontalAdvance(QLatin1Char('0')),
                                     metrics.horizontalAdvance(QStringLiteral("API ID:")),
                                     metrics.horizontalAdvance(QStringLiteral("API Hash:")),
                                     metrics.horizontalAdvance(QStringLiteral("Прокси:"))}));
    parts.field = new QLineEdit(value);
    parts.field->setObjectName(field_name);
    parts.field->setFont(sans_font(10));
    parts.field->setAccessibleName(label->text());
    label->setBuddy(parts.field);
    parts.paste_button = make_button(QStringLiteral("Вставить"), button_name, 8);
    // A click leaves the focus where it was; a paste then moves it to the field.
    parts.paste_button->setFocusPolicy(Qt::TabFocus);

    layout->addWidget(label);
    layout->addSpacing(5);
    layout->addWidget(parts.field, 1);
    layout->addSpacing(5);
    layout->addWidget(parts.paste_button);
    return parts;
}

// The outcome of a proxy check, in front of the window that asked; it does
// not hold up the event loop.
void show_proxy_box(QWidget* parent, const std::string& text)
{
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Прокси"),
                                QString::fromStdString(text), QMessageBox::Ok, parent);
    box->setObjectName("proxy_check_box");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace

void OrvantaApp::open_settings()
{
    auto* dialog = new SettingsDialog(root);
    dialog->setObjectName("settings_dialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Настройки API"));
    dialog->setWindowModality(Qt::ApplicationModal);

    auto* frame = new QVBoxLayout(dialog);
    frame->setContentsMargins(20, 20, 20, 20);
    frame->setSpacing(0);

    auto* heading = new QLabel(QStringLiteral("Настройки Telegram API"));
    heading->setFont(sans_font(14, true));
    add_padded(frame, heading, 10, Qt::AlignHCenter);

    const CredentialRow id_row =
        make_credential_row("API ID:", "api_id_entry", "api_id_paste_btn",
                            setting_field_text(settings, api_id_setting_key));
    add_padded(frame, id_row.row, 10);
    const CredentialRow hash_row =
        make_credential_row("API Hash:", "api_hash_entry", "api_hash_paste_btn",
                            setting_field_text(settings, api_hash_setting_key));
    hash_row.field->setEchoMode(QLineEdit::Password);
    add_padded(frame, hash_row.row, 10);
    api_id_entry = id_row.field;
    api_hash_entry = hash_row.field;
    // The proxy: its own paste button and one that tries it. Its text may
    // hold a password, but it stays readable, as the link the user was given.
    const CredentialRow proxy_row =
        make_credential_row("Прокси:", "proxy_entry", "proxy_paste_btn",
                            setting_field_text(settings, proxy_setting_key));
    auto* check_button = make_button(QStringLiteral("Проверить"), "proxy_check_btn", 8);
    proxy_row.row->layout()->addItem(new QSpacerItem(5, 0));
    proxy_row.row->layout()->addWidget(check_button);
    add_padded(frame, proxy_row.row, 10);
    proxy_entry = proxy_row.field;

    auto* instruction_group = new QGroupBox(QStringLiteral("Инструкция"));
    auto* instruction_layout = new QVBoxLayout(instruction_group);
    instruction_layout->setContentsMargins(10, 10, 10, 10);
    auto* instruction = new QLabel(instruction_text());
    instruction->setObjectName("instruction_label");
    instruction->setFont(sans_font(9));
    instruction->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    instruction->setTextInteractionFlags(Qt::TextSelectableByMouse);
    instruction_layout->addWidget(instruction, 0, Qt::AlignLeft);
    add_padded(frame, instruction_group, 10);

    auto* buttons = new QWidget();
    auto* buttons_layout = new QHBoxLayout(buttons);
    buttons_layout->setContentsMargins(0, 0, 0, 0);
    buttons_layout->setSpacing(0);
    auto* save_button = make_button(QStringLiteral("Сохранить и закрыть"), "save_btn");
    // The primary button's style class; the program gives it no look.
    save_button->setProperty("style", QStringLiteral("Accent.TButton"));
    auto* cancel_button = make_button(QStringLiteral("Отмена"), "cancel_btn");
    buttons_layout->addSpacing(5);
    buttons_layout->addWidget(save_button);
    buttons_layout->addSpacing(10);
    buttons_layout->addWidget(cancel_button);
    buttons_layout->addSpacing(5);
    add_padded(frame, buttons, 10, Qt::AlignHCenter);
    frame->addStretch(1);

    // The buttons reach the fields through the members at the moment they act.
    // Connected through the application's context, nothing runs once the
    // application is gone.
    QObject::connect(id_row.paste_button, &QPushButton::clicked, ui_context_,
                     [this, dialog] { paste_to_field(api_id_entry, &dialog->clipboard); });
    QObject::connect(hash_row.paste_button, &QPushButton::clicked, ui_context_,
                     [this, dialog] { paste_to_field(api_hash_entry, &dialog->clipboard); });
    QObject::connect(proxy_row.paste_button, &QPushButton::clicked, ui_context_,
                     [this, dialog] { paste_to_field(proxy_entry, &dialog->clipboard); });
    QObject::connect(check_button, &QPushButton::clicked, ui_context_,
                     [this, dialog] { check_proxy(dialog); });
    QObject::connect(save_button, &QPushButton::clicked, ui_context_,
                     [this, dialog] { save_and_close(dialog); });
    QObject::connect(cancel_button, &QPushButton::clicked, dialog, &QDialog::close);

    // The members never point at fields of a closed dialog.
    QObject::connect(dialog, &QObject::destroyed, ui_context_,
                     [this, dialog, id_field = id_row.field, hash_field = hash_row.field,
                      proxy_field = proxy_row.field] {
                         if (api_id_entry == id_field) {
                             api_id_entry = nullptr;
                         }
                         if (api_hash_entry == hash_field) {
                             api_hash_entry = nullptr;
                         }
                         if (proxy_entry == proxy_field) {
                             proxy_entry = nullptr;
                         }
                         if (proxy_check_dialog_ == dialog) {
                             proxy_check_dialog_ = nullptr;
                         }
                     });

    new ControlKeyBinding(
        dialog, dialog,
        [this, dialog, application = QPointer<QObject>(ui_context_)](QKeyEvent* event) {
            if (application) {
                check_ctrl_v_settings(event, dialog->clipboard, dialog);
            }
        });

    // 550 x 400 as laid out for the two credentials, and the proxy row.
    dialog->setFixedSize(550, 400 + proxy_row.row->sizeHint().height() + 20);
    dialog->show();
}

void OrvantaApp::save_and_close(QDialog* dialog)
{
    const std::string api_id = trim(api_id_entry->text().toStdString());
    const std::string api_hash = trim(api_hash_entry->text().toStdString());
    if (api_id.empty() || api_hash.empty()) {
        show_error_box(dialog, QStringLiteral("Заполните оба поля!"));
        return;
    }
    // Read the same way as when a run starts and as loginkit reads it, so
    // whatever is stored here is accepted there.
    switch (read_api_id(api_id).problem) {
        case ApiIdReading::Problem::none:
            break;
        case ApiIdReading::Problem::not_a_number:
            show_error_box(dialog, QStringLiteral("API ID должен быть числом!"));
            return;
        case ApiIdReading::Problem::too_large:
            show_error_box(dialog, QStringLiteral("API ID слишком велик!"));
            return;
    }
    // The proxy is checked the way both programs read it; its reason names no secret.
    const std::string proxy = trim(proxy_entry->text().toStdString());
    try {
        parse_proxy(proxy);
    } catch (const ProxyError& error) {
        show_error_box(dialog, QString::fromStdString(error.what()));
        return;
    }
    settings[std::string(api_id_setting_key)] = api_id;
    settings[std::string(api_hash_setting_key)] = api_hash;
    // An empty field means no proxy: a file without one stays without.
    if (!proxy.empty() || settings.contains(std::string(proxy_setting_key))) {
        settings[std::string(proxy_setting_key)] = proxy;
    }
    if (!save_settings()) {
        return;
    }
    update_status();
    dialog->close();
}

}  // namespace orvanta

namespace orvanta {

void OrvantaApp::check_proxy(QDialog* dialog)
{
    std::optional<ProxySetting> proxy;
    try {
        proxy = parse_proxy(trim(proxy_entry->text().toStdString()));
    } catch (const ProxyError& error) {
        show_proxy_box(dialog, error.what());
        return;
    }
    if (!proxy) {
        show_proxy_box(dialog, "Введите адрес прокси, чтобы его проверить.");
        return;
    }
    // TDLib serves one client per program at a time: the run's.
    if (!parse_btn->isEnabled()) {
        show_proxy_box(dialog, "Проверить прокси можно, когда парсинг не идёт.");
        return;
    }
    if (proxy_check_running_) {
        return;  // the button is off until the check in flight has answered
    }
    if (proxy_check_thread_.joinable()) {
        proxy_check_thread_.join();  // it has posted its answer: it is ending
    }
    proxy_check_running_ = true;
    proxy_check_dialog_ = dialog;
    if (auto* button = dialog->findChild<QPushButton*>(QStringLiteral("proxy_check_btn"))) {
        button->setEnabled(false);
    }
    proxy_check_thread_ = std::thread([this, proxy = std::move(*proxy),
                                       stop = proxy_check_stop_.get_token()]() mutable {
        const std::string text = telegram::proxy_check_text(
            telegram::check_proxy(proxy, telegram::proxy_check_timeout, stop));
        wipe(proxy.password);
        wipe(proxy.secret);
        post_to_ui([this, text] {
            proxy_check_running_ = false;
            QWidget* parent =
                proxy_check_dialog_ != nullptr ? static_cast<QWidget*>(proxy_check_dialog_) : root;
            if (auto* button = parent->findChild<QPushButton*>(QStringLiteral("proxy_check_btn"))) {
                button->setEnabled(true);
            }
            show_proxy_box(parent, text);
        });
    });
}

}  // namespace orvanta
