// The two workbooks of a run. The rules live in orvanta/export; the run
// (ExportRun) binds them to its log, counters, downloads and stops.

#include "orvanta/rules/workbook_file_name.h"
#include "orvanta/orvanta_app.h"

namespace orvanta {

std::string OrvantaApp::get_excel_filename(const std::string& prefix,
                                           std::optional<std::int64_t> channel_id)
{
    return excel_filename(prefix, channel_id);
}

std::string OrvantaApp::save_users_to_excel(const std::vector<User>& users_data,
                                            std::optional<std::int64_t> channel_id,
                                            const std::string& filename)
{
    return run_->save_users(users_data, channel_id, filename);
}

std::string OrvantaApp::save_messages_to_excel(const std::vector<Message>& messages_data,
                                               std::optional<std::int64_t> channel_id,
                                               const std::string& filename,
                                               bool download_media_files, double max_file_size_mb)
{
    return run_->save_messages(messages_data, channel_id, filename, download_media_files,
                               max_file_size_mb);
}

}  // namespace orvanta
