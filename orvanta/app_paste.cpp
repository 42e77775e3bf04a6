// Pasting from the clipboard: Control+V in the main window and in the settings
// dialog, and the dialog's "Вставить" buttons. Every paste replaces the whole
// content of an entry field with the trimmed clipboard text.

#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QString>

#include <exception>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/text_rules.h"
#include "orvanta/clipboard_helper.h"
#include "orvanta/control_key_binding.h"
#include "orvanta/orvanta_app.h"
#include "orvanta/ui_work_queue.h"
#include "orvanta/widget_helpers.h"
#include "orvanta/paste_keys.h"

namespace orvanta {

namespace {

// The clipboard text without its outer white space; nothing when no text is
// left.
std::optional<QString> trimmed_clipboard(const ClipboardHelper& helper)
{
    const std::string text = trim(helper.get_clipboard());
    if (text.empty()) {
        return std::nullopt;
    }
    return QString::fromStdString(text);
}

// Replaces everything the field holds, whatever is selected and wherever the
// cursor stands; the field's undo still brings the old text back.
void replace_content(QLineEdit* field, const QString& text)
{
    field->selectAll();
    field->insert(text);
}

// Pastes into the window's focused widget when that is an entry field. The
// log pane, buttons and the check box are never pasted into.
void paste_into_focused_field(QWidget* window, const ClipboardHelper& helper)
{
    if (window == nullptr) {
        throw std::runtime_error("окно недоступно");
    }
    const std::optional<QString> text = trimmed_clipboard(helper);
    if (!text) {
        return;
    }
    auto* field = qobject_cast<QLineEdit*>(window->focusWidget());
    if (field == nullptr) {
        return;
    }
    replace_content(field, *text);
}

std::string current_failure_text()
{
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "неизвестная ошибка";
    }
}

void print_failure(const char* prefix, const std::string& description)
{
    std::cout << prefix << description << std::endl;
}

}  // namespace

void OrvantaApp::setup_keyboard_shortcuts()
{
    // Owned by the application's own context object, so the binding never
    // outlives the application; it goes quiet if the window goes first.
    new ControlKeyBinding(root, ui_context_, [this](QKeyEvent* event) { check_ctrl_v(event); });
}

void OrvantaApp::check_ctrl_v(QKeyEvent* event)
{
    if (event != nullptr && is_paste_key(*event)) {
        paste_from_clipboard();
    }
}

void OrvantaApp::paste_from_clipboard()
{
    try {
        if (!clipboard_helper) {
            throw std::runtime_error("буфер обмена недоступен");
        }
        paste_into_focused_field(root, *clipboard_helper);
    } catch (...) {
        print_failure("Ошибка при вставке из буфера: ", current_failure_text());
    }
}

void OrvantaApp::check_ctrl_v_settings(QKeyEvent* event, ClipboardHelper& helper, QWidget* dialog)
{
    if (event == nullptr || !is_paste_key(*event)) {
        return;
    }
    try {
        paste_into_focused_field(dialog, helper);
    } catch (...) {
        print_failure("Ошибка вставки в настройках: ", current_failure_text());
    }
}

void OrvantaApp::paste_to_field(QLineEdit* field, ClipboardHelper* helper)
{
    try {
        const ClipboardHelper* source = helper != nullptr ? helper : clipboard_helper.get();
        if (source == nullptr) {
            throw std::runtime_error("буфер обмена недоступен");
        }
        const std::optional<QString> text = trimmed_clipboard(*source);
        if (!text) {
            return;
        }
        if (field == nullptr) {
            throw std::runtime_error("поле ввода недоступно");
        }
        replace_content(field, *text);
        field->setFocus(Qt::OtherFocusReason);
    } catch (...) {
        QWidget* parent = field != nullptr ? field->window() : static_cast<QWidget*>(root);
        show_error_box(parent, QStringLiteral("Не удалось вставить из буфера: ") +
                                   QString::fromStdString(current_failure_text()));
    }
}

}  // namespace orvanta
