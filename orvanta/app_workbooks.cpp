// The two workbooks of a run. The rules live in orvanta/export; these
// members bind them to the application's log, counter and downloads.

#include "core/path_text.h"
#include "orvanta/rules/workbook_file_name.h"
#include "orvanta/export/media_info.h"
#include "orvanta/export/member_rows.h"
#include "orvanta/export/message_export.h"
#include "orvanta/export/workbook.h"
#include "orvanta/orvanta_app.h"
#include "orvanta/run_progress.h"

namespace orvanta {

namespace {

// The message export's view of the application: its log, its progress
// counter and bar, its download folder, downloads that the export's own size
// check has admitted already, and the two ways a run stops.
class AppMessageExport final : public MessageExportRun {
public:
    AppMessageExport(OrvantaApp& app, std::stop_token stop, std::stop_token user_stop,
                     RunProgress& progress)
        : app_(app), stop_(std::move(stop)), user_stop_(std::move(user_stop)), progress_(progress)
    {
    }

    void log(const std::string& line) override { app_.log(line); }
    void set_current_message(std::int64_t position) override { app_.current_message = position; }
    std::filesystem::path prepare_download_folder(std::int64_t channel_id) override
    {
        return app_.get_download_folder(channel_id);
    }
    std::optional<MediaInfo> download(const Message& message, std::int64_t channel_id,
                                      const std::optional<std::filesystem::path>& folder,
                                      const ByteLimit&, const LogLine& log,
                                      const BeforeFetch& before_fetch) override
    {
        std::optional<MediaInfo> record =
            app_.download_media(message, channel_id, folder, log, before_fetch);
        const auto size = message.media && message.media->document
                              ? message.media->document->size.value_or(0)
                              : 0;
        progress_.file_finished(message.file_id, size);
        return record;
    }
    bool stop_requested() const override { return stop_.stop_requested(); }
    bool stop_downloads_requested() const override { return user_stop_.stop_requested(); }
    void downloads_planned(std::int64_t count, std::int64_t bytes) override
    {
        progress_.downloads_planned(count, bytes);
    }

private:
    OrvantaApp& app_;
    std::stop_token stop_;
    std::stop_token user_stop_;
    RunProgress& progress_;
};

}  // namespace

std::string OrvantaApp::get_excel_filename(const std::string& prefix,
                                           std::optional<std::int64_t> channel_id)
{
    return excel_filename(prefix, channel_id);
}

std::string OrvantaApp::save_users_to_excel(const std::vector<User>& users_data,
                                            std::optional<std::int64_t> channel_id,
                                            const std::string& filename)
{
    const std::string name = filename.empty() ? get_excel_filename("users", channel_id) : filename;
    write_workbook(path_from_text(name), MemberRows(users_data));
    return name;
}

std::string OrvantaApp::save_messages_to_excel(const std::vector<Message>& messages_data,
                                               std::optional<std::int64_t> channel_id,
                                               const std::string& filename,
                                               bool download_media_files, double max_file_size_mb)
{
    // Named first: the stamp is the step's start, however long downloads take.
    const std::string name =
        filename.empty() ? get_excel_filename("messages", channel_id) : filename;
    AppMessageExport run(*this, run_stop_.get_token(), user_stop_.get_token(), *progress_);
    export_messages(path_from_text(name), messages_data,
                    {channel_id, download_media_files, max_file_size_mb}, run);
    return name;
}

}  // namespace orvanta
