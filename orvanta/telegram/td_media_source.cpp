#include "orvanta/telegram/td_media_source.h"

#include <system_error>

#include "core/atomic_file.h"
#include "core/path_text.h"
#include "orvanta/telegram/td_requests.h"

namespace orvanta::telegram {

namespace {

using nlohmann::json;

// TDLib's answer to any failed synchronous download, a flood wait beyond its
// own limit included; worth another try or two.
constexpr std::string_view generic_failure = "File download has failed or was canceled";
constexpr int download_attempts = 3;

void copy_into_place(const std::filesystem::path& source, const std::filesystem::path& target)
{
    const auto temporary = temporary_path_beside(target);
    std::error_code error;
    std::filesystem::copy_file(source, temporary, std::filesystem::copy_options::overwrite_existing,
                               error);
    if (error) {
        std::filesystem::remove(temporary, error);
        throw std::runtime_error("не удалось записать файл " + quoted(target) + ": " +
                                 error.message());
    }
    try {
        replace_file(temporary, target);
    } catch (...) {
        std::filesystem::remove(temporary, error);
        throw;
    }
}

}  // namespace

TdMediaSource::TdMediaSource(std::weak_ptr<TdClient> client,
                             std::chrono::milliseconds first_retry_pause)
    : client_(std::move(client)), first_retry_pause_(first_retry_pause)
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
    const json file = download(*client, message.file_id);
    const json& local = file.value("local", json::object());
    const std::string path = local.value("path", "");
    if (!local.value("is_downloading_completed", false) || path.empty()) {
        throw std::runtime_error("Telegram не передал файл полностью");
    }
    copy_into_place(path_from_text(path), target);
    // The copy is in place; TDLib's own copy only fills the temporary folder.
    client->send(requests::delete_file(message.file_id));
}

json TdMediaSource::download(TdClient& client, std::int32_t file_id)
{
    auto pause = first_retry_pause_;
    for (int attempt = 1;; ++attempt) {
        try {
            return client.request(requests::download_file(file_id));
        } catch (const TdError& error) {
            if (attempt >= download_attempts || error.what() != generic_failure) {
                throw;
            }
        }
        if (!client.sleep_for(pause)) {
            throw TdError(500, "Request aborted");
        }
        pause *= 2;
    }
}

}  // namespace orvanta::telegram
