// The portal paths on a real KDE Plasma compositor: KWin headless (`--virtual`), KDE's own
// portal backend behind the real frontend, a native Wayland GTK field. Our shortcut session is
// created and bound by KDE, and keys sent through KDE's remote desktop land in the field with no
// consent dialog (KDE asks none of a program outside a sandbox). The shortcut's activation needs
// a real key press into KWin, which is left to a later case.

#include "PortalRig.h"

#include "platform/linux/portal/PortalGlobalShortcuts.h"
#include "platform/linux/portal/PortalRemoteDesktop.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <linux/input-event-codes.h>

#include <cstdio>

using velmora::linux_backend::PortalGlobalShortcuts;
using velmora::linux_backend::PortalRemoteDesktop;
using velmora::linux_backend::UinputKeySynth;

namespace velmora::testing {
namespace {

constexpr const char* kKwin = "/usr/bin/kwin_wayland";
constexpr const char* kPortalKde = "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde";
constexpr const char* kSocket = "wl-velmora-kde";

class Kde : public ::testing::Test {
protected:
    QTemporaryDir folder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QProcess daemon, kwin, backend, frontend, field;
    QDBusConnection bus{QString()};
    QString fieldText;
    bool fieldReady = false;

    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("velmora-kde"));
        for (QProcess* process : {&field, &frontend, &backend, &kwin, &daemon})
            stopProcess(*process);
    }

    void wait(const std::function<bool()>& done, const std::string& what, double seconds = 60)
    {
        if (!PortalRig::waitFor(done, seconds))
            FAIL() << "gave up after " << seconds << " s waiting for " << what;
    }
    bool launch(QProcess& process, const QString& program, const QStringList& arguments, const QString& log)
    {
        process.setProcessEnvironment(environment);
        process.setStandardErrorFile(folder.path() + QStringLiteral("/") + log + QStringLiteral(".log"));
        if (&process != &daemon && &process != &field)
            process.setStandardOutputFile(folder.path() + QStringLiteral("/") + log + QStringLiteral(".out"));
        process.start(program, arguments);
        return process.waitForStarted(10000);
    }
    bool owned(const char* name)
    {
        return bus.interface()->isServiceRegistered(QString::fromLatin1(name)).value();
    }

    void startDesktop()
    {
        const QString dir = folder.path();
        QDir(dir).mkpath(QStringLiteral("runtime"));
        QDir(dir).mkpath(QStringLiteral("home"));
        QDir(dir).mkpath(QStringLiteral("bin"));
        QFile::setPermissions(dir + QStringLiteral("/runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The packaged KWin carries a file capability that a container may refuse to grant; a
        // plain copy runs without it, and must keep its name.
        const QString kwinCopy = dir + QStringLiteral("/bin/kwin_wayland");
        ASSERT_TRUE(QFile::copy(QString::fromLatin1(kKwin), kwinCopy));
        QFile::setPermissions(kwinCopy, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir + QStringLiteral("/runtime"));
        environment.insert(QStringLiteral("HOME"), dir + QStringLiteral("/home"));
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
        environment.insert(QStringLiteral("KWIN_WAYLAND_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLatin1(kSocket));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // A session bus of its own, which starts KDE's services (the shortcut daemon) on demand.
        daemon.setProcessEnvironment(environment);
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                     QStringLiteral("--print-address=1")});
        ASSERT_TRUE(daemon.waitForStarted(10000));
        QString address;
        wait(
            [&] {
                address += QString::fromUtf8(daemon.readAllStandardOutput());
                return address.contains(QLatin1Char('\n'));
            },
            "the session bus to print its address");
        address = address.trimmed();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        bus = QDBusConnection::connectToBus(address, QStringLiteral("velmora-kde"));
        ASSERT_TRUE(bus.isConnected());
        ASSERT_TRUE(launch(kwin, kwinCopy,
                           {QStringLiteral("--virtual"), QStringLiteral("--no-lockscreen"),
                            QStringLiteral("--width"), QStringLiteral("1280"), QStringLiteral("--height"),
                            QStringLiteral("720"), QStringLiteral("--socket"), QString::fromLatin1(kSocket)},
                           QStringLiteral("kwin")));
        wait([&] { return QFile::exists(dir + QStringLiteral("/runtime/") + QString::fromLatin1(kSocket)); },
             "KWin to open its Wayland socket");
        ASSERT_TRUE(launch(backend, QString::fromLatin1(kPortalKde), {}, QStringLiteral("portal-kde")));
        wait([&] { return owned("org.freedesktop.impl.portal.desktop.kde"); }, "KDE's portal backend");
        ASSERT_TRUE(launch(frontend, QString::fromLatin1(PortalRig::kFrontend), {QStringLiteral("-r")},
                           QStringLiteral("frontend")));
        wait([&] { return owned("org.freedesktop.portal.Desktop"); }, "the portal frontend");
    }

    void startField()
    {
        QObject::connect(&field, &QProcess::readyReadStandardOutput, [this] {
            while (field.canReadLine()) {
                const auto line = nlohmann::json::parse(field.readLine().toStdString(), nullptr, false);
                if (line.contains("ready"))
                    fieldReady = true;
                if (line.contains("changed"))
                    fieldText = QString::fromStdString(line["changed"].get<std::string>());
            }
        });
        ASSERT_TRUE(launch(field, QStringLiteral("/usr/bin/python3"),
                           {QStringLiteral("-B"), QStringLiteral(VELMORA_GTK_FIELD)},
                           QStringLiteral("field")));
        wait([&] { return fieldReady; }, "the GTK field to have the keyboard focus on KWin");
    }
};

TEST_F(Kde, ShortcutBoundAndKeysLandWithoutConsent)
{
    startDesktop();
    if (HasFatalFailure())
        return;
    PortalGlobalShortcuts shortcuts(bus, QString());
    PortalRemoteDesktop remote(bus, UinputKeySynth::Layout{});
    shortcuts.open();
    remote.start();
    wait(
        [&] {
            return shortcuts.state() != PortalGlobalShortcuts::State::opening &&
                   shortcuts.state() != PortalGlobalShortcuts::State::idle;
        },
        "KDE to create and bind the shortcuts' session");
    EXPECT_TRUE(shortcuts.available()) << shortcuts.error();
    wait([&] { return remote.state() != PortalRemoteDesktop::State::starting; },
         "KDE to start the remote desktop");
    ASSERT_TRUE(remote.available()) << remote.error();
    startField();
    if (HasFatalFailure())
        return;
    // The Latin V key, pressed and let go through KDE's remote desktop, types into the field.
    ASSERT_TRUE(remote.post({9, true, 0}));
    ASSERT_TRUE(remote.post({9, false, 0}));
    wait([&] { return fieldText == QStringLiteral("v"); }, "the key to land in the GTK field");
}

} // namespace
} // namespace velmora::testing

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    for (const char* needed :
         {velmora::testing::kKwin, velmora::testing::kPortalKde, velmora::testing::PortalRig::kFrontend})
        if (!QFile::exists(QString::fromLatin1(needed))) {
            std::fprintf(stderr, "skipped: %s is not installed\n", needed);
            return 77;
        }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
