#include "ThreadSerialQueue.h"

#include "DeadlineHeap.h"

#include <condition_variable>
#include <mutex>

#include <pthread.h>

namespace velmora::linux_backend {

struct ThreadSerialQueue::Worker {
    std::mutex mutex;
    std::condition_variable wake;
    DeadlineHeap heap;
    bool stopping = false;

    void run()
    {
        std::unique_lock lock(mutex);
        while (!stopping) {
            auto next = heap.earliest();
            if (!next) {
                wake.wait(lock);
                continue;
            }
            auto item = heap.popDue(DeadlineHeap::Clock::now());
            if (!item) {
                wake.wait_until(lock, *next);
                continue;
            }
            lock.unlock();
            item->perform();
            // Released outside the lock: it may hold the last reference to this very queue.
            item.reset();
            lock.lock();
        }
        auto dropped = heap.takeAll();
        lock.unlock();
        dropped.clear();
    }
};

ThreadSerialQueue::ThreadSerialQueue(const std::string& label) : worker_(std::make_shared<Worker>())
{
    // The thread keeps the worker alive until it ends, whoever lets go of the queue first.
    thread_ = std::thread([worker = worker_] { worker->run(); });
    // Thread names are at most 15 bytes; a longer label is cut, it only names the thread.
    pthread_setname_np(thread_.native_handle(), label.substr(0, 15).c_str());
}

ThreadSerialQueue::~ThreadSerialQueue()
{
    {
        std::lock_guard lock(worker_->mutex);
        worker_->stopping = true;
    }
    worker_->wake.notify_one();
    if (std::this_thread::get_id() == thread_.get_id())
        thread_.detach(); // released from inside our own work: the loop ends when it returns
    else
        thread_.join();
}

void ThreadSerialQueue::post(std::function<void()> task)
{
    postAfter(0, std::make_shared<platform::WorkItem>(std::move(task)));
}

void ThreadSerialQueue::postAfter(double seconds, std::shared_ptr<platform::WorkItem> item)
{
    {
        std::lock_guard lock(worker_->mutex);
        worker_->heap.push(seconds, std::move(item));
    }
    worker_->wake.notify_one();
}

} // namespace velmora::linux_backend
