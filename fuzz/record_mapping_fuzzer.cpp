// TDLib's JSON as a hostile or broken server might make TDLib send it:
// missing fields, wrong types, unknown content kinds, nulls in lists, huge
// ids. The records are built, turned into rows and their documents named;
// whatever the input, the stored file stays inside the download folder.
//
// The input is one JSON object: the message (or user, or chat) itself, with
// the chats the lookup knows under "chats" keyed by their id.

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

    std::vector<Message> messages{telegram::map_message(input, peers)};
    Message& message = messages.front();
    message.source = std::make_shared<CheckingSource>();
    MediaValues values = message.media ? media_values(*message.media) : MediaValues{};
    const auto record = fetch_message_media(message, 1, download_folder, [](const std::string&) {});
    if (record) {
        merge_download(values, *record);
    }
    check_cells(MessageRows(messages, {{0, values}}));
    static_cast<void>(peer_text(message.peer_id));
    static_cast<void>(sender_text(message.from_id));

    const User user = telegram::map_user(input);
    check_cells(MemberRows({user}));

    const Channel channel = telegram::channel_of_chat(input);
    static_cast<void>(channel);
    return 0;
}
