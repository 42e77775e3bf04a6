#include "orvanta/ui_work_queue.h"

#include <utility>

namespace orvanta {

void UiWorkQueue::post(Work work)
{
    // Under the lock, the calls reach Qt in the order of the queue even when
    // several threads post at once.
    const std::scoped_lock lock(mutex_);
    queue_.push_back(std::move(work));
    QMetaObject::invokeMethod(this, "run_next", Qt::QueuedConnection);
}

void UiWorkQueue::run_next()
{
    Work work;
    {
        const std::scoped_lock lock(mutex_);
        work = std::move(queue_.front());
        queue_.pop_front();
    }
    // Outside the lock: work may post more, or let the window catch up and
    // so run the next calls itself, still in order.
    work();
}

}  // namespace orvanta
