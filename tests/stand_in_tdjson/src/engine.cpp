#include "engine.h"

#include <cstdio>
#include <cstdlib>

#include "client.h"
#include "schema.h"

namespace stand_in {

namespace {

constexpr const char* world_variable = "ORVANTA_STAND_IN_WORLD";
constexpr const char* default_world = "stand_in_world.json";
constexpr const char* stats_variable = "ORVANTA_STAND_IN_STATS";

Json error_object(int code, const std::string& message)
{
    return Json{{"@type", "error"}, {"code", code}, {"message", message}};
}

Clock::time_point deadline_after(double seconds)
{
    // Negative timeouts become 0, a plain poll. The upper bound of 1e7 seconds, about 115 days,
    // keeps the conversion to clock ticks from overflowing: in nanoseconds it is 1e16, well within
    // 64 bits.
    const auto bounded = std::chrono::duration<double>(std::min(std::max(seconds, 0.0), 1e7));
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(bounded);
}

// The request as TDLib's JSON layer would take it, or the error it answers at once.
struct Parsed {
    Json request;
    std::optional<Json> error;
};

// Runs without the engine's lock. Text that is not JSON gives a 400 without "@extra", since
// nothing was parsed to copy it from; later errors copy it so the caller can match the answer to
// its request.
Parsed parse_request(std::string_view text)
{
    Parsed parsed;
    try {
        parsed.request = Json::parse(text);
    } catch (const Json::exception& problem) {
        parsed.error = error_object(
            400, std::string("Failed to parse request as JSON object: ") + problem.what());
        return parsed;
    }
    try {
        if (auto problem = Schema::get().check_request(parsed.request)) {
            parsed.error =
                error_object(400, "Failed to parse JSON object as TDLib request: " + *problem);
        }
    } catch (const std::exception& problem) {
        parsed.error = error_object(500, std::string("Stand-in: ") + problem.what());
    }
    if (parsed.error && parsed.request.is_object() && parsed.request.contains("@extra")) {
        (*parsed.error)["@extra"] = parsed.request["@extra"];
    }
    return parsed;
}

}  // namespace

Engine::Engine()
{
    const char* trace = std::getenv("ORVANTA_STAND_IN_TRACE");
    if (trace != nullptr && *trace != '\0') {
        trace_ = std::string_view(trace) == "stderr" ? stderr : std::fopen(trace, "a");
    }
}

void Engine::trace(char direction, int client_id, std::string_view text)
{
    if (trace_ != nullptr) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
                .count();
        // The time is in milliseconds and wraps every 1000 seconds, so it serves for comparing
        // nearby lines. The explicit length is needed because a string_view need not end in a null
        // character.
        std::fprintf(trace_, "%lld %c%d %.*s\n", static_cast<long long>(ms % 1000000), direction,
                     client_id, static_cast<int>(text.size()), text.data());
        std::fflush(trace_);
    }
}

Engine& Engine::instance()
{
    // Never destroyed: a receive thread of the application may still wait inside it while the
    // process ends.
    static Engine* engine = new Engine();
    return *engine;
}

int Engine::create_client(bool own_queue)
{
    World world;
    std::string world_error;
    const char* variable = std::getenv(world_variable);
    const std::string path = variable != nullptr && *variable != '\0' ? variable : default_world;
    try {
        world = load_world(path);
    } catch (const std::exception& error) {
        // A world that fails to load still yields a client and a valid id; the error text goes to
        // the Client along with the empty world.
        world_error = error.what();
        std::fprintf(stderr, "stand-in libtdjson: %s\n", world_error.c_str());
    }
    const char* stats = std::getenv(stats_variable);
    std::lock_guard lock(mutex_);
    const int id = next_client_id_++;
    clients_[id] = std::make_unique<Client>(*this, id, std::move(world), std::move(world_error));
    if (stats != nullptr) {
        clients_[id]->write_stats_to(stats);
    }
    if (own_queue) {
        // Indexing creates the empty queue. Its mere presence is what makes emit_text() send this
        // client's output there instead of to output_.
        own_queues_[id];
    }
    // The thread starts with the first client and is shared by later ones; after shut_down() no
    // new one is started.
    if (!scheduler_.joinable() && !stopping_) {
        scheduler_ = std::thread([this] { run_scheduler(); });
    }
    return id;
}

void Engine::send(int client_id, std::string_view text)
{
    // Parse before locking, so a large request does not hold up other threads. An unknown client
    // id is still reported ahead of a parse error.
    auto parsed = parse_request(text);
    std::lock_guard lock(mutex_);
    trace('>', client_id, text);
    const auto client = clients_.find(client_id);
    if (client == clients_.end()) {
        emit(client_id, error_object(400, "Invalid TDLib instance specified"));
        return;
    }
    if (parsed.error) {
        emit(client_id, std::move(*parsed.error));
        return;
    }
    client->second->submit(std::move(parsed.request));
}

// Id 0 selects the shared queue, which works because client ids start at 1. Texts already queued
// are still handed out after shut_down(); null comes only when the queue is empty.
const char* Engine::receive(double timeout_seconds, int own_queue_client)
{
    std::unique_lock lock(mutex_);
    auto& queue = own_queue_client != 0 ? own_queues_[own_queue_client] : output_;
    output_ready_.wait_until(lock, deadline_after(timeout_seconds),
                             [&] { return !queue.empty() || stopping_; });
    if (queue.empty()) {
        return nullptr;
    }
    auto& last = own_queue_client != 0 ? own_last_[own_queue_client] : last_received_;
    // The text moves into storage that outlives this call, one string per queue, so the returned
    // pointer holds until the next successful receive replaces it.
    last = std::move(queue.front());
    queue.pop_front();
    return last.c_str();
}

const char* Engine::keep_for_this_thread(std::string answer)
{
    // A thread that has ended leaves its entry, to be taken over by a thread of the same id:
    // one short text per thread, never more.
    std::lock_guard lock(mutex_);
    std::string& kept = executed_[std::this_thread::get_id()];
    kept = std::move(answer);
    return kept.c_str();
}

std::string Engine::execute(std::string_view text)
{
    auto parsed = parse_request(text);
    if (parsed.error) {
        return dump(*parsed.error);
    }
    const auto& request = parsed.request;
    const auto method = type_of(request);
    std::optional<Json> answer;
    {
        std::lock_guard lock(mutex_);
        answer = synchronous_answer(request, true);
    }
    if (!answer) {
        // No answer has two causes: a method the schema calls synchronous but synchronous_answer()
        // does not handle gives a 500, and an asynchronous method gives a 400.
        answer = Schema::get().is_synchronous(method)
                     ? error_object(500, "Stand-in: method " + method + " is not scripted")
                     : error_object(400, "The method can't be executed synchronously");
    }
    if (request.contains("@extra")) {
        (*answer)["@extra"] = request["@extra"];
    }
    return dump(*answer);
}

std::optional<Json> Engine::synchronous_answer(const Json& request, bool via_execute)
{
    const auto method = type_of(request);
    if (method == "setLogVerbosityLevel") {
        const auto level = int_field(request, "new_verbosity_level");
        if (level < 0) {
            return error_object(400, "Wrong new verbosity level specified");
        }
        // A missing level reads as 0 and is accepted; large ones are capped, so 5000 is stored as
        // 1023.
        log_verbosity_ = static_cast<int>(std::min<std::int64_t>(level, 1023));
        return Json{{"@type", "ok"}};
    }
    if (method == "getLogVerbosityLevel") {
        return Json{{"@type", "logVerbosityLevel"}, {"verbosity_level", log_verbosity_}};
    }
    if (method == "setLogStream") {
        // A missing stream becomes null, whose type is the empty string, so it fails the check
        // below.
        const auto& stream = request.contains("log_stream") ? request["log_stream"] : Json();
        const auto type = type_of(stream);
        if (type != "logStreamDefault" && type != "logStreamFile" && type != "logStreamEmpty") {
            return error_object(400, "Log stream must be non-empty");
        }
        log_stream_object_ = Schema::get().complete(stream, "LogStream");
        return Json{{"@type", "ok"}};
    }
    if (method == "getLogStream") {
        return log_stream_object_.is_null() ? Json{{"@type", "logStreamDefault"}}
                                            : log_stream_object_;
    }
    // Sent through td_send, getOption gets no answer here and is left to the caller.
    if (method == "getOption" && via_execute) {
        const auto name = string_field(request, "name");
        if (name == "version") {
            return Json{{"@type", "optionValueString"}, {"value", "1.8.65"}};
        }
        if (name == "commit_hash") {
            return Json{{"@type", "optionValueString"},
                        {"value", "062f26052623dbecedb42075cab78a759e9f9987"}};
        }
        return error_object(400, "The method can't be executed synchronously");
    }
    return std::nullopt;
}

void Engine::set_log_callback(int max_verbosity_level, LogCallback callback)
{
    // The stand-in writes no log; the callback is kept only to accept the call as TDLib does.
    std::lock_guard lock(mutex_);
    log_callback_level_ = max_verbosity_level;
    log_callback_ = callback;
}

// Sends a close request like any other, then waits up to 30 seconds for the client to report
// itself closed. send() takes the lock itself, so it has to come before the lock here. Only the
// queue and last text are erased; the Client stays in clients_.
void Engine::destroy_client(int client_id)
{
    send(client_id, R"({"@type":"close"})");
    std::unique_lock lock(mutex_);
    const auto client = clients_.find(client_id);
    if (client == clients_.end()) {
        return;
    }
    output_ready_.wait_until(lock, deadline_after(30),
                             [&] { return client->second->closed() || stopping_; });
    own_queues_.erase(client_id);
    own_last_.erase(client_id);
}

void Engine::shut_down()
{
    {
        // Set the flag under the lock, or a thread that has just checked it could go to sleep and
        // miss the notification. The lock must be free again before join(), as the scheduler needs
        // it to leave its loop.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    jobs_changed_.notify_all();
    output_ready_.notify_all();
    if (scheduler_.joinable()) {
        scheduler_.join();
    }
}

void Engine::emit(int client_id, Json object)
{
    object["@client_id"] = client_id;
    auto text = dump(object);
    // A captured text is neither traced nor queued yet; that happens when it is passed to
    // emit_text().
    if (capture_ != nullptr) {
        capture_->emplace_back(client_id, std::move(text));
        return;
    }
    emit_text(client_id, std::move(text));
}

void Engine::emit_text(int client_id, std::string text)
{
    trace('<', client_id, text);
    if (const auto own = own_queues_.find(client_id); own != own_queues_.end()) {
        own->second.push_back(std::move(text));
    } else {
        output_.push_back(std::move(text));
    }
    // Wake every waiter: receivers of different queues and destroy_client() share this condition,
    // and waking just one could pick a thread whose queue is still empty.
    output_ready_.notify_all();
}

void Engine::emit_cut(int client_id, Json object)
{
    object["@client_id"] = client_id;
    auto text = dump(object);
    // Goes straight to emit_text(), past any capture. A 75-byte text keeps its first 37 bytes.
    text.resize(text.size() / 2);
    emit_text(client_id, std::move(text));
}

void Engine::schedule(Clock::time_point due, Job job)
{
    // The sequence number breaks ties, so jobs due at the same instant run in the order they were
    // scheduled.
    jobs_.emplace(std::pair{due, next_sequence_++}, std::move(job));
    jobs_changed_.notify_all();
}

// Removes and returns this client's matching jobs, earliest due first. The predicate is not called
// for other clients' jobs.
std::vector<Job> Engine::take_jobs(int client_id, const std::function<bool(const Job&)>& which)
{
    std::vector<Job> taken;
    for (auto job = jobs_.begin(); job != jobs_.end();) {
        if (job->second.client_id == client_id && which(job->second)) {
            taken.push_back(std::move(job->second));
            job = jobs_.erase(job);
        } else {
            ++job;
        }
    }
    return taken;
}

void Engine::run_scheduler()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (jobs_.empty()) {
            jobs_changed_.wait(lock);
            continue;
        }
        const auto first = jobs_.begin();
        if (first->first.first > Clock::now()) {
            // Go round the loop after waking instead of running the job: an earlier job may have
            // arrived, or this one may have been taken.
            jobs_changed_.wait_until(lock, first->first.first);
            continue;
        }
        // Take the job out of the map before running it, so that run() can schedule or take jobs
        // without touching the one in hand.
        Job job = std::move(first->second);
        jobs_.erase(first);
        if (const auto client = clients_.find(job.client_id); client != clients_.end()) {
            client->second->run(std::move(job));
        }
    }
}

}  // namespace stand_in
