#include "orvanta/rules/disk_room.h"

#include <algorithm>

#include "core/text_rules.h"

namespace orvanta {
std::int64_t workbook_reserve(std::int64_t rows_room)
{
    return std::max(min_workbook_reserve, 2 * rows_room);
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
