// The desktop program's gateway signs in with the session that loginkit
// wrote, over the stand-in.

#include <gtest/gtest.h>

#include "loginkit_test_support.h"
#include "orvanta/telegram/telegram_factory.h"

namespace loginkit::testing {
namespace {

TEST(LoginkitSessionInGateway, TheGatewaySignsInWithTheWrittenSession)
{
    ToolFixture fixture;
    fixture.save_settings("12345", test_api_hash);
    const ToolRun login = fixture.run(test_phone + std::string("\n") + test_code + "\n");
    ASSERT_EQ(login.status, exit_success) << login.out;

    orvanta::TelegramOptions options;
    options.session_file = fixture.session_file();
    options.protector = fixture.shared_protector();
    options.temporary_root = fixture.temporary_root();
    options.client.connect_timeout = std::chrono::seconds(20);
    options.client.sign_in_check_timeout = std::chrono::seconds(20);
    orvanta::TelegramAPI gateway(12345, test_api_hash, options);

    EXPECT_TRUE(gateway.auth());
    gateway.stop();
}

}  // namespace
}  // namespace loginkit::testing
