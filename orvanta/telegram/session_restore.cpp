/*
 * Brings a stored session back to life in three steps, called in order: the file is read and
 * decoded, its binlog is written into a new folder, and TDLib is started on that folder. The
 * decoded session passes through all three, since its marker is compared with TDLib's only after
 * the start. Failures leave as exceptions, with a damaged session kept apart from a signed-out
 * one.
 */
#include "orvanta/telegram/session_restore.h"

#include <stdexcept>
#include <system_error>

#include "core/atomic_file.h"
#include "orvanta/telegram/td_requests.h"

namespace orvanta::telegram {

namespace {

using nlohmann::json;

// A client waiting for a phone number is not counted here, so it still goes through the marker
// check, which can tell a discarded database from a lost sign-in.
bool is_gone(const std::string& state_type)
{
    return state_type == "authorizationStateLoggingOut" ||
           state_type == "authorizationStateClosing" || state_type == "authorizationStateClosed";
}

void check_marker(TdClient& client, const SessionData& session)
{
    const json value = client.request(requests::get_option(session_marker_option));
    // An empty marker is refused first, because it would equal the "" that value() gives for an
    // absent field.
    if (session.marker.empty() || value.value("@type", "") != "optionValueString" ||
        value.value("value", "") != session.marker) {
        throw DamagedSessionError("TDLib не принял сохранённые данные сессии");
    }
}

}  // namespace

std::string missing_session_message()
{
    return "Файл сессии не найден.\n"
           "\n"
           "Для решения проблемы:\n"
           "1. Запустите файл loginkit.exe\n"
           "2. Введите номер телефона и код подтверждения\n"
           "3. После успешной авторизации запустите это приложение снова";
}

std::string stale_session_message()
{
    return "Сессия устарела или недействительна.\n"
           "\n"
           "Для решения проблемы:\n"
           "1. Удалите файл telegram_session.txt\n"
           "2. Запустите файл loginkit.exe\n"
           "3. Введите номер телефона и код подтверждения\n"
           "4. После успешной авторизации запустите это приложение снова";
}

std::string empty_session_message()
{
    return "Файл сессии пустой. Пересоздайте сессию.";
}

SessionData read_stored_session(const std::filesystem::path& file,
                                const CredentialProtector& protector)
{
    std::error_code error;
    const bool exists = std::filesystem::exists(file, error);
    if (!exists && !error) {
        throw std::runtime_error(missing_session_message());
    }
    // A file whose existence cannot be told is read, and fails with its reason.
    const std::string text = read_session_file(file, protector);
    if (text.empty()) {
        throw std::runtime_error(empty_session_message());
    }
    return decode_session_text(text);
}

std::unique_ptr<SessionFolder> restore_session(const SessionData& session,
                                               const std::filesystem::path& root)
{
    // Swept before the new folder exists, so the sweep cannot meet it.
    remove_stale_session_folders(root);
    auto folder = std::make_unique<SessionFolder>(root);
    // The name follows test_dc, and open_session passes the same flag to TDLib, so both mean the
    // same database. The file must be written before the client starts.
    write_file_atomically(folder->database_directory() / binlog_file_name(session.test_dc),
                          session.binlog, true);
    return folder;
}

void open_session(TdClient& client, const SessionFolder& folder, const SessionData& session,
                  std::int64_t api_id, const std::string& api_hash)
{
    TdParameters parameters;
    parameters.database_directory = folder.database_directory();
    parameters.files_directory = folder.files_directory();
    parameters.use_test_dc = session.test_dc;
    parameters.api_id = api_id;
    parameters.api_hash = api_hash;
    const AuthorizationState state = client.start(parameters);

    // A revoked session may still be Ready locally: only the server knows.
    if (is_gone(state.type())) {
        throw std::runtime_error(stale_session_message());
    }
    check_marker(client, session);
    // The marker matched, so the data is intact and what remains is a lost sign-in. is_signed_in
    // is asked only in the Ready state.
    if (state.type() != "authorizationStateReady" || !client.is_signed_in()) {
        throw std::runtime_error(stale_session_message());
    }
}

}  // namespace orvanta::telegram
