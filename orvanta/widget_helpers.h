#pragma once

// Fonts, widths and the error box shared by the main window and the
// settings dialog.

#include <QFont>
#include <QString>

class QPushButton;
class QWidget;

namespace orvanta {

// "Arial" is a Windows font; elsewhere the nearest installed family stands in.
QFont sans_font(int points, bool bold = false);

// A button whose label area is at least `chars` average characters wide.
void set_button_chars(QPushButton* button, int chars);

// The modal error box of the input checks, the settings save and the paste
// buttons; always titled "Ошибка".
void show_error_box(QWidget* parent, const QString& text);

}  // namespace orvanta
