#pragma once

#include <string>
#include <vector>

#include "orvanta/export/workbook.h"
#include "orvanta/telegram/telegram_records.h"

namespace orvanta {

// The member columns' headers, in order; each header is also the row's key.
const std::vector<std::string>& member_headers();

// One row per member, in the order given, made as the workbook is written
// without holding them as cells beside the records.
class MemberRows : public RowSource {
public:
    explicit MemberRows(const std::vector<User>& users) : users_(users) {}
    const std::vector<std::string>& headers() const override { return member_headers(); }
    const std::string& sheet_name() const override;
    std::size_t row_count() const override { return users_.size(); }
    void fill_row(std::size_t index, std::span<Cell> cells) const override;

private:
    const std::vector<User>& users_;
};

}  // namespace orvanta
