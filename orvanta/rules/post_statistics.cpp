#include "orvanta/rules/post_statistics.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <unordered_set>
#include <utility>

namespace orvanta {

namespace {

std::string number_text(std::int64_t value)
{
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

// Counts come from a server: a sum of them never wraps around.
std::int64_t added(std::int64_t total, std::int64_t count)
{
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    const std::int64_t more = std::max<std::int64_t>(0, count);
    return total > largest - more ? largest : total + more;
}

}  // namespace

namespace {

// A reaction's text as a view of the reaction's own, a known sticker's or a
// constant: all outlive the text built from them.
std::string_view reaction_text_view(const Reaction& reaction, const CustomEmojiNames& custom_emoji)
{
    switch (reaction.kind) {
        case Reaction::Kind::emoji:
            return reaction.emoji;
        case Reaction::Kind::paid:
            return paid_reaction_text;
        case Reaction::Kind::custom_emoji:
            if (const auto known = custom_emoji.find(reaction.custom_emoji_id);
                known != custom_emoji.end() && !known->second.empty()) {
                return known->second;
            }
            return unknown_custom_emoji_text;
    }
    return {};
}

}  // namespace

std::string reaction_text(const Reaction& reaction, const CustomEmojiNames& custom_emoji)
{
    return std::string(reaction_text_view(reaction, custom_emoji));
}

// Every row of a message sheet with the statistics is built twice (its
// widths, then its cells), so the texts are views and the order an insertion
// sort: a post has a handful of kinds, and std::stable_sort would take a
// buffer from the heap for each row.
std::string reactions_text(const std::vector<Reaction>& reactions,
                           const CustomEmojiNames& custom_emoji)
{
    struct Shown {
        std::string_view text;
        std::int64_t count = 0;
    };
    std::vector<Shown> shown;  // in TDLib's order of each text's first reaction
    shown.reserve(reactions.size());
    for (const Reaction& reaction : reactions) {
        if (reaction.count <= 0) {
            continue;
        }
        const std::string_view text = reaction_text_view(reaction, custom_emoji);
        const auto same = std::find_if(shown.begin(), shown.end(),
                                       [&](const Shown& entry) { return entry.text == text; });
        if (same != shown.end()) {
            same->count = added(same->count, reaction.count);
        } else {
            shown.push_back({text, reaction.count});
        }
    }
    // Most first; a text moves only past smaller counts, so ties keep their order.
    for (std::size_t i = 1; i < shown.size(); ++i) {
        for (std::size_t j = i; j > 0 && shown[j - 1].count < shown[j].count; --j) {
            std::swap(shown[j - 1], shown[j]);
        }
    }
    std::string result;
    for (const Shown& entry : shown) {
        if (!result.empty()) {
            result += "; ";
        }
        result += entry.text;
        result += ' ';
        char count[24];
        result.append(count, std::to_chars(count, count + sizeof count, entry.count).ptr);
    }
    return result;
}

std::int64_t reactions_total(const std::vector<Reaction>& reactions)
{
    std::int64_t total = 0;
    for (const Reaction& reaction : reactions) {
        total = added(total, reaction.count);
    }
    return total;
}

std::vector<std::int64_t> custom_emoji_ids(const std::vector<Message>& messages)
{
    std::vector<std::int64_t> ids;
    std::unordered_set<std::int64_t> seen;
    for (const Message& message : messages) {
        if (!message.reactions) {
            continue;
        }
        for (const Reaction& reaction : *message.reactions) {
            if (reaction.kind == Reaction::Kind::custom_emoji &&
                seen.insert(reaction.custom_emoji_id).second) {
                ids.push_back(reaction.custom_emoji_id);
            }
        }
    }
    return ids;
}

std::string forward_origin_text(const ForwardOrigin& origin)
{
    const auto joined = [](std::string first, const std::string& second) {
        if (!first.empty() && !second.empty()) {
            first += ' ';
        }
        return first + second;
    };
    switch (origin.kind) {
        case ForwardOrigin::Kind::channel:
        case ForwardOrigin::Kind::chat:
            return joined(origin.title, origin.username && !origin.username->empty()
                                            ? "@" + *origin.username
                                            : std::string());
        case ForwardOrigin::Kind::user:
            return joined(origin.first_name, origin.last_name);
        case ForwardOrigin::Kind::hidden_user:
            return origin.sender_name;
    }
    return {};
}

std::string post_link(const std::optional<std::string>& username, std::int64_t channel_id,
                      std::int64_t post_id)
{
    if (username && !username->empty()) {
        return "https://t.me/" + *username + "/" + number_text(post_id);
    }
    return "https://t.me/c/" + number_text(channel_id) + "/" + number_text(post_id);
}

std::vector<DayTotals> daily_totals(const std::vector<Message>& messages, const TimeZone& zone)
{
    std::map<CalendarDay, DayTotals> by_day;
    for (const Message& message : messages) {
        if (!message.date) {
            continue;
        }
        const CalendarDay day = local_day_of(*message.date, zone);
        DayTotals& totals = by_day.try_emplace(day, DayTotals{day}).first->second;
        totals.posts = added(totals.posts, 1);
        totals.views = added(totals.views, message.views.value_or(0));
        totals.forwards = added(totals.forwards, message.forwards.value_or(0));
        totals.comments = added(totals.comments, message.replies.value_or(0));
        if (message.reactions) {
            totals.reactions = added(totals.reactions, reactions_total(*message.reactions));
        }
    }
    std::vector<DayTotals> table;
    if (by_day.empty()) {
        return table;
    }
    const CalendarDay last = by_day.rbegin()->first;
    for (CalendarDay day = by_day.begin()->first;; day = next_day(day)) {
        const auto found = by_day.find(day);
        table.push_back(found != by_day.end() ? found->second : DayTotals{day});
        if (day >= last) {
            break;
        }
    }
    return table;
}

DayTotals period_totals(const std::vector<DayTotals>& days)
{
    DayTotals totals;
    if (!days.empty()) {
        totals.day = days.front().day;
    }
    for (const DayTotals& day : days) {
        totals.posts = added(totals.posts, day.posts);
        totals.views = added(totals.views, day.views);
        totals.forwards = added(totals.forwards, day.forwards);
        totals.reactions = added(totals.reactions, day.reactions);
        totals.comments = added(totals.comments, day.comments);
    }
    return totals;
}

std::vector<std::size_t> top_by_views(const std::vector<Message>& messages, std::size_t count)
{
    std::vector<std::size_t> viewed;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (messages[i].views) {
            viewed.push_back(i);
        }
    }
    const auto more_read = [&](std::size_t a, std::size_t b) {
        const Message& x = messages[a];
        const Message& y = messages[b];
        if (*x.views != *y.views) {
            return *x.views > *y.views;
        }
        if (x.date != y.date) {
            return x.date > y.date;  // an undated message counts as the oldest
        }
        return x.id > y.id;
    };
    const std::size_t kept = std::min(count, viewed.size());
    std::partial_sort(viewed.begin(), viewed.begin() + static_cast<std::ptrdiff_t>(kept),
                      viewed.end(), more_read);
    viewed.resize(kept);
    return viewed;
}

}  // namespace orvanta
