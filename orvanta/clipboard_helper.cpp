/*
 * Turns a failed clipboard read into empty text: the inner reader throws a separate message for
 * each obstacle, and the public method prints that message and returns an empty string.
 */
#include "orvanta/clipboard_helper.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <exception>
#include <iostream>
#include <stdexcept>

namespace orvanta {

namespace {

std::string read_clipboard_text()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) {
        throw std::runtime_error("буфер обмена недоступен");
    }
    // Having text and having non-empty text are tested apart, so a clipboard that holds only an
    // image is reported differently from one with an empty string.
    const QMimeData* data = clipboard->mimeData();
    if (data == nullptr || !data->hasText()) {
        throw std::runtime_error("в буфере обмена нет текста");
    }
    const QString text = data->text();
    if (text.isEmpty()) {
        throw std::runtime_error("буфер обмена пуст");
    }
    return text.toStdString();
}

}  // namespace

ClipboardHelper::ClipboardHelper(QWidget* root) : root(root) {}

std::string ClipboardHelper::get_clipboard() const
{
    try {
        return read_clipboard_text();
    } catch (const std::exception& error) {
        std::cout << "Ошибка получения буфера обмена: " << error.what() << std::endl;
        return {};
    }
}

}  // namespace orvanta
