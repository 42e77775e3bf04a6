#include "orvanta/ui_work_queue.h"

#include <QCoreApplication>

#include <utility>

namespace orvanta {
namespace {

QEvent::Type run_work_event()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

}  // namespace

void UiWorkQueue::post(Work work)
{
    // Under the lock, the calls reach Qt in the order of the queue even when
    // several threads post at once.
    const std::scoped_lock lock(mutex_);
    queue_.push_back(std::move(work));
    QCoreApplication::postEvent(this, new QEvent(run_work_event()));
}

bool UiWorkQueue::event(QEvent* event)
{
    if (event->type() != run_work_event()) {
        return QObject::event(event);
    }
    run_next();
    return true;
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
