// Two programs on one session, as separate processes in one working folder:
// two export runs started at once, and loginkit started during a run. The
// session lock lets exactly one hold it; the other says why and leaves the
// session file alone, and once the holder ends the session is free again.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/session_lock.h"
#include "support/started_program.h"
#include "orvanta/telegram/gateway_fixture.h"

namespace orvanta::testing {
namespace {

namespace fs = std::filesystem;

const std::string in_use_text = SessionInUseError().what();

// A built program in folder, its output in <name>.out.
class Started : public StartedProgram {
public:
    Started(const std::string& program, const fs::path& folder, const std::string& name)
        : StartedProgram(program, folder, folder / (name + ".out"))
    {
    }
};

class SessionInUse : public GatewayTest {
protected:
    SessionInUse()
    {
        write_file(scratch / "stand_in_world.json", rich_world().dump());
        store_session();
        // loginkit reads the plain hash of an earlier version without a key.
        write_file(scratch / "settings.json",
                   R"({"api_id": "12345", "api_hash": "0123456789abcdef0123456789abcdef"})");
        session_before = read_file(session_file);
    }

    std::string probe = std::string(ORVANTA_BIN_DIR) + "/run_probe";
    std::string loginkit = std::string(ORVANTA_BIN_DIR) + "/loginkit";
    std::string session_before;
};

TEST_F(SessionInUse, OfTwoRunsStartedAtOnceOneHoldsTheSessionAndTheOtherSaysWhy)
{
    Started first(probe, scratch.path(), "first");
    Started second(probe, scratch.path(), "second");
    const std::vector<std::string> outcomes{"holding", "failure: "};
    const std::string first_outcome = first.wait_for_any(outcomes);
    const std::string second_outcome = second.wait_for_any(outcomes);

    ASSERT_NE(first_outcome, second_outcome) << first.output() << second.output();
    Started& holder = first_outcome == "holding" ? first : second;
    Started& refused = first_outcome == "holding" ? second : first;
    EXPECT_NE(refused.output().find("failure: " + in_use_text), std::string::npos)
        << refused.output();

    // loginkit during the run: refused before it asks anything.
    Started tool(loginkit, scratch.path(), "loginkit");
    EXPECT_EQ(tool.status(), 1);
    EXPECT_NE(tool.output().find("Ошибка: " + in_use_text), std::string::npos) << tool.output();
    EXPECT_EQ(tool.output().find("Номер телефона"), std::string::npos) << tool.output();

    holder.say("\n");
    refused.say("\n");
    EXPECT_EQ(holder.status(), 0);
    EXPECT_EQ(refused.status(), 0);
    EXPECT_EQ(read_file(session_file), session_before);

    // Free again once the holder has ended.
    Started next(probe, scratch.path(), "next");
    EXPECT_EQ(next.wait_for_any(outcomes), "holding") << next.output();
    next.say("\n");
    EXPECT_EQ(next.status(), 0);
    EXPECT_TRUE(names_in(scratch / "tmp").empty());
}

}  // namespace
}  // namespace orvanta::testing
