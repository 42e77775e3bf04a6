#include "orvanta/export/member_rows.h"

#include <iterator>
#include <stdexcept>
#include <string_view>

namespace orvanta {
namespace {

Cell text_or_empty(const std::optional<std::string>& text)
{
    return text.value_or(std::string());
}

// Flags are the texts "True" and "False", not logical cells.
Cell flag(bool value)
{
    return std::string(value ? "True" : "False");
}

// One column of the member workbook: its header and its cell of a member.
struct MemberColumn {
    std::string_view header;
    Cell (*cell)(const User& user);
};

// The columns in order.
const MemberColumn member_columns[] = {
    {"id", [](const User& user) { return Cell(user.id); }},
    {"Имя", [](const User& user) { return text_or_empty(user.first_name); }},
    {"Username", [](const User& user) { return text_or_empty(user.username); }},
    {"Телефон", [](const User& user) { return text_or_empty(user.phone); }},
    {"Бот", [](const User& user) { return flag(user.bot); }},
    {"Премиум аккаунт", [](const User& user) { return flag(user.premium); }},
    {"Метка верификации", [](const User& user) { return flag(user.verified); }},
    {"Scam", [](const User& user) { return flag(user.scam); }},
    {"Fake", [](const User& user) { return flag(user.fake); }},
    {"Удаленнный аккаунт", [](const User& user) { return flag(user.deleted); }},
};

const std::string& member_sheet_name()
{
    static const std::string name = "Пользователи";
    return name;
}

}  // namespace

const std::vector<std::string>& member_headers()
{
    static const std::vector<std::string> headers = [] {
        std::vector<std::string> texts;
        for (const MemberColumn& column : member_columns) {
            texts.emplace_back(column.header);
        }
        return texts;
    }();
    return headers;
}

const std::string& MemberRows::sheet_name() const
{
    return member_sheet_name();
}

void MemberRows::fill_row(std::size_t index, std::span<Cell> cells) const
{
    if (cells.size() != std::size(member_columns)) {
        throw std::invalid_argument("a member row has one cell per column");
    }
    for (std::size_t c = 0; c < cells.size(); ++c) {
        cells[c] = member_columns[c].cell(users_[index]);
    }
}

}  // namespace orvanta
