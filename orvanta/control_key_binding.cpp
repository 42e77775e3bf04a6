#include "orvanta/control_key_binding.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <memory>
#include <optional>
#include <utility>

#include "orvanta/paste_keys.h"

namespace orvanta {

ControlKeyBinding::ControlKeyBinding(QWidget* window, QObject* owner, Handler handler)
    : QObject(owner), window_(window), handler_(std::move(handler))
{
    QCoreApplication::instance()->installEventFilter(this);
}

ControlKeyBinding::~ControlKeyBinding()
{
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->removeEventFilter(this);
    }
}

bool ControlKeyBinding::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (!key->modifiers().testFlag(Qt::ControlModifier)) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || window_ == nullptr || widget->window() != window_) {
        return false;
    }
    // A press that the focused widget ignores travels up to its parents; only
    // its first receiver, the focused widget (the window when none has focus),
    // counts, so one press makes one call.
    QWidget* focused = window_->focusWidget();
    if (widget != (focused != nullptr ? focused : window_.data())) {
        return false;
    }
    std::optional<FieldState> before;
    if (auto* field = qobject_cast<QLineEdit*>(widget); field != nullptr && is_paste_key(*key)) {
        before = state_of(field);
    }
    // Queued, the handler runs once the press has been delivered in full.
    std::shared_ptr<QKeyEvent> copy(key->clone());
    QMetaObject::invokeMethod(
        this,
        [this, copy, before] {
            if (window_ == nullptr) {
                return;
            }
            if (before) {
                restore(*before);
            }
            handler_(copy.get());
        },
        Qt::QueuedConnection);
    return false;
}

ControlKeyBinding::FieldState ControlKeyBinding::state_of(QLineEdit* field)
{
    return {field, field->text(), field->cursorPosition(), field->selectionStart(),
            field->selectionLength()};
}

void ControlKeyBinding::restore(const FieldState& state)
{
    QLineEdit* field = state.field;
    if (field == nullptr || field->text() == state.text) {
        return;
    }
    // Undo keeps the field's history as if its own paste had not happened.
    field->undo();
    if (field->text() != state.text) {
        field->setText(state.text);
    }
    if (state.selection_start >= 0) {
        field->setSelection(state.selection_start, state.selection_length);
    } else {
        field->setCursorPosition(state.cursor);
    }
}

}  // namespace orvanta
