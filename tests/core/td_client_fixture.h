#pragma once

// A TDLib client over the stand-in libtdjson, for the tests of the client's
// parts: a world, a session folder that is signed in or not, parameters for
// start() and short time limits.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "core/session_folder.h"
#include "core/session_store.h"
#include "core/td_client.h"
#include "core/base64.h"
#include "core/core_test_support.h"
#include "support/fake_protector.h"
#include "support/stand_in_telegram.h"
#include "support/failure_text.h"

namespace orvanta::testing {

inline const nlohmann::json stand_in_account = {{"user", {{"id", 100}, {"first_name", "Тест"}}},
                                                {"phone_number", "+79990000000"},
                                                {"code", "12345"}};

inline const nlohmann::json news_channel = {{"kind", "channel"},
                                            {"id", 1234567890},
                                            {"title", "Новости"},
                                            {"username", "news"},
                                            {"is_member", true}};

inline const std::string stand_in_api_hash = "0123456789abcdef0123456789abcdef";

class StandInClientTest : public ::testing::Test {
protected:
    // A world, and a database that is signed in or not.
    void prepare(nlohmann::json world, bool signed_in)
    {
        world["account"] = stand_in_account;
        use_world(scratch / "world.json", world);
        if (signed_in) {
            write_file(folder.database_directory() / "td.binlog",
                       stand_in_binlog(true, 100, std::nullopt));
        }
    }

    TdParameters parameters() const
    {
        return session_parameters(folder, false, 12345, stand_in_api_hash);
    }

    static TdClientOptions quick(TdClientOptions options = {})
    {
        using namespace std::chrono_literals;
        options.connect_timeout = 5s;
        options.sign_in_check_timeout = 5s;
        options.close_timeout = 5s;
        return options;
    }

    ScratchFolder scratch;
    SessionFolder folder{scratch.path()};
};

}  // namespace orvanta::testing
