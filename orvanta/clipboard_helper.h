#pragma once

#include <string>

class QWidget;

namespace orvanta {

// Reads the system clipboard as text on behalf of one window (the main
// window, or one opening of the settings dialog). Keeps no other state.
class ClipboardHelper {
public:
    explicit ClipboardHelper(QWidget* root);

    // The clipboard's text, untrimmed. An empty clipboard, one without text
    // or one that cannot be read gives empty text after a line on stdout;
    // the caller never sees a failure.
    std::string get_clipboard() const;

    QWidget* root = nullptr;
};

}  // namespace orvanta
