#include "platform/linux/portal/PortalRemoteDesktop.h"

#include "platform/linux/portal/PortalRequest.h"

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QTimer>

#include <chrono>
#include <utility>

namespace velmora::linux_backend {

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
constexpr uint kKeyboard = 1;
/// Until revoked: the consent outlives this run.
constexpr uint kPersistUntilRevoked = 2;
/// The first version that keeps a consent across runs.
constexpr uint kPersistingVersion = 2;
/// How long Mutter takes, idle, to let keys through after a new session's first: 0.1 s here;
/// the rest is room for a loaded machine, still well inside the time the dictated text stays
/// on the clipboard.
constexpr std::chrono::milliseconds kWakePause{300};
const std::string kEnded = "рабочий стол завершил удалённое управление";

QString sessionHandleFrom(const QVariant& value)
{
    if (value.canConvert<QDBusObjectPath>())
        if (const auto path = qvariant_cast<QDBusObjectPath>(value).path(); !path.isEmpty())
            return path;
    return value.toString();
}

} // namespace

PortalRemoteDesktop::PortalRemoteDesktop(QDBusConnection bus, UinputKeySynth::Layout layout,
                                         QString restoreToken, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), chord_(-1, layout, false), restoreToken_(std::move(restoreToken))
{
    watcher_ =
        new QDBusServiceWatcher(portal::kService, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString& oldOwner, const QString& newOwner) {
                if (oldOwner.isEmpty()) {
                    if (!newOwner.isEmpty() && std::exchange(waitingForPortal_, false))
                        start();
                    return;
                }
                // The session died with the portal. A new one would ask the user again (unless a
                // token restores it): that waits for the next start, not for the next paste.
                const bool wasUp = state_ == State::started || state_ == State::starting;
                dropSession();
                setState(State::failed, "портал рабочего стола завершился");
                if (wasUp && !newOwner.isEmpty() && !restoreToken_.isEmpty())
                    start();
            });
}

PortalRemoteDesktop::~PortalRemoteDesktop()
{
    if (!session_.isEmpty())
        bus_.asyncCall(QDBusMessage::createMethodCall(portal::kService, session_, portal::kSessionInterface,
                                                      QStringLiteral("Close")));
}

void PortalRemoteDesktop::setState(State state, std::string error)
{
    error_ = std::move(error);
    if (state == state_)
        return;
    state_ = state;
    emit stateChanged();
}

void PortalRemoteDesktop::start()
{
    if (state_ == State::starting || state_ == State::started)
        return;
    setState(State::starting);
    // Whether the portal keeps consents decides what we ask for.
    QDBusMessage get = QDBusMessage::createMethodCall(portal::kService, portal::kPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get.setArguments({kInterface, QStringLiteral("version")});
    get.setAutoStartService(false); // as every portal call: see PortalRequest
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty()) {
            // Not running yet: started when the portal comes (the session starts it).
            waitingForPortal_ =
                reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
                reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown");
            setState(State::failed, waitingForPortal_ ? std::string("портал рабочего стола не запущен")
                                                      : "портал удалённого управления недоступен: " +
                                                            reply.errorMessage().toStdString());
            return;
        }
        version_ = qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toUInt();
        createSession();
    });
}

void PortalRemoteDesktop::createSession()
{
    QVariantMap options{{QStringLiteral("session_handle_token"), PortalRequest::newToken("velmora_paste")}};
    PortalRequest::send(
        bus_, kInterface, QStringLiteral("CreateSession"), {options},
        [this](const PortalRequest::Outcome& outcome) {
            if (!outcome.error.isEmpty() || outcome.response != portal::kGranted) {
                setState(State::failed,
                         outcome.error.isEmpty()
                             ? "рабочий стол отказал в удалённом управлении"
                             : "портал удалённого управления недоступен: " + outcome.error.toStdString());
                return;
            }
            session_ = sessionHandleFrom(outcome.results.value(QStringLiteral("session_handle")));
            bus_.connect(portal::kService, session_, portal::kSessionInterface, QStringLiteral("Closed"),
                         this, SLOT(onSessionClosed(QDBusMessage)));
            selectDevices();
        },
        this);
}

void PortalRemoteDesktop::selectDevices()
{
    QVariantMap options{{QStringLiteral("types"), kKeyboard}};
    if (version_ >= kPersistingVersion) {
        options.insert(QStringLiteral("persist_mode"), kPersistUntilRevoked);
        if (!restoreToken_.isEmpty())
            options.insert(QStringLiteral("restore_token"), restoreToken_);
    }
    PortalRequest::send(
        bus_, kInterface, QStringLiteral("SelectDevices"),
        {QVariant::fromValue(QDBusObjectPath(session_)), options},
        [this](const PortalRequest::Outcome& outcome) {
            if (!outcome.error.isEmpty() || outcome.response != portal::kGranted) {
                dropSession();
                setState(State::failed, "рабочий стол не дал клавиатуру для вставки");
                return;
            }
            if (session_.isEmpty()) {
                setState(State::failed, kEnded);
                return;
            }
            startSession();
        },
        this);
}

void PortalRemoteDesktop::startSession()
{
    PortalRequest::send(
        bus_, kInterface, QStringLiteral("Start"),
        {QVariant::fromValue(QDBusObjectPath(session_)), QString(), QVariantMap()},
        [this](const PortalRequest::Outcome& outcome) {
            // A refusal closes the session too, and the portal may say so before it answers:
            // the answer decides what the user is told.
            if (!outcome.error.isEmpty() || outcome.response != portal::kGranted) {
                const bool refused = outcome.error.isEmpty() && outcome.response == portal::kCancelled;
                dropSession();
                if (refused)
                    setState(State::refused, "удалённое управление не разрешено: текст остаётся в буфере "
                                             "обмена, вставьте его сами (Ctrl+V)");
                else
                    setState(State::failed, "рабочий стол не начал удалённое управление");
                return;
            }
            if (session_.isEmpty()) {
                setState(State::failed, kEnded);
                return;
            }
            const uint devices = outcome.results.value(QStringLiteral("devices")).toUInt();
            if (!(devices & kKeyboard)) {
                dropSession();
                setState(State::refused, "удалённое управление разрешено без клавиатуры: текст остаётся в "
                                         "буфере обмена, вставьте его сами (Ctrl+V)");
                return;
            }
            if (const QString token = outcome.results.value(QStringLiteral("restore_token")).toString();
                !token.isEmpty() && token != restoreToken_) {
                restoreToken_ = token;
                emit restoreTokenChanged(token);
            }
            setState(State::started);
            wakeKeyboard();
        },
        this);
}

void PortalRemoteDesktop::onSessionClosed(const QDBusMessage& signal)
{
    // A closing that was on its way when we let the session go is not about the current one.
    if (session_.isEmpty() || signal.path() != session_)
        return;
    if (state_ == State::starting) {
        // The request under way tells why (a refusal closes the session as well).
        forgetSession();
        return;
    }
    dropSession();
    setState(State::failed, kEnded);
}

void PortalRemoteDesktop::forgetSession()
{
    if (!session_.isEmpty())
        bus_.disconnect(portal::kService, session_, portal::kSessionInterface, QStringLiteral("Closed"), this,
                        SLOT(onSessionClosed(QDBusMessage)));
    session_.clear();
    pending_.clear();
    sending_ = false;
    ++sessionCount_;
}

void PortalRemoteDesktop::dropSession()
{
    forgetSession();
    for (auto* request : findChildren<PortalRequest*>(QString(), Qt::FindDirectChildrenOnly))
        delete request;
}

bool PortalRemoteDesktop::send(const std::vector<input_event>& events)
{
    if (state_ != State::started || events.empty())
        return false;
    for (const input_event& event : events)
        if (event.type == EV_KEY)
            pending_.push_back({event.code, static_cast<uint>(event.value), false});
    sendNext();
    return true;
}

void PortalRemoteDesktop::wakeKeyboard()
{
    // Mutter drops the first key of a new session, and with it whatever follows at once
    // (where the session's keyboard is the seat's only one, until the focused window has
    // taken it): a lone Control tap, which types nothing and is bound to nothing, sent as
    // soon as the session starts, and a pause after it before the next key.
    pending_.push_back({KEY_LEFTCTRL, 1, false});
    pending_.push_back({KEY_LEFTCTRL, 0, true});
    sendNext();
}

void PortalRemoteDesktop::sendNext()
{
    // The frontend handles each call on a thread of its own, so calls sent back to back can
    // reach the desktop out of order (Control up before V down): one key at a time, the next
    // once the portal has taken the previous one.
    if (sending_ || pending_.empty() || session_.isEmpty())
        return;
    const PendingKey key = pending_.front();
    pending_.pop_front();
    QDBusMessage call = QDBusMessage::createMethodCall(portal::kService, portal::kPath, kInterface,
                                                       QStringLiteral("NotifyKeyboardKeycode"));
    call.setArguments({QVariant::fromValue(QDBusObjectPath(session_)), QVariantMap(), key.code, key.pressed});
    sending_ = true;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, key, session = sessionCount_] {
        watcher->deleteLater();
        if (session != sessionCount_)
            return; // a session let go meanwhile: its keys are gone, the next one starts afresh
        if (!key.pauseAfter) {
            sending_ = false;
            sendNext();
            return;
        }
        QTimer::singleShot(kWakePause, this, [this, session] {
            if (session != sessionCount_)
                return;
            sending_ = false;
            sendNext();
        });
    });
}

bool PortalRemoteDesktop::post(const platform::SyntheticKeyEvent& event)
{
    if (state_ != State::started)
        return false;
    return send(chord_.eventsFor(event));
}

bool PortalRemoteDesktop::maskHeldModifier()
{
    return send(chord_.maskEvents());
}

} // namespace velmora::linux_backend
