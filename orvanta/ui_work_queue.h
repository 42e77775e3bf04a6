#pragma once

#include <QEvent>
#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

namespace orvanta {

// Work that other threads hand to the UI thread. Each post sends Qt one
// event, so work runs in the order it was posted, among the other events of
// the UI thread as they were posted. The work itself waits in a queue of our
// own under a mutex: its captures pass between threads through a lock that
// every tool sees, while Qt's event carries nothing of ours. Posting an event
// asks nothing of the posting thread, so Qt never adopts a worker thread (a
// call by name would, keeping thread data for it that can outlive it).
// Deleting the queue drops whatever it still holds, unrun.
class UiWorkQueue : public QObject {
    Q_OBJECT

public:
    using Work = std::function<void()>;

    // Thread-safe; the work runs on the thread the queue lives on.
    void post(Work work);

protected:
    bool event(QEvent* event) override;

private:
    // One event per post; each runs the oldest work waiting.
    void run_next();

    std::mutex mutex_;
    std::deque<Work> queue_;
};

}  // namespace orvanta
