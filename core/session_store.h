#pragma once

// The stored session from end to end, for both programs: loginkit exports a
// signed-in TDLib database into the session text; the desktop program reads
// that text back, restores the database into a private folder, starts TDLib
// on it and asks whether the account is still signed in.
//
// The marker handshake: before TDLib closes the database, loginkit stores a
// fresh random marker in it as the option session_marker_option and keeps
// the same marker in the session text. After a restore the option is read
// back: another value means that TDLib discarded the binlog and started
// afresh, so the session is damaged rather than signed out.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/session_folder.h"
#include "core/session_text.h"
#include "core/td_client.h"

namespace orvanta {

class CredentialProtector;

inline constexpr std::string_view session_marker_option = "x-session-marker";

// Why a stored session cannot be used, so that each program can tell its
// user what to do about it in its own words.
enum class SessionProblem {
    missing,     // no session file
    empty,       // a session file with nothing but white space
    unreadable,  // a session file that cannot be read or is not UTF-8 text
    damaged,     // a session text or database that cannot be restored
    signed_out,  // the server no longer accepts the session
};

class SessionUnavailable : public std::runtime_error {
public:
    explicit SessionUnavailable(SessionProblem problem);
    SessionUnavailable(SessionProblem problem, const std::string& description);
    SessionProblem problem() const noexcept { return problem_; }

private:
    SessionProblem problem_;
};

// The one builder of TDLib's start parameters over a session folder.
TdParameters session_parameters(const SessionFolder& folder, bool use_test_dc, std::int32_t api_id,
                                const std::string& api_hash);

// The session file's content, decoded. Throws SessionUnavailable: missing,
// empty, unreadable (with the read's description) or damaged (with
// DamagedSessionError's); CredentialError unchanged when the protected text
// cannot be turned back.
SessionData read_stored_session(const std::filesystem::path& file,
                                const CredentialProtector& protector);

// A fresh private folder below root (the system's temporary folder when
// empty) holding the session's binlog; leftovers of killed runs go first.
std::unique_ptr<SessionFolder> restore_session(const SessionData& session,
                                               const std::filesystem::path& root);

// Asks the server whether the client's account is signed in (getAccountTtl
// always reaches it). False when the state is not Ready, when the server
// answers 401, or when TDLib starts logging out or closes meanwhile. Throws
// std::runtime_error (Russian) when the connection does not work within the
// client's connect_timeout or the answer misses its sign_in_check_timeout;
// other errors as TdError. Throws TdAbandoned once the client's interrupt is
// requested.
bool is_signed_in(TdClient& client);

// Starts the client on the restored database, checks the marker and asks the
// server whether the account is signed in. Throws SessionUnavailable: damaged
// for a binlog that TDLib discarded, signed_out when the account is not
// signed in; the client's failures unchanged.
void open_session(TdClient& client, const SessionFolder& folder, const SessionData& session,
                  std::int32_t api_id, const std::string& api_hash);

// Marks the database of a signed-in client, closes the client and returns
// the session text of the database it left in the folder. Throws
// std::runtime_error (Russian) when TDLib does not close or leaves no
// database behind.
std::string export_session(TdClient& client, const SessionFolder& folder, std::int32_t api_id);

}  // namespace orvanta
