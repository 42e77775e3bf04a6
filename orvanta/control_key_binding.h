#pragma once

#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QKeyEvent;

namespace orvanta {

// Hands every key press made with Control held anywhere in one window to a
// handler, after the focused widget has handled the key itself. Watches the
// whole application, sees each press once, at its first receiver, and never
// consumes it. The binding is a child of `owner` and ends with it, or does
// nothing once the window is gone.
//
// On a paste key, an entry field may paste by itself first (Qt's line edit
// does on Control+V in a Latin layout, not in a Cyrillic one). The binding
// undoes that before the handler runs, so the handler's paste gives the same
// result in every layout, and a clipboard with nothing to paste leaves the
// field as it was.
class ControlKeyBinding : public QObject {
public:
    using Handler = std::function<void(QKeyEvent* event)>;

    ControlKeyBinding(QWidget* window, QObject* owner, Handler handler);
    ~ControlKeyBinding() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // An entry field as it stood before a paste key reached it.
    struct FieldState {
        QPointer<QLineEdit> field;
        QString text;
        int cursor = 0;
        int selection_start = -1;
        int selection_length = 0;
    };

    static FieldState state_of(QLineEdit* field);
    static void restore(const FieldState& state);

    QPointer<QWidget> window_;
    Handler handler_;
};

}  // namespace orvanta
