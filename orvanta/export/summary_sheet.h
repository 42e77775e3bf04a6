#pragma once

// The summary sheet of the message workbook with the statistics on: the
// posts and what they gathered by local day, with a chart of each, and the
// posts that were read most.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "orvanta/export/message_rows.h"
#include "orvanta/rules/post_statistics.h"
#include "orvanta/export/workbook.h"

namespace orvanta {

// Days the summary's table may hold: a century, far more than any channel has
// been posting. A server that dated posts further apart than that would make a
// table of millions of rows; the export refuses it instead (checked_summary_days).
inline constexpr std::int64_t max_summary_days = 36'525;

// The local days from the oldest to the newest dated message (0 without
// one). Fails with a Russian description when they are more than
// max_summary_days. Checked before anything is downloaded.
std::int64_t checked_summary_days(const std::vector<Message>& messages, const TimeZone& zone);

// The table by day: "День" (a day cell), "Постов", "Просмотров", "Пересылок",
// "Реакций", "Комментариев".
class DayTable : public TableSource {
public:
    explicit DayTable(std::vector<DayTotals> days) : days_(std::move(days)) {}
    const std::vector<std::string>& headers() const override;
    std::size_t row_count() const override { return days_.size(); }
    void fill_row(std::size_t index, std::span<Cell> cells) const override;
    const std::vector<DayTotals>& days() const { return days_; }

private:
    std::vector<DayTotals> days_;
};

// The posts read most: "id сообщения", "Дата", "Просмотры", "Реакции",
// "Ссылка" (a link), "Начало текста" (the first summary_text_length code
// points of the text).
class TopPosts : public TableSource {
public:
    TopPosts(const std::vector<Message>& messages, std::vector<std::size_t> top,
             const PostColumns& post)
        : messages_(messages), top_(std::move(top)), post_(post)
    {
    }
    const std::vector<std::string>& headers() const override;
    std::size_t row_count() const override { return top_.size(); }
    void fill_row(std::size_t index, std::span<Cell> cells) const override;

private:
    const std::vector<Message>& messages_;
    std::vector<std::size_t> top_;
    const PostColumns& post_;
};

inline constexpr std::size_t summary_text_length = 80;

// The first `length` code points of UTF-8 text.
std::string text_start(const std::string& text, std::size_t length);

// The sheet «Сводка»: the day table with "Постов в день" (columns) and
// "Просмотры по дням" (a line) beside it, "Лучшие посты по просмотрам" under it.
ExtraSheet summary_sheet(const DayTable& days, const TopPosts& top);

// The bytes the summary may take in the writer's sheet, as message_rows_room
// counts the message rows: held within the room kept for the workbook.
std::int64_t summary_room(std::size_t days);

// "Сводка: {days} дн., {posts} постов, {views} просмотров"
std::string summary_line(const std::vector<DayTotals>& days);

}  // namespace orvanta
