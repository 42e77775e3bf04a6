// The proxy member of settings.json: every form a user is given, and the
// texts that are no proxy, whose message names the fault and never the secret.

#include <gtest/gtest.h>

#include "core/proxy_setting.h"
#include "core/td_requests.h"

namespace orvanta {
namespace {

using Kind = ProxySetting::Kind;
using nlohmann::json;

constexpr const char* secret = "dd0123456789abcdef0123456789abcdef";

TEST(ProxySettingTest, EveryFormGivesItsProxy)
{
    const struct {
        std::string text;
        Kind kind;
        std::string server;
        int port;
        std::string username, password, secret, address;
    } cases[] = {
        {std::string("https://t.me/proxy?server=proxy.example.org&port=443&secret=") + secret,
         Kind::mtproto, "proxy.example.org", 443, "", "", secret, "proxy.example.org:443"},
        {std::string("  tg://proxy?port=8443&secret=") + secret + "&server=1.2.3.4\n",
         Kind::mtproto, "1.2.3.4", 8443, "", "", secret, "1.2.3.4:8443"},
        {"t.me/proxy?server=p.example&port=1&secret=7gAAAAAAAAAAAAAAAAAAAABnb29nbGUuY29t",
         Kind::mtproto, "p.example", 1, "", "", "7gAAAAAAAAAAAAAAAAAAAABnb29nbGUuY29t",
         "p.example:1"},
        {"https://t.me/socks?server=s.example&port=1080&user=anna&pass=p%40ss%20word", Kind::socks5,
         "s.example", 1080, "anna", "p@ss word", "", "s.example:1080"},
        {"tg://socks?server=s.example&port=1080", Kind::socks5, "s.example", 1080, "", "", "",
         "s.example:1080"},
        {"socks5://anna:p%3Ass@10.0.0.1:1080", Kind::socks5, "10.0.0.1", 1080, "anna", "p:ss", "",
         "10.0.0.1:1080"},
        {"SOCKS5://[2001:db8::1]:1080", Kind::socks5, "2001:db8::1", 1080, "", "", "",
         "[2001:db8::1]:1080"},
        {"http://user:secret-pass@web.example:3128/", Kind::http, "web.example", 3128, "user",
         "secret-pass", "", "web.example:3128"},
        {"http://web.example:65535", Kind::http, "web.example", 65535, "", "", "",
         "web.example:65535"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto proxy = parse_proxy(c.text);
        ASSERT_TRUE(proxy.has_value());
        EXPECT_EQ(proxy->kind, c.kind);
        EXPECT_EQ(proxy->server, c.server);
        EXPECT_EQ(proxy->port, c.port);
        EXPECT_EQ(proxy->username, c.username);
        // Compared without printing: a failure must not show a secret either.
        EXPECT_TRUE(proxy->password == c.password);
        EXPECT_TRUE(proxy->secret == c.secret);
        EXPECT_EQ(proxy->address(), c.address);
        EXPECT_EQ(proxy_connection_line(*proxy), "Подключение через прокси: " + c.address);
    }
}

TEST(ProxySettingTest, NothingSetMeansNoProxy)
{
    EXPECT_FALSE(parse_proxy("").has_value());
    EXPECT_FALSE(parse_proxy(" \t\n").has_value());
    EXPECT_FALSE(proxy_from_settings(json::object()).has_value());
    EXPECT_FALSE(proxy_from_settings({{"proxy", nullptr}}).has_value());
    EXPECT_FALSE(proxy_from_settings({{"proxy", ""}}).has_value());
    EXPECT_TRUE(proxy_from_settings({{"proxy", "socks5://h:1"}}).has_value());
}

TEST(ProxySettingTest, TextsThatAreNoProxyNameTheFaultAndHideTheSecrets)
{
    const struct {
        json value;
        std::string fault;
    } cases[] = {
        {"proxy.example.org:443", "ожидается ссылка"},
        {"ftp://h:1", "ожидается ссылка"},
        {"https://t.me/news", "ссылка Telegram ведёт не на прокси"},
        {"https://t.me/proxy?port=443&secret=dd0123456789abcdef0123", "не указан сервер"},
        {"https://t.me/proxy?server=h&secret=dd0123456789abcdef0123", "не указан порт"},
        {"https://t.me/proxy?server=h&port=0&secret=dd0123456789abcdef0123",
         "порт должен быть числом от 1 до 65535"},
        {"https://t.me/proxy?server=h&port=70000&secret=dd0123456789abcdef0123",
         "порт должен быть числом от 1 до 65535"},
        {"https://t.me/proxy?server=h&port=44x&secret=dd0123456789abcdef0123",
         "порт должен быть числом от 1 до 65535"},
        {"https://t.me/proxy?server=h&port=443", "не указан секрет (secret)"},
        {"https://t.me/proxy?server=h&port=443&secret=not*a*secret!!!!!!!",
         "секрет MTProto-прокси должен быть"},
        {"https://t.me/proxy?server=h&port=443&secret=dd01%zz", "неверная %-последовательность"},
        {"socks5://anna:topsecret@:1080", "не указан сервер"},
        {"socks5://anna:topsecret@host", "не указан порт"},
        {"socks5://anna:topsecret@host:1080/path", "после адреса прокси не должно быть пути"},
        {"http://anna:topsecret@[::1", "адрес IPv6 не закрыт"},
        {"http://bad host:80", "в имени сервера недопустимые символы"},
        {42, "ожидается текст ссылки на прокси"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        try {
            proxy_from_settings({{"proxy", c.value}});
            ADD_FAILURE() << "accepted";
        } catch (const ProxyError& error) {
            const std::string text = error.what();
            EXPECT_TRUE(text.starts_with("Прокси в settings.json (\"proxy\") не подходит: "))
                << text;
            EXPECT_NE(text.find(c.fault), std::string::npos) << text;
            EXPECT_EQ(text.find("topsecret"), std::string::npos);
            EXPECT_EQ(text.find("dd0123"), std::string::npos);
        }
    }
}

TEST(ProxySettingTest, AddProxyCarriesTheFieldsOfItsKind)
{
    const auto mtproto = client_requests::add_proxy(
        *parse_proxy(std::string("tg://proxy?server=h&port=443&secret=") + secret));
    EXPECT_EQ(mtproto["@type"], "addProxy");
    EXPECT_EQ(mtproto["enable"], true);
    EXPECT_EQ(mtproto["proxy"]["@type"], "proxy");
    EXPECT_EQ(mtproto["proxy"]["server"], "h");
    EXPECT_EQ(mtproto["proxy"]["port"], 443);
    EXPECT_EQ(mtproto["proxy"]["type"]["@type"], "proxyTypeMtproto");
    EXPECT_TRUE(mtproto["proxy"]["type"]["secret"] == secret);
    EXPECT_EQ(mtproto["proxy"]["type"].size(), 2u);

    const auto socks = client_requests::add_proxy(*parse_proxy("socks5://u:p@h:1080"));
    EXPECT_EQ(socks["proxy"]["type"],
              (json{{"@type", "proxyTypeSocks5"}, {"username", "u"}, {"password", "p"}}));
    const auto http = client_requests::add_proxy(*parse_proxy("http://h:3128"));
    EXPECT_EQ(
        http["proxy"]["type"],
        (json{
            {"@type", "proxyTypeHttp"}, {"username", ""}, {"password", ""}, {"http_only", false}}));
}

}  // namespace
}  // namespace orvanta
