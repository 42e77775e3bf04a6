#include "core/settings_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/core_test_support.h"
#include "core/credential_protector.h"
#include "core/text_rules.h"
#include "core/platform/linux/key_file_protector.h"

namespace orvanta {
namespace {

using testing::failure_as_unprivileged_user;
using testing::FileSizeCap;
using testing::mode_of;
using testing::names_in;
using testing::read_file;
using testing::ScratchFolder;
using testing::write_file;

class SettingsFileTest : public ::testing::Test {
protected:
    ScratchFolder scratch;
    std::filesystem::path file = scratch / "settings.json";
    KeyFileProtector protector{scratch / "key"};

    // The file as written, parsed.
    Settings read_file_json() const { return Settings::parse(read_file(file)); }
};

TEST(SettingsLayout, DefaultsInTheirOrder)
{
    EXPECT_EQ(format_settings(default_settings(), "\n"),
              "{\n"
              "  \"api_id\": \"\",\n"
              "  \"api_hash\": \"\",\n"
              "  \"max_file_size_mb\": \"5\"\n"
              "}");
}

TEST(SettingsLayout, NestedEmptyEscapedAndCyrillicValuesByteForByte)
{
    const Settings settings = Settings::parse(R"({
        "api_id": "12345",
        "заметка": "Привет, мир — ёж",
        "escapes": "quote \" backslash \\ slash / tab \t newline \n cr \r bell \u0007 unit \u001f del \u007f",
        "nested": {"list": [1, "two", {"deep": true}, []], "empty": {}, "none": null},
        "empty_list": [],
        "empty_object": {},
        "numbers": [-3, 0.5, 1e+100, 18446744073709551615],
        "emoji": "😀"
    })");
    const std::string expected =
        "{\n"
        "  \"api_id\": \"12345\",\n"
        "  \"заметка\": \"Привет, мир — ёж\",\n"
        "  \"escapes\": \"quote \\\" backslash \\\\ slash / tab \\t newline \\n cr \\r bell "
        "\\u0007 "
        "unit \\u001f del \x7f\",\n"
        "  \"nested\": {\n"
        "    \"list\": [\n"
        "      1,\n"
        "      \"two\",\n"
        "      {\n"
        "        \"deep\": true\n"
        "      },\n"
        "      []\n"
        "    ],\n"
        "    \"empty\": {},\n"
        "    \"none\": null\n"
        "  },\n"
        "  \"empty_list\": [],\n"
        "  \"empty_object\": {},\n"
        "  \"numbers\": [\n"
        "    -3,\n"
        "    0.5,\n"
        "    1e+100,\n"
        "    18446744073709551615\n"
        "  ],\n"
        "  \"emoji\": \"😀\"\n"
        "}";
    EXPECT_EQ(format_settings(settings, "\n"), expected);

    std::string windows_expected;
    for (const char c : expected) {
        windows_expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    EXPECT_EQ(format_settings(settings, "\r\n"), windows_expected);
}

TEST(SettingsLayout, EmptyMapAndTextThatIsNotUtf8)
{
    EXPECT_EQ(format_settings(Settings::object(), "\n"), "{}");
    Settings broken = default_settings();
    broken["api_id"] = std::string("\xff\xfe");
    EXPECT_THROW(format_settings(broken, "\n"), std::runtime_error);
}

TEST(SettingsValues, SetMeansPresentNonEmptyText)
{
    const Settings settings = Settings::parse(
        R"({"spaces": "   ", "empty": "", "number": 5, "list": ["a"], "null": null, "text": "x"})");
    EXPECT_TRUE(is_setting_set(settings, "spaces"));
    EXPECT_TRUE(is_setting_set(settings, "text"));
    for (const char* key : {"empty", "number", "list", "null", "absent"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(is_setting_set(settings, key));
        EXPECT_EQ(setting_text(settings, key), "");
    }
    EXPECT_EQ(setting_text(settings, "spaces"), "   ");
    EXPECT_EQ(setting_text(Settings::array(), "x"), "");
}

// What a field shows for each kind of member a file written by hand may hold.
TEST(SettingsValues, FieldTextOfEveryKindOfMember)
{
    const Settings settings = Settings::parse(
        R"({"text": " 12 ", "empty": "", "whole": 5, "fraction": 0.5, "list": ["a"],)"
        R"( "object": {}, "null": null, "flag": true})");
    const struct {
        const char* key;
        std::optional<std::string> shown;
    } cases[] = {
        {"text", " 12 "}, {"empty", ""}, {"whole", "5"}, {"fraction", "0.5"},      {"list", ""},
        {"object", ""},   {"null", ""},  {"flag", ""},   {"absent", std::nullopt},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.key);
        EXPECT_EQ(setting_field_text(settings, expected.key), expected.shown);
    }
    EXPECT_EQ(setting_field_text(Settings::array(), "text"), std::nullopt);
}

TEST(SettingsValues, OnlyTheBooleanTrueTurnsASwitchOn)
{
    const Settings settings = Settings::parse(
        R"({"on": true, "off": false, "text": "true", "one": 1, "null": null, "list": [true],)"
        R"( "object": {"post_stats": true}})");
    const struct {
        const char* key;
        bool on;
    } cases[] = {
        {"on", true},    {"off", false},  {"text", false},   {"one", false},
        {"null", false}, {"list", false}, {"object", false}, {"absent", false},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.key);
        EXPECT_EQ(setting_flag(settings, expected.key), expected.on);
    }
    EXPECT_FALSE(setting_flag(Settings::array(), "on"));
    EXPECT_FALSE(setting_flag(default_settings(), post_stats_setting_key));
    EXPECT_FALSE(default_settings().contains(post_stats_setting_key));
}

TEST(SettingsValues, TheDefaultSizeLimitReadsBackAsItsNumber)
{
    EXPECT_EQ(default_max_file_size_text(), "5");
    EXPECT_EQ(parse_size_mb(default_max_file_size_text()), default_max_file_size_mb);
    EXPECT_EQ(setting_field_text(default_settings(), "max_file_size_mb"), "5");
}

TEST_F(SettingsFileTest, MissingFileGivesDefaultsAndIsNotCreated)
{
    EXPECT_EQ(load_settings(file, protector), default_settings());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(names_in(scratch.path()).empty()) << "not even the key is needed to load";
}

TEST_F(SettingsFileTest, UnusableFilesGiveDefaultsAndStayAsTheyWere)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"empty", ""},
        {"white space only", " \n\t"},
        {"byte-order mark", "\xEF\xBB\xBF{\"api_id\": \"1\"}"},
        {"invalid UTF-8 in a text", "{\"api_id\": \"\xff\"}"},
        {"overlong UTF-8", "{\"api_id\": \"\xC0\xAF\"}"},
        {"Latin-1 Cyrillic", "{\"note\": \"\xcf\xf0\xe8\"}"},
        {"UTF-16", std::string("\xFF\xFE{\0}\0", 6)},
        {"lone surrogate escape", R"({"api_id": "\ud800"})"},
        {"not JSON", "api_id=1"},
        {"cut short", "{\"api_id\": \"1\""},
        {"trailing text", "{} {}"},
        {"comment", "{/* note */}"},
        {"trailing comma", "{\"a\": \"b\",}"},
        {"single quotes", "{'a': 'b'}"},
        {"top-level list", "[\"api_id\"]"},
        {"top-level text", "\"api_id\""},
        {"top-level number", "5"},
        {"top-level null", "null"},
        {"nested far too deep",
         "{\"a\": " + std::string(100000, '[') + std::string(100000, ']') + "}"},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        write_file(file, bytes);
        EXPECT_EQ(load_settings(file, protector), default_settings());
        EXPECT_EQ(read_file(file), bytes);
    }
}

TEST_F(SettingsFileTest, FolderInPlaceOfTheFileGivesDefaults)
{
    std::filesystem::create_directory(file);
    EXPECT_EQ(load_settings(file, protector), default_settings());
}

TEST_F(SettingsFileTest, UnreadableFileGivesDefaults)
{
    write_file(file, R"({"api_id": "1"})");
    ::chmod(file.c_str(), 0000);
    ::chmod(scratch.path().c_str(), 0755);
    const auto failure = failure_as_unprivileged_user([&] {
        if (load_settings(file, protector) != default_settings()) {
            throw std::runtime_error("unreadable file did not give the defaults");
        }
    });
    EXPECT_EQ(failure, std::nullopt);
}

TEST_F(SettingsFileTest, MembersKeepTheirOrderAndTypesAndMissingKeysStayAbsent)
{
    write_file(file, R"({"zeta": 1, "api_hash": "plain", "alpha": [true, null], "api_id": 42})");
    const Settings settings = load_settings(file, protector);
    std::vector<std::string> keys;
    for (auto member = settings.begin(); member != settings.end(); ++member) {
        keys.push_back(member.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "api_hash", "alpha", "api_id"}));
    EXPECT_TRUE(settings["api_id"].is_number_integer());
    EXPECT_EQ(settings["alpha"], Settings::parse("[true, null]"));
    EXPECT_FALSE(settings.contains("max_file_size_mb"));

    write_file(file, "{}");
    EXPECT_EQ(load_settings(file, protector), Settings::object());
}

TEST_F(SettingsFileTest, SaveKeepsUnknownMembersInPlaceAndAddsNewKeysAtTheEnd)
{
    write_file(file,
               "{\n  \"theme\": \"тёмная\",\n  \"api_id\": \"1\",\n  \"window\": {\"w\": 580, "
               "\"h\": []}\n}");
    Settings settings = load_settings(file, protector);
    settings["api_id"] = "777";
    settings["api_hash"] = "0123456789abcdef0123456789abcdef";

    save_settings(file, settings, protector);

    const Settings written = read_file_json();
    const std::string stored_hash = written["api_hash"].get<std::string>();
    EXPECT_TRUE(CredentialProtector::is_protected(stored_hash));
    EXPECT_EQ(read_file(file),
              "{\n"
              "  \"theme\": \"тёмная\",\n"
              "  \"api_id\": \"777\",\n"
              "  \"window\": {\n"
              "    \"w\": 580,\n"
              "    \"h\": []\n"
              "  },\n"
              "  \"api_hash\": \"" +
                  stored_hash +
                  "\"\n"
                  "}");
    EXPECT_EQ(load_settings(file, protector), settings);
    EXPECT_EQ(names_in(scratch.path()), (std::vector<std::string>{"key", "settings.json"}));
}

TEST_F(SettingsFileTest, TheSwitchIsAddedAtTheEndAsABooleanAndStaysInPlaceAfter)
{
    write_file(file, "{\n  \"api_id\": \"1\",\n  \"theme\": \"светлая\"\n}");
    Settings settings = load_settings(file, protector);
    settings[std::string(post_stats_setting_key)] = true;
    save_settings(file, settings, protector);
    EXPECT_EQ(read_file(file),
              "{\n  \"api_id\": \"1\",\n  \"theme\": \"светлая\",\n  \"post_stats\": true\n}");
    EXPECT_TRUE(setting_flag(load_settings(file, protector), post_stats_setting_key));

    // Saved again, off, with a member added after it: it keeps its place.
    settings = load_settings(file, protector);
    settings[std::string(post_stats_setting_key)] = false;
    settings["api_hash"] = "";
    save_settings(file, settings, protector);
    EXPECT_EQ(read_file(file), "{\n  \"api_id\": \"1\",\n  \"theme\": \"светлая\",\n  "
                               "\"post_stats\": false,\n  \"api_hash\": \"\"\n}");
    EXPECT_FALSE(setting_flag(load_settings(file, protector), post_stats_setting_key));
}

TEST_F(SettingsFileTest, HashIsNeverWrittenPlainAndTheFileIsOwnerOnly)
{
    write_file(file, R"({"api_id": "1"})");
    ::chmod(file.c_str(), 0644);
    Settings settings = default_settings();
    settings["api_id"] = "12345";
    settings["api_hash"] = "feedfacecafebeef";
    save_settings(file, settings, protector);

    EXPECT_EQ(read_file(file).find("feedfacecafebeef"), std::string::npos);
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(load_settings(file, protector), settings);
    EXPECT_EQ(settings["api_hash"], "feedfacecafebeef") << "the map keeps the plain hash";
}

TEST_F(SettingsFileTest, PlainHashFromAnOlderVersionIsReadAndProtectedAtTheNextSave)
{
    write_file(file, R"({"api_id": "12345", "api_hash": "oldplainhash", "max_file_size_mb": "5"})");
    const Settings settings = load_settings(file, protector);
    EXPECT_EQ(settings["api_hash"], "oldplainhash");

    save_settings(file, settings, protector);
    EXPECT_TRUE(CredentialProtector::is_protected(read_file_json()["api_hash"].get<std::string>()));
    EXPECT_EQ(load_settings(file, protector), settings);
}

TEST_F(SettingsFileTest, EmptyHashStaysEmptyInTheFile)
{
    save_settings(file, default_settings(), protector);
    EXPECT_EQ(read_file(file), format_settings(default_settings(), "\n"));
}

TEST_F(SettingsFileTest, HashThatCannotBeTurnedBackReadsEmptyAndTheRestStays)
{
    Settings settings =
        Settings::parse(R"({"note": "x", "api_id": "12345", "api_hash": "secret"})");
    const KeyFileProtector other_user(scratch / "other-key");
    save_settings(file, settings, other_user);

    Settings expected = settings;
    expected["api_hash"] = "";
    EXPECT_EQ(load_settings(file, protector), expected);

    const std::string foreign = read_file(file);
    Settings tampered = read_file_json();
    std::string hash = tampered["api_hash"].get<std::string>();
    hash[hash.size() / 2] = hash[hash.size() / 2] == 'A' ? 'B' : 'A';
    tampered["api_hash"] = hash;
    write_file(file, format_settings(tampered, "\n"));
    EXPECT_EQ(load_settings(file, other_user), expected);

    write_file(file, foreign);
    EXPECT_EQ(load_settings(file, protector), expected);
    EXPECT_EQ(read_file(file), foreign) << "loading never rewrites the file";
}

TEST_F(SettingsFileTest, KnownKeysHoldingOtherTypesSurviveLoadAndSave)
{
    const std::string text =
        R"({"api_id": 123, "api_hash": null, "max_file_size_mb": 5.5, "x": {"api_hash": "n"}})";
    write_file(file, text);
    const Settings settings = load_settings(file, protector);
    EXPECT_EQ(settings, Settings::parse(text));
    EXPECT_FALSE(is_setting_set(settings, "api_id"));
    EXPECT_EQ(setting_text(settings, "max_file_size_mb"), "");

    save_settings(file, settings, protector);
    EXPECT_EQ(read_file(file), format_settings(Settings::parse(text), "\n"));
}

TEST_F(SettingsFileTest, FailedSaveKeepsTheOldFileAndSaysWhy)
{
    const std::string old_text = "{\n  \"api_id\": \"1\"\n}";
    write_file(file, old_text);
    Settings settings = default_settings();
    settings["api_hash"] = "abc";
    settings["padding"] = std::string(100000, 'p');
    try {
        const FileSizeCap cap(1024);
        save_settings(file, settings, protector);
        FAIL() << "the save should have failed";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("File too large"), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(read_file(file), old_text);
    EXPECT_EQ(names_in(scratch.path()), (std::vector<std::string>{"key", "settings.json"}));
}

TEST_F(SettingsFileTest, SaveIntoReadOnlyFileOrFolderFailsAndKeepsTheOldFile)
{
    const std::string old_text = R"({"api_id": "1"})";
    ::chmod(scratch.path().c_str(), 0755);
    const KeyFileProtector unprivileged_protector(scratch / "nobody-key");
    // The unprivileged user needs a key of its own that it may create.
    const auto key_parent = scratch / "nobody-key";
    std::filesystem::create_directory(key_parent);
    ::chown(key_parent.c_str(), 65534, 65534);
    ::chmod(key_parent.c_str(), 0700);

    const auto open_folder = scratch / "open";
    std::filesystem::create_directory(open_folder);
    ::chmod(open_folder.c_str(), 0777);
    const auto read_only_file = open_folder / "settings.json";
    write_file(read_only_file, old_text);
    ::chmod(read_only_file.c_str(), 0444);

    const auto closed_folder = scratch / "closed";
    std::filesystem::create_directory(closed_folder);
    const auto in_closed_folder = closed_folder / "settings.json";
    write_file(in_closed_folder, old_text);
    ::chmod(in_closed_folder.c_str(), 0666);
    ::chmod(closed_folder.c_str(), 0555);

    Settings settings = default_settings();
    settings["api_hash"] = "abc";
    for (const auto& target : {read_only_file, in_closed_folder}) {
        SCOPED_TRACE(target.string());
        const auto failure = failure_as_unprivileged_user(
            [&] { save_settings(target, settings, unprivileged_protector); });
        ASSERT_TRUE(failure.has_value());
        EXPECT_NE(failure->find("Permission denied"), std::string::npos) << *failure;
        EXPECT_EQ(read_file(target), old_text);
    }
    EXPECT_EQ(names_in(open_folder), std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsFileTest, SaveRefusesAMapThatIsNotAnObject)
{
    EXPECT_THROW(save_settings(file, Settings::array(), protector), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(file));
}

// The proxy's text may carry a password or an MTProto secret: it is kept as
// the API hash is, and a text written by hand is still read.
TEST_F(SettingsFileTest, ProxyIsStoredProtectedAndAPlainOneIsStillRead)
{
    const std::string proxy = "socks5://anna:topsecretpass@127.0.0.1:1080";
    write_file(file, R"({"api_id": "1", "proxy": ")" + proxy + R"("})");
    Settings settings = load_settings(file, protector);
    EXPECT_EQ(settings["proxy"], proxy);

    save_settings(file, settings, protector);
    EXPECT_EQ(read_file(file).find("topsecretpass"), std::string::npos);
    EXPECT_TRUE(CredentialProtector::is_protected(read_file_json()["proxy"].get<std::string>()));
    EXPECT_EQ(load_settings(file, protector), settings);

    const KeyFileProtector other_user(scratch / "other-key");
    EXPECT_EQ(load_settings(file, other_user)["proxy"], "") << "another user's proxy reads empty";

    settings["proxy"] = "";
    save_settings(file, settings, protector);
    EXPECT_EQ(read_file_json()["proxy"], "") << "no proxy is no secret";
}

}  // namespace
}  // namespace orvanta
