#include "orvanta/rules/workbook_file_name.h"

namespace orvanta {

std::string excel_filename(std::string_view prefix, std::optional<std::int64_t> channel_id,
                           const LocalClock& clock)
{
    const std::string stamp = time_stamp(clock());
    std::string name(prefix);
    if (channel_id && *channel_id != 0) {
        name += "_channel_" + std::to_string(*channel_id);
    }
    return name + "_" + stamp + ".xlsx";
}

}  // namespace orvanta
