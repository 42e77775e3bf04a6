// The skim of a history page's text that lets the next page be asked for
// before the page is read: on every page it tells, it agrees with the page
// as read; what it cannot tell for sure it does not guess.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "orvanta/telegram/history_skim.h"

namespace orvanta::telegram {
namespace {

using nlohmann::json;

json message(std::int64_t id, json content = {{"@type", "messageText"}})
{
    // Each message's date of its own, so the last one's is told apart.
    return {{"@type", "message"},
            {"id", id},
            {"sender_id", {{"@type", "messageSenderChat"}, {"chat_id", -1001234567890}}},
            {"date", 1700000000 + id % 100000},
            {"content", std::move(content)}};
}

json page(json messages)
{
    return {{"@type", "messages"},
            {"total_count", messages.size()},
            {"messages", std::move(messages)},
            {"@extra", 17},
            {"@client_id", 1}};
}

// What the reader takes from the read page: its object entries and the last
// one's id and date (a date that is no whole number is not known).
HistoryPageSkim as_read(const json& read)
{
    HistoryPageSkim skim;
    for (const json& entry : read["messages"]) {
        if (entry.is_object()) {
            ++skim.messages;
            skim.last_id = entry["id"].get<std::int64_t>();
            const auto date = entry.find("date");
            skim.last_date = date != entry.end() && date->is_number_integer()
                                 ? std::optional<std::int64_t>(date->get<std::int64_t>())
                                 : std::nullopt;
        }
    }
    return skim;
}

TEST(HistorySkimTest, TellsWhatTheReadPageHolds)
{
    // Texts that look like JSON, nested ids of files and replies, escapes.
    const json tricky_text = {{"@type", "messageText"},
                              {"text",
                               {{"@type", "formattedText"},
                                {"text", "\"id\": 1, \"messages\": [ } ] { \\\" \\\\\" конец \\"},
                                {"entities", json::array()}}}};
    const json photo = {
        {"@type", "messagePhoto"},
        {"photo", {{"sizes", {{{"photo", {{"@type", "file"}, {"id", 99}, {"size", 2048}}}}}}}}};
    json no_date = message(6 << 20);
    no_date.erase("date");
    json text_date = message(6 << 20);
    text_date["date"] = "1700000000";
    json date_first = {{"date", 1600000000}, {"id", 9}};
    const json pages[] = {
        page(json::array()),
        page({message(7 << 20), no_date}),  // the last has no date: none is told
        page({message(7 << 20), text_date}),
        page({no_date, message(5 << 20)}),
        page({date_first}),  // the date before the id
        page({message(7340032)}),
        page({message(3 << 20, tricky_text), nullptr, message(2 << 20, photo), message(1 << 20)}),
        page({message(5 << 20), nullptr}),  // a null entry last: the last object counts
        page({nullptr}),
    };
    for (const json& read : pages) {
        for (const int indent : {-1, 2}) {
            const std::string text = read.dump(indent);
            const auto skim = skim_history_page(text);
            ASSERT_TRUE(skim.has_value()) << text;
            EXPECT_EQ(skim->messages, as_read(read).messages) << text;
            EXPECT_EQ(skim->last_id, as_read(read).last_id) << text;
            EXPECT_EQ(skim->last_date, as_read(read).last_date) << text;
        }
    }
}

TEST(HistorySkimTest, TellsNothingItCannotBeSureOf)
{
    const std::string whole = page({message(2 << 20), message(1 << 20)}).dump();
    json string_id = message(1);
    string_id["id"] = "1048576";
    json fraction_id = message(1);
    fraction_id["id"] = 1.5;
    json no_id = message(1);
    no_id.erase("id");
    json fraction_date = message(1);
    fraction_date["date"] = 1700000000.5;
    const std::string cases[] = {
        whole.substr(0, whole.size() / 2),  // cut off in its middle
        whole.substr(0, whole.size() - 1),
        whole + "x",
        R"({"@type":"error","code":429,"message":"Too Many Requests: retry after 3","@extra":17})",
        R"({"@type":"messages","total_count":0})",
        R"({"@type":"messages","messages":[],"messages":[{"@type":"message","id":1}]})",
        R"({"@type":"messages","messages":[{"@type":"message","id":1,"id":2}]})",
        R"({"@type":"messages","messages":{"id":1}})",
        page({message(2), string_id}).dump(),
        page({fraction_id}).dump(),
        page({no_id}).dump(),
        page({fraction_date}).dump(),
        R"({"@type":"messages","messages":[{"@type":"message","id":1,"date":1,"date":2}]})",
        "",
        "[]",
    };
    for (const std::string& text : cases) {
        EXPECT_FALSE(skim_history_page(text).has_value()) << text;
    }
}

}  // namespace
}  // namespace orvanta::telegram
