// Threads that use tdjson.dll and then end, many times over, as the workers
// of every run do. With mingw-w64's emulated thread-local storage a
// thread_local object with a destructor is destroyed after its memory has
// been freed, and its destructor frees whatever it then finds there: the
// heap is corrupted at the end of the thread (README, «Building on
// Windows»). This test runs with wine's heap warnings on (WINEDEBUG=
// warn+heap: freed blocks are filled and every free is checked), where such
// a free is reported and fails the test; every module we build is also
// checked for thread_local destructors (no_thread_local_destructors.cmake).

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/td_json.h"

namespace orvanta {
namespace {

// Every heap of the process, checked block by block.
bool heaps_are_sound()
{
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
    heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
    for (HANDLE heap : heaps) {
        if (!HeapValidate(heap, 0, nullptr)) {
            return false;
        }
    }
    return !heaps.empty();
}

TEST(ThreadEnd, ThreadsThatCalledTdJsonEndCleanly)
{
    const TdJsonFunctions& td = td_json();
    const std::vector<std::string> requests{
        R"({"@type":"setLogVerbosityLevel","new_verbosity_level":0})",
        R"({"@type":"setLogStream","log_stream":{"@type":"logStreamEmpty"}})",
        R"({"@type":"getOption","name":"version"})",
    };
    for (int round = 0; round < 16; ++round) {
        std::vector<std::string> answers(requests.size() * 4);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < answers.size(); ++i) {
            threads.emplace_back([&, i] {
                // A client of its own, with a request of the schema's checks.
                const int client = td.create_client_id();
                td.send(client, R"({"@type":"getAuthorizationState","@extra":"s"})");
                answers[i] = td.execute(requests[i % requests.size()].c_str());
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        for (std::size_t i = 0; i < answers.size(); ++i) {
            const std::string expected =
                i % requests.size() == 2 ? R"("value":"1.8.65")" : R"({"@type":"ok")";
            EXPECT_NE(answers[i].find(expected), std::string::npos) << answers[i];
        }
    }
    EXPECT_TRUE(heaps_are_sound());
}

}  // namespace
}  // namespace orvanta
