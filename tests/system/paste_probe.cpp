// The main window and its application object under a real X server, for the
// check with real key presses. Driven by line commands on standard input;
// answers, and every key press or release that reaches one of its windows,
// are lines starting with "@" on standard output (the program's own lines,
// such as a clipboard failure, come through unchanged).
//
//   paste_probe                 the window; commands below
//   paste_probe own-text HEX    holds the clipboard with this UTF-8 text
//   paste_probe own-image       holds the clipboard with an image
//
// Commands: focus NAME | set NAME HEX | cursor NAME POS | select NAME FROM LEN
// | get NAME | open_settings | sync | quit. NAME is an object name in the main
// window or the open settings dialog; HEX is UTF-8 text in hexadecimal.

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QThread>
#include <QWindow>

#include <unistd.h>

#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "orvanta/orvanta_app.h"
#include "support/fake_protector.h"

namespace {

void answer(const std::string& line)
{
    std::cout << '@' << line << std::endl;
}

// Reports key events as the window system hands them to a window, before
// any widget sees them.
class KeyReporter : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched->isWindowType() &&
            (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
            const auto* key = static_cast<const QKeyEvent*>(event);
            answer(std::string(event->type() == QEvent::KeyPress ? "press " : "release ") +
                   std::to_string(key->nativeScanCode()) + ' ' +
                   std::to_string(key->nativeVirtualKey()) + ' ' + std::to_string(key->key()) +
                   ' ' + std::to_string(key->modifiers().toInt()));
        }
        return false;
    }
};

// Lets the window system and the event loop catch up.
void settle(int rounds = 10)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

bool wait_for(const std::function<bool()>& condition)
{
    for (int i = 0; i < 300; ++i) {
        if (condition()) {
            return true;
        }
        settle(1);
    }
    return condition();
}

class Probe {
public:
    Probe()
    {
        orvanta::AppServices services;
        services.protector = std::make_shared<orvanta::testing::FakeProtector>();
        services.open_url = [](const std::string&) { return true; };
        app_ = std::make_unique<orvanta::OrvantaApp>(&root_, std::move(services));
        root_.show();
        root_.activateWindow();
        wait_for([this] { return root_.windowHandle() && root_.windowHandle()->isExposed(); });
    }

    void run(const std::string& line)
    {
        std::istringstream in(line);
        std::string command;
        std::string name;
        in >> command >> name;
        if (command == "quit") {
            QCoreApplication::quit();
            return;
        }
        if (command == "sync") {
            settle();
            answer("ok");
            return;
        }
        if (command == "open_settings") {
            app_->open_settings();
            QDialog* dialog = root_.findChild<QDialog*>("settings_dialog");
            const bool shown =
                dialog != nullptr && wait_for([dialog] {
                    return dialog->windowHandle() && dialog->windowHandle()->isExposed();
                });
            answer(shown ? "ok" : "error dialog not shown");
            return;
        }
        QWidget* widget = find(name);
        if (widget == nullptr) {
            answer("error no widget " + name);
            return;
        }
        auto* field = qobject_cast<QLineEdit*>(widget);
        if (command == "focus") {
            QWidget* window = widget->window();
            window->activateWindow();
            window->raise();
            widget->setFocus(Qt::OtherFocusReason);
            const bool focused = wait_for([widget] {
                return QGuiApplication::focusWindow() == widget->window()->windowHandle() &&
                       QApplication::focusWidget() == widget;
            });
            answer(focused ? "ok" : "error focus not taken");
        } else if (command == "set" && field != nullptr) {
            std::string hex;
            in >> hex;
            field->setText(QString::fromUtf8(QByteArray::fromHex(QByteArray::fromStdString(hex))));
            answer("ok");
        } else if (command == "cursor" && field != nullptr) {
            int position = 0;
            in >> position;
            field->setCursorPosition(position);
            answer("ok");
        } else if (command == "select" && field != nullptr) {
            int from = 0;
            int length = 0;
            in >> from >> length;
            field->setSelection(from, length);
            answer("ok");
        } else if (command == "get") {
            QString text;
            if (field != nullptr) {
                text = field->text();
            } else if (auto* pane = qobject_cast<QPlainTextEdit*>(widget)) {
                text = pane->toPlainText();
            }
            answer("text " + text.toUtf8().toHex().toStdString());
        } else {
            answer("error bad command " + line);
        }
    }

private:
    QWidget* find(const std::string& name)
    {
        const QString object_name = QString::fromStdString(name);
        if (auto* found = root_.findChild<QWidget*>(object_name)) {
            return found;
        }
        if (object_name == "root") {
            return &root_;
        }
        return nullptr;
    }

    QMainWindow root_;
    std::unique_ptr<orvanta::OrvantaApp> app_;
};

void own_clipboard(const std::string& mode, const std::string& hex)
{
    if (mode == "own-image") {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QGuiApplication::clipboard()->setImage(image);
    } else {
        QGuiApplication::clipboard()->setText(
            QString::fromUtf8(QByteArray::fromHex(QByteArray::fromStdString(hex))));
    }
    settle();
    answer("owned");
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    KeyReporter reporter;
    std::unique_ptr<Probe> probe;
    if (argc >= 2) {
        own_clipboard(argv[1], argc >= 3 ? argv[2] : "");
    } else {
        application.installEventFilter(&reporter);
        probe = std::make_unique<Probe>();
        answer("ready");
    }

    // Both kinds end on "quit" or when standard input closes.
    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(count));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (probe) {
                probe->run(line);
            } else if (line == "quit") {
                QCoreApplication::quit();
            }
        }
    });
    return QCoreApplication::exec();
}
