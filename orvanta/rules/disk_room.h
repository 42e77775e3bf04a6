#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace orvanta {

// The room kept free for the message workbook, which is written after the
// downloads: never less than this.
inline constexpr std::int64_t min_workbook_reserve = std::int64_t{4} << 20;

// What writing the message workbook takes of the disk at its peak: the
// writer's scratch sheet, of at most rows_room bytes (the column table's
// message_rows_room), and the workbook beside it, which packs that sheet
// into no more; at least min_workbook_reserve.
std::int64_t workbook_reserve(std::int64_t rows_room);

// Bytes the current user may still write on the file system that holds
// folder; nothing when the system cannot tell.
std::optional<std::int64_t> free_disk_space(const std::filesystem::path& folder);

// The room a download may take: the free space less the reserve and less
// what downloads already under way still need. Nothing when the free space
// is not known, which refuses nothing.
struct DiskRoom {
    std::optional<std::int64_t> free;
    std::int64_t reserve = 0;
    std::int64_t in_flight = 0;

    std::optional<std::int64_t> available() const;
    bool fits(std::int64_t size) const;
    // "недостаточно места на диске (нужно {X} МБ, свободно {Y} МБ)", Y the
    // room available to this document.
    std::string refusal(std::int64_t size) const;
};

}  // namespace orvanta
