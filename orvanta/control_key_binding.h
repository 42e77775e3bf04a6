#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QKeyEvent;

namespace orvanta {

// Hands every key press made with Control held anywhere in one window to a
// handler, after the focused widget has handled the key itself (so an entry
// field's own paste, where it has one, comes first). Watches the whole
// application, sees each press once, at its first receiver, and never consumes
// it. The binding is a child of `owner` and ends with it, or does nothing
// once the window is gone.
class ControlKeyBinding : public QObject {
public:
    using Handler = std::function<void(QKeyEvent* event)>;

    ControlKeyBinding(QWidget* window, QObject* owner, Handler handler);
    ~ControlKeyBinding() override;


protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    Handler handler_;
};

}  // namespace orvanta
