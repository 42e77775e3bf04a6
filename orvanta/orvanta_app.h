#pragma once

// The one application object of the desktop program: the widgets, the posting
// to the UI thread, and the operations of the window, its settings and its
// runs. Its operations are defined one file per concern: app_window.cpp,
// app_settings.cpp, app_paste.cpp, app_dialog.cpp, app_run.cpp,
// app_workbooks.cpp, app_downloads.cpp. The run itself, which needs no
// widget, is an ExportRun (export_run.h); the run's members here hand their
// work to it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/settings_file.h"
#include "orvanta/export/document_download.h"
#include "orvanta/run/export_run.h"
#include "orvanta/telegram/telegram_factory.h"
#include "orvanta/telegram/telegram_records.h"

class QCheckBox;
class QDialog;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMainWindow;
class QObject;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;

namespace orvanta {

class ClipboardHelper;
class UiWorkQueue;
class CredentialProtector;
struct MediaInfo;

// Seams of the application object; the defaults are the real ones.
struct AppServices {
    std::shared_ptr<const CredentialProtector> protector;  // the user's protection when null
    TelegramOptions telegram;                              // per-run gateway options
    // The default browser, or the file manager for a file:// address, when empty.
    std::function<bool(const std::string& url)> open_url;
    std::chrono::milliseconds progress_interval{0};  // the label refresher's 5 s when zero
    // The clock whose local days the period fields name; the computer's own when null.
    const TimeZone* time_zone = nullptr;
};

class OrvantaApp {
public:
    explicit OrvantaApp(QMainWindow* root, AppServices services = {});
    ~OrvantaApp();
    OrvantaApp(const OrvantaApp&) = delete;
    OrvantaApp& operator=(const OrvantaApp&) = delete;

    // --- window, log and progress labels (app_window.cpp)
    void create_widgets();
    void update_status_labels();
    void start_progress_updater();
    void log(const std::string& message);
    void open_website();
    // Opens the working folder, where the workbooks and downloads are, in the
    // system's file manager.
    void open_folder();

    // --- settings file and the API status line (app_settings.cpp)
    Settings load_settings();
    bool save_settings();
    void update_status();

    // --- paste (app_paste.cpp)
    void setup_keyboard_shortcuts();
    void check_ctrl_v(QKeyEvent* event);
    void paste_from_clipboard();
    void check_ctrl_v_settings(QKeyEvent* event, ClipboardHelper& helper, QWidget* dialog);
    void paste_to_field(QLineEdit* field, ClipboardHelper* helper = nullptr);

    // --- API settings dialog (app_dialog.cpp)
    void open_settings();
    void save_and_close(QDialog* dialog);
    // Checks the proxy field's text on a thread of its own and shows the
    // outcome in a box titled "Прокси"; returns at once.
    void check_proxy(QDialog* dialog);

    // --- export run (app_run.cpp; the run itself is an ExportRun)
    void start_parsing();
    // The worker's body and the run's sequence, as the worker runs them.
    void run_parsing(RunParameters parameters);
    void parse_channel(const RunParameters& parameters);
    void parsing_finished();
    // Asks the running export to stop (the user's stop) and returns at once;
    // the run ends within moments and posts its end as always.
    void stop_parsing();

    // --- workbooks (app_workbooks.cpp)
    std::string get_excel_filename(const std::string& prefix,
                                   std::optional<std::int64_t> channel_id = std::nullopt);
    std::string save_users_to_excel(const std::vector<User>& users_data,
                                    std::optional<std::int64_t> channel_id = std::nullopt,
                                    const std::string& filename = {});
    std::string save_messages_to_excel(const std::vector<Message>& messages_data,
                                       std::optional<std::int64_t> channel_id = std::nullopt,
                                       const std::string& filename = {},
                                       bool download_media_files = true,
                                       double max_file_size_mb = default_max_file_size_mb);

    // --- media downloads (app_downloads.cpp)
    std::filesystem::path get_download_folder(
        std::int64_t channel_id, const std::filesystem::path& base_folder = "downloads");
    std::string create_file_link(const std::optional<std::filesystem::path>& path);
    // A document that the message step's ByteLimit admitted. Lines go to
    // log when given, else to the window's log; before_fetch may refuse it
    // just before it is fetched (the disk's free space).
    std::optional<MediaInfo> download_media(
        const Message& message, std::int64_t channel_id,
        const std::optional<std::filesystem::path>& download_folder, const LogLine& log = {},
        const BeforeFetch& before_fetch = {});

    // --- state shared with the other concerns
    QMainWindow* root = nullptr;
    std::unique_ptr<ClipboardHelper> clipboard_helper;
    Settings settings;
    std::atomic<std::int64_t> users_count{0};
    std::atomic<std::int64_t> total_messages{0};
    std::atomic<std::int64_t> current_message{0};
    // While the history is read: messages received so far and the limit;
    // -1 otherwise. Shown by the periodic label refresh only.
    std::atomic<std::int64_t> messages_received{-1};
    std::atomic<std::int64_t> messages_wanted{0};

    // --- controls of the main window
    QLabel* status_label = nullptr;
    QLineEdit* link_entry = nullptr;
    QLineEdit* limit_var = nullptr;          // the message count field
    QLineEdit* max_file_size_var = nullptr;  // the size limit field
    QCheckBox* media_var = nullptr;          // the download switch
    QLineEdit* period_from_var = nullptr;    // the period's first day, ДД.ММ.ГГГГ
    QLineEdit* period_to_var = nullptr;      // the period's last day
    QCheckBox* post_stats_var = nullptr;     // the statistics switch
    QLabel* users_label = nullptr;
    QLabel* messages_label = nullptr;
    QPushButton* parse_btn = nullptr;
    QPushButton* stop_btn = nullptr;
    QProgressBar* progress_bar = nullptr;
    QPushButton* open_folder_btn = nullptr;
    QPlainTextEdit* log_text = nullptr;
    QPushButton* settings_btn = nullptr;
    QLabel* website_link = nullptr;

    // --- fields of the open settings dialog
    QLineEdit* api_id_entry = nullptr;
    QLineEdit* api_hash_entry = nullptr;
    QLineEdit* proxy_entry = nullptr;

private:
    // Runs work on the UI thread, after everything posted before it.
    void post_to_ui(std::function<void()> work);

    // --- window helpers (app_window.cpp)
    void fit_to_contents();
    // What the period row adds to the window's height: the row and the gap
    // above it.
    int period_row_height() const;
    void append_log(const std::string& message);
    void refresh_progress_labels();
    void refresh_progress_bar();

    // The export run: its worker, its stops and its progress. Closed (the
    // program closing) before the application's other members go.
    QWidget* period_row_ = nullptr;
    static constexpr int period_row_gap = 5;

    std::unique_ptr<ExportRun> run_;
    QTimer* bar_timer_ = nullptr;

    // The proxy check of the settings dialog; joined before the next check
    // and when the application ends.
    std::thread proxy_check_thread_;
    std::stop_source proxy_check_closing_;  // the program closing
    bool proxy_check_running_ = false;
    QDialog* proxy_check_dialog_ = nullptr;  // the dialog that asked; null once closed

    AppServices services_;
    std::shared_ptr<const CredentialProtector> protector_;
    // Receives the work that other threads post; lives on the UI thread and
    // is deleted with the application, dropping whatever is still queued.
    UiWorkQueue* ui_context_ = nullptr;
    // The thread that made the application: the UI thread.
    const std::thread::id ui_thread_ = std::this_thread::get_id();
    // Set while a log entry lets the window catch up, so entries that arrive
    // meanwhile do not nest another round of event processing.
    bool processing_log_events_ = false;
};

}  // namespace orvanta
