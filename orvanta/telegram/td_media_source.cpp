#include "orvanta/telegram/td_media_source.h"

#include <system_error>

#include "core/atomic_file.h"
#include "core/file_failure.h"
#include "core/path_text.h"
#include "core/text_rules.h"
#include "orvanta/telegram/json_fields.h"
#include "orvanta/telegram/td_requests.h"

namespace orvanta::telegram {

namespace {

using nlohmann::json;

// TDLib's answer to any failed synchronous download, a flood wait beyond its
// own limit included; worth another try or two.
constexpr std::string_view generic_failure = "File download has failed or was canceled";
constexpr int download_attempts = 3;
// How long a failed download's removal is waited for.
constexpr std::chrono::seconds discard_wait{5};

void copy_into_place(const std::filesystem::path& source, const std::filesystem::path& target)
{
    const auto temporary = temporary_path_beside(target);
    // A fresh name, never an existing file: nothing planted under it is
    // followed or overwritten.
    std::error_code error;
    std::filesystem::copy_file(source, temporary, std::filesystem::copy_options::none, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw_file_failure("не удалось записать файл " + quoted(target), error);
    }
    try {
        replace_file(temporary, target);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
    }
}

// TDLib's files folder lies beside the downloads: the finished file is
// renamed into place, written once. Where that cannot be (another file
// system, or TDLib's folder left in the session folder) it is copied.
void move_into_place(const std::filesystem::path& source, const std::filesystem::path& target)
{
    try {
        replace_file(source, target);
    } catch (const std::exception&) {
        copy_into_place(source, target);
    }
}

// Watches one download's progress through the client's updateFile cache:
// stalled once the downloaded size has not grown for the timeout.
class StallWatch {
public:
    using Clock = std::chrono::steady_clock;

    StallWatch(const TdClient& client, std::int32_t file_id, std::chrono::milliseconds timeout,
               DownloadProgress* progress)
        : client_(client),
          file_id_(file_id),
          timeout_(timeout),
          progress_(progress),
          size_(downloaded()),
          since_(Clock::now())
    {
    }

    // Also tells the run's progress of every change it sees.
    bool stalled()
    {
        if (const std::int64_t size = downloaded(); size != size_) {
            size_ = size;
            since_ = Clock::now();
            if (progress_ != nullptr && size >= 0) {
                progress_->file_bytes(file_id_, size);
            }
            return false;
        }
        stalled_ = Clock::now() - since_ >= timeout_;
        return stalled_;
    }
    bool has_stalled() const { return stalled_; }

private:
    std::int64_t downloaded() const
    {
        const auto file = client_.file(file_id_);
        if (!file) {
            return -1;
        }
        return as_int64(field(field(*file, "local"), "downloaded_size"));
    }

    const TdClient& client_;
    std::int32_t file_id_;
    std::chrono::milliseconds timeout_;
    DownloadProgress* progress_;
    std::int64_t size_;
    Clock::time_point since_;
    bool stalled_ = false;
};

}  // namespace

TdMediaSource::TdMediaSource(std::weak_ptr<TdClient> client,
                             std::chrono::milliseconds first_retry_pause,
                             std::chrono::milliseconds stall_timeout,
                             std::shared_ptr<DownloadProgress> progress)
    : client_(std::move(client)),
      first_retry_pause_(first_retry_pause),
      stall_timeout_(stall_timeout),
      progress_(std::move(progress))
{
}

void TdMediaSource::download_to(const Message& message, const std::filesystem::path& target)
{
    if (message.file_id == 0) {
        throw std::runtime_error("в сообщении нет файла для скачивания");
    }
    const auto client = client_.lock();
    if (!client) {
        throw std::runtime_error("соединение с Telegram уже закрыто");
    }
    try {
        const json file = download(*client, message.file_id);
        const json& local = file.value("local", json::object());
        const std::string path = local.value("path", "");
        if (!local.value("is_downloading_completed", false) || path.empty()) {
            throw std::runtime_error("Telegram не передал файл полностью");
        }
        move_into_place(path_from_text(path), target);
    } catch (...) {
        discard_download(*client, message.file_id);
        throw;
    }
    // The file is in place; TDLib forgets its own (moved or copied) one.
    client->send(requests::delete_file(message.file_id));
}

void discard_download(TdClient& client, std::int32_t file_id)
{
    client.send(requests::cancel_download_file(file_id));
    // Waited for, so that the room is free before the next download is
    // weighed against the disk; deleteFile is TDLib's local work, and a
    // stopping run does not break this wait off (only a slow TDLib does).
    const auto give_up = std::chrono::steady_clock::now() + discard_wait;
    const TdInterrupt bounded{{}, [give_up] { return std::chrono::steady_clock::now() > give_up; }};
    try {
        client.request(requests::delete_file(file_id), bounded);
    } catch (const std::exception&) {
        // Closed, refused or slow: the run's files folder goes when it ends.
    }
}

json TdMediaSource::download(TdClient& client, std::int32_t file_id)
{
    auto pause = first_retry_pause_;
    for (int attempt = 1;; ++attempt) {
        try {
            return download_once(client, file_id);
        } catch (const TdError& error) {
            if (attempt >= download_attempts || error.what() != generic_failure) {
                throw;
            }
        }
        if (!client.sleep_for(pause)) {
            throw TdClosed();
        }
        pause *= 2;
    }
}

}  // namespace orvanta::telegram

namespace orvanta::telegram {

json TdMediaSource::download_once(TdClient& client, std::int32_t file_id)
{
    StallWatch watch(client, file_id, stall_timeout_, progress_.get());
    // The program closing and the user's stop still end the wait.
    const TdInterrupt& run = client.wait_interrupt();
    const TdInterrupt interrupt{run.token, [&] { return run.requested() || watch.stalled(); }};
    try {
        return client.request(requests::download_file(file_id), interrupt);
    } catch (const TdAbandoned&) {
        if (!watch.has_stalled()) {
            throw;
        }
        throw std::runtime_error("загрузка остановилась: за " + duration_text(stall_timeout_) +
                                 " не получено ни одного байта, загрузка отменена");
    }
}

}  // namespace orvanta::telegram
