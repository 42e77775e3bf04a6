#include "orvanta/telegram/origin_names.h"

#include <mutex>
#include <unordered_map>

#include "orvanta/telegram/json_fields.h"
#include "orvanta/telegram/td_requests.h"

namespace orvanta::telegram {

namespace {

using nlohmann::json;

// What TDLib answers, or nothing where it refuses.
std::optional<json> asked(TdClient& client, json query)
{
    try {
        return client.request(std::move(query));
    } catch (const TdError&) {
        return std::nullopt;
    }
}

std::optional<ChatName> chat_name(TdClient& client, std::int64_t chat_id)
{
    std::optional<json> chat = client.chat(chat_id);
    if (!chat) {
        chat = asked(client, requests::get_chat(chat_id));
    }
    if (!chat || type_of(*chat) != "chat") {
        return std::nullopt;
    }
    return ChatName{as_text(field(*chat, "title")), public_username(client, *chat)};
}

std::optional<PersonName> person_name(TdClient& client, std::int64_t user_id)
{
    std::optional<json> user = client.take_user(user_id);
    if (!user) {
        user = asked(client, requests::get_user(user_id));
    }
    if (!user || type_of(*user) != "user") {
        return std::nullopt;
    }
    return PersonName{as_text(field(*user, "first_name")), as_text(field(*user, "last_name"))};
}

// Each key looked up once; the answers, unknown ones too, kept for the run.
template <typename Name>
class Remembered {
public:
    template <typename Look>
    std::optional<Name> get(std::int64_t key, Look&& look)
    {
        {
            std::lock_guard lock(mutex_);
            if (const auto found = names_.find(key); found != names_.end()) {
                return found->second;
            }
        }
        std::optional<Name> name = look();
        std::lock_guard lock(mutex_);
        return names_.emplace(key, std::move(name)).first->second;
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::int64_t, std::optional<Name>> names_;
};

}  // namespace

std::optional<std::string> public_username(TdClient& client, const json& chat)
{
    const json& type = field(chat, "type");
    if (type_of(type) != "chatTypeSupergroup") {
        return std::nullopt;
    }
    const auto supergroup =
        asked(client, requests::get_supergroup(as_int64(field(type, "supergroup_id"))));
    return supergroup ? primary_username(field(*supergroup, "usernames")) : std::nullopt;
}

OriginNames origin_names(std::shared_ptr<TdClient> client)
{
    auto chats = std::make_shared<Remembered<ChatName>>();
    auto people = std::make_shared<Remembered<PersonName>>();
    OriginNames names;
    names.chat = [client, chats](std::int64_t chat_id) {
        return chats->get(chat_id, [&] { return chat_name(*client, chat_id); });
    };
    names.person = [client, people](std::int64_t user_id) {
        return people->get(user_id, [&] { return person_name(*client, user_id); });
    };
    return names;
}

}  // namespace orvanta::telegram
