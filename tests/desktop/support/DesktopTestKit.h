#pragma once

#include "platform/MainQueue.h"

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmora::desktoptest {

/// The QApplication of a desktop test process (created on first use, on the session's X display).
void ensureApplication();

/// Runs the Qt loop until `condition` holds or `timeoutMs` has passed; true when it held.
/// X round trips to other processes need real time, but never more than they take. `what` names
/// the wait for the watchdog's message, should the case hang afterwards.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000, const char* what = nullptr);

/// The main queue on the Qt loop, for driving core code that schedules work.
std::shared_ptr<platform::MainQueue> makeMainQueue();

/// A separate X client that plays the user's keyboard through XTest.
class FakeKeyboard {
public:
    FakeKeyboard();
    ~FakeKeyboard();
    void press(unsigned keycode);
    void release(unsigned keycode);
    /// Whether the server considers the key down now.
    bool isDown(unsigned keycode);

private:
    void* display_ = nullptr;
};

/// The X window that has the input focus right now (asked on a separate connection).
unsigned long focusedXWindow();

/// Runs a program to completion while the Qt loop keeps turning (our process may have to answer
/// its clipboard requests); its standard output, or nothing on failure or time-out.
std::optional<QByteArray> runPumping(const QString& program, const QStringList& arguments,
                                     int timeoutMs = 5000);

/// Directory for the images the tests leave behind for people to look at.
QString artifactDirectory();

} // namespace velmora::desktoptest
