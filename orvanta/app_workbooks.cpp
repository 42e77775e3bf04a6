// The two workbooks of a run. The rules live in orvanta/export; these
// members bind them to the application's log, counter and downloads.

#include "orvanta/export/file_names.h"
#include "orvanta/export/media_info.h"
#include "orvanta/export/member_rows.h"
#include "orvanta/export/message_export.h"
#include "orvanta/export/workbook.h"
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
    const MessageExportHooks hooks{
        .log = [this](const std::string& line) { log(line); },
        .set_current_message = [this](std::int64_t position) { current_message = position; },
        .prepare_download_folder = [this](std::int64_t id) { return get_download_folder(id); },
        .download = [this](
                        const Message& message, std::int64_t id,
                        const std::optional<std::filesystem::path>& folder,
                        std::int64_t limit) { return download_media(message, id, folder, limit); },
    };
    export_messages(path_from_text(name), messages_data,
                    {channel_id, download_media_files, max_file_size_mb}, hooks);
    return name;
}

}  // namespace orvanta
