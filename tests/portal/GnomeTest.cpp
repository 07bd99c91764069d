// The paste through GNOME's remote-desktop portal, on GNOME's own compositor: Mutter headless
// (its virtual monitor, no X11), GNOME's portal backend behind the real frontend, and a native
// Wayland GTK field. GNOME asks the user first: the test answers the backend's dialog through the
// accessibility bus, as a screen reader user would. Headless Mutter opens no input devices: the
// session's only keyboard is the one the portal grants, so what lands in the field came through
// the portal, whatever the machine's /dev/input and groups. (GNOME 43 has no shortcuts portal:
// the hotkey there is a custom shortcut that runs `velmora --toggle`, tested with the control
// commands.)

#include "PortalRig.h"

#include "desktop/Paster.h"
#include "platform/linux/portal/PortalRemoteDesktop.h"
#include "scenario/ControllerHarness.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>

using velmora::linux_backend::PortalRemoteDesktop;
using velmora::linux_backend::UinputKeySynth;

namespace velmora::testing {
namespace {

constexpr const char* kMutter = "/usr/bin/mutter";
constexpr const char* kPortalGnome = "/usr/libexec/xdg-desktop-portal-gnome";
constexpr const char* kBusLauncher = "/usr/libexec/at-spi-bus-launcher";
/// What the answering script reads the accessibility bus with.
constexpr const char* kAtspiBindings = "/usr/lib/x86_64-linux-gnu/girepository-1.0/Atspi-2.0.typelib";
constexpr const char* kSocket = "wl-velmora-gnome";
/// What a dictation put on the clipboard.
const QString kDictated = QStringLiteral("Проверка связи, приём.");

/// The session's clipboard as the GTK field holds it: Mutter takes the clipboard only from the
/// window with the keyboard, so the field writes what the controller writes, and reads it back.
class FieldPasteboard : public platform::Pasteboard {
public:
    using Ask = std::function<nlohmann::json(const std::string& command, const QString& text)>;
    explicit FieldPasteboard(Ask ask) : ask_(std::move(ask)) {}

    platform::PasteboardSnapshot snapshot() override
    {
        platform::PasteboardSnapshot taken;
        const auto text = ask_("clipboard", QString());
        if (text.is_string() && !text.get<std::string>().empty())
            taken.items.push_back({{sim::SimPasteboard::kPlainTextType, text.get<std::string>()}});
        return taken;
    }
    void clearContents() override { ++changes_; }
    void setString(const std::string& text) override { write(text); }
    void setTransientString(const std::string& text) override { write(text); }
    long changeCount() override { return changes_; }
    void writeObjects(const std::vector<platform::PasteboardItem>& items) override
    {
        if (!items.empty())
            if (auto plain = items.front().find(sim::SimPasteboard::kPlainTextType);
                plain != items.front().end())
                write(plain->second);
    }

private:
    void write(const std::string& text)
    {
        ++changes_;
        ask_("copy", QString::fromStdString(text));
    }

    Ask ask_;
    long changes_ = 0;
};

class Gnome : public ControllerHarness {
protected:
    QTemporaryDir folder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QProcess daemon, accessibility, mutter, backend, frontend, field, consent;
    QDBusConnection bus{QString()};
    QString fieldText;
    bool fieldMapped = false;
    bool clipboardTaken = false;
    std::optional<nlohmann::json> answer;

    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("velmora-gnome"));
        for (QProcess* process : {&consent, &field, &frontend, &backend, &accessibility, &mutter, &daemon})
            stopProcess(*process);
    }

    void wait(const std::function<bool()>& done, const std::string& what, double seconds = 60)
    {
        if (!PortalRig::waitFor(done, seconds))
            FAIL() << "gave up after " << seconds << " s waiting for " << what << " (logs in "
                   << folder.path().toStdString() << ")";
    }
    bool launch(QProcess& process, const QString& program, const QStringList& arguments, const QString& log)
    {
        process.setProcessEnvironment(environment);
        process.setStandardErrorFile(folder.path() + QStringLiteral("/") + log + QStringLiteral(".log"));
        if (&process != &daemon && &process != &field && &process != &consent)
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
        folder.setAutoRemove(false); // kept while a failure may need its logs; removed below
        const QString dir = folder.path();
        for (const char* sub : {"runtime", "home"})
            QDir(dir).mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(dir + QStringLiteral("/runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir + QStringLiteral("/runtime"));
        environment.insert(QStringLiteral("HOME"), dir + QStringLiteral("/home"));
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLatin1(kSocket));
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        // Settings from the schemas' defaults, with no settings daemon to start.
        environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        // The dialog's words as the answering script looks for them.
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        environment.remove(QStringLiteral("LANGUAGE"));
        // Toolkits talk to the accessibility bus unless told not to.
        environment.remove(QStringLiteral("NO_AT_BRIDGE"));
        environment.remove(QStringLiteral("GTK_A11Y"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));

        // A session bus with no service folders: nothing starts on demand, everything that
        // runs is started here and stopped by process id.
        const QString socket = dir + QStringLiteral("/bus");
        QFile config(dir + QStringLiteral("/bus.conf"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>unix:path=" +
                     socket.toUtf8() +
                     "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                     "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                     "<allow own=\"*\"/></policy></busconfig>\n");
        config.close();
        ASSERT_TRUE(launch(daemon, QStringLiteral("dbus-daemon"),
                           {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                            QStringLiteral("--print-address=1")},
                           QStringLiteral("dbus-daemon")));
        QString address;
        wait(
            [&] {
                address += QString::fromUtf8(daemon.readAllStandardOutput());
                return address.contains(QLatin1Char('\n'));
            },
            "the session bus to print its address");
        if (HasFatalFailure())
            return;
        address = address.trimmed();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        bus = QDBusConnection::connectToBus(address, QStringLiteral("velmora-gnome"));
        ASSERT_TRUE(bus.isConnected());

        // The accessibility bus, where the dialog's switch and buttons are found and pressed.
        ASSERT_TRUE(launch(accessibility, QString::fromLatin1(kBusLauncher),
                           {QStringLiteral("--launch-immediately")}, QStringLiteral("at-spi-bus-launcher")));
        wait([&] { return owned("org.a11y.Bus"); }, "the accessibility bus launcher");
        ASSERT_TRUE(
            launch(mutter, QString::fromLatin1(kMutter),
                   {QStringLiteral("--headless"), QStringLiteral("--wayland"), QStringLiteral("--no-x11"),
                    QStringLiteral("--virtual-monitor"), QStringLiteral("1280x720"),
                    QStringLiteral("--wayland-display"), QString::fromLatin1(kSocket)},
                   QStringLiteral("mutter")));
        wait(
            [&] {
                return QFile::exists(dir + QStringLiteral("/runtime/") + QString::fromLatin1(kSocket)) &&
                       owned("org.gnome.Mutter.RemoteDesktop");
            },
            "Mutter to open its Wayland socket and offer its remote desktop");
        ASSERT_TRUE(launch(backend, QString::fromLatin1(kPortalGnome), {QStringLiteral("-r")},
                           QStringLiteral("portal-gnome")));
        wait([&] { return owned("org.freedesktop.impl.portal.desktop.gnome"); }, "GNOME's portal backend");
        ASSERT_TRUE(launch(frontend, QString::fromLatin1(PortalRig::kFrontend), {QStringLiteral("-r")},
                           QStringLiteral("frontend")));
        wait([&] { return owned("org.freedesktop.portal.Desktop"); }, "the portal frontend");
    }

    /// Mutter, the portals and the GTK field; check HasFatalFailure() after it.
    void startDesktopWithField()
    {
        startDesktop();
        if (!HasFatalFailure())
            startField();
    }
    void startField()
    {
        QObject::connect(&field, &QProcess::readyReadStandardOutput, [this] {
            while (field.canReadLine()) {
                const auto line = nlohmann::json::parse(field.readLine().toStdString(), nullptr, false);
                if (line.contains("mapped"))
                    fieldMapped = true;
                if (line.contains("clipboard"))
                    clipboardTaken = true;
                if (line.contains("changed"))
                    fieldText = QString::fromStdString(line["changed"].get<std::string>());
                if (line.contains("answer"))
                    answer = line["answer"];
            }
        });
        ASSERT_TRUE(launch(field, QStringLiteral("/usr/bin/python3"),
                           {QStringLiteral("-B"), QStringLiteral(VELMORA_GTK_FIELD)},
                           QStringLiteral("field")));
        wait([&] { return fieldMapped; }, "the GTK field to be on Mutter's screen");
    }

    /// Sends the field one command with a text and waits for its answer.
    nlohmann::json ask(const std::string& command, const QString& text)
    {
        answer.reset();
        const std::string line = command + " " + nlohmann::json(text.toStdString()).dump() + "\n";
        field.write(line.data(), static_cast<qint64>(line.size()));
        wait([&] { return answer.has_value(); }, "the field to answer " + command);
        return answer.value_or(nullptr);
    }

    /// Starts the remote desktop and answers GNOME's question with `answerWith` ("allow", "refuse").
    void startRemote(PortalRemoteDesktop& remote, const QString& answerWith)
    {
        remote.start();
        ASSERT_TRUE(launch(consent, QStringLiteral("/usr/bin/python3"),
                           {QStringLiteral("-B"), QStringLiteral(VELMORA_GNOME_CONSENT), answerWith,
                            QStringLiteral("--give-up-after"), QStringLiteral("90")},
                           QStringLiteral("consent")));
        wait([&] { return consent.state() == QProcess::NotRunning; }, "the consent dialog to be answered",
             100);
        ASSERT_EQ(consent.exitCode(), 0)
            << "the dialog was not answered: " << folder.path().toStdString() << "/consent.log";
        wait([&] { return remote.state() != PortalRemoteDesktop::State::starting; },
             "GNOME to start the remote desktop or to say it was refused");
    }

    void removeLogsIfPassed()
    {
        if (!HasFailure())
            folder.setAutoRemove(true);
    }
};

TEST_F(Gnome, PasteAfterConsent)
{
    startDesktopWithField();
    if (HasFatalFailure())
        return;
    PortalRemoteDesktop remote(bus, UinputKeySynth::Layout{});
    startRemote(remote, QStringLiteral("allow"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(remote.available()) << remote.error();

    // The Latin V, the session's first key but for our own harmless one: Mutter would drop it
    // together with whatever came right after, and it lands.
    ASSERT_TRUE(remote.post({platform::key::v, true, 0}));
    ASSERT_TRUE(remote.post({platform::key::v, false, 0}));
    wait([&] { return fieldText == QStringLiteral("v"); },
         "the session's first key to land in the GTK field");
    if (HasFatalFailure())
        return;

    // The dictation: its text on the clipboard, then the paste chord through the portal. The
    // field puts it there: Mutter takes the clipboard only from the window with the keyboard.
    ASSERT_EQ(ask("set", QString()), "ok");
    clipboardTaken = false;
    ASSERT_EQ(ask("copy", kDictated), "ok");
    wait([&] { return clipboardTaken; }, "Mutter to hand the clipboard to the field");
    Paster::postCtrlV(remote);
    wait([&] { return fieldText == kDictated; }, "the dictated text to be pasted into the GTK field");
    removeLogsIfPassed();
}

// A whole dictation by the controller, as on GNOME 43 after the user allowed remote interaction:
// its text goes onto the session's clipboard, the paste chord through the portal, and the former
// clipboard comes back.
TEST_F(Gnome, DictationLands)
{
    startDesktopWithField();
    if (HasFatalFailure())
        return;
    auto remote = std::make_shared<PortalRemoteDesktop>(bus, UinputKeySynth::Layout{});
    startRemote(*remote, QStringLiteral("allow"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(remote->available()) << remote->error();
    // What the user had copied before, taken by Mutter once the field has the keyboard.
    const QString former = QStringLiteral("прежний буфер");
    wait(
        [&] {
            clipboardTaken = false;
            ask("copy", former);
            return PortalRig::waitFor([&] { return clipboardTaken; }, 1);
        },
        "Mutter to take the field's clipboard");
    if (HasFatalFailure())
        return;

    grantEverything();
    auto config = readyConfig();
    config.mode = "batch";
    ASSERT_FALSE(config.save(*sim.paths).has_value());
    auto platform = sim.platform();
    platform.keySynth = remote;
    platform.pasteboard = std::make_shared<FieldPasteboard>(
        [this](const std::string& command, const QString& text) { return ask(command, text); });
    app = std::make_shared<AppDelegate>(platform);
    app->applicationDidFinishLaunching();
    dictateBatch(kDictated.toStdString());
    // The chord goes out key by key through the portal in real time; the former clipboard waits
    // on the virtual clock meanwhile, and comes back once the field has fetched the text, which
    // a loaded machine may take a while of real time to report: the clock moves in small steps.
    wait([&] { return fieldText == kDictated; }, "the dictation to be pasted into the GTK field");
    if (HasFatalFailure())
        return;
    wait(
        [&] {
            advance(0.05);
            return ask("clipboard", QString()) == former.toStdString();
        },
        "the former clipboard to come back");
    EXPECT_EQ(app->state().kind, State::Kind::idle);
    removeLogsIfPassed();
}

TEST_F(Gnome, ConsentRefused)
{
    startDesktopWithField();
    if (HasFatalFailure())
        return;
    PortalRemoteDesktop remote(bus, UinputKeySynth::Layout{});
    startRemote(remote, QStringLiteral("refuse"));
    if (HasFatalFailure())
        return;
    EXPECT_EQ(remote.state(), PortalRemoteDesktop::State::refused);
    // The user is told where the text is instead.
    EXPECT_NE(remote.error().find("буфере обмена"), std::string::npos) << remote.error();
    EXPECT_FALSE(remote.post({platform::key::v, true, 0}));
    EXPECT_EQ(fieldText, QString());
    removeLogsIfPassed();
}

} // namespace
} // namespace velmora::testing

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    for (const char* needed :
         {velmora::testing::kMutter, velmora::testing::kPortalGnome, velmora::testing::kBusLauncher,
          velmora::testing::kAtspiBindings, velmora::testing::PortalRig::kFrontend})
        if (!QFile::exists(QString::fromLatin1(needed))) {
            std::fprintf(stderr, "skipped: %s is not installed\n", needed);
            return 77;
        }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
