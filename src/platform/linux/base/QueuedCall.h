#pragma once

#include <QMetaObject>
#include <QObject>

#include <utility>

// GCC names a race-checking build with a macro, clang with a feature test.
#if defined(__SANITIZE_THREAD__)
#define VELMORA_RACE_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELMORA_RACE_CHECKED 1
#endif
#endif

#if defined(VELMORA_RACE_CHECKED)
#include <mutex>
#endif

namespace velmora::linux_backend {

#if defined(VELMORA_RACE_CHECKED)
// Qt's event queues synchronise with locks a race checker cannot see into when Qt is not
// instrumented. In such builds every hand-over also passes this lock, which the checker does
// see: the poster holds it while the call is queued, the receiver takes it before anything else.
inline std::mutex& queuedCallLock()
{
    static std::mutex lock;
    return lock;
}
#endif

/// Runs `work` on the thread of `receiver`, through its event queue, after what was queued
/// there before. Any thread.
template <typename Work> void queueCall(QObject* receiver, Work&& work)
{
#if defined(VELMORA_RACE_CHECKED)
    std::lock_guard hold(queuedCallLock());
    QMetaObject::invokeMethod(
        receiver,
        [work = std::forward<Work>(work)]() mutable {
            {
                std::lock_guard handedOver(queuedCallLock());
            }
            work();
        },
        Qt::QueuedConnection);
#else
    QMetaObject::invokeMethod(receiver, std::forward<Work>(work), Qt::QueuedConnection);
#endif
}

} // namespace velmora::linux_backend
