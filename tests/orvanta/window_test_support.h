#pragma once

// The main window with its application object over a fresh working folder:
// what the tests of the window, the dialog, the paste keys and the
// application's export members build first.

#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "orvanta/orvanta_app.h"
#include "support/fake_protector.h"
#include "support/files.h"
#include "support/scratch_folder.h"

namespace orvanta::testing {

// A fresh working folder, the process's working directory while it lives,
// and the services a window needs there: a protection without a key file and
// a browser that opens every page.
class Workspace {
public:
    std::filesystem::path path() const { return scratch_.path(); }
    std::filesystem::path settings_path() const { return path() / "settings.json"; }
    void write_settings(const std::string& bytes) const { write_file(settings_path(), bytes); }

    AppServices services() const
    {
        AppServices services;
        services.protector = protector;
        services.open_url = [](const std::string&) { return true; };
        return services;
    }

    std::shared_ptr<const CredentialProtector> protector = std::make_shared<FakeProtector>();

private:
    ScratchFolder scratch_;
    WorkingDirectory in_scratch_{scratch_.path()};
};

// One main window with its application object, not shown.
struct Window {
    explicit Window(AppServices services) : app(&root, std::move(services)) {}

    template <typename T>
    T* find(const char* name)
    {
        T* found = root.findChild<T*>(QString::fromLatin1(name));
        if (found == nullptr) {
            qWarning("no control named %s", name);
        }
        return found;
    }
    QStringList label_texts()
    {
        QStringList texts;
        for (const QLabel* label : root.findChildren<QLabel*>()) {
            texts << label->text();
        }
        return texts;
    }
    int refreshers() { return root.findChildren<QTimer*>("progress_refresher").size(); }
    QString log_text() const { return app.log_text->toPlainText(); }
    QStringList log_lines() const
    {
        return log_text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QMainWindow root;
    OrvantaApp app;
};

}  // namespace orvanta::testing
