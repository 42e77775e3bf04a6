#include "core/td_transport.h"

#include <charconv>
#include <utility>

#include "core/json_reader.h"
#include "core/secret_memory.h"
#include "core/td_json.h"
#include "core/td_requests.h"
#include "core/text_rules.h"

namespace orvanta {

namespace {

using nlohmann::json;

// Process-wide, so a late answer for an earlier client never completes a
// request of a later one.
std::atomic<std::uint64_t> next_extra{1};

constexpr auto poll_interval = std::chrono::milliseconds(100);
constexpr double receive_timeout_seconds = 0.5;

json unreadable_answer()
{
    return {{"@type", "error"},
            {"code", 500},
            {"message", "TDLib прислал ответ, который не удалось прочитать"}};
}

// The "@extra" of an answer from its text alone. TDLib puts it last but for
// "@client_id"; a quote inside a text is escaped, so the key cannot be
// mistaken for text.
std::optional<std::uint64_t> extra_of(std::string_view text)
{
    static constexpr std::string_view key = "\"@extra\":";
    const auto at = text.rfind(key);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    std::uint64_t extra = 0;
    const char* first = text.data() + at + key.size();
    const char* last = text.data() + text.size();
    while (first != last && *first == ' ') {
        ++first;
    }
    const auto [end, error] = std::from_chars(first, last, extra);
    if (error != std::errc() || end == first) {
        return std::nullopt;
    }
    return extra;
}

// After authorizationStateClosed the client id is dead: nothing more comes.
bool closes_client(const json& update)
{
    if (update.value("@type", "") != "updateAuthorizationState") {
        return false;
    }
    const auto state = update.find("authorization_state");
    return state != update.end() && state->is_object() &&
           state->value("@type", "") == "authorizationStateClosed";
}

}  // namespace

TdError::TdError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}

TdAbandoned::TdAbandoned() : std::runtime_error("Ожидание ответа Telegram прервано") {}

bool is_error_answer(const json& answer)
{
    return answer.is_object() && answer.value("@type", "") == "error";
}

TdError error_of(const json& answer)
{
    return TdError(answer.value("code", 0), answer.value("message", std::string()));
}

namespace {

constexpr int aborted_code = 500;
constexpr const char* aborted_message = "Request aborted";

}  // namespace

TdClosed::TdClosed() : TdError(aborted_code, aborted_message) {}

TdClosed::TdClosed(const std::string& message) : TdError(aborted_code, message) {}

json aborted_answer()
{
    return {{"@type", "error"}, {"code", aborted_code}, {"message", aborted_message}};
}

bool TdInterrupt::requested() const
{
    return token.stop_requested() || (check && check());
}

TdTransport::TdTransport(const TdJsonFunctions& library, UpdateHandler on_update,
                         std::stop_token closing, std::stop_token user_stop,
                         std::shared_ptr<TdClientSlot> slot)
    : td_(library),
      on_update_(std::move(on_update)),
      closing_{std::move(closing)},
      waits_(closing_),
      slot_(slot ? std::move(slot) : TdClientSlot::take())
{
    if (user_stop.stop_possible()) {
        waits_.check = [user_stop = std::move(user_stop)] { return user_stop.stop_requested(); };
    }
    if (!slot_ || !slot_->open_transport()) {
        throw TdClientBusy();
    }
    client_id_ = td_.create_client_id();
    receiver_ = std::thread([this] { receive_loop(); });
    // A new client stays silent until its first request.
    send(client_requests::get_option("version"));
}

TdTransport::~TdTransport()
{
    release_receiver();
}

TdTransport::Ahead TdTransport::send_ahead(json query)
{
    Ahead ahead;
    ahead.query_ = std::move(query);  // wiped with the request, also when refused here
    {
        std::lock_guard lock(mutex_);
        if (close_requested_ || closed_) {
            throw TdClosed("Соединение с Telegram закрыто");
        }
    }
    ahead.pending_ = std::make_shared<Pending>();
    ahead.extra_ = post(ahead.query_, ahead.pending_);
    ahead.transport_ = this;
    return ahead;
}

void TdTransport::follow_up(Ahead& ahead, FollowUp rule)
{
    if (ahead.transport_ != this) {
        throw std::logic_error(
            "TdTransport::follow_up: a request of no transport or of another one");
    }
    std::lock_guard lock(mutex_);
    if (!ahead.pending_->done) {
        ahead.pending_->follow_up = std::move(rule);
    }
}

void TdTransport::send(json query)
{
    post(query, nullptr);
    wipe(query);
}

std::uint64_t TdTransport::post(json& query, std::shared_ptr<Pending> pending)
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
    std::string text = secret_json_text(query);
    td_.send(client_id_, text.c_str());
    wipe(text);  // it may hold the API hash, a phone number or a password
    return extra;
}

std::optional<json> TdTransport::wait(Ahead& ahead, const TdInterrupt& interrupt,
                                      Clock::time_point until,
                                      const std::function<bool()>& stop_early)
{
    if (ahead.transport_ != this) {
        throw std::logic_error("TdTransport::wait: a request of no transport or of another one");
    }
    // Declared before the lock: a follow-up left over is dropped unlocked.
    std::unique_ptr<Ahead> follow_up;
    std::unique_lock lock(mutex_);
    const std::shared_ptr<Pending> pending = ahead.pending_;
    try {
        wait_locked(
            lock, [&] { return pending->done || (stop_early && stop_early()); }, until,
            waits_or(interrupt));
    } catch (const TdAbandoned&) {
        pending_.erase(ahead.extra_);
        ahead.transport_ = nullptr;
        throw;
    }
    if (!pending->done) {
        return std::nullopt;
    }
    ahead.transport_ = nullptr;
    ahead.pending_.reset();
    follow_up = std::move(pending->followed_by);
    ahead.follow_up_.swap(follow_up);
    return std::move(pending->answer);
}

bool TdTransport::wait_until(Clock::time_point until, const TdInterrupt& interrupt,
                             const std::function<bool()>& done)
{
    std::unique_lock lock(mutex_);
    return wait_locked(lock, done, until, waits_or(interrupt));
}

bool TdTransport::sleep_for(std::chrono::milliseconds duration, const TdInterrupt& interrupt)
{
    std::unique_lock lock(mutex_);
    const bool woken = wait_locked(
        lock, [this] { return close_requested_ || closed_; }, Clock::now() + duration,
        waits_or(interrupt));
    return !woken;
}

template <typename Done>
bool TdTransport::wait_locked(std::unique_lock<std::mutex>& lock, Done done,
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
        // Bounded steps, the stop token looked at between them like the
        // check, never a wait that a stop callback wakes: such a callback's
        // removal, when the stop is being requested on another thread at
        // that moment, waits on a std::binary_semaphore, and libstdc++'s
        // semaphore can miss its wake-up where it has no futex (the MinGW
        // build): the reader's wait never ended and the program hung when it
        // closed during a run. The steps also keep far deadlines from
        // overflowing the clock conversion inside the wait.
        const auto until = deadline - now > poll_interval ? now + poll_interval : deadline;
        changed_.wait_until(lock, until, done);
    }
}

void TdTransport::give_back(json answer)
{
    std::lock_guard lock(mutex_);
    if (!stop_receiving_) {
        given_back_.push_back(std::move(answer));
    }
    // Else freed here: nothing would take it up any more.
}

void TdTransport::close(std::chrono::milliseconds timeout)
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
        json query = client_requests::close();
        post(query, answer);
    }
    std::unique_lock lock(mutex_);
    bool in_time = false;
    bool stopped = false;
    try {
        in_time = wait_locked(
            lock,
            [&] { return closed_ || (answer && answer->done && is_error_answer(answer->answer)); },
            Clock::now() + timeout, closing_);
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
    end_pending(aborted_answer());
    if (stopped) {
        return;
    }
    if (in_time && answer) {
        throw error_of(answer->answer);
    }
    throw std::runtime_error("Не удалось отключиться от Telegram: TDLib не завершил работу за " +
                             duration_text(timeout) + ".");
}

bool TdTransport::is_closed() const
{
    std::lock_guard lock(mutex_);
    return closed_;
}

bool TdTransport::is_open() const
{
    std::lock_guard lock(mutex_);
    return !closed_ && !close_failed_;
}

void TdTransport::release_receiver()
{
    std::lock_guard lock(receiver_mutex_);
    if (!receiver_.joinable()) {
        return;
    }
    stop_receiving_ = true;
    receiver_.join();
    slot_->close_transport();
    slot_.reset();
}

void TdTransport::free_given_back()
{
    std::vector<json> spent;
    std::lock_guard lock(mutex_);
    spent.swap(given_back_);
    // Freed after the lock is let go, on this thread.
}

void TdTransport::receive_loop()
{
    while (!stop_receiving_) {
        free_given_back();
        const char* text = td_.receive(receive_timeout_seconds);
        if (text == nullptr) {
            continue;
        }
        // Dropped at the end of the turn, unlocked, when nobody takes it.
        SentOnAnswer sent = send_follow_up(text);
        json event = read_json(text);
        if (event.is_discarded()) {
            // Text that is not JSON names no request: every waiting request
            // fails rather than waiting for an answer that was lost in it.
            std::lock_guard lock(mutex_);
            end_pending(unreadable_answer());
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
            handle(std::move(event), sent);
        } catch (const std::exception&) {
            // An object of an unexpected shape; the next ones still count.
        }
    }
}

TdTransport::SentOnAnswer TdTransport::send_follow_up(std::string_view answer_text)
{
    const auto extra = extra_of(answer_text);
    if (!extra) {
        return {};
    }
    FollowUp rule;
    {
        std::lock_guard lock(mutex_);
        const auto found = pending_.find(*extra);
        if (found == pending_.end() || !found->second->follow_up) {
            return {};
        }
        rule.swap(found->second->follow_up);
    }
    try {
        // A run stopped, by its owner or its user, asks for nothing more.
        if (waits_.requested()) {
            return {};
        }
        std::optional<json> query = rule(answer_text);
        if (!query) {
            return {};
        }
        return {*extra, std::make_unique<Ahead>(send_ahead(std::move(*query)))};
    } catch (const std::exception&) {
        return {};  // the client is closing; the caller asks again and is told so
    }
}

void TdTransport::handle(json event, SentOnAnswer& sent)
{
    const auto extra = event.find("@extra");
    if (extra != event.end()) {
        complete(event, *extra, sent);
        return;
    }
    if (!event.value("@type", "").starts_with("update")) {
        return;
    }
    const bool closes = closes_client(event);
    if (on_update_) {
        try {
            on_update_(event);
        } catch (const std::exception&) {
            // An update of an unexpected shape: the waits still hear of it.
        }
    }
    std::lock_guard lock(mutex_);
    if (closes) {
        mark_closed();
    }
    changed_.notify_all();
}

void TdTransport::complete(json& event, const json& extra, SentOnAnswer& sent)
{
    if (!extra.is_number_unsigned()) {
        return;
    }
    const auto key = extra.get<std::uint64_t>();
    std::lock_guard lock(mutex_);
    const auto found = pending_.find(key);
    if (found == pending_.end()) {
        return;  // an answer nobody waits for any more
    }
    // The answer as TDLib's object alone, without the routing fields.
    event.erase("@client_id");
    event.erase("@extra");
    found->second->answer = std::move(event);
    found->second->done = true;
    if (sent.ahead && sent.extra == key) {
        found->second->followed_by = std::move(sent.ahead);
    }
    pending_.erase(found);
    changed_.notify_all();
}

void TdTransport::end_pending(const json& answer)
{
    for (auto& [extra, pending] : pending_) {
        pending->answer = answer;
        pending->done = true;
    }
    pending_.clear();
    changed_.notify_all();
}

void TdTransport::mark_closed()
{
    closed_ = true;
    end_pending(aborted_answer());
    stop_receiving_ = true;
}

TdTransport::Ahead::Ahead(Ahead&& other) noexcept
    : transport_(std::exchange(other.transport_, nullptr)),
      query_(std::move(other.query_)),
      pending_(std::move(other.pending_)),
      extra_(other.extra_),
      follow_up_(std::move(other.follow_up_))
{
}

TdTransport::Ahead& TdTransport::Ahead::operator=(Ahead&& other) noexcept
{
    if (this != &other) {
        drop();
        wipe(query_);
        transport_ = std::exchange(other.transport_, nullptr);
        query_ = std::move(other.query_);
        pending_ = std::move(other.pending_);
        extra_ = other.extra_;
        follow_up_ = std::move(other.follow_up_);
    }
    return *this;
}

bool TdTransport::Ahead::asks(const json& query) const
{
    if (!query_.is_object() || !query.is_object()) {
        return query_ == query;
    }
    const auto routed = query_.contains("@extra") ? 1u : 0u;
    if (query_.size() - routed != query.size()) {
        return false;
    }
    for (const auto& [key, value] : query.items()) {
        const auto found = query_.find(key);
        if (key == "@extra" || found == query_.end() || *found != value) {
            return false;
        }
    }
    return true;
}

TdTransport::Ahead TdTransport::Ahead::take_follow_up()
{
    Ahead taken;
    if (follow_up_) {
        taken = std::move(*follow_up_);
        follow_up_.reset();
    }
    return taken;
}

TdTransport::Ahead::~Ahead()
{
    drop();
    wipe(query_);
}

void TdTransport::Ahead::drop()
{
    if (transport_ != nullptr) {
        std::lock_guard lock(transport_->mutex_);
        transport_->pending_.erase(extra_);
        transport_ = nullptr;
    }
}

}  // namespace orvanta
