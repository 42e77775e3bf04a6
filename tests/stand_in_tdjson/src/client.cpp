#include "client.h"
#include "core/path_text.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>

#include "schema.h"

namespace stand_in {

namespace {

constexpr const char* tdlib_version = "1.8.65";
constexpr const char* tdlib_commit = "062f26052623dbecedb42075cab78a759e9f9987";

// The lookup tables below are never destroyed: the scheduler thread may still
// use them while the process ends.

// Answered at once, even before setTdlibParameters; every other request waits for the parameters.
bool works_before_parameters(const std::string& method)
{
    static const auto& methods = *new std::set<std::string>{"setTdlibParameters",
                                                            "getOption",
                                                            "getAuthorizationState",
                                                            "close",
                                                            "destroy",
                                                            "setLogVerbosityLevel",
                                                            "getLogVerbosityLevel",
                                                            "setLogStream",
                                                            "getLogStream",
                                                            "testProxy"};
    return methods.contains(method);
}

// Answered in every authorization state; the rest need a signed-in account (401 before).
bool works_signed_out(const std::string& method)
{
    static const auto& methods = *new std::set<std::string>{"setOption",
                                                            "addProxy",
                                                            "logOut",
                                                            "getInternalLinkType",
                                                            "setAuthenticationPhoneNumber",
                                                            "checkAuthenticationCode",
                                                            "resendAuthenticationCode",
                                                            "checkAuthenticationPassword",
                                                            "registerUser"};
    return works_before_parameters(method) || methods.contains(method);
}

// Requests that need Telegram's servers: they hang without network and meet flood waits and
// revocation.
bool needs_server(const Json& request)
{
    static const auto& methods = *new std::set<std::string>{"setAuthenticationPhoneNumber",
                                                            "checkAuthenticationCode",
                                                            "resendAuthenticationCode",
                                                            "checkAuthenticationPassword",
                                                            "registerUser",
                                                            "getAccountTtl",
                                                            "searchPublicChat",
                                                            "checkChatInviteLink",
                                                            "loadChats",
                                                            "getMessageLinkInfo",
                                                            "getSupergroupFullInfo",
                                                            "getSupergroupMembers",
                                                            "getBasicGroupFullInfo",
                                                            "downloadFile",
                                                            "getChatHistory",
                                                            "getChatMessageByDate",
                                                            "getCustomEmojiStickers",
                                                            "testProxy"};
    const auto method = type_of(request);
    if (method == "getChatHistory" && bool_field(request, "only_local")) {
        return false;
    }
    return methods.contains(method);
}

// Compares as integers when as_int can read both sides, so two notations of one number match.
// Booleans are kept out of that path and compared as plain JSON, so true does not match 1.
bool field_matches(const Json& expected, const Json& actual)
{
    const auto left = as_int(expected);
    const auto right = as_int(actual);
    if (left && right && !expected.is_boolean() && !actual.is_boolean()) {
        return *left == *right;
    }
    return expected == actual;
}

// Tells whether a fault applies to a request. Only the fields named in the match are compared and
// the request may hold more: {"chat_id": 5} matches a request with chat_id 5 and limit 10, but not
// one without chat_id. A match that is not an object accepts each request.
bool request_matches(const Json& match, const Json& request)
{
    if (!match.is_object()) {
        return true;
    }
    for (const auto& [key, value] : match.items()) {
        if (!request.contains(key) || !field_matches(value, request[key])) {
            return false;
        }
    }
    return true;
}

// The type every writable option must have; "" for names that cannot be set.
std::string option_kind(const std::string& name)
{
    static const auto& kinds = *new std::map<std::string, std::string>{
        {"always_parse_markdown", "Boolean"},
        {"disable_animated_emoji", "Boolean"},
        {"disable_contact_registered_notifications", "Boolean"},
        {"disable_network_statistics", "Boolean"},
        {"disable_persistent_network_statistics", "Boolean"},
        {"disable_sent_scheduled_message_notifications", "Boolean"},
        {"disable_time_adjustment_protection", "Boolean"},
        {"disable_top_chats", "Boolean"},
        {"ignore_background_updates", "Boolean"},
        {"ignore_default_disable_notification", "Boolean"},
        {"ignore_file_names", "Boolean"},
        {"ignore_inline_thumbnails", "Boolean"},
        {"ignore_platform_restrictions", "Boolean"},
        {"ignore_sensitive_content_restrictions", "Boolean"},
        {"is_location_visible", "Boolean"},
        {"online", "Boolean"},
        {"prefer_ipv6", "Boolean"},
        {"reuse_uploaded_photo_by_hash", "Boolean"},
        {"store_all_files_in_files_directory", "Boolean"},
        {"use_pfs", "Boolean"},
        {"use_quick_ack", "Boolean"},
        {"use_storage_optimizer", "Boolean"},
        {"message_unload_delay", "Integer"},
        {"notification_group_count_max", "Integer"},
        {"notification_group_size_max", "Integer"},
        {"storage_immunity_delay", "Integer"},
        {"storage_max_file_count", "Integer"},
        {"storage_max_files_size", "Integer"},
        {"storage_max_time_from_last_access", "Integer"},
        {"utc_time_offset", "Integer"},
        {"connection_parameters", "String"},
        {"language_pack_database_path", "String"},
        {"language_pack_id", "String"},
        {"localization_target", "String"},
    };
    // Names with this prefix are free for the application's own use, so set_option skips the type
    // check for them.
    if (name.starts_with("x-")) {
        return "any";
    }
    // The kinds are the endings of TDLib's type names: set_option puts "optionValue" in front, so
    // "Boolean" demands optionValueBoolean.
    const auto found = kinds.find(name);
    return found == kinds.end() ? "" : found->second;
}

Json option_string(const std::string& value)
{
    return {{"@type", "optionValueString"}, {"value", value}};
}

// Makes the path absolute at once, so a later change of the working directory does not move the
// database or the files. Empty text means the current directory.
std::filesystem::path absolute_directory(const std::string& text)
{
    if (text.empty()) {
        return std::filesystem::current_path();
    }
    // TDLib takes UTF-8 paths on every platform.
    const std::filesystem::path path = orvanta::path_from_text(text);
    return path.is_absolute() ? path : std::filesystem::current_path() / path;
}

// Creates a directory as TDLib does (missing parents too, mode 0750); the error text when that
// fails.
std::string make_directory(const std::filesystem::path& path)
{
    std::error_code error;
    // Checked first so that a plain file in the way gets its own error text instead of whatever
    // create_directories would report.
    if (std::filesystem::exists(path, error) && !std::filesystem::is_directory(path, error)) {
        return "[PosixError : Not a directory : 20 : File \"" + orvanta::path_text(path) +
               "\" can't be opened as directory]";
    }
    // An existing directory is no error here, so opening the same database again passes.
    std::filesystem::create_directories(path, error);
    if (error) {
        return "[PosixError : " + error.message() + " : " + std::to_string(error.value()) + "]";
    }
    // Applies to a directory that already existed too. A failure to set the mode is not reported;
    // the directory still counts as made.
    std::filesystem::permissions(path, std::filesystem::perms(0750), error);
    return "";
}

}  // namespace

const std::map<std::string, Client::Handler>& Client::handlers()
{
    static const auto& table = *new std::map<std::string, Handler>{
        {"setTdlibParameters", &Client::set_tdlib_parameters},
        {"getOption", &Client::get_option},
        {"setOption", &Client::set_option},
        {"addProxy", &Client::add_proxy},
        {"testProxy", &Client::test_proxy},
        {"getAuthorizationState", &Client::get_authorization_state},
        {"setLogVerbosityLevel", &Client::log_settings},
        {"getLogVerbosityLevel", &Client::log_settings},
        {"setLogStream", &Client::log_settings},
        {"getLogStream", &Client::log_settings},
        {"close", &Client::close},
        {"logOut", &Client::log_out},
        {"destroy", &Client::destroy},
        {"setAuthenticationPhoneNumber", &Client::set_phone_number},
        {"checkAuthenticationCode", &Client::check_code},
        {"resendAuthenticationCode", &Client::resend_code},
        {"checkAuthenticationPassword", &Client::check_password},
        {"registerUser", &Client::register_user},
        {"getAccountTtl", &Client::get_account_ttl},
        {"getMe", &Client::get_me},
        {"getUser", &Client::get_user},
        {"createPrivateChat", &Client::create_private_chat},
        {"getInternalLinkType", &Client::get_internal_link_type},
        {"searchPublicChat", &Client::search_public_chat},
        {"checkChatInviteLink", &Client::check_chat_invite_link},
        {"getChat", &Client::get_chat},
        {"loadChats", &Client::load_chats},
        {"getMessageLinkInfo", &Client::get_message_link_info},
        {"getSupergroup", &Client::get_supergroup},
        {"getBasicGroup", &Client::get_basic_group},
        {"getChatHistory", &Client::get_chat_history},
        {"getSupergroupFullInfo", &Client::get_supergroup_full_info},
        {"getSupergroupMembers", &Client::get_supergroup_members},
        {"getBasicGroupFullInfo", &Client::get_basic_group_full_info},
        {"getChatMessageByDate", &Client::get_chat_message_by_date},
        {"getCustomEmojiStickers", &Client::get_custom_emoji_stickers},
        {"downloadFile", &Client::download_file},
        {"cancelDownloadFile", &Client::cancel_download_file},
        {"deleteFile", &Client::delete_file},
        {"getFile", &Client::get_file},
    };
    return table;
}

// A world that could not be read does not stop construction: the text is kept and submit answers
// requests with it. The two options are set here because start announces them and getOption may
// ask for them before a database is open.
Client::Client(Engine& engine, int id, World world, std::string world_error)
    : engine_(engine), id_(id), world_(std::move(world)), world_error_(std::move(world_error))
{
    options_["version"] = option_string(tdlib_version);
    options_["commit_hash"] = option_string(tdlib_commit);
}

Client::~Client() = default;

// ---- plumbing ----

void Client::reply(const Json& request, Json answer)
{
    if (!holding_answers_) {
        note_answer(request);  // else when the held answer goes out
    }
    // The caller pairs answers with requests by @extra, so it is copied back unchanged.
    if (request.is_object() && request.contains("@extra")) {
        answer["@extra"] = request["@extra"];
    }
    engine_.emit(id_, std::move(answer));
}

// Errors take the same way out as other answers, so they carry @extra and are noted as answers
// too.
void Client::fail(const Json& request, int code, const std::string& message)
{
    reply(request, Json{{"@type", "error"}, {"code", code}, {"message", message}});
}

void Client::update(const std::string& type, Json fields)
{
    engine_.emit(id_, Schema::get().make(type, std::move(fields)));
}

// An update whose one field already holds a complete object: no second pass over it.
void Client::update_one(const char* type, const char* field, Json complete_value)
{
    Json object = {{"@type", type}};
    object[field] = std::move(complete_value);
    engine_.emit(id_, std::move(object));
}

// submit calls this ahead of the first request, so the version options and the first authorization
// state reach the caller before its first answer.
void Client::start()
{
    started_ = true;
    update("updateOption", {{"name", "version"}, {"value", options_["version"]}});
    update("updateOption", {{"name", "commit_hash"}, {"value", options_["commit_hash"]}});
    update("updateAuthorizationState", {{"authorization_state", auth_object()}});
}

// A method's own entry wins, then "default", but only for methods that need the server; the rest
// take no time. With {"default": 50, "getMe": 5}, getMe takes 5 ms, loadChats 50 ms and getUser 0
// ms.
double Client::latency_ms(const std::string& method) const
{
    if (const auto found = world_.latency_ms.find(method); found != world_.latency_ms.end()) {
        return found->second;
    }
    // Only the method name is passed on, so getChatHistory gets the default latency whatever its
    // only_local field says.
    if (const auto found = world_.latency_ms.find("default");
        found != world_.latency_ms.end() && needs_server(Json{{"@type", method}})) {
        return found->second;
    }
    return 0;
}

// Queues a request to run after its latency, shortened or stretched by the world's time scale: 200
// ms at a scale of 0.1 becomes 20 ms.
void Client::schedule(Json request, double delay_ms)
{
    const auto delay = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(delay_ms * world_.time_scale));
    Job job;
    job.client_id = id_;
    job.request = std::move(request);
    if (world_.latency_includes_work && delay > Clock::duration::zero()) {
        // The answer is due a latency after the request, however long making it takes.
        job.deliver_at = Clock::now() + delay;
        // The work starts now, and run holds the answers back until deliver_at. In the other mode
        // the work itself starts only after the delay, so its duration adds to the latency.
        engine_.schedule(Clock::now(), std::move(job));
        return;
    }
    engine_.schedule(Clock::now() + delay, std::move(job));
}

// Takes a request in from the caller. The order of the checks matters: a client that is shutting
// down announces nothing new, the starting updates come before even an error about the world, and
// an unknown method is refused at once instead of being parked.
void Client::submit(Json request)
{
    if (auth_ == Auth::closed || auth_ == Auth::closing || auth_ == Auth::logging_out) {
        fail(request, 500, "Request aborted");
        return;
    }
    if (!started_) {
        start();
    }
    if (!world_error_.empty()) {
        fail(request, 500, "Stand-in world: " + world_error_);
        return;
    }
    const auto method = type_of(request);
    note_request(method);
    if (!handlers().contains(method)) {
        fail(request, 500, "Stand-in: method " + method + " is not scripted");
        return;
    }
    if (auth_ == Auth::wait_parameters && !works_before_parameters(method)) {
        // Parked without a latency; open_database gives it one when it schedules the parked
        // requests.
        waiting_for_parameters_.push_back(std::move(request));
        return;
    }
    schedule(std::move(request), latency_ms(method));
}

// Runs a job whose time has come, either a plain step or a request. For a request with a delivery
// time it collects what the handler emits and queues that as a second job.
void Client::run(Job job)
{
    if (job.step) {
        if (!closed()) {
            job.step();
        }
        return;
    }
    const auto& request = job.request;
    if (auth_ == Auth::closed || auth_ == Auth::closing) {
        fail(request, 500, "Request aborted");
        return;
    }
    // Copied now, because passes_gate may move the job into the queue or the hung list.
    const auto deliver_at = job.deliver_at;
    std::vector<std::pair<int, std::string>> held;
    if (deliver_at) {
        // From here the engine gathers emitted texts in held instead of sending them, updates as
        // well as the answer, so their order among themselves is kept. The flag tells reply to
        // leave the noting of the answer to the delivery.
        engine_.capture(&held);
        holding_answers_ = true;
    }
    // A false result means the request has been answered, hung or queued again, so the handler
    // must not run.
    if (passes_gate(request, job)) {
        answer_due_ = deliver_at;
        try {
            (this->*handlers().at(type_of(request)))(request);
        } catch (const std::exception& error) {
            // A throwing handler, for example one whose session file cannot be written, becomes an
            // error answer, and the lines below still run to end the capture.
            fail(request, 500, std::string("Stand-in: ") + error.what());
        }
        answer_due_.reset();
    }
    if (!deliver_at) {
        return;
    }
    // The engine has a pointer to the local held, so the capture must end before held is moved or
    // this function returns.
    engine_.capture(nullptr);
    holding_answers_ = false;
    // Nothing was emitted when the request hangs or sleeps through a flood wait; a later run or
    // abort_pending answers it.
    if (held.empty()) {
        return;
    }
    Job delivery;
    delivery.client_id = id_;
    // The delivery owns the texts and keeps just the method name of the request, since the request
    // itself ends with this job.
    delivery.step = [this, held = std::move(held), method = Json{{"@type", type_of(request)}},
                     due = *deliver_at]() mutable {
        note_late(method, due);
        for (auto& [client_id, text] : held) {
            engine_.emit_text(client_id, std::move(text));
        }
        note_answer(method);
    };
    // With a latency of 50 ms, work of 20 ms is delivered at 50 ms, and work of 80 ms as soon as
    // it is done. A flood wait can also push the work past its due time.
    engine_.schedule(std::max(*deliver_at, Clock::now()), std::move(delivery));
}

// Decides whether the handler may run. Sign-in is checked first, then the network, then
// revocation, then the scripted faults; so an unreachable world hangs a request before its revoked
// session can show. After a false result the job may have been moved away, and request, which
// refers into it, with it.
bool Client::passes_gate(const Json& request, Job& job)
{
    const auto method = type_of(request);
    if (!works_signed_out(method) && auth_ != Auth::ready) {
        fail(request, 401, "Unauthorized");
        return false;
    }
    if (needs_server(request)) {
        if (world_.unreachable) {
            // It stays here without an answer until abort_pending fails it when the client shuts
            // down.
            hung_.push_back(std::move(job));
            return false;
        }
        // Only a signed-in session can be revoked, so the login requests still pass. The caller
        // first gets its 401, then sees logging out, closing and closed, and the session file is
        // removed.
        if (world_.revoked && auth_ == Auth::ready) {
            fail(request, 401, "Unauthorized");
            set_auth(Auth::logging_out);
            shut(true, true);
            return false;
        }
    }
    return !fault_fires(request, job);
}

// Applies the first scripted fault that is due and returns true when it has dealt with the
// request. A fault that matches but is not due yet, or is used up, lets the search go on to later
// ones.
bool Client::fault_fires(const Json& request, Job& job)
{
    const auto method = type_of(request);
    for (std::size_t i = 0; i < world_.faults.size(); ++i) {
        auto& fault = world_.faults[i];
        if (fault.method != method || !request_matches(fault.match, request)) {
            continue;
        }
        // A request that slept through a flood wait comes here again with the same job. The list
        // of counted faults keeps that second pass from counting as another call.
        if (std::find(job.counted.begin(), job.counted.end(), i) == job.counted.end()) {
            ++fault.seen;
            job.counted.push_back(i);
        }
        // With after_calls 2 and times 1, calls one and two pass, the third fires and the fourth
        // passes again. A negative times sets no limit.
        if (fault.seen <= fault.after_calls || (fault.times >= 0 && fault.fired >= fault.times)) {
            continue;
        }
        ++fault.fired;
        if (fault.malformed) {
            // This answer does not go through reply, so @extra is added here by hand.
            Json answer{{"@type", "error"}, {"code", fault.code}, {"message", fault.message}};
            if (request.contains("@extra")) {
                answer["@extra"] = request["@extra"];
            }
            engine_.emit_cut(id_, std::move(answer));
            return true;
        }
        if (!fault.flood) {
            fail(request, fault.code, fault.message);
            return true;
        }
        // TDLib sleeps through flood waits while their sum for one request stays within its limit.
        const auto slept = job.flood_slept + fault.seconds;
        // With a limit of 10 and a fault of 4 seconds that keeps firing, the request sleeps at
        // sums of 4 and 8; the third time the sum would be 12, so it fails. The sum counts the
        // scripted seconds, while the real wait is multiplied by the time scale.
        if (slept <= world_.flood_limit_seconds) {
            job.flood_slept = slept;
            const auto delay = std::chrono::duration<double>(fault.seconds * world_.time_scale);
            // The same job goes back into the queue, so its sum and counted faults survive, and it
            // passes through the whole gate again when it wakes.
            engine_.schedule(Clock::now() + std::chrono::duration_cast<Clock::duration>(delay),
                             std::move(job));
            return true;
        }
        // The wait is rounded up to whole seconds, so 2.5 is reported as 3, and it is not scaled.
        fail(request, 429,
             "Too Many Requests: retry after " +
                 std::to_string(static_cast<long long>(std::ceil(fault.seconds))));
        return true;
    }
    return false;
}

// Fails the requests still open in four places: the engine's queue, the hung list, those parked
// for the parameters and those waiting for a download. Each list is emptied, so a request is not
// failed a second time.
void Client::abort_pending(int code, const std::string& message)
{
    auto jobs = engine_.take_jobs(id_, [](const Job&) { return true; });
    for (auto& job : hung_) {
        jobs.push_back(std::move(job));
    }
    hung_.clear();
    for (const auto& job : jobs) {
        if (!job.step) {
            fail(job.request, code, message);
        }
    }
    for (const auto& request : waiting_for_parameters_) {
        fail(request, code, message);
    }
    waiting_for_parameters_.clear();
    // Downloads under way: their partial files stay, as TDLib's do.
    for (auto& [file_id, local] : local_files_) {
        for (const auto& request : local.waiting) {
            fail(request, code, message);
        }
        local.waiting.clear();
        local.transfer = 0;
    }
}

// Ends the client. The order is deliberate: pending requests are failed before the closed state,
// which callers take as the end; files are removed while the lock is still held; and the lock is
// released before closed is announced, so a new client may open the same database on that news.
void Client::shut(bool remove_database, bool with_closing)
{
    if (with_closing) {
        set_auth(Auth::closing);
    }
    abort_pending(500, "Request aborted");
    std::error_code error;
    // The path is empty until a database has been opened, and then there is nothing to remove.
    // Failures to remove are ignored, so the closed state is still reached.
    if (remove_database && !binlog_path_.empty()) {
        std::filesystem::remove(binlog_path_, error);
        for (const auto& [id, file] : local_files_) {
            std::filesystem::remove(file.path, error);
        }
        local_files_.clear();
    }
    database_lock_.release();
    set_auth(Auth::closed);
    write_stats();
}

// ---- lifecycle ----

void Client::set_auth(Auth auth)
{
    // Set before the update is built, because auth_object reads it.
    auth_ = auth;
    update_one("updateAuthorizationState", "authorization_state", auth_object());
}

Json Client::auth_object() const
{
    const auto& schema = Schema::get();
    switch (auth_) {
        case Auth::wait_parameters:
            return schema.make("authorizationStateWaitTdlibParameters");
        case Auth::wait_phone:
            return schema.make("authorizationStateWaitPhoneNumber");
        case Auth::wait_code:
            return wait_code_object(code_type_);
        case Auth::wait_password:
            return schema.make("authorizationStateWaitPassword",
                               {{"password_hint", world_.password_hint}});
        case Auth::wait_registration:
            return schema.make(
                "authorizationStateWaitRegistration",
                {{"terms_of_service", {{"text", "Terms of service"}, {"min_user_age", 0}}}});
        case Auth::ready:
            return schema.make("authorizationStateReady");
        case Auth::logging_out:
            return schema.make("authorizationStateLoggingOut");
        case Auth::closing:
            return schema.make("authorizationStateClosing");
        // Leaves the switch for the return below, which also gives the function a result after the
        // last case.
        case Auth::closed:
            break;
    }
    return schema.make("authorizationStateClosed");
}

void Client::set_tdlib_parameters(const Json& request)
{
    // Only the first successful call is accepted. The refusals here and in open_database leave the
    // state at wait_parameters, so the caller can correct its request and send it again.
    if (auth_ != Auth::wait_parameters) {
        fail(request, 400, "Unexpected setTdlibParameters");
        return;
    }
    if (int_field(request, "api_id") <= 0) {
        fail(request, 400,
             "Valid api_id must be provided. Can be obtained at https://my.telegram.org");
        return;
    }
    if (string_field(request, "api_hash").empty()) {
        fail(request, 400,
             "Valid api_hash must be provided. Can be obtained at https://my.telegram.org");
        return;
    }
    for (const auto& [field, text] : {std::pair{"system_language_code", "System language code"},
                                      std::pair{"device_model", "Device model"},
                                      std::pair{"application_version", "Application version"}}) {
        if (string_field(request, field).empty()) {
            fail(request, 400, std::string(text) + " must be non-empty");
            return;
        }
    }
    open_database(request);
}

// Opens the session and moves the client on to ready or to the phone number. The paths are stored
// in members only after the lock and the key check have succeeded, so a refused attempt leaves
// none behind.
void Client::open_database(const Json& request)
{
    const auto database = absolute_directory(string_field(request, "database_directory"));
    const auto files_text = string_field(request, "files_directory");
    const auto files = files_text.empty() ? database : absolute_directory(files_text);
    if (const auto problem = make_directory(database); !problem.empty()) {
        fail(request, 400,
             "Can't init database in the directory \"" + orvanta::path_text(database) + "/\": " +
                 problem);
        return;
    }
    if (const auto problem = make_directory(files); !problem.empty()) {
        fail(request, 400, "Can't init files directory \"" + orvanta::path_text(files) + "/\": " + problem);
        return;
    }
    // The test servers get a file of their own, so both sessions can share one directory.
    const auto binlog =
        database / (bool_field(request, "use_test_dc") ? "td_test.binlog" : "td.binlog");
    // Locked before reading, so the state cannot be read while another client that holds the lock
    // is rewriting it.
    const DatabaseLock::Result locked = database_lock_.lock(binlog);
    if (locked == DatabaseLock::Result::failed) {
        fail(request, 400,
             "Can't init database in the directory \"" + orvanta::path_text(database) +
                 "/\": [PosixError]");
        return;
    }
    if (locked == DatabaseLock::Result::in_use) {
        fail(request, 400,
             "Can't lock file \"" + orvanta::path_text(binlog) +
                 "\", because it is already in use by current program");
        return;
    }
    const auto key = key_digest(string_field(request, "database_encryption_key"));
    const auto restored = read_binlog(binlog);
    if (restored && restored->key != key) {
        // Without this release, a second attempt with the right key would find the file still
        // locked.
        database_lock_.release();
        fail(request, 401, "Wrong database encryption key");
        return;
    }
    database_directory_ = database;
    files_directory_ = files;
    binlog_path_ = binlog;
    if (restored) {
        stored_ = *restored;
    } else {
        // TDLib silently replaces a damaged or missing database with an empty one.
        stored_ = BinlogState{};
        stored_.key = key;
        // Works only now that the path is set and the lock is held; save_binlog does nothing
        // otherwise. Writing at once ties the new database to this key.
        save_binlog();
    }
    for (const auto& [name, value] : stored_.options.items()) {
        options_[name] = value;
    }
    // The world can force either answer for a test; without its word the stored state decides.
    const bool signed_in = world_.session_signed_in.value_or(stored_.signed_in);
    if (signed_in) {
        if (stored_.user_id == 0) {
            stored_.user_id = int_field(me(), "id");
        }
        // TDLib's JSON writes 64-bit integers as strings, so the value is text.
        options_["my_id"] = {{"@type", "optionValueInteger"},
                             {"value", std::to_string(stored_.user_id)}};
        update("updateOption", {{"name", "my_id"}, {"value", options_["my_id"]}});
        // The user is announced before the ready state, so a caller that reacts to ready already
        // knows its own account.
        announce_user(int_field(me(), "id"));
        set_auth(Auth::ready);
    } else {
        set_auth(Auth::wait_phone);
    }
    reply(request, Json{{"@type", "ok"}});
    connect();
    // Taken over only after the ok has been sent, so the parked requests are answered later than
    // the parameters. Those that need an account still meet the 401 in run when the session is
    // signed out.
    auto waiting = std::move(waiting_for_parameters_);
    waiting_for_parameters_.clear();
    for (auto& parked : waiting) {
        // Read before the call below: the order in which arguments are evaluated is not fixed, so
        // the request could already be moved from when its type is asked for.
        const auto method = type_of(parked);
        schedule(std::move(parked), latency_ms(method));
    }
}

// Announces connecting, then ready after the world's connection time. In an unreachable world it
// stays at connecting.
void Client::connect()
{
    update("updateConnectionState", {{"state", {{"@type", "connectionStateConnecting"}}}});
    if (world_.unreachable) {
        return;
    }
    Job job;
    job.client_id = id_;
    job.step = [this] {
        update("updateConnectionState", {{"state", {{"@type", "connectionStateReady"}}}});
    };
    const auto delay =
        std::chrono::duration<double, std::milli>(world_.connect_ms * world_.time_scale);
    engine_.schedule(Clock::now() + std::chrono::duration_cast<Clock::duration>(delay),
                     std::move(job));
}

void Client::save_binlog()
{
    // Both conditions are needed: before a database is open there is no path, and after shut has
    // released the lock a late save must not write into a file that another client may own, or
    // bring back a removed one.
    if (!binlog_path_.empty() && database_lock_.is_held()) {
        write_binlog(binlog_path_, stored_);
    }
}

void Client::get_option(const Json& request)
{
    const auto name = string_field(request, "name");
    const auto found = options_.find(name);
    // An unknown name is no error; it gets an empty value, the same as an option that was cleared.
    reply(request, found == options_.end() ? Json{{"@type", "optionValueEmpty"}} : *found);
}

namespace {

// TDLib's refusal of a proxy object, or empty text when it takes it.
std::string proxy_problem(const Json& proxy)
{
    const auto server = string_field(proxy, "server");
    const auto port = int_field(proxy, "port");
    // A proxy that is no object gets a null type, so the checks below can refuse it instead of
    // failing on the lookup.
    const Json type = proxy.is_object() && proxy.contains("type") ? proxy["type"] : Json();
    const auto kind = type_of(type);
    if (server.empty() || server.size() > 255) {
        return "Wrong server name";
    }
    // Ports 1 to 65535 pass.
    if (port <= 0 || port >= 65536) {
        return "Wrong port number";
    }
    if (kind != "proxyTypeMtproto" && kind != "proxyTypeSocks5" && kind != "proxyTypeHttp") {
        return "Proxy type must be non-empty";
    }
    // Only this type carries a secret, and fewer than 16 characters are refused; the other two are
    // not asked for one.
    if (kind == "proxyTypeMtproto" && string_field(type, "secret").size() < 16) {
        return "Wrong proxy secret";
    }
    return "";
}

}  // namespace

// Checks the proxy as TDLib does and keeps nothing but the record for tests;
// the world's network stays as the world says.
void Client::add_proxy(const Json& request)
{
    const Json proxy = request.contains("proxy") ? request["proxy"] : Json();
    if (const auto problem = proxy_problem(proxy); !problem.empty()) {
        fail(request, 400, problem);
        return;
    }
    // Only accepted proxies reach the record. Each adds one line of JSON at the end, so the file
    // lists them in order.
    if (!world_.proxy_record.empty()) {
        std::ofstream record(world_.proxy_record, std::ios::app);
        record << Json{{"proxy", proxy}, {"enable", bool_field(request, "enable")}}.dump() << '\n';
    }
    reply(request, {{"@type", "addedProxy"},
                    {"id", ++proxies_added_},
                    {"last_used_date", 0},
                    {"is_enabled", bool_field(request, "enable")},
                    {"comment", string_field(request, "comment")},
                    {"proxy", proxy}});
}

// The network as the world says: a proxy "works" whenever Telegram is reachable; an unreachable
// network hangs it like any server request, and an injected error stands for a proxy that fails.
void Client::test_proxy(const Json& request)
{
    const Json proxy = request.contains("proxy") ? request["proxy"] : Json();
    // Asked separately because the message differs: add_proxy lets proxy_problem answer for a
    // missing proxy.
    if (!proxy.is_object()) {
        fail(request, 400, "Proxy must be non-empty");
        return;
    }
    if (const auto problem = proxy_problem(proxy); !problem.empty()) {
        fail(request, 400, problem);
        return;
    }
    reply(request, Json{{"@type", "ok"}});
}

void Client::set_option(const Json& request)
{
    const auto name = string_field(request, "name");
    const auto kind = option_kind(name);
    if (kind.empty()) {
        fail(request, 400, "Option can't be set");
        return;
    }
    Json value = request.contains("value") ? request["value"] : Json();
    // A missing value, a null and an explicit empty value all mean that the option is to be
    // cleared, and this is allowed for each kind.
    if (value.is_null() || type_of(value) == "optionValueEmpty") {
        value = Json{{"@type", "optionValueEmpty"}};
    } else if (kind != "any" && type_of(value) != "optionValue" + kind) {
        std::string lower_kind = kind;
        // Turns "Boolean" into "boolean" for the message. It relies on the kinds starting with a
        // capital ASCII letter.
        lower_kind[0] = static_cast<char>(lower_kind[0] - 'A' + 'a');
        fail(request, 400, "Option \"" + name + "\" must have " + lower_kind + " value");
        return;
    } else {
        // Completed before the comparison below, so the stored value and the new one are compared
        // in the same form.
        value = Schema::get().complete(value, "OptionValue");
    }
    const auto current = options_.find(name);
    const bool empty = type_of(value) == "optionValueEmpty";
    // Clearing an option that is not set changes nothing, and neither does setting the value it
    // already has. In both cases no update is sent and the file is not rewritten, but the request
    // still gets its ok.
    const bool changed = current == options_.end() ? !empty : *current != value;
    if (changed) {
        if (empty) {
            options_.erase(name);
            stored_.options.erase(name);
        } else {
            options_[name] = value;
            stored_.options[name] = value;
        }
        // Saved before the update, so the caller hears of a change only once it has been written.
        // The update in turn goes out before the ok.
        save_binlog();
        update("updateOption", {{"name", name}, {"value", value}});
    }
    reply(request, Json{{"@type", "ok"}});
}

void Client::get_authorization_state(const Json& request)
{
    reply(request, auth_object());
}

void Client::log_settings(const Json& request)
{
    reply(request, engine_.synchronous_answer(request, false).value_or(Json{{"@type", "ok"}}));
}

void Client::close(const Json& request)
{
    // Answered first, because closed should be the last thing the caller hears.
    reply(request, Json{{"@type", "ok"}});
    // The session file stays, so the next client on this directory can restore the login and the
    // options.
    shut(false, true);
}

void Client::log_out(const Json& request)
{
    reply(request, Json{{"@type", "ok"}});
    set_auth(Auth::logging_out);
    // Removes the session file and the local files, so the next client starts signed out unless
    // the world says otherwise.
    shut(true, true);
}

void Client::destroy(const Json& request)
{
    reply(request, Json{{"@type", "ok"}});
    set_auth(Auth::logging_out);
    // Removes the same files as log_out but goes from logging out straight to closed, without the
    // closing state between.
    shut(true, false);
}

}  // namespace stand_in
