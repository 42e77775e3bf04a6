#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/base64.h"
#include "core/session_text.h"
#include "support/fake_protector.h"
#include "support/files.h"
#include "support/scratch_folder.h"

namespace orvanta {
namespace {

using testing::FakeProtector;
using testing::ScratchFolder;

SessionData sample_session()
{
    SessionData session;
    session.test_dc = false;
    session.api_id = 123456;
    session.marker = make_session_marker();
    // Binary bytes, a zero byte and every length modulo 3 matter for base64.
    session.binlog = std::string("\x00\x01\xfe\xff binlog \x80", 13);
    return session;
}

// The envelope's JSON, for tests that change one member.
nlohmann::ordered_json envelope_of(const std::string& text)
{
    std::string json_text;
    EXPECT_TRUE(base64_decode(text.substr(session_text_prefix.size()), json_text));
    return nlohmann::ordered_json::parse(json_text);
}

std::string text_of(const nlohmann::ordered_json& envelope)
{
    return std::string(session_text_prefix) + base64_encode(envelope.dump());
}

TEST(SessionTextTest, RoundTripKeepsEveryField)
{
    SessionData session = sample_session();
    session.test_dc = true;
    const std::string text = encode_session_text(session);

    EXPECT_TRUE(text.starts_with("tdsession1:"));
    const SessionData decoded = decode_session_text(text);
    EXPECT_EQ(decoded.tdlib, "1.8.65");
    EXPECT_TRUE(decoded.test_dc);
    EXPECT_EQ(decoded.api_id, 123456);
    EXPECT_EQ(decoded.marker, session.marker);
    EXPECT_EQ(decoded.binlog, session.binlog);
}

TEST(SessionTextTest, EnvelopeHoldsTheDocumentedMembersInOrder)
{
    const SessionData session = sample_session();
    const auto envelope = envelope_of(encode_session_text(session));

    std::vector<std::string> keys;
    for (const auto& [key, value] : envelope.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"v", "tdlib", "test_dc", "api_id", "marker",
                                              "binlog_sha256", "binlog"}));
    EXPECT_EQ(envelope["v"], 1);
    // SHA-256 of the bytes, checked against an independent value for a known input.
    SessionData known;
    known.marker = "m";
    known.binlog = "abc";
    EXPECT_EQ(envelope_of(encode_session_text(known))["binlog_sha256"],
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(SessionTextTest, MarkersAreFreshHex)
{
    const std::string first = make_session_marker();
    const std::string second = make_session_marker();
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(first, second);
}

TEST(SessionTextTest, DamagedTextsAreReportedAsDamaged)
{
    const std::string good = encode_session_text(sample_session());
    auto envelope = envelope_of(good);

    auto other_binlog = envelope;
    other_binlog["binlog"] = base64_encode("another binlog");
    auto newer_version = envelope;
    newer_version["v"] = 2;
    auto without_marker = envelope;
    without_marker.erase("marker");
    auto wrong_type = envelope;
    wrong_type["api_id"] = "123456";
    auto empty_binlog = envelope;
    empty_binlog["binlog"] = "";

    const std::pair<std::string, std::string> cases[] = {
        {"other prefix", "tdsession2:" + good.substr(11)},
        {"truncated", good.substr(0, good.size() - 7)},
        {"a character outside base64", good.substr(0, 40) + "*" + good.substr(41)},
        {"not JSON inside", std::string(session_text_prefix) + base64_encode("not json")},
        {"checksum mismatch", text_of(other_binlog)},
        {"unknown version", text_of(newer_version)},
        {"member missing", text_of(without_marker)},
        {"member of another type", text_of(wrong_type)},
        {"no database", text_of(empty_binlog)},
        {"an old library's own text form", "1BVtsOKABu3dj5Xg1mFBhbb6N2cC"},
    };
    for (const auto& [name, text] : cases) {
        try {
            decode_session_text(text);
            ADD_FAILURE() << name << ": decoded";
        } catch (const DamagedSessionError& error) {
            const std::string message = error.what();
            EXPECT_TRUE(message.starts_with("Сессия повреждена")) << name << ": " << message;
            // The run gives help lines to texts that name the session file.
            EXPECT_NE(message.find("файл сессии"), std::string::npos) << name;
        }
    }
}

class SessionFileTest : public ::testing::Test {
protected:
    ScratchFolder scratch;
    FakeProtector protector;
    std::filesystem::path file = scratch / "telegram_session.txt";
};

TEST_F(SessionFileTest, ProtectedTextRoundTripsThroughAnOwnerOnlyFile)
{
    const std::string text = encode_session_text(sample_session());
    write_session_file(file, text, protector);

    const std::string stored = testing::read_file(file);
    EXPECT_TRUE(CredentialProtector::is_protected(stored));
    EXPECT_EQ(stored.find(text), std::string::npos);  // never the plain text
    EXPECT_NE(stored.back(), '\n');
    EXPECT_EQ(testing::mode_of(file), 0600u);
    EXPECT_EQ(read_session_file(file, protector), text);
}

TEST_F(SessionFileTest, WritingReplacesAnEarlierFile)
{
    testing::write_file(file, "old content");
    write_session_file(file, "new text", protector);
    EXPECT_EQ(read_session_file(file, protector), "new text");
}

TEST_F(SessionFileTest, TextIsTrimmedPlainOrProtected)
{
    const std::string text = encode_session_text(sample_session());
    const std::pair<std::string, std::string> cases[] = {
        {"plain", text},
        {"plain with a line break", text + "\n"},
        {"plain with Windows line break and blanks", "  \t" + text + "\r\n"},
        {"protected with a line break", protector.protect(text) + "\n"},
        {"protected with no-break spaces", "\u00a0" + protector.protect(text) + "\u3000"},
    };
    for (const auto& [name, content] : cases) {
        testing::write_file(file, content);
        EXPECT_EQ(read_session_file(file, protector), text) << name;
    }
}

TEST_F(SessionFileTest, WhiteSpaceOnlyReadsAsEmpty)
{
    for (const std::string content : {"", "\n", " \r\n\t ", "\u2028\u00a0"}) {
        testing::write_file(file, content);
        EXPECT_EQ(read_session_file(file, protector), "");
    }
}

TEST_F(SessionFileTest, FailuresOfTheFileAndOfTheProtectionPassWithTheirText)
{
    const auto failure_of = [&](const std::filesystem::path& path) -> std::string {
        try {
            read_session_file(path, protector);
        } catch (const CredentialError& error) {
            return std::string("credential: ") + error.what();
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "no failure";
    };

    testing::write_file(file, "tdsession1:\xff\xfe");
    EXPECT_NE(failure_of(file).find("UTF-8"), std::string::npos);

    std::filesystem::create_directory(scratch / "folder");
    EXPECT_NE(failure_of(scratch / "folder").find("Не удалось прочитать файл сессии"),
              std::string::npos);

    EXPECT_NE(failure_of(scratch / "absent.txt").find("Не удалось открыть файл сессии"),
              std::string::npos);

    // Made by another user: the protector's own failure, unchanged.
    testing::write_file(file, FakeProtector("other key").protect("text"));
    EXPECT_EQ(failure_of(file),
              "credential: Не удалось расшифровать сохранённые данные: ключ не подходит");
}

TEST(SessionTextTest, BinlogFileNameFollowsTheTestServers)
{
    EXPECT_EQ(binlog_file_name(false), "td.binlog");
    EXPECT_EQ(binlog_file_name(true), "td_test.binlog");
}

}  // namespace
}  // namespace orvanta
