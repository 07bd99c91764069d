#include "NetworkThread.h"

#include "platform/linux/base/QueuedCall.h"

#include <QNetworkProxyFactory>
#include <QObject>
#include <QThread>

#include <deque>
#include <mutex>
#include <thread>

namespace velmora::linux_backend {

// Work waits in our own locked list and the Qt event only wakes the thread, so the hand-over
// between threads is visible to race checkers that cannot see inside Qt.
struct NetworkThread::Inbox {
    std::mutex mutex;
    std::deque<std::function<void()>> work;
    bool wakePosted = false;
    QObject* context = nullptr;

    static void drain(const std::shared_ptr<Inbox>& inbox)
    {
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard lock(inbox->mutex);
                if (inbox->work.empty()) {
                    inbox->wakePosted = false;
                    return;
                }
                next = std::move(inbox->work.front());
                inbox->work.pop_front();
            }
            next();
        }
    }
};

NetworkThread::NetworkThread() : inbox_(std::make_shared<Inbox>()), thread_(new QThread())
{
    // Honour the desktop's proxy settings, as the system's own networking would.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    thread_->setObjectName(QStringLiteral("velmora-network"));
    inbox_->context = new QObject();
    inbox_->context->moveToThread(thread_);
    thread_->start();
}

NetworkThread::~NetworkThread()
{
    auto inbox = inbox_;
    auto finish = [inbox] {
        Inbox::drain(inbox);
        inbox->context->deleteLater(); // deferred deletes run as the thread ends
        QThread::currentThread()->quit();
    };
    if (isCurrent()) {
        // Let go from inside our own work: the thread cannot wait for itself, so a helper
        // waits for it to end and then frees it.
        finish();
        QThread* thread = thread_;
        std::thread([thread] {
            thread->wait();
            delete thread;
        }).detach();
        return;
    }
    queueCall(inbox->context, finish);
    thread_->wait();
    // Taking the lock once more orders the thread's last steps before what follows here.
    {
        std::lock_guard lock(inbox->mutex);
    }
    delete thread_;
}

void NetworkThread::post(std::function<void()> work)
{
    {
        std::lock_guard lock(inbox_->mutex);
        inbox_->work.push_back(std::move(work));
        if (inbox_->wakePosted)
            return;
        inbox_->wakePosted = true;
    }
    queueCall(inbox_->context, [inbox = inbox_] { Inbox::drain(inbox); });
}

QObject* NetworkThread::context() const
{
    return inbox_->context;
}

bool NetworkThread::isCurrent() const
{
    return QThread::currentThread() == thread_;
}

} // namespace velmora::linux_backend
