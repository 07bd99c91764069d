/*
 * Runs a portal frontend against a scripted backend on a private message bus, so that tests can
 * drive the portal and see what it was asked. start writes the bus and portal files, then starts
 * the daemon, the backend and the frontend, each once the one before is ready. The control calls
 * go over bus_ straight to the backend, past the frontend. The frontend can be stopped and another
 * started on the same bus; both kinds share frontend_ and one bus name.
 */
#include "PortalRig.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>

namespace velmora::testing {

namespace {

const QString kControl = QStringLiteral("org.velmora.test.PortalDesktop");
const QString kDesktopPath = QStringLiteral("/org/freedesktop/portal/desktop");

bool writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

void stopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // The program gets 5 s to leave by itself before it is killed; the second wait lets the kill
    // take effect, so the whole stop can take up to 10 s.
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

PortalRig::PortalRig()
{
    static int rigs = 0;
    connectionName_ = QStringLiteral("velmora-portal-rig-%1").arg(++rigs);
}

PortalRig::~PortalRig()
{
    QDBusConnection::disconnectFromBus(connectionName_);
    stopProcess(frontend_);
    stopProcess(backend_);
    stopProcess(daemon_);
}

bool PortalRig::waitFor(const std::function<bool()>& done, double seconds)
{
    QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
    // The condition is tested before the deadline, so one that came true in the last round still
    // counts. It is called on each round and may collect output as it goes, as the one in start
    // does.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

bool PortalRig::startProcess(QProcess& process, const QString& program, const QStringList& arguments,
                             const QString& name)
{
    const QString dir = folder_.path();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("HOME"), dir + QStringLiteral("/home"));
    environment.insert(QStringLiteral("XDG_DESKTOP_PORTAL_DIR"), dir + QStringLiteral("/portals"));
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("velmoratest"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The daemon's output stays on the pipe because start reads the printed address from it; the
    // others write to files such as backend.out.
    if (&process != &daemon_)
        process.setStandardOutputFile(dir + QStringLiteral("/") + name + QStringLiteral(".out"));
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        failure_ = (name + QStringLiteral(" did not start: ") + process.errorString()).toStdString();
        return false;
    }
    return true;
}

bool PortalRig::start()
{
    if (!folder_.isValid()) {
        failure_ = "no temporary folder";
        return false;
    }
    const QString dir = folder_.path();
    for (const char* sub : {"runtime", "home", "portals"})
        QDir(dir).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(dir + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString socket = dir + QStringLiteral("/bus");
    address_ = QStringLiteral("unix:path=") + socket;
    // No service folders: nothing is started on demand, so a portal that is down stays down.
    const QByteArray config =
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:path=" +
        socket.toUtf8() +
        "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
        "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
        "<allow own=\"*\"/></policy></busconfig>\n";
    // UseIn has to equal the XDG_CURRENT_DESKTOP set in startProcess, and DBusName the name the
    // backend is told to take, or the frontend would not find it.
    const QByteArray portal = QByteArray("[portal]\nDBusName=") + kBackendName +
                              "\nInterfaces=org.freedesktop.impl.portal.GlobalShortcuts;"
                              "org.freedesktop.impl.portal.RemoteDesktop;\nUseIn=velmoratest\n";
    if (!writeFile(dir + QStringLiteral("/bus.conf"), config) ||
        !writeFile(dir + QStringLiteral("/portals/velmoratest.portal"), portal)) {
        failure_ = "could not write the bus configuration or the .portal file";
        return false;
    }
    if (!startProcess(daemon_, QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + dir + QStringLiteral("/bus.conf"),
                       QStringLiteral("--nofork"), QStringLiteral("--print-address=1")},
                      QStringLiteral("dbus-daemon")))
        return false;
    // The address comes once the bus listens (the socket file alone appears a moment before).
    QByteArray printed;
    // Output can arrive in pieces, so it is gathered until a newline ends the line. The text
    // itself is not used: address_ was chosen above.
    if (!waitFor([&] {
            printed += daemon_.readAllStandardOutput();
            return printed.contains('\n');
        })) {
        failure_ = "the private bus did not say it listens on " + socket.toStdString();
        return false;
    }
    bus_ = QDBusConnection::connectToBus(address_, connectionName_);
    if (!bus_.isConnected()) {
        failure_ = "could not connect to the private bus: " + bus_.lastError().message().toStdString();
        return false;
    }
    if (!startProcess(backend_, QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-B"), QStringLiteral(VELMORA_PORTAL_BACKEND), QStringLiteral("--name"),
                       QString::fromLatin1(kBackendName)},
                      QStringLiteral("backend")))
        return false;
    if (!waitFor([&] {
            return bus_.interface()->isServiceRegistered(QString::fromLatin1(kBackendName)).value();
        })) {
        failure_ = "the test desktop did not take its bus name";
        return false;
    }
    return startFrontend();
}

// Starts the installed frontend and returns once it owns the portal's name. Works again after
// stopFrontend, on the same bus and with the same backend still running.
bool PortalRig::startFrontend()
{
    if (!startProcess(frontend_, QString::fromLatin1(kFrontend), {QStringLiteral("-r")},
                      QStringLiteral("frontend")))
        return false;
    if (!waitFor([&] {
            return bus_.interface()
                ->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop"))
                .value();
        })) {
        failure_ = "the portal frontend did not take org.freedesktop.portal.Desktop";
        return false;
    }
    return true;
}

// Uses the same frontend_ and bus name as startFrontend, and start has already launched one, so
// stopFrontend comes first. QProcess does not start a second program while one runs, and the old
// owner of the name would end the wait.
bool PortalRig::startNewerFrontend()
{
    if (!startProcess(frontend_, QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-B"), QStringLiteral(VELMORA_NEWER_FRONTEND)},
                      QStringLiteral("newer-frontend")))
        return false;
    if (!waitFor([&] {
            return bus_.interface()
                ->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop"))
                .value();
        })) {
        failure_ = "the newer frontend did not take org.freedesktop.portal.Desktop";
        return false;
    }
    return true;
}

// Blocks for at most 10 s. Without a proper reply the result is an empty object; a reply that is
// not JSON gives a discarded value instead of an exception.
nlohmann::json PortalRig::newerFrontendReport()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), kDesktopPath,
        QStringLiteral("org.velmora.test.NewerFrontend"), QStringLiteral("Report"));
    const QDBusMessage reply = bus_.call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return nlohmann::json::object();
    return nlohmann::json::parse(reply.arguments().value(0).toString().toStdString(), nullptr, false);
}

bool PortalRig::stopFrontend()
{
    stopProcess(frontend_);
    // The bus frees the name when it notices the closed connection, which may be after the process
    // has ended. Without this wait the next frontend's check could be met by the old owner.
    return waitFor([&] {
        return !bus_.interface()
                    ->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop"))
                    .value();
    });
}

// Calls one method of the backend's test interface and waits up to 10 s. Failure comes back as an
// error message, so callers check the type before reading arguments. Signals that the call sets
// off are delivered when the event loop next runs, as in waitFor.
QDBusMessage PortalRig::control(const QString& method, const QVariantList& arguments)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kBackendName), kDesktopPath, kControl, method);
    call.setArguments(arguments);
    return bus_.call(call, QDBus::Block, 10000);
}

// False means either that the call failed or that the backend answered false; the two are not told
// apart.
bool PortalRig::fire(const QString& id, bool down)
{
    const QDBusMessage reply = control(QStringLiteral("Fire"), {id, down});
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

bool PortalRig::closeSession(const QString& kind)
{
    const QDBusMessage reply = control(QStringLiteral("CloseSession"), {kind});
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

bool PortalRig::setTrigger(const QString& id, const QString& trigger)
{
    const QDBusMessage reply = control(QStringLiteral("SetTrigger"), {id, trigger});
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

void PortalRig::setConsent(bool granted)
{
    control(QStringLiteral("SetConsent"), {granted});
}

// Asks the backend afresh on each call. A failed call gives an empty object and bad JSON a
// discarded value; keys and calls find no member in either and return an empty list.
nlohmann::json PortalRig::report()
{
    const QDBusMessage reply = control(QStringLiteral("Report"), {});
    if (reply.type() != QDBusMessage::ReplyMessage)
        return nlohmann::json::object();
    return nlohmann::json::parse(reply.arguments().value(0).toString().toStdString(), nullptr, false);
}

std::vector<std::pair<int, int>> PortalRig::keys()
{
    std::vector<std::pair<int, int>> keys;
    // An entry such as [9, 1] becomes the pair (9, 1), in the order reported.
    const auto all = report();
    if (all.contains("keys"))
        for (const auto& key : all["keys"])
            keys.emplace_back(key[0].get<int>(), key[1].get<int>());
    return keys;
}

std::vector<nlohmann::json> PortalRig::calls(const std::string& name)
{
    // Entries are copied out in the order reported; one without a "call" member counts as having
    // an empty name.
    std::vector<nlohmann::json> found;
    const auto all = report();
    if (all.contains("calls"))
        for (const auto& call : all["calls"])
            if (call.value("call", "") == name)
                found.push_back(call);
    return found;
}

} // namespace velmora::testing
