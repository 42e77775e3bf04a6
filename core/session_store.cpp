#include "core/session_store.h"

#include <optional>
#include <system_error>

#include "core/atomic_file.h"
#include "core/credential_protector.h"
#include "core/secret_memory.h"
#include "core/td_requests.h"
#include "core/text_rules.h"

namespace orvanta {

namespace {

using nlohmann::json;
using Clock = TdClient::Clock;

const std::string state_ready = "authorizationStateReady";

std::string problem_text(SessionProblem problem)
{
    switch (problem) {
        case SessionProblem::missing:
            return "файл сессии не найден";
        case SessionProblem::empty:
            return "файл сессии пуст";
        case SessionProblem::unreadable:
            return "файл сессии не удалось прочитать";
        case SessionProblem::damaged:
            return "сессия повреждена";
        case SessionProblem::signed_out:
            return "сессия устарела или недействительна";
    }
    // Reached only by a value outside the enumerators; it keeps the function from running off its
    // end.
    return "сессия недоступна";
}

bool is_gone(const std::string& state_type)
{
    return state_type == "authorizationStateLoggingOut" ||
           state_type == "authorizationStateClosing" || state_type == "authorizationStateClosed";
}

// A damaged session keeps the words of DamagedSessionError, which send the
// user to loginkit.
SessionUnavailable damaged(const DamagedSessionError& error)
{
    return SessionUnavailable(SessionProblem::damaged, error.what());
}

// The session file's text; a file that cannot be read is a session problem,
// a protection that cannot be undone is the protector's own.
std::string read_text(const std::filesystem::path& file, const CredentialProtector& protector)
{
    try {
        return read_session_file(file, protector);
    } catch (const CredentialError&) {
        // Caught ahead of the runtime_error handler, so that a CredentialError keeps its own type
        // and is not reported as an unreadable file.
        throw;
    } catch (const std::runtime_error& error) {
        throw SessionUnavailable(SessionProblem::unreadable, error.what());
    }
}

void check_marker(TdClient& client, const SessionData& session)
{
    const json value = client.request(client_requests::get_option(session_marker_option));
    if (session.marker.empty() || value.value("@type", "") != "optionValueString" ||
        value.value("value", "") != session.marker) {
        throw damaged(DamagedSessionError("TDLib не принял сохранённые данные сессии"));
    }
}

std::runtime_error no_connection(const TdClientOptions& options)
{
    if (options.proxy) {
        return std::runtime_error("Не удалось подключиться к Telegram за " +
                                  duration_text(options.connect_timeout) + " через прокси " +
                                  options.proxy->address() +
                                  ". Проверьте, что прокси доступен, и подключение к интернету.");
    }
    return std::runtime_error("Не удалось подключиться к Telegram за " +
                              duration_text(options.connect_timeout) +
                              ". Проверьте подключение к интернету.");
}

std::runtime_error no_answer(const TdClientOptions& options)
{
    return std::runtime_error("Telegram не ответил на проверку авторизации за " +
                              duration_text(options.sign_in_check_timeout) + ". Попробуйте позже.");
}

}  // namespace

SessionUnavailable::SessionUnavailable(SessionProblem problem)
    : SessionUnavailable(problem, problem_text(problem))
{
}

SessionUnavailable::SessionUnavailable(SessionProblem problem, const std::string& description)
    : std::runtime_error(description), problem_(problem)
{
}

TdParameters session_parameters(const SessionFolder& folder, bool use_test_dc, std::int32_t api_id,
                                const std::string& api_hash)
{
    TdParameters parameters;
    parameters.database_directory = folder.database_directory();
    parameters.files_directory = folder.files_directory();
    parameters.use_test_dc = use_test_dc;
    parameters.api_id = api_id;
    parameters.api_hash = api_hash;
    return parameters;
}

SessionData read_stored_session(const std::filesystem::path& file,
                                const CredentialProtector& protector)
{
    std::error_code error;
    const bool exists = std::filesystem::exists(file, error);
    // The error_code overload does not throw on a failed lookup; the file counts as missing only
    // when the lookup itself succeeded.
    if (!exists && !error) {
        throw SessionUnavailable(SessionProblem::missing);
    }
    // A file whose existence cannot be told is read, and fails with its reason.
    std::string text = read_text(file, protector);
    const WipedAtExit wiped_text(text);
    if (text.empty()) {
        throw SessionUnavailable(SessionProblem::empty);
    }
    try {
        return decode_session_text(text);
    } catch (const DamagedSessionError& error) {
        throw damaged(error);
    }
}

std::unique_ptr<SessionFolder> restore_session(const SessionData& session,
                                               const std::filesystem::path& root)
{
    remove_stale_session_folders(root);
    auto folder = std::make_unique<SessionFolder>(root);
    // The name follows test_dc, and open_session passes the same flag to TDLib: the two must
    // agree, or TDLib would look for the other binlog and start with an empty database.
    write_file_atomically(folder->database_directory() / binlog_file_name(session.test_dc),
                          session.binlog, true);
    return folder;
}

bool is_signed_in(TdClient& client)
{
    if (client.authorization_state().type() != state_ready) {
        return false;
    }
    const TdClientOptions& options = client.options();
    TdClient::Ahead check = client.send_ahead(client_requests::get_account_ttl());
    // The time to connect, then the time for the answer once connected.
    const auto connect_deadline = Clock::now() + options.connect_timeout;
    std::optional<Clock::time_point> ready_since;
    for (;;) {
        if (client.wait_interrupt().requested()) {
            throw TdAbandoned();
        }
        const ClientStanding seen = client.standing();
        if (seen.authorization != state_ready) {
            return false;
        }
        const auto now = Clock::now();
        Clock::time_point deadline = connect_deadline;
        if (seen.connection == "connectionStateReady") {
            if (!ready_since) {
                ready_since = now;
            }
            deadline = *ready_since + options.sign_in_check_timeout;
            if (now >= deadline) {
                throw no_answer(options);
            }
        } else if (now >= deadline) {
            throw no_connection(options);
        }
        const auto answer = client.answer_unless_moved(check, seen, deadline);
        if (!answer) {
            continue;  // the state moved or the time is up: look again
        }
        if (!is_error_answer(*answer)) {
            return true;
        }
        const TdError error = error_of(*answer);
        if (error.code() == 401) {
            return false;
        }
        throw error;
    }
}

void open_session(TdClient& client, const SessionFolder& folder, const SessionData& session,
                  std::int32_t api_id, const std::string& api_hash)
{
    TdParameters parameters = session_parameters(folder, session.test_dc, api_id, api_hash);
    const WipedAtExit wiped_hash(parameters.api_hash);
    const AuthorizationState state = client.start(parameters);

    // A revoked session may still be Ready locally: only the server knows.
    if (is_gone(state.type())) {
        throw SessionUnavailable(SessionProblem::signed_out);
    }
    check_marker(client, session);
    if (state.type() != "authorizationStateReady" || !is_signed_in(client)) {
        throw SessionUnavailable(SessionProblem::signed_out);
    }
}

std::string export_session(TdClient& client, const SessionFolder& folder, std::int32_t api_id)
{
    SessionData session;
    const WipedAtExit wiped_binlog(session.binlog);
    session.api_id = api_id;
    session.marker = make_session_marker();
    client.request(client_requests::set_text_option(session_marker_option, session.marker));
    client.close();
    session.binlog = read_binlog_file(folder.database_directory(), session.test_dc);
    return encode_session_text(session);
}

}  // namespace orvanta
