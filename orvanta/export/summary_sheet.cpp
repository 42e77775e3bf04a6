#include "orvanta/export/summary_sheet.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "orvanta/export/cell_text.h"

namespace orvanta {

std::int64_t checked_summary_days(const std::vector<Message>& messages, const TimeZone& zone)
{
    std::optional<std::int64_t> oldest;
    std::optional<std::int64_t> newest;
    for (const Message& message : messages) {
        if (message.date) {
            oldest = std::min(oldest.value_or(*message.date), *message.date);
            newest = std::max(newest.value_or(*message.date), *message.date);
        }
    }
    if (!oldest) {
        return 0;
    }
    const CalendarDay first = local_day_of(*oldest, zone);
    const CalendarDay last = local_day_of(*newest, zone);
    const std::int64_t days = days_from_to(first, last);
    if (days > max_summary_days) {
        throw std::runtime_error("Сводка не строится: сообщения охватывают " +
                                 std::to_string(days) + " дн. (с " + day_text(first) + " по " +
                                 day_text(last) + "), а сводка вмещает не более " +
                                 std::to_string(max_summary_days) + " дн.");
    }
    return days;
}

const std::vector<std::string>& DayTable::headers() const
{
    static const std::vector<std::string> headers = {"День",      "Постов",  "Просмотров",
                                                     "Пересылок", "Реакций", "Комментариев"};
    return headers;
}

void DayTable::fill_row(std::size_t index, std::span<Cell> cells) const
{
    const DayTotals& day = days_[index];
    cells[0] = day.day;
    cells[1] = day.posts;
    cells[2] = day.views;
    cells[3] = day.forwards;
    cells[4] = day.reactions;
    cells[5] = day.comments;
}

const std::vector<std::string>& TopPosts::headers() const
{
    static const std::vector<std::string> headers = {"id сообщения", "Дата",   "Просмотры",
                                                     "Реакции",      "Ссылка", "Начало текста"};
    return headers;
}

void TopPosts::fill_row(std::size_t index, std::span<Cell> cells) const
{
    const Message& message = messages_[top_[index]];
    cells[0] = message.id;
    cells[1] = message.date ? Cell(DateTimeUtc{*message.date}) : Cell();
    cells[2] = message.views ? Cell(*message.views) : Cell();
    cells[3] = message.reactions ? Cell(reactions_total(*message.reactions)) : Cell();
    cells[4] = Hyperlink{post_link(post_.channel_username, post_.channel_id, message.id)};
    cells[5] = text_start(message.message, summary_text_length);
}

std::string text_start(const std::string& text, std::size_t length)
{
    std::size_t pos = 0;
    for (std::size_t taken = 0; taken < length && pos < text.size(); ++taken) {
        next_code_point(text, pos);
    }
    return text.substr(0, pos);
}

ExtraSheet summary_sheet(const DayTable& days, const TopPosts& top)
{
    return ExtraSheet{"Сводка",
                      {{"", &days}, {"Лучшие посты по просмотрам", &top}},
                      {{SheetChart::Kind::column, "Постов в день", 0, 1},
                       {SheetChart::Kind::line, "Просмотры по дням", 0, 2}}};
}

std::int64_t summary_room(std::size_t days)
{
    // A row's markup and six numbers, a day's serial among them; the top ten
    // with a text of 80 code points (four bytes each, escaped) and a link;
    // two charts of some 4 KB each.
    constexpr std::int64_t day_row = 40 + 6 * 56;
    constexpr std::int64_t top_rows = 10 * (40 + 5 * 56 + 72 + 5 * 320 + 400);
    constexpr std::int64_t charts = 2 * 4096;
    return static_cast<std::int64_t>(days) * day_row + top_rows + charts;
}

std::string summary_line(const std::vector<DayTotals>& days)
{
    const DayTotals totals = period_totals(days);
    return "Сводка: " + std::to_string(days.size()) + " дн., " + std::to_string(totals.posts) +
           " постов, " + std::to_string(totals.views) + " просмотров";
}

}  // namespace orvanta
