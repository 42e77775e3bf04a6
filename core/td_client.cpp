#include "core/td_client.h"

#include <utility>
#include <vector>

#include "core/td_json.h"
#include "core/td_requests.h"
#include "core/text_rules.h"

namespace orvanta {

namespace {

using nlohmann::json;

const std::string state_wait_parameters = "authorizationStateWaitTdlibParameters";

// Keeps an object under its "id".
void keep(std::unordered_map<std::int64_t, json>& objects, json& object)
{
    // update["chat"] and the like give null when the field is absent, and nothing is stored then.
    if (!object.is_object()) {
        return;
    }
    const std::int64_t id = object.value("id", std::int64_t{0});
    // The new object replaces the old one whole; one without an "id" lands under 0.
    objects[id] = std::move(object);
}

std::optional<json> find_in(const std::unordered_map<std::int64_t, json>& objects, std::int64_t id)
{
    const auto found = objects.find(id);
    if (found == objects.end()) {
        return std::nullopt;
    }
    // A copy, so the caller can go on using it after the lock is released.
    return found->second;
}

}  // namespace

// options_ is initialised first, because the members after it are built from it and the parameter
// has been moved from. The receive thread starts inside transport_'s constructor, so
// apply_update() may run before this constructor returns.
TdClient::TdClient(TdClientOptions options)
    : options_(std::move(options)),
      flood_wait_(options_.flood_sleep_threshold, options_.on_long_flood_wait,
                  options_.on_flood_sleep),
      transport_(
          options_.library != nullptr ? *options_.library : td_json(),
          [this](json& update) { apply_update(update); }, options_.interrupt, options_.cancel)
{
}

TdClient::~TdClient()
{
    // False also after a close() that failed, so the destructor does not wait out close_timeout a
    // second time.
    if (transport_.is_open()) {
        try {
            close();
        } catch (...) {
            // Nothing more to do about a client that does not close.
        }
    }
}

AuthorizationState TdClient::start(const TdParameters& parameters)
{
    const auto deadline = Clock::now() + options_.start_timeout;
    Ahead parameters_sent =
        transport_.send_ahead(client_requests::set_tdlib_parameters(parameters));

    // Every run restores the same old snapshot: skip the backlog of updates;
    // single emoji arrive as plain text as the server sends them.
    std::vector<Ahead> options_sent;
    for (json option : {client_requests::set_boolean_option("ignore_background_updates", true),
                        client_requests::set_boolean_option("disable_animated_emoji", true),
                        client_requests::set_boolean_option("disable_network_statistics", true),
                        client_requests::set_boolean_option("use_storage_optimizer", false)}) {
        options_sent.push_back(transport_.send_ahead(std::move(option)));
    }
    // The proxy before anything needs the network: TDLib connects only once
    // a request needs it.
    Ahead proxy_sent;
    if (options_.proxy) {
        proxy_sent = transport_.send_ahead(client_requests::add_proxy(*options_.proxy));
    }

    const auto too_late = [&] {
        return std::runtime_error("TDLib не запустился за " +
                                  duration_text(options_.start_timeout) + ".");
    };
    json answer;
    if (!answered_in_time(parameters_sent, answer, deadline)) {
        throw too_late();
    }
    if (is_error_answer(answer)) {
        throw error_of(answer);
    }
    std::vector<json> option_answers(options_sent.size());
    for (std::size_t i = 0; i < options_sent.size(); ++i) {
        if (!answered_in_time(options_sent[i], option_answers[i], deadline)) {
            throw too_late();
        }
    }
    json proxy_answer;
    if (proxy_sent && !answered_in_time(proxy_sent, proxy_answer, deadline)) {
        throw too_late();
    }
    const auto settled = [this] {
        const ClientStanding standing = authorization_.standing();
        return standing.sequence > 0 && standing.authorization != state_wait_parameters;
    };
    if (!transport_.wait_until(deadline, {}, settled)) {
        throw too_late();
    }
    if (is_error_answer(proxy_answer)) {
        throw std::runtime_error("TDLib не принял прокси " + options_.proxy->address() + ": " +
                                 error_of(proxy_answer).what());
    }
    for (const json& option_answer : option_answers) {
        if (is_error_answer(option_answer)) {
            throw error_of(option_answer);
        }
    }
    return authorization_.state();
}

bool TdClient::answered_in_time(Ahead& ahead, json& answer, Clock::time_point deadline)
{
    // An error answer counts as answered too; the caller judges it. On false the request stays
    // pending until its Ahead is destroyed.
    auto answered = transport_.wait(ahead, {}, deadline);
    if (!answered) {
        return false;
    }
    answer = std::move(*answered);
    return true;
}

json TdClient::request(json query, const TdInterrupt& interrupt)
{
    flood_wait_.wait_out(query.value("@type", std::string()), flood_sleep(interrupt));
    Ahead ahead = transport_.send_ahead(std::move(query));
    return answer(ahead, interrupt);
}

FloodWaitRetry::Sleep TdClient::flood_sleep(const TdInterrupt& interrupt)
{
    return [this, &interrupt](std::chrono::milliseconds wait) {
        return transport_.sleep_for(wait, interrupt);
    };
}

void TdClient::send(json query)
{
    transport_.send(std::move(query));
}

TdClient::Ahead TdClient::send_ahead(json query)
{
    return transport_.send_ahead(std::move(query));
}

void TdClient::follow_up(Ahead& ahead, TdTransport::FollowUp rule)
{
    transport_.follow_up(ahead, std::move(rule));
}

json TdClient::answer(Ahead& ahead, const TdInterrupt& interrupt)
{
    json first = *transport_.wait(ahead, interrupt);
    // The wait takes the answer but leaves the query in `ahead`, so it can be sent again.
    return settle(std::move(first), ahead.query(), interrupt);
}

// The error answer thrown, or, for a flood wait within the threshold, the
// request repeated after the wait until it gets another answer.
json TdClient::settle(json answer, const json& query, const TdInterrupt& interrupt)
{
    return flood_wait_.settle(query.value("@type", std::string()), std::move(answer),
                              flood_sleep(interrupt), [&] {
                                  Ahead again = transport_.send_ahead(query);
                                  return *transport_.wait(again, interrupt);
                              });
}

std::optional<json> TdClient::answer_unless_moved(Ahead& ahead, const ClientStanding& seen,
                                                  Clock::time_point until)
{
    // The check runs under the transport's mutex and takes the authorization's, so code holding
    // the latter must not call into the transport. An answer that is already there is returned
    // even if the standing has moved.
    return transport_.wait(ahead, {}, until, [&] { return authorization_.standing() != seen; });
}

void TdClient::give_back(json answer)
{
    transport_.give_back(std::move(answer));
}

AuthorizationState TdClient::authorization_state() const
{
    return authorization_.state();
}

ClientStanding TdClient::standing() const
{
    return authorization_.standing();
}

std::optional<AuthorizationState> TdClient::wait_authorization_state(
    std::uint64_t after, std::chrono::milliseconds timeout, const TdInterrupt& interrupt)
{
    // Adding the largest duration to the present time would overflow, so it stands for no
    // deadline.
    const auto deadline = timeout == std::chrono::milliseconds::max() ? Clock::time_point::max()
                                                                      : Clock::now() + timeout;
    if (!transport_.wait_until(deadline, interrupt,
                               [&] { return authorization_.sequence() > after; })) {
        return std::nullopt;
    }
    // Read after the wait, so it may be newer than the state that ended it.
    return authorization_.state();
}

std::optional<json> TdClient::chat(std::int64_t chat_id) const
{
    std::lock_guard lock(objects_mutex_);
    return find_in(chats_, chat_id);
}

std::optional<json> TdClient::take_user(std::int64_t user_id)
{
    std::lock_guard lock(objects_mutex_);
    const auto found = users_.find(user_id);
    if (found == users_.end()) {
        return std::nullopt;
    }
    // Moved out first, because erase() destroys the entry.
    json user = std::move(found->second);
    users_.erase(found);
    return user;
}

std::optional<json> TdClient::file(std::int32_t file_id) const
{
    std::lock_guard lock(objects_mutex_);
    return find_in(files_, file_id);
}

std::string TdClient::connection_state() const
{
    return authorization_.standing().connection;
}

bool TdClient::sleep_for(std::chrono::milliseconds duration, const TdInterrupt& interrupt)
{
    return transport_.sleep_for(duration, interrupt);
}

void TdClient::close()
{
    transport_.close(options_.close_timeout);
}

bool TdClient::is_closed() const
{
    return transport_.is_closed();
}

// Called on the receive thread without the transport's mutex. The transport wakes its waits only
// after this returns, so their checks see the update already applied.
void TdClient::apply_update(json& update)
{
    if (authorization_.apply(update)) {
        return;
    }
    const std::string type = update.value("@type", "");
    std::lock_guard lock(objects_mutex_);
    if (type == "updateNewChat") {
        keep(chats_, update["chat"]);
    } else if (type == "updateChatTitle") {
        // A title for a chat not yet seen is dropped; the other fields of a known chat stay as
        // they were.
        const auto found = chats_.find(update.value("chat_id", std::int64_t{0}));
        if (found != chats_.end()) {
            found->second["title"] = update.value("title", std::string());
        }
    } else if (type == "updateUser") {
        keep(users_, update["user"]);
    } else if (type == "updateFile") {
        keep(files_, update["file"]);
    }
}

}  // namespace orvanta
