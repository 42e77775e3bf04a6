// The progress bar's look in every stage of a run, without a window: the
// texts, ranges and values the window copies onto its bar.

#include <gtest/gtest.h>

#include <limits>

#include "orvanta/run/run_progress.h"

namespace orvanta {
namespace {

using namespace std::chrono_literals;

TEST(RunProgress, IdleAndAfterAFailureTheBarIsEmptyWithoutText)
{
    RunProgress progress;
    EXPECT_EQ(progress.view(), (ProgressView{1, 0, ""}));
    progress.start();
    progress.messages_read(5, 10);
    progress.finish(false);
    EXPECT_EQ(progress.view(), (ProgressView{1, 0, ""}));
}

TEST(RunProgress, ReadingShowsTheMessagesThenTheMembers)
{
    RunProgress progress;
    progress.start();
    EXPECT_EQ(progress.view(), (ProgressView{1, 0, "Сообщения: 0 из 0"}));
    progress.messages_read(40, 100);
    progress.members_read(150, 500);  // read meanwhile; the messages come first
    EXPECT_EQ(progress.view(), (ProgressView{100, 40, "Сообщения: 40 из 100"}));

    progress.messages_finished();
    EXPECT_EQ(progress.view(), (ProgressView{500, 150, "Участники: 150 из 500"}));
    // Telegram gives no total: a busy bar with the count alone.
    progress.members_read(200, std::nullopt);
    EXPECT_EQ(progress.view(), (ProgressView{0, 0, "Участники: 200"}));
}

TEST(RunProgress, AReadFromAStartDateMovesByTheShareOfThePeriodCovered)
{
    RunProgress progress;
    progress.start();
    const std::int64_t span = 10 * 86400;
    progress.period_read(0, 0, span, {2024, 3, 10});
    EXPECT_EQ(progress.view(), (ProgressView{static_cast<int>(span), 0,
                                             "Сообщения: 0, дошли до 10.03.2024"}));
    progress.period_read(120, span / 4, span, {2024, 3, 8});
    EXPECT_EQ(progress.view(), (ProgressView{static_cast<int>(span), static_cast<int>(span / 4),
                                             "Сообщения: 120, дошли до 08.03.2024"}));
    // A page's count told before its date keeps the day reached so far.
    progress.messages_read(150, 1000);
    EXPECT_EQ(progress.view(), (ProgressView{static_cast<int>(span), static_cast<int>(span / 4),
                                             "Сообщения: 150, дошли до 08.03.2024"}));
    // The first message older than the start lies past the span: a full bar.
    progress.period_read(150, span + 3600, span, {2024, 2, 29});
    EXPECT_EQ(progress.view(), (ProgressView{static_cast<int>(span), static_cast<int>(span),
                                             "Сообщения: 150, дошли до 29.02.2024"}));
    progress.messages_finished();
    progress.members_read(3, 5);
    EXPECT_EQ(progress.view(), (ProgressView{5, 3, "Участники: 3 из 5"}));
    // The next run starts without a period.
    progress.start();
    progress.messages_read(1, 10);
    EXPECT_EQ(progress.view(), (ProgressView{10, 1, "Сообщения: 1 из 10"}));
}

TEST(RunProgress, DownloadsCountFinishedFilesAndTheBytesOfTheOnesUnderWay)
{
    RunProgress progress;
    progress.start();
    progress.messages_finished();
    const std::int64_t mib = 1024 * 1024;
    progress.downloads_planned(3, 10 * mib);
    EXPECT_EQ(progress.view(), (ProgressView{10 * mib, 0, "Файлы: 0 из 3, 0.0 из 10.0 МБ"}));

    progress.file_bytes(7, mib / 2);
    EXPECT_EQ(progress.view(), (ProgressView{10 * mib, mib / 2, "Файлы: 0 из 3, 0.5 из 10.0 МБ"}));
    // Two at once: their parts add up.
    progress.file_bytes(8, mib);
    EXPECT_EQ(progress.view().value, mib / 2 + mib);

    progress.file_finished(7, 4 * mib);
    EXPECT_EQ(progress.view(), (ProgressView{10 * mib, 5 * mib, "Файлы: 1 из 3, 5.0 из 10.0 МБ"}));
    progress.file_finished(8, 6 * mib);
    EXPECT_EQ(progress.view(),
              (ProgressView{10 * mib, 10 * mib, "Файлы: 2 из 3, 10.0 из 10.0 МБ"}));

    progress.finish(true);
    EXPECT_EQ(progress.view(), (ProgressView{1, 1, ""})) << "full after success";
}

TEST(RunProgress, AFloodWaitCountsDownAndGivesWayToTheStageWhenOver)
{
    RunProgress progress;
    progress.start();
    progress.messages_read(3, 10);
    const auto now = RunProgress::Clock::now();
    progress.flood_sleep(30s, now);
    EXPECT_EQ(progress.view(now), (ProgressView{30, 30, "Ожидание: 30 с"}));
    EXPECT_EQ(progress.view(now + 10500ms), (ProgressView{30, 20, "Ожидание: 20 с"}));
    // The other read goes on meanwhile; the wait still shows until it is over.
    progress.messages_read(4, 10);
    EXPECT_EQ(progress.view(now + 29s).text, "Ожидание: 1 с");
    EXPECT_EQ(progress.view(now + 30s), (ProgressView{10, 4, "Сообщения: 4 из 10"}));
}

TEST(RunProgress, RangesBeyondTheBarsIntegerAreScaledInProportion)
{
    RunProgress progress;
    progress.start();
    const std::int64_t huge = std::int64_t{1} << 40;
    progress.messages_read(huge / 4, huge);
    const ProgressView view = progress.view();
    EXPECT_LE(view.maximum, std::numeric_limits<int>::max());
    EXPECT_EQ(view.value * 4, view.maximum);
}

}  // namespace
}  // namespace orvanta
