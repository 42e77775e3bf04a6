// One export run's hold on Telegram, as a program of its own for the
// session lock tests: in the current folder it signs in with the stored
// session and reads the channel "news", prints "holding" (or "failure: "
// and the reason), keeps the session until a line arrives on its input,
// then closes and prints "done".

#include <iostream>
#include <memory>
#include <string>

#include "orvanta/telegram/telegram_factory.h"
#include "support/fake_protector.h"

int main()
{
    using namespace orvanta;
    TelegramOptions options;
    options.protector = std::make_shared<testing::FakeProtector>();
    options.temporary_root = "tmp";
    options.client.connect_timeout = std::chrono::seconds(20);
    options.client.sign_in_check_timeout = std::chrono::seconds(20);
    TelegramAPI gateway(12345, "0123456789abcdef0123456789abcdef", options);
    try {
        gateway.auth();
        const Channel channel = gateway.get_channel_data_from_link("news");
        gateway.get_messages(channel.id);
        std::cout << "holding" << std::endl;
    } catch (const std::exception& failure) {
        std::cout << "failure: " << failure.what() << std::endl;
    }
    std::string line;
    std::getline(std::cin, line);
    gateway.stop();
    std::cout << "done" << std::endl;
    return 0;
}
