#include "core/td_client.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/json_reader.h"
#include "core/path_text.h"
#include "core/secret_memory.h"
#include "core/td_json.h"

namespace orvanta {

namespace {

using nlohmann::json;

// Process-wide, so a late answer for an earlier client never completes a
// request of a later one.
std::atomic<std::uint64_t> next_extra{1};
std::atomic<bool> client_exists{false};

constexpr auto poll_interval = std::chrono::milliseconds(100);
constexpr double receive_timeout_seconds = 0.5;

const std::string state_ready = "authorizationStateReady";
const std::string state_wait_parameters = "authorizationStateWaitTdlibParameters";
const std::string state_closed = "authorizationStateClosed";

std::string duration_text(std::chrono::milliseconds duration)
{
    if (duration.count() % 1000 == 0) {
        return std::to_string(duration.count() / 1000) + " с";
    }
    return std::to_string(duration.count()) + " мс";
}

bool is_error(const json& answer)
{
    return answer.is_object() && answer.value("@type", "") == "error";
}

TdError error_of(const json& answer)
{
    return TdError(answer.value("code", 0), answer.value("message", std::string()));
}

json aborted_answer()
{
    return {{"@type", "error"}, {"code", 500}, {"message", "Request aborted"}};
}

json unreadable_answer()
{
    return {{"@type", "error"},
            {"code", 500},
            {"message", "TDLib прислал ответ, который не удалось прочитать"}};
}

// The N of "Too Many Requests: retry after N".
std::optional<std::int64_t> retry_after(const std::string& message)
{
    static constexpr std::string_view marker = "retry after ";
    const auto at = message.find(marker);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    std::int64_t seconds = 0;
    std::size_t position = at + marker.size();
    const std::size_t first_digit = position;
    while (position < message.size() && message[position] >= '0' && message[position] <= '9' &&
           seconds < 100'000'000) {
        seconds = seconds * 10 + (message[position] - '0');
        ++position;
    }
    if (position == first_digit) {
        return std::nullopt;
    }
    return seconds;
}

// TDLib takes paths as UTF-8 whatever the platform's code page.
std::string utf8_path(const std::filesystem::path& path)
{
    return path_text(std::filesystem::absolute(path));
}

json option_request(const char* name, bool value)
{
    return {{"@type", "setOption"},
            {"name", name},
            {"value", {{"@type", "optionValueBoolean"}, {"value", value}}}};
}

// Caches an object under its "id".
void keep(std::unordered_map<std::int64_t, json>& cache, json& object)
{
    if (!object.is_object()) {
        return;
    }
    const std::int64_t id = object.value("id", std::int64_t{0});
    cache[id] = std::move(object);
}

std::optional<json> find_in(const std::unordered_map<std::int64_t, json>& cache, std::int64_t id)
{
    const auto found = cache.find(id);
    if (found == cache.end()) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace

TdError::TdError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}

TdAbandoned::TdAbandoned() : std::runtime_error("Ожидание ответа Telegram прервано") {}

std::string flood_wait_text(std::chrono::seconds wait)
{
    return "Telegram ограничил частоту запросов, ожидание " + std::to_string(wait.count()) +
           " с...";
}

bool TdInterrupt::requested() const
{
    return token.stop_requested() || (check && check());
}

std::string AuthorizationState::type() const
{
    return object.is_object() ? object.value("@type", std::string()) : std::string();
}

TdClient::TdClient(TdClientOptions options) : options_(options), waits_(options_.interrupt)
{
    if (options_.cancel.stop_possible()) {
        waits_.check = [cancel = options_.cancel, check = options_.interrupt.check] {
            return cancel.stop_requested() || (check && check());
        };
    }
    if (client_exists.exchange(true)) {
        throw std::logic_error("Only one TdClient may exist at a time in a process");
    }
    try {
        td_ = &td_json();
    } catch (...) {
        client_exists = false;
        throw;
    }
    client_id_ = td_->create_client_id();
    receiver_ = std::thread([this] { receive_loop(); });
    // A new client stays silent until its first request.
    send({{"@type", "getOption"}, {"name", "version"}});
}

TdClient::~TdClient()
{
    bool still_open = false;
    {
        std::lock_guard lock(mutex_);
        still_open = !closed_ && !close_failed_;
    }
    if (still_open) {
        try {
            close();
        } catch (...) {
            // Nothing more to do about a client that does not close.
        }
    }
    release_receiver();
}

AuthorizationState TdClient::start(const TdParameters& parameters)
{
    json query = {
        {"@type", "setTdlibParameters"},
        {"use_test_dc", parameters.use_test_dc},
        {"database_directory", utf8_path(parameters.database_directory)},
        {"files_directory", utf8_path(parameters.files_directory)},
        {"database_encryption_key", ""},
        {"use_file_database", false},
        {"use_chat_info_database", false},
        {"use_message_database", false},
        {"use_secret_chats", false},
        {"api_id", parameters.api_id},
        {"api_hash", parameters.api_hash},
        {"system_language_code", td_system_language_code},
        {"device_model", td_device_model},
        {"system_version", ""},
        {"application_version", td_application_version},
    };
    auto answer = std::make_shared<Pending>();
    const auto parameters_extra = post(std::move(query), answer);

    // Every run restores the same old snapshot: skip the backlog of updates;
    // single emoji arrive as plain text as the server sends them.
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Pending>>> option_answers;
    for (json option : {option_request("ignore_background_updates", true),
                        option_request("disable_animated_emoji", true),
                        option_request("disable_network_statistics", true),
                        option_request("use_storage_optimizer", false)}) {
        auto option_answer = std::make_shared<Pending>();
        option_answers.emplace_back(post(std::move(option), option_answer), option_answer);
    }
    // The proxy before anything needs the network: TDLib connects only once
    // a request needs it.
    std::shared_ptr<Pending> proxy_answer;
    if (options_.proxy) {
        proxy_answer = std::make_shared<Pending>();
        option_answers.emplace_back(post(add_proxy_request(*options_.proxy), proxy_answer),
                                    proxy_answer);
    }

    std::unique_lock lock(mutex_);
    const auto settled = [&] {
        if (answer->done && is_error(answer->answer)) {
            return true;
        }
        const bool options_done = std::all_of(option_answers.begin(), option_answers.end(),
                                              [](const auto& entry) { return entry.second->done; });
        return answer->done && options_done && state_.sequence > 0 &&
               state_.type() != state_wait_parameters;
    };
    const bool in_time =
        wait_locked(lock, settled, Clock::now() + options_.start_timeout, waits_or({}));
    if (answer->done && is_error(answer->answer)) {
        throw error_of(answer->answer);
    }
    if (!in_time) {
        pending_.erase(parameters_extra);
        for (const auto& entry : option_answers) {
            pending_.erase(entry.first);
        }
        throw std::runtime_error("TDLib не запустился за " + duration_text(options_.start_timeout) +
                                 ".");
    }
    if (proxy_answer && is_error(proxy_answer->answer)) {
        throw std::runtime_error("TDLib не принял прокси " + options_.proxy->address() + ": " +
                                 error_of(proxy_answer->answer).what());
    }
    for (const auto& entry : option_answers) {
        if (is_error(entry.second->answer)) {
            throw error_of(entry.second->answer);
        }
    }
    return state_;
}

json TdClient::request(json query, const TdInterrupt& interrupt)
{
    json answer = send_and_wait(query, interrupt);
    if (!is_error(answer)) {
        return answer;
    }
    return repeat_after_flood_wait(answer, query, interrupt);
}

// The error answer thrown, or, for a flood wait within the threshold, the
// request repeated after the wait until it gets another answer.
json TdClient::repeat_after_flood_wait(const json& first_answer, const json& query,
                                       const TdInterrupt& interrupt)
{
    json answer = first_answer;
    for (;;) {
        TdError error = error_of(answer);
        if (error.code() != 429) {
            throw error;
        }
        const auto seconds = retry_after(error.what());
        if (!seconds || *seconds > options_.flood_sleep_threshold.count()) {
            throw error;
        }
        // One second more than ordered: the server counts whole seconds.
        const std::chrono::seconds wait(*seconds + 1);
        if (wait > flood_wait_notice_after && options_.on_long_flood_wait) {
            options_.on_long_flood_wait(wait);
        }
        if (options_.on_flood_sleep) {
            options_.on_flood_sleep(wait);
        }
        if (!sleep_for(wait, interrupt)) {
            throw error_of(aborted_answer());
        }
        answer = send_and_wait(query, interrupt);
        if (!is_error(answer)) {
            return answer;
        }
    }
}

TdClient::Ahead TdClient::send_ahead(json query)
{
    {
        std::lock_guard lock(mutex_);
        if (close_requested_ || closed_) {
            throw TdError(500, "Соединение с Telegram закрыто");
        }
    }
    Ahead ahead;
    ahead.client_ = this;
    ahead.pending_ = std::make_shared<Pending>();
    ahead.extra_ = post(query, ahead.pending_);
    ahead.query_ = std::move(query);
    return ahead;
}

json TdClient::answer(Ahead& ahead, const TdInterrupt& interrupt)
{
    if (ahead.client_ != this) {
        throw std::logic_error("TdClient::answer: a request of no client or of another one");
    }
    json answer = wait_for_answer(ahead, interrupt);
    const json query = std::move(ahead.query_);
    ahead.client_ = nullptr;
    ahead.pending_.reset();
    if (!is_error(answer)) {
        return answer;
    }
    return repeat_after_flood_wait(answer, query, interrupt);
}

json TdClient::wait_for_answer(Ahead& ahead, const TdInterrupt& interrupt)
{
    std::unique_lock lock(mutex_);
    const auto& pending = ahead.pending_;
    try {
        wait_locked(
            lock, [&] { return pending->done; }, Clock::time_point::max(), waits_or(interrupt));
    } catch (const TdAbandoned&) {
        pending_.erase(ahead.extra_);
        ahead.client_ = nullptr;
        throw;
    }
    return std::move(pending->answer);
}

TdClient::Ahead::Ahead(Ahead&& other) noexcept
    : client_(std::exchange(other.client_, nullptr)),
      query_(std::move(other.query_)),
      pending_(std::move(other.pending_)),
      extra_(other.extra_)
{
}

TdClient::Ahead& TdClient::Ahead::operator=(Ahead&& other) noexcept
{
    if (this != &other) {
        drop();
        client_ = std::exchange(other.client_, nullptr);
        query_ = std::move(other.query_);
        pending_ = std::move(other.pending_);
        extra_ = other.extra_;
    }
    return *this;
}

TdClient::Ahead::~Ahead()
{
    drop();
}

void TdClient::Ahead::drop()
{
    if (client_ != nullptr) {
        std::lock_guard lock(client_->mutex_);
        client_->pending_.erase(extra_);
        client_ = nullptr;
    }
}

void TdClient::send(json query)
{
    post(std::move(query), nullptr);
}

AuthorizationState TdClient::authorization_state() const
{
    std::lock_guard lock(mutex_);
    return state_;
}

std::optional<AuthorizationState> TdClient::wait_authorization_state(
    std::uint64_t after, std::chrono::milliseconds timeout, const TdInterrupt& interrupt)
{
    std::unique_lock lock(mutex_);
    const auto deadline = timeout == std::chrono::milliseconds::max() ? Clock::time_point::max()
                                                                      : Clock::now() + timeout;
    if (!wait_locked(
            lock, [&] { return state_.sequence > after; }, deadline, waits_or(interrupt))) {
        return std::nullopt;
    }
    return state_;
}

bool TdClient::is_signed_in()
{
    if (authorization_state().type() != state_ready) {
        return false;
    }
    auto answer = std::make_shared<Pending>();
    const auto extra = post({{"@type", "getAccountTtl"}}, answer);

    std::unique_lock lock(mutex_);
    const auto connect_deadline = Clock::now() + options_.connect_timeout;
    std::optional<Clock::time_point> ready_since;
    const TdInterrupt& interrupt = waits_;
    for (;;) {
        if (interrupt.requested()) {
            pending_.erase(extra);
            throw TdAbandoned();
        }
        if (state_.type() != state_ready) {
            pending_.erase(extra);
            return false;
        }
        if (answer->done) {
            if (!is_error(answer->answer)) {
                return true;
            }
            const TdError error = error_of(answer->answer);
            if (error.code() == 401) {
                return false;
            }
            throw error;
        }
        const auto now = Clock::now();
        Clock::time_point deadline;
        if (connection_state_ == "connectionStateReady") {
            if (!ready_since) {
                ready_since = now;
            }
            deadline = *ready_since + options_.sign_in_check_timeout;
            if (now >= deadline) {
                pending_.erase(extra);
                throw std::runtime_error("Telegram не ответил на проверку авторизации за " +
                                         duration_text(options_.sign_in_check_timeout) +
                                         ". Попробуйте позже.");
            }
        } else {
            deadline = connect_deadline;
            if (now >= deadline) {
                pending_.erase(extra);
                if (options_.proxy) {
                    throw std::runtime_error(
                        "Не удалось подключиться к Telegram за " +
                        duration_text(options_.connect_timeout) + " через прокси " +
                        options_.proxy->address() +
                        ". Проверьте, что прокси доступен, и подключение к интернету.");
                }
                throw std::runtime_error("Не удалось подключиться к Telegram за " +
                                         duration_text(options_.connect_timeout) +
                                         ". Проверьте подключение к интернету.");
            }
        }
        const auto sequence = state_.sequence;
        const auto connection = connection_state_;
        const auto until =
            interrupt.check && deadline - now > poll_interval ? now + poll_interval : deadline;
        changed_.wait_until(lock, interrupt.token, until, [&] {
            return answer->done || state_.sequence != sequence || connection_state_ != connection;
        });
    }
}

std::optional<json> TdClient::user(std::int64_t user_id) const
{
    std::lock_guard lock(mutex_);
    return find_in(users_, user_id);
}

std::optional<json> TdClient::take_user(std::int64_t user_id)
{
    std::lock_guard lock(mutex_);
    const auto found = users_.find(user_id);
    if (found == users_.end()) {
        return std::nullopt;
    }
    json user = std::move(found->second);
    users_.erase(found);
    return user;
}

std::optional<json> TdClient::supergroup(std::int64_t supergroup_id) const
{
    std::lock_guard lock(mutex_);
    return find_in(supergroups_, supergroup_id);
}

std::optional<json> TdClient::basic_group(std::int64_t basic_group_id) const
{
    std::lock_guard lock(mutex_);
    return find_in(basic_groups_, basic_group_id);
}

std::optional<json> TdClient::file(std::int32_t file_id) const
{
    std::lock_guard lock(mutex_);
    return find_in(files_, file_id);
}

std::optional<json> TdClient::chat(std::int64_t chat_id) const
{
    std::lock_guard lock(mutex_);
    return find_in(chats_, chat_id);
}

std::optional<json> TdClient::option(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    const auto found = options_cache_.find(name);
    if (found == options_cache_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::string TdClient::connection_state() const
{
    std::lock_guard lock(mutex_);
    return connection_state_;
}

bool TdClient::sleep_for(std::chrono::milliseconds duration, const TdInterrupt& interrupt)
{
    std::unique_lock lock(mutex_);
    const bool woken = wait_locked(
        lock, [this] { return close_requested_ || closed_; }, Clock::now() + duration,
        waits_or(interrupt));
    return !woken;
}

void TdClient::close()
{
    std::shared_ptr<Pending> answer;
    {
        std::unique_lock lock(mutex_);
        if (closed_) {
            lock.unlock();
            release_receiver();
            return;
        }
        if (!close_requested_) {
            close_requested_ = true;
            answer = std::make_shared<Pending>();
            changed_.notify_all();
        }
    }
    if (answer) {
        post({{"@type", "close"}}, answer);
    }
    std::unique_lock lock(mutex_);
    bool in_time = false;
    bool stopped = false;
    try {
        in_time = wait_locked(
            lock, [&] { return closed_ || (answer && answer->done && is_error(answer->answer)); },
            Clock::now() + options_.close_timeout, options_.interrupt);
    } catch (const TdAbandoned&) {
        stopped = true;  // TDLib finishes closing on its own
    }
    if (closed_) {
        lock.unlock();
        release_receiver();
        return;
    }
    // TDLib will not end the waits of the requests still pending: end them here.
    close_failed_ = true;
    for (auto& [extra, pending] : pending_) {
        pending->answer = aborted_answer();
        pending->done = true;
    }
    pending_.clear();
    changed_.notify_all();
    if (stopped) {
        return;
    }
    if (in_time && answer) {
        throw error_of(answer->answer);
    }
    throw std::runtime_error("Не удалось отключиться от Telegram: TDLib не завершил работу за " +
                             duration_text(options_.close_timeout) + ".");
}

void TdClient::release_receiver()
{
    std::lock_guard lock(receiver_mutex_);
    if (!receiver_.joinable()) {
        return;
    }
    stop_receiving_ = true;
    receiver_.join();
    client_exists = false;
}

bool TdClient::is_closed() const
{
    std::lock_guard lock(mutex_);
    return closed_;
}

std::uint64_t TdClient::post(json query, std::shared_ptr<Pending> pending)
{
    const std::uint64_t extra = next_extra++;
    query["@extra"] = extra;
    if (pending) {
        std::lock_guard lock(mutex_);
        if (closed_ || close_failed_) {
            // Nothing would ever answer it.
            pending->answer = aborted_answer();
            pending->done = true;
            return extra;
        }
        pending_.emplace(extra, std::move(pending));
    }
    std::string text = query.dump(-1, ' ', false, json::error_handler_t::replace);
    td_->send(client_id_, text.c_str());
    wipe(text);  // it may hold the API hash, a phone number or a password
    return extra;
}

json TdClient::send_and_wait(const json& query, const TdInterrupt& interrupt)
{
    Ahead ahead = send_ahead(query);
    json answer = wait_for_answer(ahead, interrupt);
    ahead.client_ = nullptr;  // answered: nothing left to drop
    return answer;
}

template <typename Done>
bool TdClient::wait_locked(std::unique_lock<std::mutex>& lock, Done done,
                           Clock::time_point deadline, const TdInterrupt& interrupt)
{
    for (;;) {
        if (done()) {
            return true;
        }
        // The check may read the client (a download's progress): it runs
        // unlocked, and done() is looked at again before any wait.
        lock.unlock();
        const bool interrupted = interrupt.requested();
        lock.lock();
        if (interrupted) {
            throw TdAbandoned();
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            return false;
        }
        // Bounded steps: a polled check needs them, and far deadlines
        // overflow the clock conversion inside the wait.
        const auto step = interrupt.check ? std::chrono::milliseconds(poll_interval)
                                          : std::chrono::milliseconds(std::chrono::hours(1));
        const auto until = deadline - now > step ? now + step : deadline;
        changed_.wait_until(lock, interrupt.token, until, done);
    }
}

void TdClient::give_back(json answer)
{
    std::lock_guard lock(mutex_);
    if (!stop_receiving_) {
        given_back_.push_back(std::move(answer));
    }
    // Else freed here: nothing would take it up any more.
}

void TdClient::free_given_back()
{
    std::vector<json> spent;
    {
        std::lock_guard lock(mutex_);
        spent.swap(given_back_);
    }
}

void TdClient::receive_loop()
{
    while (!stop_receiving_) {
        free_given_back();
        const char* text = td_->receive(receive_timeout_seconds);
        if (text == nullptr) {
            continue;
        }
        json event = read_json(text);
        if (event.is_discarded()) {
            // Text that is not JSON names no request: every waiting request
            // fails rather than waiting for an answer that was lost in it.
            fail_pending(unreadable_answer());
            continue;
        }
        if (!event.is_object()) {
            continue;
        }
        const auto client = event.find("@client_id");
        if (client != event.end() && *client != client_id_) {
            continue;  // a client of this process that closed before this one
        }
        try {
            handle(std::move(event));
        } catch (const std::exception&) {
            // An object of an unexpected shape; the next ones still count.
        }
    }
}

void TdClient::handle(json event)
{
    std::lock_guard lock(mutex_);
    const auto extra = event.find("@extra");
    if (extra != event.end()) {
        if (extra->is_number_unsigned()) {
            const auto found = pending_.find(extra->get<std::uint64_t>());
            if (found != pending_.end()) {
                // The answer as TDLib's object alone, without the routing fields.
                event.erase("@client_id");
                event.erase("@extra");
                found->second->answer = std::move(event);
                found->second->done = true;
                pending_.erase(found);
                changed_.notify_all();
            }
        }
        return;  // an answer nobody waits for any more
    }
    const std::string type = event.value("@type", "");
    if (type.starts_with("update")) {
        apply_update(type, event);
        changed_.notify_all();
    }
}

void TdClient::apply_update(const std::string& type, json& update)
{
    if (type == "updateAuthorizationState") {
        state_.object = std::move(update["authorization_state"]);
        ++state_.sequence;
        if (state_.type() == state_closed) {
            mark_closed();
        }
    } else if (type == "updateUser") {
        keep(users_, update["user"]);
    } else if (type == "updateSupergroup") {
        keep(supergroups_, update["supergroup"]);
    } else if (type == "updateBasicGroup") {
        keep(basic_groups_, update["basic_group"]);
    } else if (type == "updateNewChat") {
        keep(chats_, update["chat"]);
    } else if (type == "updateChatTitle") {
        const auto found = chats_.find(update.value("chat_id", std::int64_t{0}));
        if (found != chats_.end()) {
            found->second["title"] = update.value("title", std::string());
        }
    } else if (type == "updateConnectionState") {
        connection_state_ = update["state"].value("@type", std::string());
    } else if (type == "updateFile") {
        keep(files_, update["file"]);
    } else if (type == "updateOption") {
        options_cache_[update.value("name", std::string())] = std::move(update["value"]);
    }
}

void TdClient::fail_pending(const json& answer)
{
    std::lock_guard lock(mutex_);
    for (auto& [extra, pending] : pending_) {
        pending->answer = answer;
        pending->done = true;
    }
    pending_.clear();
    changed_.notify_all();
}

void TdClient::mark_closed()
{
    // The client id is dead: nothing more will come for it.
    closed_ = true;
    for (auto& [extra, pending] : pending_) {
        pending->answer = aborted_answer();
        pending->done = true;
    }
    pending_.clear();
    stop_receiving_ = true;
}

}  // namespace orvanta
