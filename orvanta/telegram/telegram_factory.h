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
#include <unordered_map>
#include <vector>

#include "core/proxy_setting.h"
#include "core/session_text.h"
#include "core/td_client.h"
#include "orvanta/telegram/history_paging.h"
#include "orvanta/telegram/telegram_records.h"

namespace orvanta {

class CredentialProtector;

// What a gateway needs besides the credentials; tests shorten the limits.
struct TelegramOptions {
    std::filesystem::path session_file{session_file_name};
    std::shared_ptr<const CredentialProtector> protector;  // the user's protection when null
    // The client's own options, handed to it as they are: its time limits,
    // the flood-wait threshold and the flood sleeps it is told of, the proxy,
    // the program closing and the user's stop, and the client slot (see
    // TdClientOptions). A long flood wait is told to `notice` below.
    TdClientOptions client;
    // Receives the lines a run shows besides its own: a long flood sleep, ...
    // Called from the reading threads.
    std::function<void(const std::string&)> notice;
    // Told after each page of get_messages how many messages it holds so far;
    // called from the reading thread, so it only stores the count.
    std::function<void(std::int64_t received)> on_messages_received;
    // Told after each page of get_messages the date (Unix seconds) of the
    // oldest message it looked at; called from the reading thread likewise.
    std::function<void(std::int64_t date)> on_messages_reached;
    // Told after each page of get_users how many members it holds so far and,
    // where Telegram gives it, how many there are; called from the reading
    // thread, so it only stores the counts.
    std::function<void(std::int64_t received, std::optional<std::int64_t> total)> on_users_received;
    // Told of the bytes of every download as TDLib reports them.
    std::shared_ptr<DownloadProgress> download_progress;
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
};

// How many messages a run reads when it is not told otherwise.
inline constexpr std::int64_t default_message_limit = 100;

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
    // The newest `limit` messages, within the period when one is given.
    std::vector<Message> get_messages(std::int64_t channel_id,
                                      std::int64_t limit = default_message_limit,
                                      const telegram::HistoryPeriod& period = {});
    std::vector<User> get_users(std::int64_t channel_id);
    // The emoji of the custom emoji whose stickers are known, by id; each id is
    // asked once for the gateway's life, at most 200 a request.
    std::unordered_map<std::int64_t, std::string> get_custom_emoji_names(
        const std::vector<std::int64_t>& custom_emoji_ids);
    void stop();

    std::int32_t api_id;
    std::string api_hash;
    std::string session_file;

private:
    // TDLib's files folder beside the downloads (TelegramOptions::files_root).
    void place_files();

    struct State;
    TelegramOptions options_;
    std::unique_ptr<State> state_;
};

}  // namespace orvanta
