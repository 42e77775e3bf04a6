#include "orvanta/control_key_binding.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include <memory>
#include <utility>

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
    const auto* widget = qobject_cast<const QWidget*>(watched);
    if (widget == nullptr || window_ == nullptr || widget->window() != window_) {
        return false;
    }
    // A press that the focused widget ignores travels up to its parents; only
    // its first receiver, the focused widget (the window when none has focus),
    // counts, so one press makes one call.
    const QWidget* focused = window_->focusWidget();
    const QWidget* first_receiver = focused != nullptr ? focused : window_.data();
    if (widget != first_receiver) {
        return false;
    }
    // Queued, the handler runs once the press has been delivered in full.
    std::shared_ptr<QKeyEvent> copy(key->clone());
    QMetaObject::invokeMethod(
        this,
        [this, copy] {
            if (window_ != nullptr) {
                handler_(copy.get());
            }
        },
        Qt::QueuedConnection);
    return false;
}

}  // namespace orvanta
