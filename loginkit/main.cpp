// loginkit: signs in to Telegram once from the console and stores the
// session in telegram_session.txt for the desktop program.

#include <filesystem>
#include <iostream>

#include "core/core_dumps.h"
#include "core/credential_protector.h"
#include "loginkit/console.h"
#include "loginkit/session_tool.h"
#include "loginkit/td_login_backend.h"

int main()
{
    orvanta::forbid_core_dumps();
    loginkit::prepare_console();
    try {
        const auto protector = orvanta::make_user_protector();
        loginkit::ConsolePasswordReader passwords;
        loginkit::SessionTool tool({std::filesystem::current_path(), std::cin, std::cout, passwords,
                                    *protector, [] { return loginkit::make_td_login_backend(); },
                                    loginkit::interrupt_requested});
        return tool.run();
    } catch (const std::exception& error) {
        std::cout << "Ошибка: " << error.what() << std::endl;
        return loginkit::exit_failure;
    }
}
