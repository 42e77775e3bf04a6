// The queue that carries work from other threads to the UI thread.

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "orvanta/ui_work_queue.h"

using orvanta::UiWorkQueue;

class UiWorkQueueTest : public QObject {
    Q_OBJECT

private slots:
    void work_from_several_threads_runs_once_each_in_order_on_the_ui_thread();
    void deleting_the_queue_drops_waiting_work_unrun();
};

void UiWorkQueueTest::work_from_several_threads_runs_once_each_in_order_on_the_ui_thread()
{
    constexpr int posters = 4;
    constexpr int posts_each = 500;
    UiWorkQueue queue;
    // Touched only by the work, so only on the UI thread.
    std::vector<std::pair<int, int>> ran;
    bool all_on_ui_thread = true;
    QThread* const ui_thread = QThread::currentThread();

    std::vector<std::thread> threads;
    for (int poster = 0; poster < posters; ++poster) {
        threads.emplace_back([&, poster] {
            for (int i = 0; i < posts_each; ++i) {
                queue.post([&, poster, i] {
                    all_on_ui_thread = all_on_ui_thread && QThread::currentThread() == ui_thread;
                    ran.emplace_back(poster, i);
                });
            }
        });
    }
    // Work runs while the posters are still posting.
    QTRY_COMPARE_WITH_TIMEOUT(ran.size(), std::size_t{posters * posts_each}, 60000);
    for (auto& thread : threads) {
        thread.join();
    }
    QCoreApplication::processEvents();
    QCOMPARE(ran.size(), std::size_t{posters * posts_each});
    QVERIFY(all_on_ui_thread);

    std::vector<int> next(posters, 0);
    for (const auto& [poster, i] : ran) {
        QCOMPARE(i, next[poster]);
        ++next[poster];
    }
}

void UiWorkQueueTest::deleting_the_queue_drops_waiting_work_unrun()
{
    auto queue = std::make_unique<UiWorkQueue>();
    auto held = std::make_shared<int>(0);
    std::thread poster([&queue, held] {
        for (int i = 0; i < 3; ++i) {
            queue->post([held] { ++*held; });
        }
    });
    poster.join();
    QCOMPARE(held.use_count(), 4L);

    queue.reset();
    // The work and what it held are gone; no call is left to run it.
    QCOMPARE(held.use_count(), 1L);
    QCoreApplication::processEvents();
    QCOMPARE(*held, 0);
}

QTEST_GUILESS_MAIN(UiWorkQueueTest)
#include "ui_work_queue_test.moc"
