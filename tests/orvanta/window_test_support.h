#pragma once

// The main window with its application object over a fresh working folder:
// what the tests of the window, the dialog, the paste keys and the
// application's export members build first.

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QStringList>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "core/session_text.h"
#include "orvanta/orvanta_app.h"
#include "support/fake_protector.h"
#include "support/files.h"
#include "support/scratch_folder.h"
#include "support/stand_in_telegram.h"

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
        // A run restores its session here, out of the way of other tests'
        // runs, which clear what they take for leftovers in theirs.
        std::filesystem::create_directories(path() / "tmp");
        services.telegram.temporary_root = path() / "tmp";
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

// A run over the stand-in that cannot reach Telegram and waits for it until
// it is ended: the window is as during any run. Its test runs on the stand-in.
class WaitingRun {
public:
    WaitingRun(Window& window, const Workspace& workspace) : app_(window.app)
    {
        use_world(workspace.path() / "world.json", {{"network", "unreachable"}});
        const std::string marker = make_session_marker();
        write_session_file(workspace.path() / "telegram_session.txt",
                           session_text_with(stand_in_binlog(true, 100, marker), marker),
                           *workspace.protector);
        app_.settings["api_id"] = "12345";
        app_.settings["api_hash"] = "0123456789abcdef";
        app_.link_entry->setText(QStringLiteral("https://t.me/news"));
        app_.start_parsing();
    }
    ~WaitingRun() { end(); }
    WaitingRun(const WaitingRun&) = delete;
    WaitingRun& operator=(const WaitingRun&) = delete;

    // Whether the run has started and not yet ended.
    bool on() const { return !app_.parse_btn->isEnabled(); }

    // The user's stop, and the run's end handled on the UI thread; false
    // when it did not come.
    bool end()
    {
        if (!on()) {
            return true;
        }
        app_.stop_parsing();
        return QTest::qWaitFor([this] { return !on(); }, 30000);
    }

private:
    OrvantaApp& app_;
};

}  // namespace orvanta::testing
