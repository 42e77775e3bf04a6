#pragma once

// The people of the stand-in's worlds, shared by the tests of the gateway,
// the export and the run: the account that signs in and four people, one of
// each kind a member row tells apart (a premium user with every field, a
// verified bot, a deleted account, a scam). A world adds its chats, their
// members and its files.

#include <cstdint>

#include <nlohmann/json.hpp>

namespace orvanta::testing {

inline constexpr std::int64_t account_user_id = 100;

// {"account": ..., "users": [...]} of the stand-in's world format.
inline nlohmann::json people_world()
{
    return {
        {"account",
         {{"user",
           {{"id", account_user_id},
            {"first_name", "Тест"},
            {"username", "tester"},
            {"phone_number", "79990000000"}}},
          {"phone_number", "+79990000000"},
          {"code", "12345"}}},
        {"users",
         {{{"id", 5},
           {"first_name", "Анна"},
           {"last_name", "Петрова"},
           {"username", "anna"},
           {"phone_number", "79991112233"},
           {"is_premium", true}},
          {{"id", 6},
           {"first_name", "Помощник"},
           {"username", "helper_bot"},
           {"type", "bot"},
           {"is_verified", true}},
          {{"id", 7}, {"first_name", ""}, {"type", "deleted"}},
          {{"id", 8}, {"first_name", "Иван"}, {"is_scam", true}}}},
    };
}

}  // namespace orvanta::testing
