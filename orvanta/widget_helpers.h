#pragma once

// Fonts, widths and the error box shared by the main window and the
// settings dialog.

#include <QFont>
#include <QString>

class QBoxLayout;
class QPushButton;
class QWidget;

namespace orvanta {

// "Arial" is a Windows font; elsewhere the nearest installed family stands in.
QFont sans_font(int points, bool bold = false);

// Adds widget to layout with `padding` pixels of fixed space before and
// after it, as both windows stack their blocks.
void add_padded(QBoxLayout* layout, QWidget* widget, int padding, Qt::Alignment alignment = {});

// A button whose label area is at least `chars` average characters wide.
void set_button_chars(QPushButton* button, int chars);

// The modal error box of the input checks, the settings save and the paste
// buttons; always titled "Ошибка".
void show_error_box(QWidget* parent, const QString& text);

}  // namespace orvanta
