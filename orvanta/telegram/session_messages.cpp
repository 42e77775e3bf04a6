/*
 * Picks the Russian text shown for a session that cannot be used. The selector reads the problem
 * kind off the exception and returns one of three fixed texts or, failing those, the exception's
 * own words. Nothing here keeps state, so the fixed texts can also be asked for directly, in any
 * order.
 */
#include "orvanta/telegram/session_messages.h"

namespace orvanta::telegram {

std::string missing_session_message()
{
    return "Файл сессии не найден.\n"
           "\n"
           "Для решения проблемы:\n"
           "1. Запустите файл loginkit.exe\n"
           "2. Введите номер телефона и код подтверждения\n"
           "3. После успешной авторизации запустите это приложение снова";
}

std::string stale_session_message()
{
    return "Сессия устарела или недействительна.\n"
           "\n"
           "Для решения проблемы:\n"
           "1. Удалите файл telegram_session.txt\n"
           "2. Запустите файл loginkit.exe\n"
           "3. Введите номер телефона и код подтверждения\n"
           "4. После успешной авторизации запустите это приложение снова";
}

std::string empty_session_message()
{
    return "Файл сессии пустой. Пересоздайте сессию.";
}

std::string session_problem_message(const SessionUnavailable& unavailable)
{
    // There is no default case: a kind not listed here would also fall through to the exception's
    // own text.
    switch (unavailable.problem()) {
        case SessionProblem::missing:
            return missing_session_message();
        case SessionProblem::empty:
            return empty_session_message();
        case SessionProblem::signed_out:
            return stale_session_message();
        case SessionProblem::unreadable:
        case SessionProblem::damaged:
            break;
    }
    return unavailable.what();
}

}  // namespace orvanta::telegram
