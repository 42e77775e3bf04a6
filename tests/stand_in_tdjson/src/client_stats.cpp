// Figures a benchmark reads after a run: when each kind of request first came and was last
// answered, and how much message text went out. Written when the client closes, to the file named
// by ORVANTA_STAND_IN_STATS; nothing is kept or written without it.

#include <algorithm>
#include <fstream>

#include "client.h"
#include "thread_time.h"

namespace stand_in {

namespace {

std::int64_t now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

}  // namespace

void Client::note_request(const std::string& method)
{
    if (stats_path_.empty()) {
        return;
    }
    auto& stats = method_stats_[method];
    const auto now = now_ns();
    if (stats.requests++ == 0) {
        stats.first_request_ns = now;
    } else if (stats.last_answer_ns >= stats.last_request_ns) {
        // Everything asked so far was answered: the server waited for the program meanwhile.
        stats.gap_ns += now - stats.last_answer_ns;
    }
    stats.last_request_ns = now;
}

void Client::note_answer(const Json& request)
{
    if (stats_path_.empty() || !request.is_object()) {
        return;
    }
    const auto found = method_stats_.find(type_of(request));
    if (found != method_stats_.end()) {
        found->second.last_answer_ns = now_ns();
    }
}

void Client::note_late(const Json& request, Clock::time_point due)
{
    if (stats_path_.empty() || !request.is_object()) {
        return;
    }
    const auto found = method_stats_.find(type_of(request));
    if (found != method_stats_.end()) {
        found->second.late_ns += std::max<std::int64_t>(
            0, std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - due).count());
    }
}

void Client::note_text(const Json& message)
{
    if (stats_path_.empty()) {
        return;
    }
    const auto& content = message["content"];
    const char* holder = type_of(content) == "messageText" ? "text" : "caption";
    ++messages_served_;
    if (content.contains(holder) && content[holder].is_object()) {
        text_bytes_served_ +=
            static_cast<std::int64_t>(string_field(content[holder], "text").size());
    }
}

void Client::write_stats() const
{
    if (stats_path_.empty()) {
        return;
    }
    Json methods = Json::object();
    for (const auto& [method, stats] : method_stats_) {
        methods[method] = {{"requests", stats.requests},
                           {"first_request_ns", stats.first_request_ns},
                           {"last_request_ns", stats.last_request_ns},
                           {"last_answer_ns", stats.last_answer_ns},
                           {"gap_ns", stats.gap_ns},
                           {"late_ns", stats.late_ns}};
    }
    const Json figures = {{"methods", methods},
                          {"messages", messages_served_},
                          {"text_bytes", text_bytes_served_},
                          {"scheduler_cpu_seconds", thread_cpu_seconds()}};
    std::ofstream out(stats_path_, std::ios::trunc);
    out << figures.dump(2) << "\n";
}

}  // namespace stand_in
