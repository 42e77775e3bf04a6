#pragma once

// The message export as tests and benchmarks drive it without the
// application: its log lines kept in a list, each admitted document fetched
// through the message's own media source into the usual download folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "orvanta/export/document_download.h"
#include "orvanta/rules/download_rules.h"
#include "orvanta/export/message_export.h"

namespace orvanta::testing {

class RecordingExportRun : public MessageExportRun {
public:
    explicit RecordingExportRun(std::vector<std::string>& lines) : lines_(lines) {}

    void log(const std::string& line) override { lines_.push_back(line); }
    void set_current_message(std::int64_t) override {}
    std::filesystem::path prepare_download_folder(std::int64_t channel_id) override
    {
        return make_download_folder(channel_id);
    }
    std::optional<MediaInfo> download(const Message& message, std::int64_t channel_id,
                                      const std::optional<std::filesystem::path>& folder,
                                      const ByteLimit&, const LogLine& log,
                                      const BeforeFetch& before_fetch) override
    {
        return fetch_message_media(message, channel_id, folder, log, before_fetch);
    }

private:
    std::vector<std::string>& lines_;
};

}  // namespace orvanta::testing
