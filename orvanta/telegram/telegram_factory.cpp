#include "orvanta/telegram/telegram_factory.h"

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "core/credential_protector.h"
#include "core/path_text.h"
#include "core/secret_memory.h"
#include "core/session_folder.h"
#include "core/session_lock.h"
#include "core/session_store.h"
#include "core/td_client.h"
#include "orvanta/telegram/chat_ids.h"
#include "orvanta/telegram/history_paging.h"
#include "orvanta/telegram/history_skim.h"
#include "orvanta/telegram/json_fields.h"
#include "orvanta/telegram/link_resolution.h"
#include "orvanta/telegram/custom_emoji.h"
#include "orvanta/telegram/origin_names.h"
#include "orvanta/telegram/td_media_source.h"
#include "orvanta/telegram/record_mapping.h"
#include "orvanta/telegram/session_messages.h"
#include "orvanta/telegram/td_requests.h"

namespace orvanta {

namespace {

using nlohmann::json;
using telegram::as_int64;
using telegram::field;

constexpr const char* channel_failure = "Ошибка при получении данных канала: ";
constexpr const char* messages_failure = "Ошибка при получении сообщений: ";
constexpr const char* users_failure = "Ошибка при получении пользователей: ";

constexpr int members_page_limit = 200;

// A message's "date" when TDLib gives it as a whole number.
std::optional<std::int64_t> message_date(const json& message)
{
    const auto date = message.find("date");
    if (date == message.end() || !date->is_number_integer()) {
        return std::nullopt;
    }
    return date->get<std::int64_t>();
}

// Runs a read and wraps whatever it throws in the read's prefix.
template <typename Read>
auto wrapped(const char* prefix, Read&& read)
{
    try {
        return read();
    } catch (const std::exception& failure) {
        throw std::runtime_error(prefix + std::string(failure.what()));
    }
}

TdClientOptions client_options(const TelegramOptions& options)
{
    TdClientOptions result = options.client;
    if (options.notice) {
        result.on_long_flood_wait = [notice = options.notice](std::chrono::seconds wait) {
            notice(flood_wait_text(wait));
        };
    }
    return result;
}

}  // namespace

struct TelegramAPI::State {
    // Held from auth() until stop(): no second client on this session meanwhile.
    std::unique_ptr<SessionLock> lock;
    std::unique_ptr<SessionFolder> folder;
    std::unique_ptr<FilesFolder> files;
    std::shared_ptr<TdClient> client;
    std::shared_ptr<MediaSource> media;
    telegram::OriginNames origin_names;  // of forwarded posts, through the client
    std::unique_ptr<telegram::CustomEmojiNames> custom_emoji;  // of reactions
    std::atomic<bool> stopped{false};

    // The server's id of every resolved chat → TDLib's chat id.
    std::mutex mutex;
    std::unordered_map<std::int64_t, std::int64_t> chat_ids;

    TdClient& connected_client() const
    {
        if (!client) {
            throw std::runtime_error("нет подключения к Telegram: сначала выполните авторизацию");
        }
        return *client;
    }

    json chat_of(std::int64_t channel_id)
    {
        TdClient& td = connected_client();
        std::optional<std::int64_t> chat_id;
        {
            std::lock_guard lock(mutex);
            if (const auto found = chat_ids.find(channel_id); found != chat_ids.end()) {
                chat_id = found->second;
            }
        }
        if (chat_id) {
            if (auto chat = td.chat(*chat_id)) {
                return *chat;
            }
            return telegram::chat_by_id(td, *chat_id);
        }
        // Not resolved in this run: the id of a channel, a basic group or a user.
        for (const std::int64_t candidate : telegram::chat_ids_for_server_id(channel_id)) {
            if (auto chat = td.chat(candidate)) {
                return *chat;
            }
        }
        return telegram::chat_by_id(td, telegram::channel_chat_id(channel_id));
    }

    // The peers of TDLib's chats for one read: each chat is looked up once,
    // not once per message that names it.
    telegram::PeerLookup peer_lookup() const
    {
        auto known = std::make_shared<std::unordered_map<std::int64_t, Peer>>();
        return [td = client, known](std::int64_t id) {
            if (const auto found = known->find(id); found != known->end()) {
                return found->second;
            }
            const std::optional<json> chat = td->chat(id);
            const Peer peer = telegram::peer_of_chat(id, chat);
            if (chat) {  // one not known yet may still arrive
                known->emplace(id, peer);
            }
            return peer;
        };
    }

    Message message_record(const json& message, const telegram::PeerLookup& peers)
    {
        Message record = telegram::map_message(message, peers, origin_names);
        record.source = media;
        return record;
    }

    User user_record(std::int64_t user_id)
    {
        auto user = client->take_user(user_id);
        if (!user) {
            user = client->request(telegram::requests::get_user(user_id));
        }
        return telegram::map_user(*user);
    }
};

TelegramAPI::TelegramAPI(std::int32_t api_id, std::string api_hash, TelegramOptions options)
    : api_id(api_id),
      api_hash(std::move(api_hash)),
      session_file(path_text(options.session_file)),
      options_(std::move(options)),
      state_(std::make_unique<State>())
{
}

TelegramAPI::~TelegramAPI()
{
    try {
        stop();
    } catch (...) {
        // The run has ended already; nothing more can be done about it.
    }
    wipe(api_hash);
}

bool TelegramAPI::auth()
{
    std::shared_ptr<const CredentialProtector> protector = options_.protector;
    if (!protector) {
        protector = make_user_protector();
    }
    try {
        // A missing session is reported before a session in use.
        SessionData session = read_stored_session(path_from_text(session_file), *protector);
        const WipedAtExit wiped_binlog(session.binlog);
        if (!state_->lock) {
            state_->lock = std::make_unique<SessionLock>(path_from_text(session_file));
        }
        state_->folder = restore_session(session, options_.temporary_root);
        place_files();
        state_->client = std::make_shared<TdClient>(client_options(options_));
        state_->media = std::make_shared<telegram::TdMediaSource>(
            state_->client, options_.download_retry_pause, options_.download_stall_timeout,
            options_.download_progress);
        state_->origin_names = telegram::origin_names(state_->client);
        state_->custom_emoji = std::make_unique<telegram::CustomEmojiNames>(state_->client);
        open_session(*state_->client, *state_->folder, session, api_id, api_hash);
    } catch (const SessionUnavailable& unavailable) {
        // The kind goes on with the words: the run chooses its help lines by it.
        throw SessionUnavailable(unavailable.problem(),
                                 telegram::session_problem_message(unavailable));
    }
    return true;
}

void TelegramAPI::place_files()
{
    if (options_.files_root.empty()) {
        return;
    }
    try {
        remove_stale_files_folders(options_.files_root);
        state_->files = std::make_unique<FilesFolder>(options_.files_root);
        state_->folder->place_files_in(state_->files->path());
    } catch (const std::exception&) {
        // Downloads are then copied out of the session folder instead.
    }
}

Channel TelegramAPI::get_channel_data_from_link(const std::string& channel_link)
{
    return wrapped(channel_failure, [&] {
        const json chat = telegram::resolve_chat(state_->connected_client(), channel_link);
        Channel channel = telegram::channel_of_chat(chat);
        channel.username = telegram::public_username(state_->connected_client(), chat);
        std::lock_guard lock(state_->mutex);
        state_->chat_ids[channel.id] = as_int64(field(chat, "id"));
        return channel;
    });
}

std::unordered_map<std::int64_t, std::string> TelegramAPI::get_custom_emoji_names(
    const std::vector<std::int64_t>& custom_emoji_ids)
{
    return wrapped(messages_failure, [&] {
        state_->connected_client();
        return state_->custom_emoji->names(custom_emoji_ids);
    });
}

std::vector<Message> TelegramAPI::get_messages(std::int64_t channel_id, std::int64_t limit,
                                              const telegram::HistoryPeriod& period)
{
    return wrapped(messages_failure, [&] {
        TdClient& td = state_->connected_client();
        const std::int64_t chat_id = as_int64(field(state_->chat_of(channel_id), "id"));
        std::vector<Message> messages;
        const telegram::HistoryPaging paging(chat_id, limit, period);
        // With an end the read starts at the newest message not later than
        // it, so no page newer than the period is ever asked for.
        std::int64_t end_message_id = 0;
        if (std::optional<json> by_date = paging.end_message()) {
            try {
                end_message_id = as_int64(field(td.request(std::move(*by_date)), "id"));
            } catch (const TdError& error) {
                if (error.code() != 404 || dynamic_cast<const TdClosed*>(&error) != nullptr) {
                    throw;
                }
                return messages;  // every message is later than the period
            }
        }
        std::optional<json> first = paging.first(end_message_id);
        if (!first) {
            return messages;
        }
        // Go on from the oldest message seen until the count or the history
        // ends. The next page is asked for as soon as its starting point is
        // known, and the page at hand becomes records while it travels.
        std::unordered_set<std::int64_t> seen;
        // The receive thread asks for the next page the moment a page
        // arrives, from the page's text alone, as if all its messages were
        // new: the next request then goes out before the page is even read.
        // It is used only when it is the very request asked for below (a
        // page that repeats a message seen makes another); else its answer
        // is dropped.
        const auto ask_on_arrival = [&](TdClient::Ahead& ahead, std::int64_t taken) {
            td.follow_up(ahead, [paging, taken](std::string_view text) {
                const auto page = telegram::skim_history_page(text);
                std::optional<json> next;
                if (page) {
                    next = paging.next({.taken = taken + page->messages,
                                        .oldest_id = page->last_id,
                                        .last_page = page->messages,
                                        .oldest_date = page->last_date});
                }
                return next;
            });
        };
        TdClient::Ahead next = td.send_ahead(std::move(*first));
        ask_on_arrival(next, 0);
        const telegram::PeerLookup peers = state_->peer_lookup();
        std::int64_t count = 0;
        std::vector<const json*> fresh;
        while (next) {
            json page = td.answer(next);
            TdClient::Ahead asked_on_arrival = next.take_follow_up();
            fresh.clear();
            std::int64_t from_message_id = 0;
            std::optional<std::int64_t> oldest_date;
            bool reached_start = false;
            for (const json& message : field(page, "messages")) {
                if (!message.is_object()) {
                    continue;  // TDLib could not return this one
                }
                const std::int64_t id = as_int64(field(message, "id"));
                if (reached_start || !paging.keeps(count) || !seen.insert(id).second) {
                    continue;
                }
                const std::optional<std::int64_t> date = message_date(message);
                if (date && paging.before_start(*date)) {
                    // The first message older than the period ends the read.
                    reached_start = true;
                    oldest_date = date;
                    continue;
                }
                if (date && paging.after_end(*date)) {
                    continue;
                }
                fresh.push_back(&message);
                from_message_id = id;
                oldest_date = date;
                ++count;
            }
            // A page without new messages is the beginning of the history.
            if (std::optional<json> query =
                    reached_start
                        ? std::nullopt
                        : paging.next({.taken = count,
                                       .oldest_id = from_message_id,
                                       .last_page = static_cast<std::int64_t>(fresh.size()),
                                       .oldest_date = oldest_date})) {
                next = asked_on_arrival.asks(*query) ? std::move(asked_on_arrival)
                                                     : td.send_ahead(std::move(*query));
                ask_on_arrival(next, count);
            }
            for (const json* message : fresh) {
                messages.push_back(state_->message_record(*message, peers));
            }
            if (options_.on_messages_received) {
                options_.on_messages_received(static_cast<std::int64_t>(messages.size()));
            }
            if (options_.on_messages_reached && oldest_date) {
                options_.on_messages_reached(*oldest_date);
            }
            fresh.clear();
            td.give_back(std::move(page));
        }
        return messages;
    });
}

std::vector<User> TelegramAPI::get_users(std::int64_t channel_id)
{
    return wrapped(users_failure, [&] {
        TdClient& td = state_->connected_client();
        const json chat = state_->chat_of(channel_id);
        const json& type = field(chat, "type");
        const std::string kind = type.value("@type", "");
        std::vector<User> users;
        std::unordered_set<std::int64_t> listed;
        // Each member becomes a record as soon as its page is in, so the
        // client does not keep every member's whole object until the end.
        const auto add_user = [&](std::int64_t user_id) {
            if (!listed.insert(user_id).second) {
                return false;
            }
            users.push_back(state_->user_record(user_id));
            return true;
        };
        const auto add = [&](const json& member) {
            const json& sender = field(member, "member_id");
            // A chat as member appears only among left or banned ones.
            if (sender.value("@type", "") != "messageSenderUser") {
                return false;
            }
            return add_user(as_int64(field(sender, "user_id")));
        };

        if (kind == "chatTypeSupergroup") {
            // Pages until an empty one; the server's own ceilings end the list.
            for (std::int64_t offset = 0;;) {
                json page = td.request(telegram::requests::get_supergroup_members(
                    as_int64(field(type, "supergroup_id")), offset, members_page_limit));
                const json& members = field(page, "members");
                bool any_new = false;
                for (const json& member : members) {
                    any_new = add(member) || any_new;
                }
                const auto count = static_cast<std::int64_t>(members.size());
                if (options_.on_users_received) {
                    const std::int64_t total = as_int64(field(page, "total_count"));
                    options_.on_users_received(
                        static_cast<std::int64_t>(users.size()),
                        total > 0 ? std::optional<std::int64_t>(total) : std::nullopt);
                }
                td.give_back(std::move(page));
                if (count == 0 || !any_new) {
                    break;
                }
                offset += count;
            }
        } else if (kind == "chatTypeBasicGroup") {
            const json info = td.request(telegram::requests::get_basic_group_full_info(
                as_int64(field(type, "basic_group_id"))));
            for (const json& member : field(info, "members")) {
                add(member);
            }
        } else {
            // A private chat has no member list: its two sides.
            const json me = td.request(telegram::requests::get_me());
            listed.insert(as_int64(field(me, "id")));
            users.push_back(telegram::map_user(me));
            add_user(as_int64(field(type, "user_id")));
        }
        return users;
    });
}

void TelegramAPI::stop()
{
    // Once is enough: a disconnect that failed is not waited for again.
    if (state_->stopped.exchange(true)) {
        return;
    }
    std::exception_ptr failure;
    if (state_->client) {
        try {
            state_->client->close();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // The folder holds a usable session: it goes whatever happened.
    if (state_->folder) {
        state_->folder->remove();
    }
    if (state_->files) {
        state_->files->remove();
    }
    state_->lock.reset();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace orvanta
