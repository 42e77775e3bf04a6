#pragma once

// A gateway over the stand-in: a scratch working folder with the session
// file, a private temporary root, a world and short time limits.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "orvanta/telegram/telegram_factory.h"
#include "support/failure_text.h"
#include "support/fake_protector.h"
#include "support/files.h"
#include "support/scratch_folder.h"
#include "support/stand_in_people.h"
#include "support/stand_in_telegram.h"

namespace orvanta::testing {

using nlohmann::json;
using namespace std::chrono_literals;

inline constexpr std::int64_t me_id = account_user_id;
inline constexpr std::int64_t news_id = 1234567890;
inline constexpr std::int64_t news_chat_id = -1001234567890;

inline json file_of(int id)
{
    return {{"@type", "file"}, {"id", id}};
}

// A channel post with a document of file file_id.
inline json document_post(int id, int file_id)
{
    return {{"id", id},
            {"date", 1709413000 + id},
            {"content",
             {{"@type", "messageDocument"},
              {"caption", "документ"},
              {"document",
               {{"file_name", "file.bin"},
                {"mime_type", "application/octet-stream"},
                {"document", file_of(file_id)}}}}}};
}

// A Telegram with the account, the four people of every world, a channel the account runs, a
// group, a discussion supergroup, a channel it only reads, and a chat with a person.
inline json rich_world()
{
    json world = people_world();
    world.update({
        {"chats",
         {{{"kind", "channel"},
           {"id", news_id},
           {"title", "Новости"},
           {"username", "news"},
           {"invite_hash", "AbCdEf"},
           {"is_member", true},
           {"is_admin", true},
           {"members",
            {5,
             {{"user_id", 6}, {"status", "administrator"}},
             7,
             8,
             {{"chat_id", -1009999999999}, {"status", "banned"}}}},
           {"messages",
            {{{"id", 6}, {"date", 1709413629}, {"text", "Последнее"}},
             {{"id", 5},
              {"date", 1709413600},
              {"sender_user_id", 5},
              {"is_channel_post", true},
              {"content",
               {{"@type", "messageDocument"},
                {"caption", "отчёт"},
                {"document",
                 {{"file_name", "report.pdf"},
                  {"mime_type", "application/pdf"},
                  {"document", file_of(10)}}}}}},
             nullptr,
             {{"id", 4},
              {"date", 1709413500},
              {"content",
               {{"@type", "messagePhoto"},
                {"caption", "фото"},
                {"photo",
                 {{"@type", "photo"},
                  {"sizes",
                   {{{"@type", "photoSize"},
                     {"type", "x"},
                     {"photo", file_of(11)},
                     {"width", 800},
                     {"height", 600}}}}}}}}},
             {{"id", 3}, {"date", 1709413400}, {"content", {{"@type", "messagePoll"}}}},
             {{"id", 2},
              {"date", 1709413300},
              {"content",
               {{"@type", "messageVideo"},
                {"caption", ""},
                {"video",
                 {{"file_name", "clip"}, {"mime_type", "video/mp4"}, {"video", file_of(12)}}}}}},
             {{"id", 1},
              {"date", 1709413200},
              {"content", {{"@type", "messageSupergroupChatCreate"}, {"title", "Новости"}}}}}}},
          {{"kind", "basic_group"},
           {"id", 555},
           {"title", "Друзья"},
           {"is_member", true},
           {"members", {me_id, 5, 8}},
           {"messages",
            {{{"id", 2}, {"date", 1709413000}, {"sender_user_id", 5}, {"text", "Привет"}},
             {{"id", 1},
              {"date", 1709412000},
              {"sender_user_id", me_id},
              {"text", "Здравствуйте"}}}}},
          {{"kind", "supergroup"},
           {"id", 2222222222},
           {"title", "Обсуждение"},
           {"username", "talk"},
           {"is_member", true},
           {"members", {5, 6, 8}},
           {"messages",
            {{{"id", 9},
              {"date", 1709414000},
              {"sender_chat_id", news_chat_id},
              {"text", "от канала"}},
             {{"id", 8}, {"date", 1709413900}, {"sender_user_id", 8}, {"text", "от человека"}}}}},
          {{"kind", "channel"},
           {"id", 3333333333},
           {"title", "Чужой канал"},
           {"username", "foreign"},
           {"is_member", false}},
          {{"kind", "channel"},
           {"id", 4444444444},
           {"title", "Закрытый"},
           {"invite_hash", "Secret"},
           {"is_member", false}},
          {{"kind", "private"},
           {"id", 5},
           {"messages",
            {{{"id", 1}, {"date", 1709410000}, {"sender_user_id", 5}, {"text", "личное"}}}}}}},
        {"files",
         {{"10", {{"text", "PDF content"}}},
          {"11", {{"fill", "p"}, {"size", 3000}}},
          {"12", {{"fill", "v"}, {"size", 5000}}}}},
    });
    return world;
}

class GatewayTest : public ::testing::Test {
protected:
    GatewayTest() { std::filesystem::create_directory(temporary_root); }

    // Whether a TDLib client of this process is open now: it holds the
    // process's client slot.
    static bool client_open() { return TdClientSlot::take() == nullptr; }

    TelegramOptions options() const
    {
        TelegramOptions result;
        result.session_file = session_file;
        result.protector = protector;
        result.client.connect_timeout = 5s;
        result.client.sign_in_check_timeout = 5s;
        result.client.close_timeout = 5s;
        result.temporary_root = temporary_root;
        result.files_root = scratch.path();  // the working folder, where downloads go
        result.download_retry_pause = 10ms;
        result.download_stall_timeout = download_stall_timeout;
        result.on_messages_received = on_messages_received;
        return result;
    }

    std::chrono::milliseconds download_stall_timeout = std::chrono::minutes(2);
    std::function<void(std::int64_t)> on_messages_received;

    void set_world(const json& world) { use_world(scratch / "world.json", world); }

    // A signed-in session as loginkit leaves it, protected.
    void store_session(bool signed_in = true)
    {
        write_file(session_file, protector->protect(session_text_with(
                                     stand_in_binlog(signed_in, me_id, marker), marker)));
    }

    std::unique_ptr<TelegramAPI> signed_in_gateway(const json& world = rich_world())
    {
        set_world(world);
        store_session();
        auto gateway =
            std::make_unique<TelegramAPI>(12345, "0123456789abcdef0123456789abcdef", options());
        gateway->auth();
        return gateway;
    }

    std::vector<std::filesystem::path> temporary_folders() const
    {
        std::vector<std::filesystem::path> folders;
        for (const auto& entry : std::filesystem::directory_iterator(temporary_root)) {
            folders.push_back(entry.path());
        }
        return folders;
    }

    ScratchFolder scratch;
    std::shared_ptr<FakeProtector> protector = std::make_shared<FakeProtector>();
    std::filesystem::path session_file = scratch / "telegram_session.txt";
    std::filesystem::path temporary_root = scratch / "tmp";
    std::string marker = "8c7d1b0e5f2a4c6d9e3b7a1f0c5d2e4b";
};

}  // namespace orvanta::testing
