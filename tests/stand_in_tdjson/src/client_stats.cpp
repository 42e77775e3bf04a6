// Figures a benchmark reads after a run: when each kind of request first came and was last
// answered, how much message text went out, and the dates of the history served (against the
// world's stats_period, so a benchmark of a period sees whether it was served anything outside).
// Written when the client closes, to the file named by ORVANTA_STAND_IN_STATS; nothing is kept or
// written without it.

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

void Client::note_history_page(const Json& messages)
{
    if (stats_path_.empty()) {
        return;
    }
    const auto& period = world_.stats_period;
    bool newer_than_period = false;
    for (const auto& message : messages) {
        if (!message.is_object()) {
            continue;  // a message the history lost
        }
        const auto& content = message["content"];
        const char* holder = type_of(content) == "messageText" ? "text" : "caption";
        ++messages_served_;
        if (content.contains(holder) && content[holder].is_object()) {
            text_bytes_served_ +=
                static_cast<std::int64_t>(string_field(content[holder], "text").size());
        }
        const auto date = int_field(message, "date");
        auto& dates = history_dates_;
        dates.newest = std::max(dates.newest.value_or(date), date);
        dates.oldest = std::min(dates.oldest.value_or(date), date);
        if (period.last_second && date > *period.last_second) {
            ++dates.newer_than_period;
            newer_than_period = true;
        }
        if (period.first_second && date < *period.first_second) {
            ++dates.older_than_period;
        }
    }
    history_dates_.pages_newer_than_period += newer_than_period ? 1 : 0;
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
    const auto& dates = history_dates_;
    const auto or_null = [](const std::optional<std::int64_t>& value) {
        return value ? Json(*value) : Json();
    };
    Json history = {{"newest_date", or_null(dates.newest)}, {"oldest_date", or_null(dates.oldest)}};
    if (world_.stats_period.last_second) {
        history["newer_than_period"] = dates.newer_than_period;
        history["pages_newer_than_period"] = dates.pages_newer_than_period;
    }
    if (world_.stats_period.first_second) {
        history["older_than_period"] = dates.older_than_period;
    }
    const Json figures = {{"methods", methods},
                          {"messages", messages_served_},
                          {"text_bytes", text_bytes_served_},
                          {"history_dates", history},
                          {"scheduler_cpu_seconds", thread_cpu_seconds()}};
    std::ofstream out(stats_path_, std::ios::trunc);
    out << figures.dump(2) << "\n";
}

}  // namespace stand_in
