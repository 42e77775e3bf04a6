#include "orvanta/export/disk_room.h"

#include <algorithm>

#include "core/text_rules.h"

namespace orvanta {
namespace {

// A row's markup in the scratch sheet and the workbook: nine cells with their
// references, the date, the numbers and the two paths of a download.
constexpr std::int64_t bytes_per_row = 512;

}  // namespace

std::int64_t workbook_reserve(const std::vector<Message>& messages)
{
    std::int64_t rows = 0;
    for (const Message& message : messages) {
        // Escaping may make a text longer; "&amp;" is the worst a cell sees.
        rows += bytes_per_row + 5 * static_cast<std::int64_t>(message.message.size());
    }
    return std::max(min_workbook_reserve, 2 * rows);
}

std::optional<std::int64_t> free_disk_space(const std::filesystem::path& folder)
{
    std::error_code error;
    const auto space = std::filesystem::space(folder.empty() ? "." : folder, error);
    if (error || space.available == static_cast<std::uintmax_t>(-1)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(
        std::min<std::uintmax_t>(space.available, static_cast<std::uintmax_t>(INT64_MAX)));
}

std::optional<std::int64_t> DiskRoom::available() const
{
    if (!free) {
        return std::nullopt;
    }
    return std::max<std::int64_t>(*free - reserve - in_flight, 0);
}

bool DiskRoom::fits(std::int64_t size) const
{
    const auto room = available();
    return !room || size <= *room;
}

std::string DiskRoom::refusal(std::int64_t size) const
{
    return "недостаточно места на диске (нужно " + megabytes_text(size) + " МБ, свободно " +
           megabytes_text(available().value_or(0)) + " МБ)";
}

}  // namespace orvanta
