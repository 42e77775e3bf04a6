#pragma once

// Fonts and widths shared by the main window and the settings dialog.

#include <QFont>

class QPushButton;

namespace orvanta {

// "Arial" is a Windows font; elsewhere the nearest installed family stands in.
QFont sans_font(int points, bool bold = false);

// A button whose label area is at least `chars` average characters wide.
void set_button_chars(QPushButton* button, int chars);

}  // namespace orvanta
