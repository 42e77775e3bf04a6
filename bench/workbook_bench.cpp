// Writes a message workbook of many rows, made from the messages as they are
// written, and reports the time and memory per row.
// Usage: workbook_bench [rows] [output.xlsx]  (100000 rows by default)

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "orvanta/export/message_rows.h"
#include "orvanta/export/workbook.h"

namespace {

using namespace orvanta;

// Builds the requested number of made-up messages in memory, writes them as one workbook, and
// prints the time and memory per row for both phases. main reads the process's peak resident size
// before the rows, after building them and after write_workbook, and takes the differences. That
// peak cannot fall, so the writer's memory shows only as far as it exceeds the earlier peak, and
// the order of the readings matters.
long peak_kib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives this in KiB, which the conversion to bytes in main relies on.
    return usage.ru_maxrss;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A typical channel post: a Cyrillic text of a few lines, every fifth with a document.
Message sample(std::int64_t id)
{
    Message m;
    m.id = id;
    m.peer_id = {Peer::Kind::channel, 1234567890, ""};
    // Dates go back one minute per id, so id 60 lies an hour before id 0.
    m.date = 1709413629 - id * 60;
    m.from_id = Peer{Peer::Kind::user, 100000 + id % 5000, ""};
    m.message = "Сообщение номер " + std::to_string(id) +
                ": новости канала, обзор за неделю и ссылки на материалы 😀\nВторая строка текста.";
    if (id % 5 == 0) {
        m.media = Media{Media::Kind::document, Document{4096 + id, "application/pdf", {}},
                        "messageMediaDocument"};
    }
    return m;
}

}  // namespace

int main(int argc, char** argv)
{
    const long rows = argc > 1 ? std::atol(argv[1]) : 100000;
    const std::filesystem::path file =
        argc > 2 ? std::filesystem::path(argv[2])
                 : std::filesystem::temp_directory_path() / "workbook_bench.xlsx";

    const long base = peak_kib();
    auto start = std::chrono::steady_clock::now();
    std::vector<Message> messages;
    // Growing step by step would hold the old and new buffers together for a moment and raise the
    // peak.
    messages.reserve(static_cast<std::size_t>(rows));
    DownloadedMedia downloaded;
    for (long i = 0; i < rows; ++i) {
        messages.push_back(sample(i));
        const Message& m = messages.back();
        if (m.media) {
            MediaValues media = media_values(*m.media);
            media.relative_path =
                "channel_1234567890/msg_" + std::to_string(i) + "_20240302_210709.pdf";
            media.file_link = "/home/user/orvanta/downloads/" + media.relative_path;
            // The key is the message's position in `messages`; rows without media get no entry.
            downloaded.emplace(static_cast<std::size_t>(i), std::move(media));
        }
    }
    const double build = seconds_since(start);
    const long after_rows = peak_kib();

    start = std::chrono::steady_clock::now();
    write_workbook(file, MessageRows(messages, std::move(downloaded)));
    const double write = seconds_since(start);
    const long after_write = peak_kib();

    // Turns a difference in KiB into bytes per row: 50000 KiB over 100000 rows is 50000 * 1024 /
    // 100000 = 512 bytes.
    const double per_row = 1024.0 / static_cast<double>(rows);
    std::printf("rows                 %ld\n", rows);
    std::printf("build rows           %.3f s (%.2f us/row)\n", build,
                build * 1e6 / static_cast<double>(rows));
    std::printf("write workbook       %.3f s (%.2f us/row)\n", write,
                write * 1e6 / static_cast<double>(rows));
    std::printf("rows in memory       %.0f bytes/row (peak %ld KiB over a %ld KiB start)\n",
                static_cast<double>(after_rows - base) * per_row, after_rows, base);
    std::printf("writer on top        %.0f bytes/row (peak %ld KiB)\n",
                static_cast<double>(after_write - after_rows) * per_row, after_write);
    std::printf("file                 %s, %ju bytes\n", file.string().c_str(),
                static_cast<std::uintmax_t>(std::filesystem::file_size(file)));
    return 0;
}
