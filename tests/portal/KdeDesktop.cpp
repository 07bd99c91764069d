/*
 * Brings up a private KDE desktop out of child processes and lets a test press keys in it and read
 * what arrived. The constructor prepares folders and one environment for the children; start then
 * runs the bus, KWin, the portal backend and the frontend, waiting for each to be usable before
 * the next. startField and startKeys add two helpers whose output reaches fieldText_ and
 * keysOutput_ through signals while waitFor runs the event loop. A launch or wait that fails
 * returns false and leaves its reason in failure_.
 */
#include "KdeDesktop.h"

#include "PortalRig.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <nlohmann/json.hpp>

namespace velmora::testing {

KdeDesktop::KdeDesktop()
{
    // Qt keeps D-Bus connections by name for the whole process, and connectToBus with a known name
    // hands back the old connection. The counter gives each desktop its own: velmora-kde-1, then
    // velmora-kde-2.
    static int desktops = 0;
    connectionName_ = QStringLiteral("velmora-kde-%1").arg(++desktops);
    const QString dir = folder_.path();
    for (const char* sub : {"runtime", "home/.config", "bin"})
        QDir(dir).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(runtimeDir(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
    environment_.insert(QStringLiteral("HOME"), dir + QStringLiteral("/home"));
    environment_.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/home/.config"));
    environment_.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    environment_.insert(QStringLiteral("KWIN_WAYLAND_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
    // Set before KWin has opened the socket, because the bus daemon hands its own environment on
    // to the services it starts.
    environment_.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLatin1(kSocket));
    environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment_.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    environment_.remove(QStringLiteral("DISPLAY"));
    // An address inherited from the real session must not reach a child; start puts in the private
    // one once the daemon has printed it.
    environment_.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
}

KdeDesktop::~KdeDesktop()
{
    QDBusConnection::disconnectFromBus(connectionName_);
    // Clients go before what they talk to: KWin and the bus daemon are stopped last.
    for (QProcess* process : {&keys_, &field_, &frontend_, &backend_, &kwin_, &daemon_})
        stopProcess(*process);
}

bool KdeDesktop::waitFor(const std::function<bool()>& done, const std::string& what, double seconds)
{
    if (PortalRig::waitFor(done, seconds))
        return true;
    failure_ = "gave up after " + std::to_string(static_cast<int>(seconds)) + " s waiting for " + what +
               " (logs in " + folder_.path().toStdString() + ")";
    // Keeps the folder after this object is gone, so that the logs named in the message can still
    // be read.
    folder_.setAutoRemove(false);
    return false;
}

bool KdeDesktop::launch(QProcess& process, const QString& program, const QStringList& arguments,
                        const QString& log, bool readOutput)
{
    process.setProcessEnvironment(environment_);
    process.setStandardErrorFile(folder_.path() + QStringLiteral("/") + log + QStringLiteral(".log"));
    // With readOutput the output stays on the pipe, where this class reads it; sent to a file it
    // would never raise readyRead.
    if (!readOutput)
        process.setStandardOutputFile(folder_.path() + QStringLiteral("/") + log + QStringLiteral(".out"));
    process.start(program, arguments);
    // This only says that the program is running, not that it is ready, so callers follow a launch
    // with a wait.
    if (process.waitForStarted(10000))
        return true;
    failure_ = (log + QStringLiteral(" did not start: ") + process.errorString()).toStdString();
    return false;
}

bool KdeDesktop::owned(const char* name)
{
    // Needs a connected bus_, since interface() is null without one. A failed query counts as not
    // owned.
    return bus_.interface()->isServiceRegistered(QString::fromLatin1(name)).value();
}

bool KdeDesktop::bindDictation(const QString& key)
{
    // kglobalaccel's own file: one group per component, "action=active,default,friendly name".
    // Our portal session's name is the component.
    QFile file(folder_.path() + QStringLiteral("/home/.config/kglobalshortcutsrc"));
    const QByteArray text =
        "[velmora_dictation]\n_k_friendly_name=velmora_dictation\ndictate=" + key.toUtf8() +
        ",none,Диктовка\n";
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

bool KdeDesktop::start()
{
    const QString dir = folder_.path();
    // The packaged KWin carries a file capability that a container may refuse to grant; a
    // plain copy runs without it, and must keep its name.
    const QString kwinCopy = dir + QStringLiteral("/bin/kwin_wayland");
    // QFile::copy does not overwrite, so a second start on the same desktop stops here.
    if (!QFile::copy(QString::fromLatin1(kKwin), kwinCopy)) {
        failure_ = "could not copy KWin";
        return false;
    }
    QFile::setPermissions(kwinCopy, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // A session bus of its own, which starts KDE's services (the shortcut daemon) on demand.
    if (!launch(
            daemon_, QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")},
            QStringLiteral("dbus-daemon"), true))
        return false;
    QString address;
    // The line may come in pieces, so each try appends what has arrived; the newline shows that
    // the address is complete.
    if (!waitFor(
            [&] {
                address += QString::fromUtf8(daemon_.readAllStandardOutput());
                return address.contains(QLatin1Char('\n'));
            },
            "the session bus to print its address"))
        return false;
    address = address.trimmed();
    environment_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    bus_ = QDBusConnection::connectToBus(address, connectionName_);
    if (!bus_.isConnected()) {
        failure_ = "could not connect to the session bus";
        return false;
    }
    if (!launch(kwin_, kwinCopy,
                {QStringLiteral("--virtual"), QStringLiteral("--no-lockscreen"), QStringLiteral("--width"),
                 QStringLiteral("1280"), QStringLiteral("--height"), QStringLiteral("720"),
                 QStringLiteral("--socket"), QString::fromLatin1(kSocket)},
                QStringLiteral("kwin")))
        return false;
    if (!waitFor(
            [&] { return QFile::exists(runtimeDir() + QStringLiteral("/") + QString::fromLatin1(kSocket)); },
            "KWin to open its Wayland socket"))
        return false;
    // The backend is a Wayland client and so comes after KWin; the frontend comes last, when the
    // backend it forwards to has its name on the bus.
    if (!launch(backend_, QString::fromLatin1(kPortalKde), {}, QStringLiteral("portal-kde")) ||
        !waitFor([&] { return owned("org.freedesktop.impl.portal.desktop.kde"); }, "KDE's portal backend"))
        return false;
    return launch(frontend_, QString::fromLatin1(PortalRig::kFrontend), {QStringLiteral("-r")},
                  QStringLiteral("frontend")) &&
           waitFor([&] { return owned("org.freedesktop.portal.Desktop"); }, "the portal frontend");
}

void KdeDesktop::readField()
{
    // A line that is still incomplete stays in the buffer for the next signal.
    while (field_.canReadLine()) {
        const QByteArray line = field_.readLine().trimmed();
        // The GTK field speaks JSON lines, the Qt field plain words.
        if (line.startsWith('{')) {
            // Bad JSON gives a discarded value instead of an exception; it contains no keys, so
            // the line is ignored.
            const auto value = nlohmann::json::parse(line.toStdString(), nullptr, false);
            if (value.contains("ready"))
                fieldReady_ = true;
            if (value.contains("changed"))
                fieldText_ = QString::fromStdString(value["changed"].get<std::string>());
        } else if (line == "ready") {
            fieldReady_ = true;
        } else if (line.startsWith("text ")) {
            fieldText_ = QString::fromUtf8(line.mid(5));
        }
    }
}

bool KdeDesktop::startField(Field field)
{
    // Connected before the launch, so that the first line is not missed.
    QObject::connect(&field_, &QProcess::readyReadStandardOutput, [this] { readField(); });
    const bool started =
        field == Field::gtk
            ? launch(field_, QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-B"), QStringLiteral(VELMORA_GTK_FIELD)}, QStringLiteral("gtk-field"),
                     true)
            : launch(field_, QStringLiteral(VELMORA_QT_FIELD), {}, QStringLiteral("qt-field"), true);
    return started &&
           waitFor([&] { return fieldReady_; }, "the text field to have the keyboard focus on KWin");
}

bool KdeDesktop::startKeys()
{
    QObject::connect(&keys_, &QProcess::readyReadStandardOutput,
                     [this] { keysOutput_ += keys_.readAllStandardOutput(); });
    return launch(keys_, QStringLiteral(VELMORA_KWIN_KEYS), {}, QStringLiteral("kwin-keys"), true) &&
           waitFor([&] { return keysOutput_.startsWith("ready"); }, "KWin to take our fake keyboard");
}

bool KdeDesktop::key(int code, bool pressed)
{
    const QByteArray command = (pressed ? "press " : "release ") + QByteArray::number(code) + "\n";
    // KEY_F9 is 67, so its press sends "press 67" and waits for "pressed 67". The newline is part
    // of the match, so 6 cannot be taken for 67.
    const QByteArray answer = (pressed ? "pressed " : "released ") + QByteArray::number(code) + "\n";
    // Old answers must go before the command is written, or an earlier press of the same key would
    // end the wait at once.
    keysOutput_.clear();
    keys_.write(command);
    return waitFor([&] { return keysOutput_.contains(answer); },
                   "KWin to take the key " + command.trimmed().toStdString());
}

} // namespace velmora::testing
