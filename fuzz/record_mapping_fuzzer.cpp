// TDLib's JSON as a hostile or broken server might make TDLib send it:
// missing fields, wrong types, unknown content kinds, nulls in lists, huge
// ids. The records are built, turned into rows and their documents named;
// whatever the input, the stored file stays inside the download folder.
//
// The input is one JSON object: the message (or user, or chat) itself, with
// the chats the lookup knows under "chats" and the people it knows under
// "users", keyed by their id. A message's statistics go through the summary's
// rules too: its reaction and origin texts, its link, its day in a zone whose
// offset the input picks, the per-day table and the most read posts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/text_rules.h"
#include "fuzz/fuzz_support.h"
#include "orvanta/export/cell_text.h"
#include "orvanta/export/document_download.h"
#include "orvanta/export/member_rows.h"
#include "orvanta/export/message_rows.h"
#include "orvanta/rules/post_statistics.h"
#include "orvanta/telegram/record_mapping.h"

using namespace orvanta;
using nlohmann::json;

namespace {

const std::filesystem::path download_folder = "/nonexistent/downloads/channel_1";

// Checks where a download would land, and writes nothing.
class CheckingSource final : public MediaSource {
public:
    void download_to(const Message&, const std::filesystem::path& target) override
    {
        fuzz::require(target.parent_path() == download_folder,
                      "a document lands in the download folder");
        const std::string name = target.filename().string();
        fuzz::require(name.starts_with("msg_"), "a stored name starts with msg_");
        fuzz::require(name.find_first_of("/\\:") == std::string::npos,
                      "a stored name has no separator");
        throw std::runtime_error("not fetched");
    }
};

// Every row as the workbook writer asks for it.
void check_cells(const RowSource& rows)
{
    std::vector<Cell> cells(rows.headers().size());
    for (std::size_t row = 0; row < rows.row_count(); ++row) {
        rows.fill_row(row, cells);
        for (const Cell& cell : cells) {
            if (const auto* text = std::get_if<std::string>(&cell)) {
                fuzz::require(is_plain_cell_text(to_cell_text(*text)), "every text fits a cell");
            }
        }
    }
}

// A zone of any offset, changing at the message's own date.
class InputZone final : public TimeZone {
public:
    InputZone(std::int64_t before, std::int64_t after, std::int64_t change)
        : before_(before), after_(after), change_(change)
    {
    }
    std::int64_t offset_at(std::int64_t unix_seconds) const override
    {
        return unix_seconds < change_ ? before_ : after_;
    }

private:
    std::int64_t before_;
    std::int64_t after_;
    std::int64_t change_;
};

const json& member(const json& object, const char* name)
{
    static const json none;
    return object.is_object() && object.contains(name) ? object[name] : none;
}

// The names the gateway would find, from the input's "chats" and "users".
telegram::OriginNames names_of(const json& chats, const json& users)
{
    telegram::OriginNames names;
    names.chat = [&chats](std::int64_t chat_id) -> std::optional<telegram::ChatName> {
        const json& chat = member(chats, std::to_string(chat_id).c_str());
        if (!chat.is_object()) {
            return std::nullopt;
        }
        const json& title = member(chat, "title");
        return telegram::ChatName{title.is_string() ? title.get<std::string>() : std::string(),
                                  telegram::primary_username(member(chat, "usernames"))};
    };
    names.person = [&users](std::int64_t user_id) -> std::optional<telegram::PersonName> {
        const json& user = member(users, std::to_string(user_id).c_str());
        if (!user.is_object()) {
            return std::nullopt;
        }
        const User mapped = telegram::map_user(user);
        return telegram::PersonName{mapped.first_name.value_or(""), ""};
    };
    return names;
}

void check_statistics(const std::vector<Message>& messages, const json& input)
{
    const Message& message = messages.front();
    CustomEmojiNames custom_emoji;
    for (const std::int64_t id : custom_emoji_ids(messages)) {
        custom_emoji[id] = std::to_string(id % 7);
    }
    if (message.reactions) {
        const std::string text = reactions_text(*message.reactions, custom_emoji);
        fuzz::require(is_plain_cell_text(to_cell_text(text)), "the reaction text fits a cell");
        fuzz::require(reactions_total(*message.reactions) >= 0, "a reaction total is no debt");
    }
    if (message.forward_origin) {
        static_cast<void>(to_cell_text(forward_origin_text(*message.forward_origin)));
    }
    const std::string link =
        post_link(message.forward_origin ? message.forward_origin->username : std::nullopt,
                  message.peer_id.id, message.id);
    fuzz::require(link.starts_with("https://t.me/"), "a post link opens Telegram");

    const json& zone = member(input, "zone");
    const auto offset = [&](std::size_t i) {
        return zone.is_array() && zone.size() > i && zone[i].is_number_integer()
                   ? zone[i].get<std::int64_t>()
                   : 0;
    };
    const InputZone input_zone(offset(0), offset(1), message.date.value_or(0));
    const std::vector<DayTotals> days = daily_totals(messages, input_zone);
    fuzz::require(days.size() == (message.date ? 1u : 0u), "one post falls on one day");
    if (message.date) {
        const DayBounds bounds = local_day_bounds(days.front().day, input_zone);
        fuzz::require(bounds.first_second <= bounds.last_second, "a day has seconds");
        fuzz::require(days.front().posts == 1, "the day counts its post");
    }
    const std::vector<std::size_t> top = top_by_views(messages);
    fuzz::require(top.size() == (message.views ? 1u : 0u), "a counted post takes its place");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const json input = json::parse(data, data + size, nullptr, false);
    if (input.is_discarded()) {
        return 0;
    }
    const json chats = input.is_object() && input.contains("chats") ? input["chats"] : json();
    const telegram::PeerLookup peers = [&chats](std::int64_t chat_id) {
        const std::string key = std::to_string(chat_id);
        if (chats.is_object() && chats.contains(key)) {
            return telegram::peer_of_chat(chat_id, chats[key]);
        }
        return telegram::peer_of_chat(chat_id, std::nullopt);
    };

    const json users = input.is_object() && input.contains("users") ? input["users"] : json();
    std::vector<Message> messages{telegram::map_message(input, peers, names_of(chats, users))};
    Message& message = messages.front();
    message.source = std::make_shared<CheckingSource>();
    MediaValues values = message.media ? media_values(*message.media) : MediaValues{};
    const auto record = fetch_message_media(message, 1, download_folder, [](const std::string&) {});
    if (record) {
        merge_download(values, *record);
    }
    check_cells(MessageRows(messages, {{0, values}}));
    check_statistics(messages, input);
    static_cast<void>(peer_text(message.peer_id));
    static_cast<void>(sender_text(message.from_id));

    const User user = telegram::map_user(input);
    check_cells(MemberRows({user}));

    const Channel channel = telegram::channel_of_chat(input);
    static_cast<void>(channel);
    return 0;
}
