// A run's parameters, read once from the window's inputs and the settings
// when the run starts: the API ID as a number and the proxy as its setting,
// or what is wrong with them, which the run then reports as its failure.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "orvanta/run/export_run.h"
#include "orvanta/run/run_texts.h"

namespace orvanta {
namespace {

Settings settings_with(const char* api_id, std::optional<const char*> proxy = std::nullopt)
{
    Settings settings = default_settings();
    settings["api_id"] = api_id;
    settings["api_hash"] = "0123456789abcdef";
    if (proxy) {
        settings["proxy"] = *proxy;
    }
    return settings;
}

TEST(RunParametersTest, TheInputsAndTheSettingsAreReadOnce)
{
    const RunParameters parameters =
        run_parameters(settings_with("12345", "socks5://anna:pass@proxy.example.org:1080"),
                       "https://t.me/news", 40, false, 0.5);
    EXPECT_EQ(parameters.channel_link, "https://t.me/news");
    EXPECT_EQ(parameters.limit, 40);
    EXPECT_FALSE(parameters.download_media);
    EXPECT_EQ(parameters.max_file_size_mb, 0.5);
    EXPECT_EQ(parameters.api_id, 12345);
    EXPECT_EQ(parameters.api_hash, "0123456789abcdef");
    ASSERT_TRUE(parameters.proxy.has_value());
    EXPECT_EQ(parameters.proxy->kind, ProxySetting::Kind::socks5);
    EXPECT_EQ(parameters.proxy->address(), "proxy.example.org:1080");
    EXPECT_EQ(parameters.proxy->username, "anna");
    EXPECT_EQ(parameters.proxy->password, "pass");
    EXPECT_EQ(parameters.unusable_settings, "");
}

TEST(RunParametersTest, SettingsThatCannotReachTelegramSayWhyTheAPIIDFirst)
{
    const std::string bad_port = "Прокси в settings.json (\"proxy\") не подходит: не указан порт";
    const struct {
        const char* name;
        Settings settings;
        std::string unusable;
    } cases[] = {
        {"no proxy", settings_with("12345"), ""},
        {"empty proxy", settings_with("12345", ""), ""},
        {"API ID no number", settings_with("12a"), bad_api_id_text("12a")},
        {"both wrong", settings_with("12a", "socks5://proxy.example.org"), bad_api_id_text("12a")},
        {"proxy without port", settings_with("12345", "socks5://proxy.example.org"), bad_port},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.name);
        const RunParameters parameters = run_parameters(
            expected.settings, "news", default_message_limit, true, default_max_file_size_mb);
        EXPECT_EQ(parameters.unusable_settings, expected.unusable);
        EXPECT_FALSE(parameters.proxy.has_value());
    }
}

}  // namespace
}  // namespace orvanta
