#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "core/td_client.h"
#include "orvanta/telegram/telegram_records.h"

namespace orvanta::telegram {

// Downloads through the run's open client: TDLib fetches the file into its
// own files folder, then it is copied to a temporary name beside the target
// and renamed, so the target name never holds a partial file. A download
// that receives no byte for stall_timeout (as TDLib's updateFile shows) is
// cancelled and fails; it is not tried again. A download that fails for any
// reason (a stall, the connection, Telegram, a full disk, a stopped run)
// leaves nothing behind: discard_download removes TDLib's partial data.
class TdMediaSource : public MediaSource {
public:
    explicit TdMediaSource(std::weak_ptr<TdClient> client,
                           std::chrono::milliseconds first_retry_pause = std::chrono::seconds(2),
                           std::chrono::milliseconds stall_timeout = std::chrono::minutes(2),
                           std::shared_ptr<DownloadProgress> progress = nullptr);

    void download_to(const Message& message, const std::filesystem::path& target) override;

private:
    nlohmann::json download(TdClient& client, std::int32_t file_id);
    nlohmann::json download_once(TdClient& client, std::int32_t file_id);

    std::weak_ptr<TdClient> client_;
    std::chrono::milliseconds first_retry_pause_;
    std::chrono::milliseconds stall_timeout_;
    std::shared_ptr<DownloadProgress> progress_;  // may be null
};

// Cancels a download and removes what TDLib holds of it, partial or whole,
// at once, so it takes no room on the disk. Never throws; a client that is
// closed already has nothing left to remove.
void discard_download(TdClient& client, std::int32_t file_id);

}  // namespace orvanta::telegram
