// The settings file of the running program: read once at start, written by
// the API settings dialog, and the API status line that shows what it holds.

#include <QLabel>
#include <QMainWindow>
#include <QString>

#include <exception>

#include "core/credential_protector.h"
#include "core/settings_file.h"
#include "orvanta/orvanta_app.h"
#include "orvanta/widget_helpers.h"

namespace orvanta {

Settings OrvantaApp::load_settings()
{
    // Whatever goes wrong, the program starts from the defaults and leaves
    // the file as it is.
    try {
        return orvanta::load_settings(std::filesystem::path(settings_file_name), *protector_);
    } catch (const std::exception&) {
        return default_settings();
    }
}

void OrvantaApp::update_status()
{
    status_label->setText(QStringLiteral("Статус API: ") + (is_api_configured(settings)
                                                                ? QStringLiteral("Настроено")
                                                                : QStringLiteral("Не настроено")));
}

bool OrvantaApp::save_settings()
{
    try {
        orvanta::save_settings(std::filesystem::path(settings_file_name), settings, *protector_);
        return true;
    } catch (const std::exception& error) {
        show_error_box(root, QStringLiteral("Не удалось сохранить настройки: ") +
                                 QString::fromStdString(error.what()));
        return false;
    }
}

}  // namespace orvanta
