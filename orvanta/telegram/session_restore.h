#pragma once

// Opening the stored session: the session file read and decoded, its
// database restored into a private folder, TDLib started on it and asked
// whether the account is still signed in.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/session_folder.h"
#include "core/session_text.h"
#include "core/td_client.h"

namespace orvanta {
class CredentialProtector;
}

namespace orvanta::telegram {

std::string missing_session_message();
std::string stale_session_message();
std::string empty_session_message();

// The session file's content, decoded: the missing-session failure when there
// is no file, the empty-session failure for white space only, the file's own
// failures unchanged, DamagedSessionError for a text that cannot be decoded.
SessionData read_stored_session(const std::filesystem::path& file,
                                const CredentialProtector& protector);

// A fresh private folder below root (the system's temporary folder when
// empty) holding the session's binlog; leftovers of killed runs go first.
std::unique_ptr<SessionFolder> restore_session(const SessionData& session,
                                               const std::filesystem::path& root);

// Starts the client on the restored database, checks the marker (a binlog
// that TDLib discarded is a damaged session, not a signed-out one) and asks
// the server whether the account is signed in. Throws the stale-session
// failure when it is not.
void open_session(TdClient& client, const SessionFolder& folder, const SessionData& session,
                  std::int64_t api_id, const std::string& api_hash);

}  // namespace orvanta::telegram
