#pragma once

// The stored session: TDLib's binlog of the signed-in account, as text in a
// versioned envelope with a checksum and a marker (see session_store.h), so
// that a damaged session is reported as damaged and never mistaken for one
// that was signed out.
//
//   "tdsession1:" + base64 of the UTF-8 JSON
//   {"v":1,"tdlib":"1.8.65","test_dc":false,"api_id":123,"marker":"<32 hex>",
//    "binlog_sha256":"<64 hex>","binlog":"<base64 of td.binlog>"}

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvanta {

class CredentialProtector;

// The file, in the working folder, that loginkit writes and the desktop
// program reads at the start of every run.
inline constexpr std::string_view session_file_name = "telegram_session.txt";

inline constexpr std::string_view session_text_prefix = "tdsession1:";
inline constexpr std::string_view session_tdlib_version = "1.8.65";
inline constexpr int session_format_version = 1;

struct SessionData {
    std::string tdlib{session_tdlib_version};
    bool test_dc = false;
    std::int64_t api_id = 0;
    std::string marker;
    std::string binlog;  // the bytes of td.binlog
};

// A session text that cannot be turned back into a database. Its text names
// the session file, so the run sends the user to loginkit.
class DamagedSessionError : public std::runtime_error {
public:
    explicit DamagedSessionError(const std::string& reason);
};

std::string encode_session_text(const SessionData& session);
// Checks prefix, envelope, version and checksum; throws DamagedSessionError.
SessionData decode_session_text(std::string_view text);

// A fresh marker: 32 random hex digits.
std::string make_session_marker();

// "td.binlog", or "td_test.binlog" for Telegram's test servers.
std::string binlog_file_name(bool test_dc);

// The database a closed TDLib left in database_directory (td.binlog or
// td_test.binlog), to be stored as SessionData::binlog. Throws
// std::runtime_error when it is missing, empty or cannot be read.
std::string read_binlog_file(const std::filesystem::path& database_directory, bool test_dc);

// Reads the session file as UTF-8, trims it and turns a protected text back;
// a plain text (written by an earlier version) is returned as it is. An empty
// result means the file holds nothing but white space. Throws
// std::runtime_error when the file cannot be read or is not UTF-8, and
// CredentialError when the protected text cannot be turned back.
std::string read_session_file(const std::filesystem::path& file,
                              const CredentialProtector& protector);

// Protects the text and writes it owner-only through a temporary file beside
// the target, without a line break. Throws std::runtime_error.
void write_session_file(const std::filesystem::path& file, std::string_view session_text,
                        const CredentialProtector& protector);

}  // namespace orvanta
