// loginkit: signs in to Telegram once from the console and stores the
// session in telegram_session.txt for the desktop program.

#include <filesystem>
#include <iostream>

#include "core/core_dumps.h"
#include "core/credential_protector.h"
#include "core/numeric_locale.h"
#include "core/td_client.h"
#include "loginkit/console.h"
#include "loginkit/session_tool.h"
#include "loginkit/td_login_backend.h"

int main()
{
    orvanta::forbid_core_dumps();
    // Whatever the console's setup takes from the user's locale, numbers stay
    // as the C locale writes them (the same on every desktop).
    loginkit::prepare_console();
    orvanta::keep_numbers_in_c_locale();
    try {
        const auto protector = orvanta::make_user_protector();
        loginkit::ConsolePasswordReader passwords;
        orvanta::TdClientOptions options = loginkit::login_client_options();
        options.on_long_flood_wait = [](std::chrono::seconds wait) {
            std::cout << orvanta::flood_wait_text(wait) << std::endl;
        };
        loginkit::SessionTool tool({std::filesystem::current_path(), std::cin, std::cout, passwords,
                                    *protector,

                                    [options](const std::optional<orvanta::ProxySetting>& proxy) {
                                        orvanta::TdClientOptions with_proxy = options;
                                        with_proxy.proxy = proxy;
                                        return loginkit::make_td_login_backend(with_proxy);
                                    },
                                    loginkit::interrupt_requested});
        return tool.run();
    } catch (const std::exception& error) {
        std::cout << "Ошибка: " << error.what() << std::endl;
        return loginkit::exit_failure;
    }
}
