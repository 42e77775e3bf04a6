#include "orvanta/export/member_rows.h"

#include <array>

namespace orvanta {
namespace {

std::string text_or_empty(const std::optional<std::string>& text)
{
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

Table member_table(const std::vector<User>& users)
{
    Table table(member_headers(), "Пользователи");
    table.reserve(users.size());
    for (const User& user : users) {
        std::array<Cell, 10> row{user.id,
                                 text_or_empty(user.first_name),
                                 text_or_empty(user.username),
                                 text_or_empty(user.phone),
                                 flag(user.bot),
                                 flag(user.premium),
                                 flag(user.verified),
                                 flag(user.scam),
                                 flag(user.fake),
                                 flag(user.deleted)};
        table.add_row(row);
    }
    return table;
}

}  // namespace orvanta
