/*
 * Supplies the member sheet row by row from the user records. Each row is built on request from
 * the vector the caller passed in, which is held by reference and so must outlive the MemberRows
 * object and stay unchanged while rows are read. The header list sets the column count that a row
 * is checked against.
 */
#include "orvanta/export/member_rows.h"

#include <stdexcept>

namespace orvanta {
namespace {

std::string text_or_empty(const std::optional<std::string>& text)
{
    // An absent name, username or phone looks the same in the sheet as an empty one.
    return text.value_or(std::string());
}

// Flags are the texts "True" and "False", not logical cells.
std::string flag(bool value)
{
    return value ? "True" : "False";
}

}  // namespace

const std::vector<std::string>& member_headers()
{
    static const std::vector<std::string> headers{"id",
                                                  "Имя",
                                                  "Username",
                                                  "Телефон",
                                                  "Бот",
                                                  "Премиум аккаунт",
                                                  "Метка верификации",
                                                  "Scam",
                                                  "Fake",
                                                  "Удаленнный аккаунт"};
    return headers;
}

namespace {

const std::string& member_sheet_name()
{
    static const std::string name = "Пользователи";
    return name;
}

void fill_member_row(std::span<Cell> row, const User& user)
{
    // Positions follow member_headers(): a column added or moved there has to be changed here too.
    row[0] = user.id;
    row[1] = text_or_empty(user.first_name);
    row[2] = text_or_empty(user.username);
    row[3] = text_or_empty(user.phone);
    row[4] = flag(user.bot);
    row[5] = flag(user.premium);
    row[6] = flag(user.verified);
    row[7] = flag(user.scam);
    row[8] = flag(user.fake);
    row[9] = flag(user.deleted);
}

}  // namespace

const std::string& MemberRows::sheet_name() const
{
    return member_sheet_name();
}

void MemberRows::fill_row(std::size_t index, std::span<Cell> cells) const
{
    // Indexing a span is not checked, so a shorter one must be refused before ten cells are
    // written. The index is not tested: it must be below row_count().
    if (cells.size() != member_headers().size()) {
        throw std::invalid_argument("a member row has ten cells");
    }
    fill_member_row(cells, users_[index]);
}

}  // namespace orvanta
