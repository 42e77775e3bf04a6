#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "core/proxy_setting.h"
#include "core/session_text.h"
#include "orvanta/telegram_records.h"

namespace orvanta {

class CredentialProtector;
class TdClient;

// What a gateway needs besides the credentials; tests shorten the limits.
struct TelegramOptions {
    std::filesystem::path session_file{session_file_name};
    std::shared_ptr<const CredentialProtector> protector;  // the user's protection when null
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(60)};
    std::chrono::milliseconds sign_in_check_timeout{std::chrono::seconds(60)};
    std::chrono::seconds flood_sleep_threshold{86400};
    // Receives the lines a run shows besides its own: a long flood sleep, ...
    // Called from the reading threads.
    std::function<void(const std::string&)> notice;
    // Told after each page of get_messages how many messages it holds so far;
    // called from the reading thread, so it only stores the count.
    std::function<void(std::int64_t received)> on_messages_received;
    // Told after each page of get_users how many members it holds so far and,
    // where Telegram gives it, how many there are; called from the reading
    // thread, so it only stores the counts.
    std::function<void(std::int64_t received, std::optional<std::int64_t> total)> on_users_received;
    // Told before every flood sleep with its length; from the reading threads.
    std::function<void(std::chrono::seconds wait)> on_flood_sleep;
    // Told of the bytes of every download as TDLib reports them.
    std::shared_ptr<DownloadProgress> download_progress;
    std::chrono::milliseconds close_timeout{std::chrono::seconds(30)};
    // Applied before anything needs the network.
    std::optional<ProxySetting> proxy;
    // Pause before repeating a download that failed for no stated reason;
    // doubled for the next try.
    std::chrono::milliseconds download_retry_pause{std::chrono::seconds(2)};
    // A download that receives no byte for this long is cancelled and fails.
    std::chrono::milliseconds download_stall_timeout{std::chrono::minutes(2)};
    // Where the restored session's private folder goes; the system's
    // temporary folder when empty.
    std::filesystem::path temporary_root;
    // Where TDLib's files folder goes: beside the downloads (the working
    // folder), so a finished file is renamed into place, not copied. Empty
    // keeps it in the session folder.
    std::filesystem::path files_root = ".";
    // Once requested, every wait on Telegram ends at once and the client is
    // let go without waiting for TDLib to close.
    std::stop_token stop;
    // Once requested, every wait on Telegram ends at once (a download in
    // progress is cancelled and its partial data dropped), but stop() still
    // closes TDLib properly.
    std::stop_token cancel;
};

// One run's access to Telegram. Every operation but the construction blocks
// the calling (worker) thread; failures are std::runtime_error whose what()
// is the Russian description that the run logs. A stored session that auth
// cannot use is a SessionUnavailable (core/session_store.h) whose problem()
// says which.
class TelegramAPI {
public:
    TelegramAPI(std::int32_t api_id, std::string api_hash, TelegramOptions options = {});
    ~TelegramAPI();
    TelegramAPI(const TelegramAPI&) = delete;
    TelegramAPI& operator=(const TelegramAPI&) = delete;

    bool auth();
    Channel get_channel_data_from_link(const std::string& channel_link);
    std::vector<Message> get_messages(std::int64_t channel_id, std::int64_t limit = 100);
    std::vector<User> get_users(std::int64_t channel_id);
    void stop();

    std::int32_t api_id;
    std::string api_hash;
    std::string session_file;
    bool has_client() const;

private:
    // TDLib's files folder beside the downloads (TelegramOptions::files_root).
    void place_files();

    struct State;
    TelegramOptions options_;
    std::unique_ptr<State> state_;
};

}  // namespace orvanta
