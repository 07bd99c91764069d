#pragma once

// A throw-away KDE Plasma desktop for the portal ring: a session bus of its own, KWin headless
// (`--virtual`), KDE's portal backend behind the real frontend, and on request a native Wayland
// text field (GTK or Qt) and a keyboard that presses keys into KWin. Everything runs in its own
// runtime and home folders and is stopped by process id.

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <string>

namespace velmora::testing {

class KdeDesktop {
public:
    static constexpr const char* kKwin = "/usr/bin/kwin_wayland";
    static constexpr const char* kPortalKde = "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde";
    static constexpr const char* kSocket = "wl-velmora-kde";

    enum class Field { gtk, qt };

    KdeDesktop();
    ~KdeDesktop();

    /// Gives our dictation shortcut `key` (KDE's spelling, "F9") in the home's shortcut
    /// settings, as the user did in System Settings during an earlier run. Before `start`.
    bool bindDictation(const QString& key);
    /// Starts the bus, KWin, KDE's portal backend and the frontend; false (with `failure`)
    /// when one did not come up.
    bool start();
    /// A text field in its own process, focused on KWin.
    bool startField(Field field);
    /// The keyboard that presses keys into KWin (fake input).
    bool startKeys();
    /// Presses or releases a key (evdev code) and waits until KWin has taken it.
    bool key(int code, bool pressed);

    QDBusConnection bus() const { return bus_; }
    QString runtimeDir() const { return folder_.path() + QStringLiteral("/runtime"); }
    /// What the field holds now.
    QString fieldText() const { return fieldText_; }
    std::string failure() const { return failure_; }

    /// Runs the event loop until `done` or `seconds` of real time pass; on giving up, `failure`
    /// says what was waited for.
    bool waitFor(const std::function<bool()>& done, const std::string& what, double seconds = 60);

private:
    bool launch(QProcess& process, const QString& program, const QStringList& arguments, const QString& log,
                bool readOutput = false);
    bool owned(const char* name);
    void readField();

    QTemporaryDir folder_;
    QProcessEnvironment environment_ = QProcessEnvironment::systemEnvironment();
    QProcess daemon_, kwin_, backend_, frontend_, field_, keys_;
    QDBusConnection bus_{QString()};
    QString connectionName_;
    QString fieldText_;
    bool fieldReady_ = false;
    QByteArray keysOutput_;
    std::string failure_;
};

} // namespace velmora::testing
