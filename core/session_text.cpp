/*
 * Converts a session between raw binlog bytes, the prefixed text and the protected file. Encoding
 * puts the binlog as base64 into a JSON envelope and then encodes the whole JSON once more;
 * decoding undoes these layers in reverse and checks each before it relies on the next. The file
 * functions know nothing of the envelope: reading returns the text with its protection removed,
 * ready for decode_session_text, and writing adds the protection.
 */
#include "core/session_text.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/atomic_file.h"
#include "core/base64.h"
#include "core/credential_protector.h"
#include "core/path_text.h"
#include "core/secret_memory.h"
#include "core/session_digest.h"
#include "core/text_rules.h"

namespace orvanta {

namespace {

using nlohmann::ordered_json;

// Takes the kind test as a pointer to a member function, such as &ordered_json::is_string, and
// runs it before get, so a value of the wrong kind ends as DamagedSessionError and not as a JSON
// exception. An absent field gives the same error.
template <typename Value, typename IsKind>
Value member(const ordered_json& envelope, const char* name, IsKind is_kind)
{
    const auto found = envelope.find(name);
    if (found == envelope.end() || !((*found).*is_kind)()) {
        throw DamagedSessionError(std::string("нет поля ") + name);
    }
    return found->get<Value>();
}

}  // namespace

DamagedSessionError::DamagedSessionError(const std::string& reason)
    : std::runtime_error("Сессия повреждена и не может быть восстановлена (" + reason +
                         "). Пересоздайте файл сессии: запустите loginkit.")
{
}

std::string encode_session_text(const SessionData& session)
{
    ordered_json envelope = {
        {"v", session_format_version},
        {"tdlib", session.tdlib},
        {"test_dc", session.test_dc},
        {"api_id", session.api_id},
        {"marker", session.marker},
        {"binlog_sha256", sha256_hex(session.binlog)},
        {"binlog", base64_encode(session.binlog)},
    };
    const WipedAtExit wiped_envelope(envelope);
    std::string json_text = envelope.dump();
    const WipedAtExit wiped_json(json_text);
    return std::string(session_text_prefix) + base64_encode(json_text);
}

SessionData decode_session_text(std::string_view text)
{
    if (!text.starts_with(session_text_prefix)) {
        throw DamagedSessionError("неизвестный формат текста сессии");
    }
    std::string json_text;
    // Declared before the decode fills the string, so the throws below are covered too.
    const WipedAtExit wiped_json(json_text);
    if (!base64_decode(text.substr(session_text_prefix.size()), json_text)) {
        throw DamagedSessionError("текст сессии обрезан или искажён");
    }
    auto envelope = ordered_json::parse(json_text, nullptr, false);
    const WipedAtExit wiped_envelope(envelope);
    // With exceptions off, broken JSON parses to a discarded value, which is no object; this one
    // test therefore catches it along with valid JSON of another kind, such as a bare number.
    if (!envelope.is_object()) {
        throw DamagedSessionError("текст сессии обрезан или искажён");
    }
    // The version is judged before the other fields, so a text with "v":2 and different members is
    // reported as an unsupported version, not as a missing field.
    const auto version = member<std::int64_t>(envelope, "v", &ordered_json::is_number_integer);
    if (version != session_format_version) {
        throw DamagedSessionError("версия формата " + std::to_string(version) +
                                  " не поддерживается");
    }
    SessionData session;
    session.tdlib = member<std::string>(envelope, "tdlib", &ordered_json::is_string);
    session.test_dc = member<bool>(envelope, "test_dc", &ordered_json::is_boolean);
    session.api_id = member<std::int64_t>(envelope, "api_id", &ordered_json::is_number_integer);
    session.marker = member<std::string>(envelope, "marker", &ordered_json::is_string);
    const auto checksum = member<std::string>(envelope, "binlog_sha256", &ordered_json::is_string);
    if (!base64_decode(member<std::string>(envelope, "binlog", &ordered_json::is_string),
                       session.binlog)) {
        throw DamagedSessionError("данные TDLib искажены");
    }
    // The checksum cannot catch this case: an empty binlog has a valid SHA-256 of its own.
    if (session.binlog.empty()) {
        throw DamagedSessionError("нет данных TDLib");
    }
    if (sha256_hex(session.binlog) != checksum) {
        throw DamagedSessionError("контрольная сумма не совпадает");
    }
    return session;
}

std::string make_session_marker()
{
    return random_hex(16);
}

std::string binlog_file_name(bool test_dc)
{
    return test_dc ? "td_test.binlog" : "td.binlog";
}

std::string read_binlog_file(const std::filesystem::path& database_directory, bool test_dc)
{
    const auto file = database_directory / binlog_file_name(test_dc);
    std::ifstream stream(file, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    // A stream that failed to open also yields no bytes; is_open tells that case from a file that
    // is really empty, which has its own message below.
    if (!stream.is_open() || stream.bad()) {
        throw std::runtime_error("Не удалось прочитать базу TDLib " + quoted(file));
    }
    if (bytes.empty()) {
        throw std::runtime_error("База TDLib " + quoted(file) + " пуста");
    }
    return bytes;
}

std::string read_session_file(const std::filesystem::path& file,
                              const CredentialProtector& protector)
{
    std::error_code ignored;
    // Some systems let a folder be opened like a file, so it is named here. A failed lookup counts
    // as no folder, and the open below then gives the reason.
    if (std::filesystem::is_directory(file, ignored)) {
        throw std::runtime_error("Не удалось прочитать файл сессии " + quoted(file) +
                                 ": это папка");
    }
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        // Saved at once, since building the message may change errno.
        const int error = errno;
        throw std::runtime_error("Не удалось открыть файл сессии " + quoted(file) + ": " +
                                 std::generic_category().message(error));
    }
    std::string content{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    if (stream.bad()) {
        const int error = errno;
        throw std::runtime_error("Не удалось прочитать файл сессии " + quoted(file) + ": " +
                                 std::generic_category().message(error));
    }
    if (!is_valid_utf8(content)) {
        throw std::runtime_error("Не удалось прочитать файл сессии " + quoted(file) +
                                 ": это не текст в кодировке UTF-8");
    }
    std::string text = trim(content);
    // Text without the protection mark passes through unchanged, and an empty one is left for the
    // caller to judge: read_stored_session turns it into SessionProblem::empty.
    if (!text.empty() && CredentialProtector::is_protected(text)) {
        return protector.unprotect(text);
    }
    return text;
}

void write_session_file(const std::filesystem::path& file, std::string_view session_text,
                        const CredentialProtector& protector)
{
    // Protection is applied before the file function is entered, so a failure there leaves the
    // existing session file untouched.
    write_file_atomically(file, protector.protect(session_text), true);
}

}  // namespace orvanta
