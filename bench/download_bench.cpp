// The message step's downloads over the stand-in's synthetic channel, with a latency on every
// request and each file served at a set rate, as Telegram serves one file: the time from the
// first download's start to the last one's end against the one-at-a-time floor, the sum over
// the downloaded documents of a request's latency and the file's size at the rate. Runs the step
// with one download at a time and with the program's number in flight, each in a working folder
// of its own, and checks that both logged the same lines.

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "orvanta/export/document_download.h"
#include "orvanta/rules/download_rules.h"
#include "orvanta/export/message_export.h"
#include "orvanta/telegram/telegram_factory.h"
#include "orvanta/export/recording_export_run.h"
#include "support/fake_protector.h"
#include "support/scratch_folder.h"
#include "support/stand_in_telegram.h"

namespace {

using namespace orvanta;
using namespace orvanta::bench;
using Json = nlohmann::json;

constexpr std::int64_t channel_server_id = 1987654321;

struct Setup {
    std::int64_t posts = 2000;
    double document_share = 0.05;
    std::int64_t document_min_bytes = 3'800'000;
    std::int64_t document_max_bytes = 4'200'000;
    double latency_ms = 100;
    double bytes_per_second = 4'000'000;
    std::string label;
};

Json world_of(const Setup& setup)
{
    return {{"account", {{"user", {{"id", 100}, {"first_name", "Тест"}}}}},
            {"latency_ms", {{"default", setup.latency_ms}}},
            {"latency_includes_work", true},
            {"download_bytes_per_second", setup.bytes_per_second},
            {"chats",
             {{{"kind", "channel"},
               {"id", channel_server_id},
               {"title", "Канал с документами"},
               {"username", "documents"},
               {"is_admin", true},
               {"synthetic",
                {{"seed", 1},
                 {"posts", setup.posts},
                 {"members", 10},
                 {"document_bytes", {setup.document_min_bytes, setup.document_max_bytes}},
                 {"shares",
                  {{"photo", 0}, {"document", setup.document_share}, {"link", 0}, {"video", 0},
                   {"poll", 0}}}}}}}}};
}

// The step's view of the run: its lines, and the time each download spends.
class TimedRun final : public testing::RecordingExportRun {
public:
    using RecordingExportRun::RecordingExportRun;

    std::optional<MediaInfo> download(const Message& message, std::int64_t channel_id,
                                      const std::optional<std::filesystem::path>& folder,
                                      const ByteLimit& limit, const LogLine& log,
                                      const BeforeFetch& before_fetch) override
    {
        const auto start = Clock::now();
        auto record =
            RecordingExportRun::download(message, channel_id, folder, limit, log, before_fetch);
        const auto end = Clock::now();
        std::lock_guard lock(mutex_);
        first_start = std::min(first_start, start);
        last_end = std::max(last_end, end);
        if (record && record->downloaded && record->file_size) {
            ++files;
            bytes += *record->file_size;
        }
        return record;
    }

    Clock::time_point first_start = Clock::time_point::max();
    Clock::time_point last_end = Clock::time_point::min();
    std::int64_t files = 0;
    std::int64_t bytes = 0;

private:
    std::mutex mutex_;
};

// Signs in over the stand-in from folder and runs the message step there.
void run_step(const std::filesystem::path& folder, std::size_t in_flight,
              const std::shared_ptr<testing::FakeProtector>& protector, TimedRun& run)
{
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    const std::string marker = make_session_marker();
    write_session_file(
        folder / "telegram_session.txt",
        testing::session_text_with(testing::stand_in_binlog(true, 100, marker), marker), *protector);
    TelegramOptions options;
    options.session_file = folder / "telegram_session.txt";
    options.protector = protector;
    // The restored session in the bench's own folder: a program started
    // meanwhile clears what it takes for leftovers in the system's.
    std::filesystem::create_directories(folder / "tmp");
    options.temporary_root = folder / "tmp";
    TelegramAPI gateway(12345, "0123456789abcdef0123456789abcdef", options);
    gateway.auth();
    gateway.get_channel_data_from_link("documents");
    const auto messages = gateway.get_messages(channel_server_id, 1'000'000);
    MessageExportOptions step{channel_server_id, true, 5.0, in_flight};
    export_messages(folder / "messages.xlsx", messages, step, run);
    gateway.stop();
}

int run(const Setup& setup, const std::filesystem::path& out_file,
        const std::filesystem::path& root)
{
    std::ofstream(root / "world.json") << world_of(setup).dump(2);
    ::setenv("ORVANTA_STAND_IN_WORLD", (root / "world.json").c_str(), 1);
    auto protector = std::make_shared<testing::FakeProtector>();

    std::vector<std::string> one_lines;
    TimedRun one(one_lines);
    run_step(root / "one", 1, protector, one);
    std::vector<std::string> many_lines;
    TimedRun many(many_lines);
    run_step(root / "many", downloads_in_flight, protector, many);
    // The free space in the estimate line is the disk's at that moment.
    const auto compared = [](std::vector<std::string> lines) {
        std::erase_if(lines, [](const std::string& line) {
            return line.starts_with("Документов к скачиванию: ");
        });
        return lines;
    };
    if (compared(one_lines) != compared(many_lines)) {
        std::fprintf(stderr, "download_bench: the two runs logged different lines\n");
        return 1;
    }
    const double floor = static_cast<double>(one.files) * setup.latency_ms / 1000 +
                         static_cast<double>(one.bytes) / setup.bytes_per_second;
    const double one_s = seconds_between(one.first_start, one.last_end);
    const double many_s = seconds_between(many.first_start, many.last_end);
    const nlohmann::ordered_json result{
        {"bench", "downloads"},
        {"label", setup.label},
        {"posts", setup.posts},
        {"files", one.files},
        {"mib", static_cast<double>(one.bytes) / (1 << 20)},
        {"latency_ms", setup.latency_ms},
        {"file_rate_mb_s", setup.bytes_per_second / 1e6},
        {"floor_s", floor},
        {"one_at_a_time_s", one_s},
        {"one_at_a_time_over_floor", one_s / floor},
        {"in_flight", downloads_in_flight},
        {"in_flight_s", many_s},
        {"in_flight_over_floor", many_s / floor},
        {"same_lines", true}};
    append_result(out_file, result);
    std::printf("%s\n", result.dump().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    run_over_stand_in(argv, ORVANTA_STAND_IN_DIR);
    try {
        const Options options(argc, argv);
        Setup setup;
        setup.posts = options.number("posts", setup.posts);
        setup.latency_ms = options.real("latency-ms", setup.latency_ms);
        setup.bytes_per_second = options.real("file-mb-per-second", 4) * 1e6;
        setup.label = options.text("label", "");
        const auto out_file = std::filesystem::absolute(options.text("out", "bench_results.jsonl"));
        const testing::ScratchFolder root(std::filesystem::temp_directory_path(),
                                          u8"download_bench-");
        const int status = run(setup, out_file, root.path());
        std::filesystem::current_path("/");  // out of the folder before it goes
        return status;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "download_bench: %s\n", error.what());
        return 2;
    }
}
