// The three reads of a run, over the stand-in.

#include <algorithm>
#include <future>
#include <thread>

#include "orvanta/export/message_rows.h"
#include "orvanta/telegram/gateway_fixture.h"

namespace orvanta::testing {
namespace {

using Clock = std::chrono::steady_clock;

using orvanta::peer_text;

class GatewayReadsTest : public GatewayTest {};

TEST_F(GatewayReadsTest, ReadsBeforeAuthFailWithTheirPrefix)
{
    TelegramAPI gateway(12345, "hash", options());
    const std::string cause = "нет подключения к Telegram: сначала выполните авторизацию";
    EXPECT_EQ(failure_of([&] { gateway.get_channel_data_from_link("news"); }),
              "Ошибка при получении данных канала: " + cause);
    EXPECT_EQ(failure_of([&] { gateway.get_messages(news_id, 10); }),
              "Ошибка при получении сообщений: " + cause);
    EXPECT_EQ(failure_of([&] { gateway.get_users(news_id); }),
              "Ошибка при получении пользователей: " + cause);
}

TEST_F(GatewayReadsTest, ReferencesAsUsersPasteThem)
{
    auto gateway = signed_in_gateway();
    const struct {
        const char* reference;
        std::int64_t id;
        std::optional<std::string> title;
    } cases[] = {
        {"https://t.me/news", news_id, "Новости"},
        {"http://t.me/news", news_id, "Новости"},
        {"t.me/news", news_id, "Новости"},
        {"HTTPS://T.ME/News", news_id, "Новости"},
        {"@news", news_id, "Новости"},
        {"news", news_id, "Новости"},
        {" news\n", news_id, "Новости"},
        {"https://t.me/news/5", news_id, "Новости"},
        {"https://t.me/+AbCdEf", news_id, "Новости"},
        {"https://t.me/joinchat/AbCdEf", news_id, "Новости"},
        {"-1001234567890", news_id, "Новости"},
        {"https://t.me/c/1234567890", news_id, "Новости"},
        {"1234567890", news_id, "Новости"},
        {"-555", 555, "Друзья"},
        {"talk", 2222222222, "Обсуждение"},
        {"@anna", 5, std::nullopt},  // a person has no title
        {"5", 5, std::nullopt},      // a bare number, known as no chat but a person's
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.reference);
        const Channel channel = gateway->get_channel_data_from_link(expected.reference);
        EXPECT_EQ(channel.id, expected.id);
        EXPECT_EQ(channel.title, expected.title);
    }
}

// A bare number is read as a channel's before a person's of the same id.
TEST_F(GatewayReadsTest, BareNumberNamesTheChannelBeforeAPerson)
{
    json world = rich_world();
    world["users"].push_back({{"id", news_id}, {"first_name", "Тёзка"}, {"username", "namesake"}});
    auto gateway = signed_in_gateway(world);
    EXPECT_EQ(gateway->get_channel_data_from_link("@namesake").title, std::nullopt);

    const Channel channel = gateway->get_channel_data_from_link(std::to_string(news_id));
    EXPECT_EQ(channel.id, news_id);
    EXPECT_EQ(channel.title, "Новости");
}

TEST_F(GatewayReadsTest, ResolutionFailuresCarryThePrefixAndTheCause)
{
    auto gateway = signed_in_gateway();
    const std::string prefix = "Ошибка при получении данных канала: ";
    const std::pair<const char*, std::string> cases[] = {
        {"nosuchchannel", "USERNAME_NOT_OCCUPIED"},
        {"https://t.me/+Secret", "аккаунт не состоит в чате этой ссылки-приглашения"},
        {"https://t.me/+Unknown", "INVITE_HASH_EXPIRED"},
        {"-1007777777777", "Chat not found"},
        {"7777777777", "Chat not found"},  // read first as a channel's number
        {"не ссылка", "не удалось распознать ссылку «не ссылка»"},
    };
    for (const auto& [reference, cause] : cases) {
        EXPECT_EQ(failure_of([&] { gateway->get_channel_data_from_link(reference); }),
                  prefix + cause)
            << reference;
    }
}

TEST_F(GatewayReadsTest, MessagesComeNewestFirstPageByPageInTheServersView)
{
    auto gateway = signed_in_gateway();
    gateway->get_channel_data_from_link("news");
    const std::vector<Message> messages = gateway->get_messages(news_id, 100);

    // The entry TDLib could not return is left out; the first page held one message.
    std::vector<std::int64_t> ids;
    for (const auto& message : messages) {
        ids.push_back(message.id);
        EXPECT_EQ(peer_text(message.peer_id), "channel_1234567890");
        EXPECT_NE(message.source, nullptr);
    }
    EXPECT_EQ(ids, (std::vector<std::int64_t>{6, 5, 4, 3, 2, 1}));

    EXPECT_EQ(messages[0].date, 1709413629);
    EXPECT_EQ(messages[0].message, "Последнее");
    EXPECT_FALSE(messages[0].from_id.has_value());  // the channel's own post
    EXPECT_FALSE(messages[0].media.has_value());

    ASSERT_TRUE(messages[1].from_id.has_value());  // signed by its author
    EXPECT_EQ(peer_text(*messages[1].from_id), "user_5");
    EXPECT_EQ(messages[1].message, "отчёт");
    ASSERT_TRUE(messages[1].media && messages[1].media->document);
    EXPECT_EQ(messages[1].media->kind, Media::Kind::document);
    EXPECT_EQ(messages[1].media->document->size, 11);  // "PDF content"
    EXPECT_EQ(messages[1].media->document->mime_type, "application/pdf");
    ASSERT_EQ(messages[1].media->document->attributes.size(), 1u);
    EXPECT_EQ(messages[1].media->document->attributes[0].file_name, "report.pdf");
    EXPECT_EQ(messages[1].file_id, 10);

    EXPECT_EQ(messages[2].media->kind, Media::Kind::photo);
    EXPECT_EQ(messages[3].media->schema_name, "messageMediaPoll");
    EXPECT_EQ(messages[4].media->document->attributes[0].kind, DocumentAttribute::Kind::video);
    EXPECT_FALSE(messages[5].media.has_value());  // a service message
    EXPECT_EQ(messages[5].message, "");
}

TEST_F(GatewayReadsTest, CountsLimitTheRead)
{
    auto gateway = signed_in_gateway();
    gateway->get_channel_data_from_link("news");
    const struct {
        std::int64_t limit;
        std::size_t count;
    } cases[] = {{2, 2}, {1, 1}, {6, 6}, {50, 6}, {0, 0}, {-5, 0}};
    for (const auto& expected : cases) {
        const auto messages = gateway->get_messages(news_id, expected.limit);
        EXPECT_EQ(messages.size(), expected.count) << expected.limit;
        if (!messages.empty()) {
            EXPECT_EQ(messages.front().id, 6);
        }
    }
}

// 250 posts of the news channel, served 30 to a page after the first.
json long_history_world()
{
    json world = rich_world();
    json many = json::array();
    for (int id = 250; id >= 1; --id) {
        many.push_back(
            {{"id", id}, {"date", 1700000000 + id}, {"text", "сообщение " + std::to_string(id)}});
    }
    world["chats"][0]["messages"] = many;
    world["history_page_size"] = 30;
    return world;
}

TEST_F(GatewayReadsTest, DefaultCountIsAHundredOverManyPages)
{
    auto gateway = signed_in_gateway(long_history_world());
    gateway->get_channel_data_from_link("news");
    const auto messages = gateway->get_messages(news_id);
    ASSERT_EQ(messages.size(), 100u);
    EXPECT_EQ(messages.front().id, 250);
    EXPECT_EQ(messages.back().id, 151);
    EXPECT_EQ(gateway->get_messages(news_id, 1000).size(), 250u);
}

TEST_F(GatewayReadsTest, TheCountReceivedSoFarIsToldAfterEveryPage)
{
    std::vector<std::int64_t> told;
    on_messages_received = [&](std::int64_t received) { told.push_back(received); };
    auto gateway = signed_in_gateway(long_history_world());
    gateway->get_channel_data_from_link("news");
    ASSERT_EQ(gateway->get_messages(news_id, 100).size(), 100u);
    EXPECT_EQ(told, (std::vector<std::int64_t>{1, 31, 61, 91, 100}));
}

TEST_F(GatewayReadsTest, OtherChatsGiveTheirPeersAndSenders)
{
    auto gateway = signed_in_gateway();
    const struct {
        const char* reference;
        std::int64_t id;
        std::vector<std::string> peers;
        std::vector<std::string> senders;
        std::vector<std::string> texts;
    } cases[] = {
        {"-555", 555, {"chat_555", "chat_555"}, {"user_5", "user_100"}, {"Привет", "Здравствуйте"}},
        {"talk",
         2222222222,
         {"channel_2222222222", "channel_2222222222"},
         {"channel_1234567890", "user_8"},
         {"от канала", "от человека"}},
        {"@anna", 5, {"user_5"}, {""}, {"личное"}},  // incoming private: no sender
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.reference);
        gateway->get_channel_data_from_link(expected.reference);
        std::vector<std::string> peers, senders, texts;
        for (const auto& message : gateway->get_messages(expected.id)) {
            peers.push_back(peer_text(message.peer_id));
            senders.push_back(message.from_id ? peer_text(*message.from_id) : "");
            texts.push_back(message.message);
        }
        EXPECT_EQ(peers, expected.peers);
        EXPECT_EQ(senders, expected.senders);
        EXPECT_EQ(texts, expected.texts);
    }
}

std::vector<std::int64_t> ids_of(const std::vector<User>& users)
{
    std::vector<std::int64_t> ids;
    for (const auto& user : users) {
        ids.push_back(user.id);
    }
    return ids;
}

TEST_F(GatewayReadsTest, MembersOfEachKindOfChat)
{
    auto gateway = signed_in_gateway();
    gateway->get_channel_data_from_link("news");
    const std::vector<User> members = gateway->get_users(news_id);
    // The banned channel among the members is no user.
    ASSERT_EQ(ids_of(members), (std::vector<std::int64_t>{5, 6, 7, 8}));
    EXPECT_EQ(members[0].first_name, "Анна");
    EXPECT_EQ(members[0].username, "anna");
    EXPECT_EQ(members[0].phone, "79991112233");
    EXPECT_TRUE(members[0].premium);
    EXPECT_TRUE(members[1].bot);
    EXPECT_TRUE(members[1].verified);
    EXPECT_TRUE(members[2].deleted);
    EXPECT_FALSE(members[2].first_name.has_value());
    EXPECT_TRUE(members[3].scam);
    EXPECT_FALSE(members[3].username.has_value());

    gateway->get_channel_data_from_link("-555");
    EXPECT_EQ(ids_of(gateway->get_users(555)), (std::vector<std::int64_t>{me_id, 5, 8}));
    gateway->get_channel_data_from_link("talk");
    EXPECT_EQ(ids_of(gateway->get_users(2222222222)), (std::vector<std::int64_t>{5, 6, 8}));
    gateway->get_channel_data_from_link("@anna");
    EXPECT_EQ(ids_of(gateway->get_users(5)), (std::vector<std::int64_t>{me_id, 5}));
}

TEST_F(GatewayReadsTest, LargeMemberListsArriveWholeUpToTheServersCeiling)
{
    json world = rich_world();
    json members = json::array();
    for (int id = 1000; id < 1450; ++id) {
        world["users"].push_back({{"id", id}, {"first_name", "Участник"}});
        members.push_back(id);
    }
    world["chats"][2]["members"] = members;  // the supergroup: 450 members, three pages
    world["chats"][0]["members"] = members;  // the channel: the server lists 200
    auto gateway = signed_in_gateway(world);

    gateway->get_channel_data_from_link("talk");
    const auto everyone = gateway->get_users(2222222222);
    ASSERT_EQ(everyone.size(), 450u);
    EXPECT_EQ(everyone.front().id, 1000);
    EXPECT_EQ(everyone.back().id, 1449);

    gateway->get_channel_data_from_link("news");
    EXPECT_EQ(gateway->get_users(news_id).size(), 200u);
}

TEST_F(GatewayReadsTest, ServerRefusalsTravelBehindThePrefix)
{
    auto gateway = signed_in_gateway();
    gateway->get_channel_data_from_link("foreign");
    EXPECT_EQ(failure_of([&] { gateway->get_users(3333333333); }),
              "Ошибка при получении пользователей: CHAT_ADMIN_REQUIRED");

    json world = rich_world();
    world["errors"] = {
        {{"method", "getChatHistory"}, {"code", 400}, {"message", "CHANNEL_PRIVATE"}}};
    gateway->stop();
    gateway.reset();
    gateway = signed_in_gateway(world);
    gateway->get_channel_data_from_link("news");
    EXPECT_EQ(failure_of([&] { gateway->get_messages(news_id); }),
              "Ошибка при получении сообщений: CHANNEL_PRIVATE");
}

// The next page is asked for the moment a page arrives: still only the
// pages the read needs, none past its count and one empty page at the
// beginning of the history, as the server counted them.
TEST_F(GatewayReadsTest, TheHistoryReadAsksForEveryPageItNeedsAndNoOther)
{
    json world = long_history_world();
    // Pages that take a moment, so that each is asked for on arrival.
    world["latency_ms"] = {{"getChatHistory", 5}};
    const struct {
        std::int64_t limit;
        std::size_t count;
        int requests;
    } cases[] = {
        {100, 100, 5},    // pages of 1, 30, 30, 30 and 9
        {91, 91, 4},      // the count ends exactly with a page
        {1000, 250, 11},  // nine pages, the rest of 9, then an empty one
    };
    const auto stats_file = scratch / "stand_in_stats.json";
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.limit);
        ::setenv("ORVANTA_STAND_IN_STATS", stats_file.c_str(), 1);
        auto gateway = signed_in_gateway(world);
        ::unsetenv("ORVANTA_STAND_IN_STATS");
        gateway->get_channel_data_from_link("news");
        const auto messages = gateway->get_messages(news_id, expected.limit);
        ASSERT_EQ(messages.size(), expected.count);
        for (std::size_t i = 0; i < messages.size(); ++i) {
            ASSERT_EQ(messages[i].id, 250 - static_cast<std::int64_t>(i));
        }
        gateway->stop();  // the stand-in writes its figures as the client closes
        const json stats = json::parse(read_file(stats_file));
        EXPECT_EQ(stats["methods"]["getChatHistory"]["requests"], expected.requests);
    }
}

// The run's way: both reads at once; the first failure ends the wait and the
// run stops the gateway while the other read still waits for the network.
TEST_F(GatewayReadsTest, EitherReadFailsWhileTheOtherRunsAndStopEndsTheOther)
{
    const struct {
        const char* failing_method;
        const char* slow_method;
        const char* failure;
        const char* abandoned_prefix;
    } cases[] = {
        {"getSupergroupMembers", "getChatHistory",
         "Ошибка при получении пользователей: CHANNEL_INVALID", "Ошибка при получении сообщений: "},
        {"getChatHistory", "getSupergroupMembers",
         "Ошибка при получении сообщений: CHANNEL_INVALID", "Ошибка при получении пользователей: "},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.failing_method);
        json world = rich_world();
        world["errors"] = {
            {{"method", expected.failing_method}, {"code", 400}, {"message", "CHANNEL_INVALID"}}};
        world["latency_ms"] = {{expected.slow_method, 60000}};
        auto gateway = signed_in_gateway(world);
        gateway->get_channel_data_from_link("news");

        auto messages = std::async(std::launch::async, [&] {
            return failure_of([&] { gateway->get_messages(news_id); });
        });
        auto users = std::async(std::launch::async,
                                [&] { return failure_of([&] { gateway->get_users(news_id); }); });
        auto& failing = std::string(expected.failing_method) == "getChatHistory" ? messages : users;
        auto& slow = &failing == &messages ? users : messages;

        ASSERT_EQ(failing.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(failing.get(), expected.failure);
        EXPECT_EQ(slow.wait_for(200ms), std::future_status::timeout);

        const auto stopping = Clock::now();
        gateway->stop();
        ASSERT_EQ(slow.wait_for(5s), std::future_status::ready);
        EXPECT_LT(Clock::now() - stopping, 5s);
        EXPECT_TRUE(slow.get().starts_with(expected.abandoned_prefix));
        EXPECT_TRUE(temporary_folders().empty());
    }
}

TEST_F(GatewayReadsTest, ShortFloodWaitIsSleptThroughSilently)
{
    json world = rich_world();
    world["flood_limit_seconds"] = 0;
    world["flood_waits"] = {
        {{"method", "getChatHistory"}, {"seconds", 1}, {"times", 1}, {"after_calls", 1}}};
    auto gateway = signed_in_gateway(world);
    gateway->get_channel_data_from_link("news");
    const auto started = Clock::now();
    EXPECT_EQ(gateway->get_messages(news_id).size(), 6u);
    EXPECT_GE(Clock::now() - started, 1s);
}

TEST_F(GatewayReadsTest, FloodWaitOverTheThresholdFailsTheRead)
{
    json world = rich_world();
    world["flood_limit_seconds"] = 0;
    world["flood_waits"] = {{{"method", "getSupergroupMembers"}, {"seconds", 7200}}};
    set_world(world);
    store_session();
    TelegramOptions low = options();
    low.flood_sleep_threshold = 3600s;
    TelegramAPI gateway(12345, "0123456789abcdef0123456789abcdef", low);
    gateway.auth();
    gateway.get_channel_data_from_link("news");
    EXPECT_EQ(failure_of([&] { gateway.get_users(news_id); }),
              "Ошибка при получении пользователей: Too Many Requests: retry after 7200");
}

TEST_F(GatewayReadsTest, AChannelNotResolvedInThisRunIsFoundByItsId)
{
    auto gateway = signed_in_gateway();
    // The account is a member: its chat list makes the id known.
    EXPECT_EQ(gateway->get_messages(news_id, 1).size(), 1u);
    EXPECT_EQ(failure_of([&] { gateway->get_messages(3333333333, 1); }),
              "Ошибка при получении сообщений: Chat not found");
}

// A channel whose posts carry their reach and come forwarded from each kind of origin, beside the
// chats and people of the usual world.
json world_with_statistics()
{
    json world = rich_world();
    const auto forwarded = [](json origin) {
        return json{
            {"@type", "messageForwardInfo"}, {"origin", std::move(origin)}, {"date", 1700000000}};
    };
    world["users"].push_back({{"id", 9}, {"first_name", "Олег"}});
    world["chats"].push_back(
        {{"kind", "channel"},
         {"id", 1500000001},
         {"title", "Статистика"},
         {"username", "stats"},
         {"messages",
          {{{"id", 6},
            {"date", 1700000600},
            {"edit_date", 1700000700},
            {"media_album_id", "13571113151719212"},
            {"interaction_info",
             {{"view_count", 1200},
              {"forward_count", 7},
              {"reply_info", {{"reply_count", 3}}},
              {"reactions",
               {{"reactions",
                 {{{"type", {{"@type", "reactionTypeEmoji"}, {"emoji", "👍"}}}, {"total_count", 10}},
                  {{"type", {{"@type", "reactionTypePaid"}}}, {"total_count", 2}}}}}}}}},
           {{"id", 5},
            {"date", 1700000500},
            {"forward_info", forwarded({{"@type", "messageOriginChannel"},
                                        {"chat_id", -1003333333333},
                                        {"message_id", 1 << 20}})}},
           {{"id", 4},
            {"date", 1700000400},
            {"forward_info",
             forwarded({{"@type", "messageOriginChat"}, {"sender_chat_id", -555}})}},
           {{"id", 3},
            {"date", 1700000300},
            {"forward_info", forwarded({{"@type", "messageOriginUser"}, {"sender_user_id", 5}})}},
           {{"id", 2},
            {"date", 1700000200},
            {"forward_info", forwarded({{"@type", "messageOriginUser"}, {"sender_user_id", 9}})}},
           {{"id", 1},
            {"date", 1700000100},
            {"forward_info",
             forwarded({{"@type", "messageOriginHiddenUser"}, {"sender_name", "Аноним"}})}}}}});
    return world;
}

TEST_F(GatewayReadsTest, ChannelsNameTheirPrimaryPublicUsername)
{
    auto gateway = signed_in_gateway();
    const struct {
        const char* reference;
        std::optional<std::string> username;
    } cases[] = {
        {"https://t.me/news", "news"},    {"talk", "talk"},
        {"https://t.me/+AbCdEf", "news"}, {"-555", std::nullopt},  // a group has no public username
        {"@anna", std::nullopt},                                   // nor has a person's chat
    };
    for (const auto& expected : cases) {
        EXPECT_EQ(gateway->get_channel_data_from_link(expected.reference).username,
                  expected.username)
            << expected.reference;
    }
}

TEST_F(GatewayReadsTest, PostsCarryTheirReachAndTheNamesOfWhereTheyCameFrom)
{
    auto gateway = signed_in_gateway(world_with_statistics());
    EXPECT_EQ(gateway->get_channel_data_from_link("stats").username, "stats")
        << "the primary public username, for the posts' links";
    const std::vector<Message> messages = gateway->get_messages(1500000001, 100);
    ASSERT_EQ(messages.size(), 6u);

    const Message& post = messages[0];
    EXPECT_EQ(post.views, 1200);
    EXPECT_EQ(post.forwards, 7);
    EXPECT_EQ(post.replies, 3);
    ASSERT_TRUE(post.reactions.has_value());
    ASSERT_EQ(post.reactions->size(), 2u);
    EXPECT_EQ((*post.reactions)[0].emoji, "👍");
    EXPECT_EQ((*post.reactions)[0].count, 10);
    EXPECT_EQ((*post.reactions)[1].kind, Reaction::Kind::paid);
    EXPECT_EQ(post.edit_date, 1700000700);
    EXPECT_EQ(post.album_id, 13571113151719212);
    EXPECT_FALSE(post.forward_origin.has_value());

    // A post without interaction info has no counts at all.
    EXPECT_FALSE(messages[1].views.has_value());
    EXPECT_FALSE(messages[1].reactions.has_value());

    const auto origin = [&](std::size_t i) {
        EXPECT_TRUE(messages[i].forward_origin.has_value()) << i;
        return messages[i].forward_origin.value_or(ForwardOrigin{});
    };
    EXPECT_EQ(origin(1).kind, ForwardOrigin::Kind::channel);
    EXPECT_EQ(origin(1).title, "Чужой канал");
    EXPECT_EQ(origin(1).username, "foreign") << "a channel the account does not read";
    EXPECT_EQ(origin(2).kind, ForwardOrigin::Kind::chat);
    EXPECT_EQ(origin(2).title, "Друзья");
    EXPECT_FALSE(origin(2).username.has_value());
    EXPECT_EQ(origin(3).kind, ForwardOrigin::Kind::user);
    EXPECT_EQ(origin(3).first_name, "Анна");
    EXPECT_EQ(origin(3).last_name, "Петрова");
    EXPECT_EQ(origin(4).first_name, "Олег");
    EXPECT_EQ(origin(4).last_name, "");
    EXPECT_EQ(origin(5).kind, ForwardOrigin::Kind::hidden_user);
    EXPECT_EQ(origin(5).sender_name, "Аноним");

    // The member list still names a person an origin named first.
    const std::vector<User> members = gateway->get_users(news_id);
    const auto anna =
        std::find_if(members.begin(), members.end(), [](const User& user) { return user.id == 5; });
    ASSERT_NE(anna, members.end());
    EXPECT_EQ(anna->first_name, "Анна");
    EXPECT_EQ(anna->username, "anna");
}

}  // namespace
}  // namespace orvanta::testing
