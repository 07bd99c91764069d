#pragma once

// A private session bus with the real portal frontend on it and our test desktop behind it:
// started by the test, stopped again by process id. Every rig has its own runtime and home
// folders, so nothing of the machine's own session is touched.

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

namespace velmora::testing {

/// Stops a process of the test: SIGTERM, up to 5 s to go, then SIGKILL.
void stopProcess(QProcess& process);

class PortalRig {
public:
    static constexpr const char* kFrontend = "/usr/libexec/xdg-desktop-portal";
    static constexpr const char* kBackendName = "org.freedesktop.impl.portal.desktop.velmoratest";

    PortalRig();
    ~PortalRig();

    /// Starts the bus, the test desktop and the frontend; false (with `failure`) when one did not come up.
    bool start();
    QDBusConnection bus() const { return bus_; }
    std::string failure() const { return failure_; }

    /// Stops the frontend (the portal goes away) and starts it again.
    bool stopFrontend();
    bool startFrontend();
    /// Starts, in the real frontend's place, a stand-in for a newer one (remote desktop of
    /// version 2, which keeps consents with restore tokens: newer_frontend.py).
    bool startNewerFrontend();
    /// What the newer frontend was asked (`calls`).
    nlohmann::json newerFrontendReport();

    // ---- The test desktop ----
    /// Presses (`down`) or releases the shortcut `id`; false when no session bound it.
    bool fire(const QString& id, bool down);
    /// Closes the newest session of `kind` ("shortcuts", "remote") as the desktop would.
    bool closeSession(const QString& kind);
    /// Gives shortcut `id` the key `trigger` as the user would in the desktop's settings.
    bool setTrigger(const QString& id, const QString& trigger);
    void setConsent(bool granted);
    /// What the application asked for and the keys it injected (`calls`, `keys`, `sessions`).
    nlohmann::json report();
    /// The injected keys as (evdev code, pressed) pairs.
    std::vector<std::pair<int, int>> keys();
    /// Calls of `name` the desktop received.
    std::vector<nlohmann::json> calls(const std::string& name);

    /// Runs the event loop until `done` or `seconds` of real time pass; false on giving up.
    static bool waitFor(const std::function<bool()>& done, double seconds = 20);

private:
    bool startProcess(QProcess& process, const QString& program, const QStringList& arguments,
                      const QString& name);
    QDBusMessage control(const QString& method, const QVariantList& arguments);

    QTemporaryDir folder_;
    QString address_;
    QProcess daemon_;
    QProcess backend_;
    QProcess frontend_;
    QDBusConnection bus_{QString()};
    QString connectionName_;
    std::string failure_;
};

} // namespace velmora::testing
