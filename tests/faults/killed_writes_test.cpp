// Every write of a file users keep, killed (SIGKILL) on entering each call
// that changes files: the settings save, the session write, the member and
// the message workbook. Afterwards the file under its final name is the
// earlier one, intact, or the new one, complete; anything else left beside it
// is a temporary of its own, and the next write succeeds.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/session_text.h"
#include "core/settings_file.h"
#include "faults/kill_plan.h"
#include "faults/kill_points.h"
#include "orvanta/export/member_rows.h"
#include "orvanta/export/message_rows.h"
#include "orvanta/export/workbook.h"
#include "orvanta/export/workbook_readback.h"
#include "support/fake_protector.h"
#include "support/files.h"
#include "support/scratch_folder.h"

namespace orvanta::testing {
namespace {

namespace fs = std::filesystem;

// One kind of kept file: how its earlier and its new version are written,
// and whether what lies at the path, when not the earlier bytes, is the new
// version, complete.
struct KeptFile {
    std::string name;
    std::function<void(const fs::path&)> write_earlier;
    std::function<void(const fs::path&)> write_new;
    std::function<bool(const fs::path&)> holds_new;
};

void PrintTo(const KeptFile& kept, std::ostream* out)
{
    *out << kept.name;
}

const FakeProtector protector;

Settings settings_with(const std::string& hash, const std::string& size)
{
    Settings settings = default_settings();
    settings["api_id"] = "12345";
    settings["api_hash"] = hash;
    settings["max_file_size_mb"] = size;
    settings["note"] = std::string(20000, 'n');  // long enough to take several writes
    return settings;
}

std::vector<User> members(int count, const std::string& name)
{
    std::vector<User> users;
    for (int i = 0; i < count; ++i) {
        User user;
        user.id = 1000 + i;
        user.first_name = name + " " + std::to_string(i);
        users.push_back(user);
    }
    return users;
}

std::vector<Message> messages(int count)
{
    std::vector<Message> made;
    for (int i = 0; i < count; ++i) {
        Message message;
        message.id = i + 1;
        message.peer_id = {Peer::Kind::channel, 1234567890, {}};
        message.date = 1709413600 + i;
        message.message = "сообщение " + std::to_string(i);
        made.push_back(message);
    }
    return made;
}

bool is_complete_workbook(const fs::path& file)
{
    try {
        verify_written_workbook(file);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

std::vector<KeptFile> kept_files()
{
    const std::string session_new = std::string(session_text_prefix) + std::string(30000, 'N');
    return {
        {"settings.json",
         [](const fs::path& file) {
             save_settings(file, settings_with("earlier hash", "5"), protector);
         },
         [](const fs::path& file) {
             save_settings(file, settings_with("new hash", "7.5"), protector);
         },
         [](const fs::path& file) {
             const auto read = read_settings(file, protector);
             return read && *read == settings_with("new hash", "7.5");
         }},
        {"telegram_session.txt",
         [](const fs::path& file) {
             write_session_file(file, std::string(session_text_prefix) + "earlier", protector);
         },
         [session_new](const fs::path& file) { write_session_file(file, session_new, protector); },
         [session_new](const fs::path& file) {
             try {
                 return read_session_file(file, protector) == session_new;
             } catch (const std::exception&) {
                 return false;
             }
         }},
        {"users_channel_1234567890_20240302_210640.xlsx",
         [](const fs::path& file) { write_workbook(file, MemberRows(members(3, "старый"))); },
         [](const fs::path& file) { write_workbook(file, MemberRows(members(150, "новый"))); },
         is_complete_workbook},
        {"messages_channel_1234567890_20240302_210640.xlsx",
         [](const fs::path& file) { write_workbook(file, MessageRows(messages(2))); },
         [](const fs::path& file) { write_workbook(file, MessageRows(messages(150))); },
         is_complete_workbook},
    };
}

class KilledWrite : public ::testing::TestWithParam<KeptFile> {};

TEST_P(KilledWrite, LeavesTheEarlierFileOrTheNewOneAndTheNextWriteWorks)
{
    const KeptFile& kept = GetParam();
    ScratchFolder scratch;
    const fs::path target = scratch / kept.name;
    kept.write_earlier(target);
    const std::string earlier = read_file(target);
    const auto holds_new = [&] { return read_file(target) != earlier && kept.holds_new(target); };

    const std::int64_t points = count_kill_points([&] { kept.write_new(target); });
    ASSERT_TRUE(holds_new());
    bool saw_earlier = false;
    for (const std::int64_t k : kill_plan(points)) {
        SCOPED_TRACE("killed at point " + std::to_string(k) + " of " + std::to_string(points));
        write_file(target, earlier);
        const KillOutcome outcome = run_killed_at(k, [&] { kept.write_new(target); });
        // Threads and the runtime may make a few calls more or fewer from
        // one run to the next: a run that ended before the point is fine.
        ASSERT_TRUE(outcome.killed || outcome.finished) << outcome.failure;

        const bool intact = read_file(target) == earlier;
        const bool complete = holds_new();
        EXPECT_TRUE(intact || complete) << "a half file under the final name";
        saw_earlier = saw_earlier || intact;
        for (const auto& name : names_in(scratch.path())) {
            EXPECT_TRUE(name == kept.name || name.starts_with(kept.name + ".tmp-")) << name;
        }

        kept.write_new(target);
        EXPECT_TRUE(holds_new()) << "the next write failed";
    }
    EXPECT_TRUE(saw_earlier);
}

INSTANTIATE_TEST_SUITE_P(EveryKeptFile, KilledWrite, ::testing::ValuesIn(kept_files()),
                         [](const auto& info) {
                             std::string name =
                                 info.param.name.substr(0, info.param.name.find('_'));
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace orvanta::testing
