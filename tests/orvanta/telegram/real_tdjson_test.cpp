// The real TDLib, offline: our client starts it, and it understands every
// request the gateway sends. Nothing reaches Telegram: the client is pointed
// at a proxy on a closed loopback port, and no account is signed in.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "core/proxy_setting.h"
#include "core/session_folder.h"
#include "core/session_store.h"
#include "core/session_text.h"
#include "core/td_client.h"
#include "core/td_requests.h"
#include "orvanta/telegram/proxy_check.h"
#include "orvanta/telegram/td_requests.h"
#include "support/scratch_folder.h"

namespace orvanta {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace requests = telegram::requests;

// The libtdjson files mapped into this process.
std::vector<std::string> mapped_tdjson_files()
{
    std::ifstream maps("/proc/self/maps");
    std::vector<std::string> files;
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.find('/');
        if (slash != std::string::npos && line.find("libtdjson") != std::string::npos) {
            const std::string file = line.substr(slash);
            if (std::find(files.begin(), files.end(), file) == files.end()) {
                files.push_back(file);
            }
        }
    }
    return files;
}

class RealTdjsonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state = client.start(
            session_parameters(folder, false, 12345, "0123456789abcdef0123456789abcdef"));
    }

    testing::ScratchFolder scratch;
    SessionFolder folder{scratch.path()};
    TdClient client{[] {
        TdClientOptions options;
        options.connect_timeout = 30s;
        // start() adds it and fails when TDLib refuses it.
        options.proxy = parse_proxy("socks5://127.0.0.1:1");
        return options;
    }()};
    AuthorizationState state;
};

TEST_F(RealTdjsonTest, TheProgramsLoadTheRealLibraryBesideThem)
{
    const auto files = mapped_tdjson_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(std::filesystem::path(files[0]).parent_path(),
              std::filesystem::canonical(ORVANTA_BIN_DIR));
    EXPECT_EQ(client.request(client_requests::get_option("version")).value("value", ""), "1.8.65");
}

TEST_F(RealTdjsonTest, StartsWithTheProgramsOptionsAndWaitsForAPhoneNumber)
{
    // start() fails when TDLib refuses the parameters or any of the options.
    EXPECT_EQ(state.type(), "authorizationStateWaitPhoneNumber");
    EXPECT_FALSE(is_signed_in(client));
    for (const char* name : {"ignore_background_updates", "disable_animated_emoji"}) {
        const json value = client.request(client_requests::get_option(name));
        EXPECT_EQ(value, (json{{"@type", "optionValueBoolean"}, {"value", true}})) << name;
    }
    client.close();
    EXPECT_TRUE(client.is_closed());
    // With every database off, the binlog is all TDLib leaves.
    for (const auto& entry : std::filesystem::directory_iterator(folder.database_directory())) {
        EXPECT_EQ(entry.path().filename(), binlog_file_name(false));
    }
}

// Every request of the gateway, and those of the client's own that start()
// does not send already: the session's marker and the signed-in check.
TEST_F(RealTdjsonTest, EveryRequestOfTheClientAndTheGatewayIsUnderstood)
{
    const std::string marker = make_session_marker();
    const json sent[] = {
        client_requests::set_text_option(session_marker_option, marker),
        client_requests::get_option(session_marker_option),
        client_requests::get_account_ttl(),
        requests::get_internal_link_type("https://t.me/somechannel"),
        requests::search_public_chat("somechannel"),
        requests::get_message_link_info("tg://privatepost?channel=1234567890&post=55"),
        requests::check_chat_invite_link("tg:join?invite=AbCdEf"),
        requests::get_chat(-1001234567890),
        requests::load_chats("chatListMain", 100),
        requests::load_chats("chatListArchive", 100),
        requests::create_private_chat(1234567890),
        requests::get_chat_history(-1001234567890, 0, 100),
        requests::get_supergroup_members(1234567890, 0, 200),
        requests::get_basic_group_full_info(123456789),
        requests::get_supergroup(1234567890),
        requests::get_chat_message_by_date(-1001234567890, 1709413629),
        requests::get_custom_emoji_stickers({5368324170671202286, 5445284980978621387}),
        requests::get_user(1234567890),
        requests::get_me(),
        requests::download_file(123),
        requests::cancel_download_file(123),
        requests::delete_file(123),
    };
    for (const json& query : sent) {
        SCOPED_TRACE(query.dump());
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        try {
            client.request(query,
                           {.check = [&] { return std::chrono::steady_clock::now() > deadline; }});
        } catch (const TdError& error) {
            const std::string text = error.what();
            EXPECT_EQ(text.find("Failed to parse"), std::string::npos) << text;
            EXPECT_EQ(text.find("Unknown class"), std::string::npos) << text;
        } catch (const TdAbandoned&) {
            // Still waiting for the network: TDLib took the request.
        }
    }
    // The check can fail: a field of the wrong shape is refused before anything else.
    try {
        client.request({{"@type", "getChatHistory"}, {"chat_id", {{"x", 1}}}});
        ADD_FAILURE() << "a malformed request was taken";
    } catch (const TdError& error) {
        EXPECT_NE(std::string(error.what()).find("Failed to parse"), std::string::npos)
            << error.what();
    }
    // The marker travels in the binlog and reads back as it was set.
    EXPECT_EQ(client.request(client_requests::get_option(session_marker_option)),
              (json{{"@type", "optionValueString"}, {"value", marker}}));
}

TEST_F(RealTdjsonTest, EveryProxyFormIsTakenAndTelegramsLinksReadAsTdlibReadsThem)
{
    const std::string secret = "dd0123456789abcdef0123456789abcdef";
    const struct {
        std::string text;
        bool link;  // a link TDLib reads itself
    } forms[] = {
        {"https://t.me/proxy?server=127.0.0.2&port=443&secret=" + secret, true},
        {"tg://proxy?server=127.0.0.3&port=8443&secret=" + secret, true},
        {"https://t.me/socks?server=127.0.0.4&port=1080&user=anna&pass=word", true},
        {"tg://socks?server=127.0.0.5&port=1081", true},
        {"socks5://anna:word@127.0.0.6:1082", false},
        {"http://anna:word@127.0.0.7:3128", false},
    };
    for (const auto& form : forms) {
        const auto proxy = parse_proxy(form.text);
        ASSERT_TRUE(proxy.has_value());
        SCOPED_TRACE(proxy->address());
        json request = client_requests::add_proxy(*proxy);
        // Kept off: the loopback proxy of the fixture stays the one in use.
        request["enable"] = false;
        const json added = client.request(request);
        EXPECT_EQ(added["@type"], "addedProxy");
        // Compared as a whole without printing the secret or the password.
        EXPECT_TRUE(added["proxy"] == request["proxy"]);
        if (form.link) {
            const json link = client.request(requests::get_internal_link_type(form.text));
            EXPECT_EQ(link["@type"], "internalLinkTypeProxy");
            EXPECT_TRUE(link["proxy"] == request["proxy"]);
        }
    }
}

// A proxy on the loopback that takes every connection and closes it at once.
class ClosingListener {
public:
    ClosingListener()
    {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(socket_, 8) != 0 ||
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("no loopback listener");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            while (!stopping_) {
                const int connection = ::accept(socket_, nullptr, nullptr);
                if (connection >= 0) {
                    accepted_ = true;
                    ::close(connection);
                }
            }
        });
    }
    ~ClosingListener()
    {
        stopping_ = true;
        ::shutdown(socket_, SHUT_RDWR);
        ::close(socket_);
        thread_.join();
    }

    int port() const { return port_; }
    bool accepted() const { return accepted_; }

private:
    int socket_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> accepted_{false};
    std::thread thread_;
};

// The window's "Проверить": TDLib tries the proxy before any session exists
// and reports the closed connection as a failure, without the password.
TEST(RealTdjsonProxyCheck, AProxyThatClosesTheConnectionDoesNotWork)
{
    ClosingListener listener;
    const auto proxy =
        parse_proxy("socks5://anna:topsecretpass@127.0.0.1:" + std::to_string(listener.port()));
    ASSERT_TRUE(proxy.has_value());

    const telegram::ProxyCheckOutcome outcome = telegram::check_proxy(*proxy, 10s);

    EXPECT_FALSE(outcome.works);
    EXPECT_TRUE(listener.accepted());
    const std::string text = telegram::proxy_check_text(outcome);
    EXPECT_TRUE(text.starts_with("Прокси не работает: ")) << text;
    EXPECT_EQ(text.find("topsecretpass"), std::string::npos);
    EXPECT_EQ(text.find("нет ответа"), std::string::npos) << "TDLib answered by itself: " << text;
}

}  // namespace
}  // namespace orvanta
