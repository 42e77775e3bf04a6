#include "orvanta/rules/local_days.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <vector>

#include "core/text_rules.h"

namespace orvanta {

namespace {

using namespace std::chrono;

constexpr std::int64_t seconds_per_day = 86'400;
// Years 1 to 9999: a date a server may send from beyond them would overflow
// the calendar arithmetic.
constexpr std::int64_t first_moment = -62'135'596'800;  // 0001-01-01 00:00:00 UTC
constexpr std::int64_t last_moment = 253'402'300'799;   // 9999-12-31 23:59:59 UTC

std::int64_t day_number(const CalendarDay& day)
{
    const sys_days date{year{day.year} / month{static_cast<unsigned>(day.month)} /
                        std::chrono::day{static_cast<unsigned>(day.day)}};
    return date.time_since_epoch().count();
}

CalendarDay day_of_number(std::int64_t number)
{
    const year_month_day date{sys_days{days{number}}};
    return {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
            static_cast<int>(static_cast<unsigned>(date.day()))};
}

std::int64_t floor_div(std::int64_t value, std::int64_t divisor)
{
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

// The local day number of a moment; moments beyond the calendar count as its ends.
std::int64_t local_day_number(std::int64_t unix_seconds, const TimeZone& zone)
{
    const std::int64_t moment = std::clamp(unix_seconds, first_moment, last_moment);
    // An offset a broken zone reports is held to a day either way.
    const std::int64_t offset =
        std::clamp<std::int64_t>(zone.offset_at(moment), -seconds_per_day, seconds_per_day);
    const std::int64_t local = std::clamp(moment + offset, first_moment, last_moment);
    return floor_div(local, seconds_per_day);
}

// The first moment whose local day is not before day `number`: its midnight
// at the offset in force then, or the moment a change of offset that skips
// midnight lands on.
std::int64_t first_moment_of(std::int64_t number, const TimeZone& zone)
{
    // Offsets lie within a day of UTC: the day begins within two days of its
    // UTC midnight.
    std::int64_t low = number * seconds_per_day - 2 * seconds_per_day;
    std::int64_t high = number * seconds_per_day + 2 * seconds_per_day;
    while (low < high) {
        const std::int64_t middle = low + (high - low) / 2;
        if (local_day_number(middle, zone) >= number) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

// From `shortest` to `longest` ASCII digits, as a number.
std::optional<int> digits(std::string_view text, std::size_t shortest, std::size_t longest)
{
    if (text.size() < shortest || text.size() > longest ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

void append_padded(std::string& text, int value, int width)
{
    char buffer[16];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    const auto length = static_cast<int>(end - buffer);
    text.append(static_cast<std::size_t>(std::max(0, width - length)), '0');
    text.append(buffer, end);
}

}  // namespace

std::optional<CalendarDay> parse_period_date(std::string_view text)
{
    const std::string trimmed = trim(text);
    std::vector<std::string_view> parts;
    std::string_view rest = trimmed;
    for (std::size_t dot; (dot = rest.find('.')) != std::string_view::npos;) {
        parts.push_back(rest.substr(0, dot));
        rest.remove_prefix(dot + 1);
    }
    parts.push_back(rest);
    if (parts.size() != 3) {
        return std::nullopt;
    }
    const auto day = digits(parts[0], 1, 2);
    const auto month = digits(parts[1], 1, 2);
    const auto year = digits(parts[2], 4, 4);
    if (!day || !month || !year || *year < 1970 || *year > 2100) {
        return std::nullopt;
    }
    const year_month_day date{std::chrono::year{*year} / static_cast<unsigned>(*month) /
                              static_cast<unsigned>(*day)};
    if (!date.ok()) {
        return std::nullopt;
    }
    return CalendarDay{*year, *month, *day};
}

std::string day_text(const CalendarDay& day)
{
    std::string text;
    append_padded(text, day.day, 2);
    text += '.';
    append_padded(text, day.month, 2);
    text += '.';
    append_padded(text, day.year, 4);
    return text;
}

CalendarDay next_day(const CalendarDay& day)
{
    return day_of_number(day_number(day) + 1);
}

CalendarDay local_day_of(std::int64_t unix_seconds, const TimeZone& zone)
{
    return day_of_number(local_day_number(unix_seconds, zone));
}

DayBounds local_day_bounds(const CalendarDay& day, const TimeZone& zone)
{
    const std::int64_t number = day_number(day);
    return {first_moment_of(number, zone), first_moment_of(number + 1, zone) - 1};
}

}  // namespace orvanta
