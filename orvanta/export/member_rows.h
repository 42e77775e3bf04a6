#pragma once

#include <string>
#include <vector>

#include "orvanta/export/workbook.h"
#include "orvanta/telegram_records.h"

namespace orvanta {

// The ten member columns, in order; each header is also the row's key.
const std::vector<std::string>& member_headers();

// One user_data row per member, in the order given.
Table member_table(const std::vector<User>& users);

}  // namespace orvanta
