/*
 * Lets a test turn the Qt event loop by hand and act as a second X client beside the code under
 * test. Most of it rests on waitUntil: tasks and timers from makeMainQueue run while it, or
 * another call that processes Qt events, turns the loop, and runPumping waits for its child
 * process through it. ensureApplication has to come first, because the queue ties its work to
 * qApp. The keyboard and the focus query use X connections of their own.
 */
#include "DesktopTestKit.h"
#include "TestWatchdog.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <map>

namespace velmora::desktoptest {

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    // QApplication keeps references to argc and argv for its whole life, so they are static;
    // locals would dangle once this function returned.
    static int argc = 1;
    static char name[] = "velmora-desktop-test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// The condition is checked before the clock, so one that already holds returns true without
// processing an event, even with a time-out of 0.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs, const char* what)
{
    TestWatchdog::noteWait(what ? what : "a condition of the test (waitUntil without a name)");
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

namespace {

class TimerHandle : public platform::RepeatingTimer {
public:
    explicit TimerHandle(QTimer* timer) : timer_(timer) {}
    ~TimerHandle() override { invalidate(); }
    void invalidate() override
    {
        if (timer_) {
            timer_->stop();
            // deleteLater rather than delete: a tick may invalidate its own handle, and the timer
            // must survive until its timeout signal has returned.
            timer_->deleteLater();
            timer_ = nullptr;
        }
    }
    bool isValid() const override { return timer_ != nullptr; }

private:
    QTimer* timer_;
};

class LoopQueue : public platform::MainQueue {
public:
    void post(std::function<void()> task) override { QTimer::singleShot(0, qApp, std::move(task)); }
    void postAfter(double seconds, std::shared_ptr<platform::WorkItem> item) override
    {
        // The cast drops fractions of a millisecond, so 0.25 s becomes 250 and 0.0005 s becomes 0;
        // the captured pointer keeps the item alive until it runs.
        QTimer::singleShot(int(seconds * 1000), qApp, [item] { item->perform(); });
    }
    std::shared_ptr<platform::RepeatingTimer> scheduleRepeating(double interval,
                                                                std::function<void()> tick) override
    {
        auto* timer = new QTimer(qApp);
        QObject::connect(timer, &QTimer::timeout, timer, std::move(tick));
        timer->start(int(interval * 1000));
        return std::make_shared<TimerHandle>(timer);
    }
};

} // namespace

std::shared_ptr<platform::MainQueue> makeMainQueue()
{
    return std::make_shared<LoopQueue>();
}

FakeKeyboard::FakeKeyboard() : display_(XOpenDisplay(nullptr)) {}

FakeKeyboard::~FakeKeyboard()
{
    if (display_)
        XCloseDisplay(static_cast<Display*>(display_));
}

void FakeKeyboard::press(unsigned keycode)
{
    XTestFakeKeyEvent(static_cast<Display*>(display_), keycode, True, CurrentTime);
    XFlush(static_cast<Display*>(display_));
}

void FakeKeyboard::release(unsigned keycode)
{
    XTestFakeKeyEvent(static_cast<Display*>(display_), keycode, False, CurrentTime);
    XFlush(static_cast<Display*>(display_));
}

bool FakeKeyboard::isDown(unsigned keycode)
{
    // One bit per keycode, 256 in all: keycode 38 is bit 6 of byte 4.
    char keys[32] = {};
    XQueryKeymap(static_cast<Display*>(display_), keys);
    return keys[keycode / 8] & (1 << (keycode % 8));
}

unsigned long focusedXWindow()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    XCloseDisplay(display);
    return focus;
}

// The time-out applies twice, once to starting and once to finishing. A crash or a non-zero exit
// code gives nullopt even if output was written.
std::optional<QByteArray> runPumping(const QString& program, const QStringList& arguments, int timeoutMs)
{
    const std::string waiting = "the program " + program.toStdString() + " to finish";
    TestWatchdog::noteWait(waiting.c_str());
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutMs))
        return std::nullopt;
    const bool finished =
        waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs, waiting.c_str());
    if (!finished) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

QString artifactDirectory()
{
    const QString dir = QStringLiteral(VELMORA_ARTIFACT_DIR);
    QDir().mkpath(dir);
    return dir;
}

} // namespace velmora::desktoptest
