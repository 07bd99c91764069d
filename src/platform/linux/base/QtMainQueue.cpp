/*
 * Runs posted work from the Qt event loop of one thread. `push` stores an item in the shared heap
 * and queues a drain; `drain` performs what is due and sets a single-shot timer for the next
 * deadline, which calls `drain` again. The mutex covers the heap and `drainPosted`, while the
 * context and timer are QObjects that belong to the creating thread.
 */
#include "QtMainQueue.h"

#include "DeadlineHeap.h"
#include "QueuedCall.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <mutex>

namespace velmora::linux_backend {

struct QtMainQueue::Shared : std::enable_shared_from_this<Shared> {
    std::mutex mutex;
    DeadlineHeap heap;
    bool drainPosted = false;
    QObject* context = nullptr; // lives on the main thread
    QTimer* timer = nullptr;    // fires at the earliest future deadline

    void push(double seconds, std::shared_ptr<platform::WorkItem> item)
    {
        {
            std::lock_guard lock(mutex);
            heap.push(seconds, std::move(item));
            // The drain already queued will find this item too, so a burst of posts costs one
            // event.
            if (drainPosted)
                return;
            // Delayed items queue a drain as well, because a QTimer may be started only on its own
            // thread.
            drainPosted = true;
        }
        std::weak_ptr<Shared> weak = weak_from_this();
        // Posting an event is thread-safe; the drain itself runs on the context's thread.
        queueCall(context, [weak] {
            if (auto self = weak.lock())
                self->drain();
        });
    }

    void drain()
    {
        {
            std::lock_guard lock(mutex);
            // Cleared before the heap is read: an item pushed from here on queues its own drain
            // and cannot be left waiting.
            drainPosted = false;
        }
        // Only what was due when the drain began, so work that keeps re-posting itself cannot
        // starve the event loop.
        const auto cutoff = DeadlineHeap::Clock::now();
        for (;;) {
            std::shared_ptr<platform::WorkItem> item;
            {
                std::lock_guard lock(mutex);
                item = heap.popDue(cutoff);
            }
            if (!item)
                break;
            // Performed without the lock, since the item may post more work, which takes the same
            // mutex.
            item->perform();
        }
        std::optional<DeadlineHeap::TimePoint> next;
        {
            std::lock_guard lock(mutex);
            next = heap.earliest();
        }
        if (!next) {
            timer->stop();
            return;
        }
        auto wait = std::chrono::duration<double, std::milli>(*next - DeadlineHeap::Clock::now()).count();
        // Rounded up so that 12.3 ms becomes 13, and 0.4 ms becomes 1 and not 0, which would spin
        // through empty drains.
        timer->start(static_cast<int>(std::max(0.0, std::ceil(wait))));
    }
};

class QtMainQueue::Timer : public platform::RepeatingTimer {
public:
    explicit Timer(QTimer* timer) : timer_(timer) {}

    void invalidate() override
    {
        if (!timer_)
            return;
        timer_->stop();
        timer_->deleteLater(); // may be inside its own tick
        timer_ = nullptr;
    }
    bool isValid() const override { return !timer_.isNull(); }

private:
    // Becomes null when the queue deletes its timers, so a handle kept longer turns invalid and
    // `invalidate` does nothing.
    QPointer<QTimer> timer_;
};

QtMainQueue::QtMainQueue() : shared_(std::make_shared<Shared>())
{
    shared_->context = new QObject();
    shared_->timer = new QTimer(shared_->context);
    shared_->timer->setSingleShot(true);
    shared_->timer->setTimerType(Qt::PreciseTimer);
    std::weak_ptr<Shared> weak = shared_;
    QObject::connect(shared_->timer, &QTimer::timeout, shared_->context, [weak] {
        if (auto self = weak.lock())
            self->drain();
    });
}

QtMainQueue::~QtMainQueue()
{
    delete shared_->context; // drops queued drains and every repeating timer
}

void QtMainQueue::post(std::function<void()> task)
{
    shared_->push(0, std::make_shared<platform::WorkItem>(std::move(task)));
}

void QtMainQueue::postAfter(double seconds, std::shared_ptr<platform::WorkItem> item)
{
    shared_->push(seconds, std::move(item));
}

std::shared_ptr<platform::RepeatingTimer> QtMainQueue::scheduleRepeating(double intervalSeconds,
                                                                         std::function<void()> tick)
{
    auto* timer = new QTimer(shared_->context);
    // Rounded to whole milliseconds, so 0.0166 s gives 17; zero ticks on each pass of the event
    // loop.
    timer->setInterval(static_cast<int>(std::lround(std::max(0.0, intervalSeconds) * 1000)));
    QObject::connect(timer, &QTimer::timeout, timer, std::move(tick));
    timer->start();
    return std::make_shared<Timer>(timer);
}

} // namespace velmora::linux_backend
