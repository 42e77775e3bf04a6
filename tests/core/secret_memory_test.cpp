// Secrets are overwritten in place before their memory is let go: the bytes
// that held them read as zeros afterwards, also when the scope that held them
// ends with an exception.

#include <cstddef>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/secret_memory.h"

namespace orvanta {
namespace {

// The string's own buffer stays allocated after clear(), so the bytes that
// held the secret can still be looked at.
bool zeroed(const char* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] != '\0') {
            return false;
        }
    }
    return true;
}

TEST(SecretMemory, WipeZeroesTheBytesInPlace)
{
    // A short text lives inside the string object, a long one on the heap.
    for (const std::string& secret : {std::string("0123abcd"), std::string(300, 'h')}) {
        std::string text = secret;
        const char* bytes = text.data();
        wipe(text);
        EXPECT_TRUE(text.empty());
        EXPECT_EQ(text.data(), bytes) << "the buffer was let go before it was overwritten";
        EXPECT_TRUE(zeroed(bytes, secret.size())) << secret.size();
    }
}

TEST(SecretMemory, GuardWipesWhenTheScopeEndsByAnException)
{
    std::string api_hash(64, 'f');
    const char* bytes = api_hash.data();
    try {
        const WipedAtExit wiped(api_hash);
        throw std::runtime_error("the run failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(api_hash.empty());
    EXPECT_TRUE(zeroed(bytes, 64));
}

TEST(SecretMemory, JsonValuesLoseEveryTextNestedInThem)
{
    nlohmann::ordered_json request = {
        {"@type", "setTdlibParameters"},
        {"api_id", 12345},
        {"api_hash", std::string(32, 'a')},
        {"nested", {{"codes", {std::string(40, 'c'), std::string(40, 'd')}}}},
    };
    const char* hash = request["api_hash"].get_ref<const std::string&>().data();
    const char* code = request["nested"]["codes"][1].get_ref<const std::string&>().data();
    {
        const WipedAtExit wiped(request);
    }
    EXPECT_TRUE(zeroed(hash, 32));
    EXPECT_TRUE(zeroed(code, 40));
    EXPECT_EQ(request.dump(),
              R"({"@type":"","api_id":12345,"api_hash":"","nested":{"codes":["",""]}})");
}

// The text of a request is TDLib's one-line dump, invalid UTF-8 replaced,
// however large it grows.
TEST(SecretMemory, SecretJsonTextIsTheOneLineDump)
{
    const nlohmann::json values[] = {
        {{"@type", "setTdlibParameters"}, {"api_hash", std::string(32, 'a')}, {"api_id", 12345}},
        {{"phone_number", "+7 999 000-00-00"}, {"text", "Привет\n\"мир\""}},
        {{"broken", std::string("ab\xff\xfe")}, {"list", {1, 2.5, nullptr, true}}},
        {{"long", std::string(5000, 'x')}, {"nested", {{"codes", std::vector<int>(300, 7)}}}},
    };
    for (const auto& value : values) {
        EXPECT_EQ(secret_json_text(value),
                  value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
}

}  // namespace
}  // namespace orvanta
