// Document downloads of a run. The naming and extension rules live in
// orvanta/export; the file itself comes through the message's MediaSource.

#include "orvanta/rules/download_rules.h"
#include "orvanta/export/document_download.h"
#include "orvanta/export/media_info.h"
#include "orvanta/orvanta_app.h"

namespace orvanta {

std::filesystem::path OrvantaApp::get_download_folder(std::int64_t channel_id,
                                                      const std::filesystem::path& base_folder)
{
    return make_download_folder(channel_id, base_folder);
}

std::string OrvantaApp::create_file_link(const std::optional<std::filesystem::path>& path)
{
    return file_link(path);
}

std::optional<MediaInfo> OrvantaApp::download_media(
    const Message& message, std::int64_t channel_id,
    const std::optional<std::filesystem::path>& download_folder, const LogLine& log,
    const BeforeFetch& before_fetch)
{
    const LogLine sink = log ? log : LogLine([this](const std::string& line) { this->log(line); });
    return fetch_message_media(
        message, channel_id, download_folder,
        [this, sink](const std::string& line) {
            // A download the user's stop cut off is no failure to report.
            if (!stopped_by_user()) {
                sink(line);
            }
        },
        before_fetch);
}

}  // namespace orvanta
