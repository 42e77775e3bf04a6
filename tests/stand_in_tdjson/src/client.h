#pragma once

// One TDLib client of the stand-in: its authorization state, its session database, what it has told
// the application so far, and the answers to every scripted method. All members run under the
// engine's lock.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "binlog.h"
#include "database_file.h"
#include "engine.h"
#include "world.h"

namespace stand_in {

class Client {
public:
    Client(Engine& engine, int id, World world, std::string world_error);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void submit(Json request);  // from td_send
    void run(Job job);          // from the scheduler, once the request's time has come
    bool closed() const { return auth_ == Auth::closed; }
    // Keep figures for a benchmark and write them to this file when the client closes.
    void write_stats_to(std::string path) { stats_path_ = std::move(path); }

private:
    enum class Auth {
        wait_parameters,
        wait_phone,
        wait_code,
        wait_password,
        wait_registration,
        ready,
        logging_out,
        closing,
        closed
    };
    using Handler = void (Client::*)(const Json&);
    static const std::map<std::string, Handler>& handlers();

    // Plumbing (client.cpp)
    void reply(const Json& request, Json answer);
    void fail(const Json& request, int code, const std::string& message);
    void update(const std::string& type, Json fields);
    void update_one(const char* type, const char* field, Json complete_value);
    void start();
    void schedule(Json request, double delay_ms);
    double latency_ms(const std::string& method) const;
    bool passes_gate(const Json& request, Job& job);
    bool fault_fires(const Json& request, Job& job);
    void abort_pending(int code, const std::string& message);
    void shut(bool remove_database, bool with_closing);
    // Figures for benchmarks (client_stats.cpp).
    void note_request(const std::string& method);
    void note_answer(const Json& request);
    // An answer held for its latency goes out now, due at due.
    void note_late(const Json& request, Clock::time_point due);
    // A history page as it goes out: its messages, their texts and their dates.
    void note_history_page(const Json& messages);
    void write_stats() const;

    // Lifecycle and options (client.cpp)
    void set_tdlib_parameters(const Json& request);
    void open_database(const Json& request);
    void get_option(const Json& request);
    void set_option(const Json& request);
    void add_proxy(const Json& request);
    void test_proxy(const Json& request);
    void get_authorization_state(const Json& request);
    void log_settings(const Json& request);
    void close(const Json& request);
    void log_out(const Json& request);
    void destroy(const Json& request);
    void set_auth(Auth auth);
    Json auth_object() const;
    void save_binlog();
    void connect();

    // Login (client_auth.cpp)
    void set_phone_number(const Json& request);
    void check_code(const Json& request);
    void resend_code(const Json& request);
    void check_password(const Json& request);
    void register_user(const Json& request);
    void get_account_ttl(const Json& request);
    void get_me(const Json& request);
    void become_ready();
    Json wait_code_object(const std::string& code_type) const;
    Json me() const;

    // Chats and users (client_chats.cpp)
    void get_internal_link_type(const Json& request);
    void search_public_chat(const Json& request);
    void check_chat_invite_link(const Json& request);
    void get_chat(const Json& request);
    void load_chats(const Json& request);
    void get_message_link_info(const Json& request);
    void get_user(const Json& request);
    void create_private_chat(const Json& request);
    void get_supergroup(const Json& request);
    void get_basic_group(const Json& request);
    void announce_user(std::int64_t user_id);
    void announce_chat(const WorldChat& chat);
    void announce_sender(const Json& sender);
    void announce_message(const Json& message);
    Json user_object(std::int64_t user_id) const;
    Json chat_object(const WorldChat& chat) const;
    Json supergroup_object(const WorldChat& chat) const;
    Json basic_group_object(const WorldChat& chat) const;
    const WorldChat* find_chat(std::int64_t chat_id) const;
    const WorldChat* known_chat(std::int64_t chat_id) const;
    const WorldChat& chat_for_sender(std::int64_t chat_id);
    const WorldChat& private_chat(std::int64_t user_id);
    const WorldChat* chat_by_supergroup(std::int64_t supergroup_id) const;
    const WorldChat* chat_by_basic_group(std::int64_t basic_group_id) const;

    // Reads (client_reads.cpp)
    void get_chat_history(const Json& request);
    void get_supergroup_full_info(const Json& request);
    void get_supergroup_members(const Json& request);
    void get_basic_group_full_info(const Json& request);
    void get_chat_message_by_date(const Json& request);
    void get_custom_emoji_stickers(const Json& request);
    Json member_object(const WorldMember& member);
    bool member_passes(const WorldChat& chat, const WorldMember& member, const Json& filter) const;
    Json message_for_output(const Json& message);
    void synthetic_history(const Json& request, const WorldChat& chat, std::int64_t from,
                           std::int64_t offset, std::int64_t limit);
    void synthetic_members(const Json& request, const WorldChat& chat, const Json& filter,
                           std::int64_t offset, std::int64_t limit);

    // Files (client_files.cpp)
    void download_file(const Json& request);
    void cancel_download_file(const Json& request);
    void delete_file(const Json& request);
    void get_file(const Json& request);
    Json file_object(std::int64_t file_id) const;
    void transfer_step(std::int64_t file_id, std::uint64_t transfer);
    void end_transfer(std::int64_t file_id, bool completed);
    void refresh_files(Json& node) const;

    Engine& engine_;
    int id_;
    World world_;
    int proxies_added_ = 0;
    std::string world_error_;

    bool started_ = false;
    Auth auth_ = Auth::wait_parameters;
    std::vector<Json> waiting_for_parameters_;
    std::vector<Job> hung_;

    std::filesystem::path database_directory_;
    std::filesystem::path files_directory_;
    std::filesystem::path binlog_path_;
    DatabaseLock database_lock_;
    BinlogState stored_;
    Json options_ = Json::object();
    std::string entered_phone_;
    std::string code_type_;

    std::set<std::int64_t> sent_users_;
    std::set<std::int64_t> sent_supergroups_;
    std::set<std::int64_t> sent_basic_groups_;
    std::set<std::int64_t> known_chats_;
    std::set<std::int64_t> history_started_;
    std::map<std::string, std::set<std::int64_t>> loaded_lists_;
    std::deque<WorldChat>
        extra_chats_;  // chats the world does not list but a message or user name names

    struct LocalFile {
        // Where its bytes lie: a partial file under temp/ until it is complete, as TDLib keeps one.
        std::filesystem::path path;
        bool completed = false;
        std::int64_t have = 0;       // bytes written so far
        std::vector<Json> waiting;   // downloadFile requests answered when it ends; empty: idle
        std::uint64_t transfer = 0;  // the transfer under way; a cancelled one's steps see another
        std::string bytes;           // its contents while a transfer is under way
        Clock::time_point since;     // when the transfer under way began, and with how many bytes
        std::int64_t had = 0;
    };
    std::uint64_t transfers_ = 0;
    // When the request being handled is due to be answered (latency_includes_work), else now.
    std::optional<Clock::time_point> answer_due_;
    std::map<std::int64_t, LocalFile> local_files_;

    // Per method: how many requests, the first request and the last answer (steady clock, ns).
    struct MethodStats {
        std::int64_t requests = 0;
        std::int64_t first_request_ns = 0;
        std::int64_t last_request_ns = 0;
        std::int64_t last_answer_ns = 0;
        std::int64_t gap_ns = 0;  // from an answer to the next request, when none was pending
        // How much later than due held answers went out: the stand-in's own work beyond the
        // latency, its waits for the lock and for a late timer.
        std::int64_t late_ns = 0;
    };
    bool holding_answers_ = false;  // a request's answers wait for its latency
    std::string stats_path_;
    std::map<std::string, MethodStats> method_stats_;
    std::int64_t messages_served_ = 0;
    std::int64_t text_bytes_served_ = 0;
    // The dates of the messages served in history pages, against the world's stats_period.
    struct HistoryDates {
        std::optional<std::int64_t> newest;
        std::optional<std::int64_t> oldest;
        std::int64_t newer_than_period = 0;
        std::int64_t older_than_period = 0;
        std::int64_t pages_newer_than_period = 0;
    };
    HistoryDates history_dates_;
};

}  // namespace stand_in
