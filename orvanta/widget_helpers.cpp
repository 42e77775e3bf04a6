/*
 * Small stateless helpers over Qt Widgets: one builds a font, the others act at once on the
 * layout, button or parent window they are given.
 */
#include "orvanta/widget_helpers.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace orvanta {

QFont sans_font(int points, bool bold)
{
    QFont font;
    font.setFamilies({"Arial", "Liberation Sans", "Helvetica", "DejaVu Sans"});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

void add_padded(QBoxLayout* layout, QWidget* widget, int padding, Qt::Alignment alignment)
{
    layout->addSpacing(padding);
    layout->addWidget(widget, 0, alignment);
    layout->addSpacing(padding);
}

// The width is worked out once from the button's current font and style, so set the font first.
// With 10 chars averaging 7 pixels the label is 70 wide, and the style adds its frame and margins.
void set_button_chars(QPushButton* button, int chars)
{
    const QFontMetrics metrics = button->fontMetrics();
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QSize label(chars * metrics.averageCharWidth(), metrics.height());
    const QSize size =
        button->style()->sizeFromContents(QStyle::CT_PushButton, &option, label, button);
    button->setMinimumWidth(size.width());
}

void show_error_box(QWidget* parent, const QString& text)
{
    QMessageBox::critical(parent, QStringLiteral("Ошибка"), text);
}

}  // namespace orvanta
