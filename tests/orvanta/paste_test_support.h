#pragma once

// Helpers of the paste and settings dialog tests: the main window shown,
// key presses as the platform delivers them, standard output captured, and
// error boxes answered and recorded.

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "orvanta/orvanta_app.h"
#include "window_test_support.h"

namespace orvanta::testing {

// The main window with its application object, shown.
struct ShownWindow : Window {
    explicit ShownWindow(AppServices services) : Window(std::move(services))
    {
        root.show();
        root.activateWindow();
        if (!QTest::qWaitForWindowExposed(&root)) {
            qWarning("main window not exposed");
        }
    }
};

// What one physical key delivers in a Latin and in a Cyrillic layout. On X11
// the native virtual key is the keysym and the scan code the X keycode; on
// Windows they are the virtual-key code and the hardware scan code.
struct PhysicalKey {
    int latin_key;
    int cyrillic_key;
    quint32 scan_code;
    quint32 latin_virtual_key;
    quint32 cyrillic_virtual_key;
};

#ifdef Q_OS_WIN
inline constexpr PhysicalKey key_v{Qt::Key_V, 0x41c, 0x2f, 86, 86};
inline constexpr PhysicalKey key_c{Qt::Key_C, 0x421, 0x2e, 67, 67};
inline constexpr PhysicalKey key_b{Qt::Key_B, 0x418, 0x30, 66, 66};
inline constexpr PhysicalKey key_f7{Qt::Key_F7, Qt::Key_F7, 0x41, 118, 118};
inline constexpr PhysicalKey key_f8{Qt::Key_F8, Qt::Key_F8, 0x42, 119, 119};
#else
inline constexpr PhysicalKey key_v{Qt::Key_V, 0x41c, 55, 0x76, 0x6cd};
inline constexpr PhysicalKey key_c{Qt::Key_C, 0x421, 54, 0x63, 0x6d3};
inline constexpr PhysicalKey key_b{Qt::Key_B, 0x418, 56, 0x62, 0x6c9};
inline constexpr PhysicalKey key_f7{Qt::Key_F7, Qt::Key_F7, 73, 0xffc4, 0xffc4};
inline constexpr PhysicalKey key_f8{Qt::Key_F8, Qt::Key_F8, 74, 0xffc5, 0xffc5};
#endif

enum class Layout { latin, cyrillic };

// Presses and releases the key in the window as the platform would: the
// press goes to the focused widget (the window when none has focus); then
// everything queued by the press runs.
inline void press(QWidget* window, const PhysicalKey& key, Layout layout,
                  Qt::KeyboardModifiers modifiers = Qt::ControlModifier, bool auto_repeat = false)
{
    QWidget* target = window->focusWidget() != nullptr ? window->focusWidget() : window;
    const bool latin = layout == Layout::latin;
    const int code = latin ? key.latin_key : key.cyrillic_key;
    const quint32 virtual_key = latin ? key.latin_virtual_key : key.cyrillic_virtual_key;
    QString text;
    if (!modifiers.testFlag(Qt::ControlModifier) && code < 0x1000000) {
        text = QString(QChar(code)).toLower();
    }
    QKeyEvent down(QEvent::KeyPress, code, modifiers, key.scan_code, virtual_key, 0, text,
                   auto_repeat);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, code, modifiers, key.scan_code, virtual_key, 0, text,
                 auto_repeat);
    QApplication::sendEvent(target, &up);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Standard output of the program, captured while it lives.
class StdoutCapture {
public:
    StdoutCapture() : previous_(std::cout.rdbuf(buffer_.rdbuf())) {}
    ~StdoutCapture() { std::cout.rdbuf(previous_); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    std::vector<std::string> lines() const
    {
        std::vector<std::string> result;
        std::istringstream in(buffer_.str());
        for (std::string line; std::getline(in, line);) {
            result.push_back(line);
        }
        return result;
    }

private:
    std::ostringstream buffer_;
    std::streambuf* previous_;
};

// Answers every message box that opens while it lives and records it.
class BoxWatcher {
public:
    struct Box {
        QString title;
        QString text;
        QWidget* parent;
    };

    BoxWatcher()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible() || box->buttons().isEmpty()) {
                return;
            }
            boxes.push_back({box->windowTitle(), box->text(), box->parentWidget()});
            box->buttons().first()->click();
        });
        timer_.start();
    }

    std::vector<Box> boxes;

private:
    QTimer timer_;
};

inline void set_clipboard_text(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

inline void set_clipboard_image()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QGuiApplication::clipboard()->setImage(image);
}

}  // namespace orvanta::testing
