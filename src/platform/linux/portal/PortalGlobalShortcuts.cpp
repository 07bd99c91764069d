#include "platform/linux/portal/PortalGlobalShortcuts.h"

#include "platform/Keys.h"
#include "platform/linux/portal/PortalRequest.h"
#include "platform/linux/portal/PortalShortcutList.h"

#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QDateTime>
#include <QTimer>

#include <utility>
#include <vector>

namespace velmora::linux_backend {

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// A session the desktop closes again this soon is not worth re-creating at once: back off.
constexpr qint64 kShortLivedMs = 10'000;
constexpr double kFirstReopenSeconds = 0.5;
constexpr double kLongestReopenSeconds = 60;

QString sessionHandleFrom(const QVariant& value)
{
    if (value.canConvert<QDBusObjectPath>())
        if (const auto path = qvariant_cast<QDBusObjectPath>(value).path(); !path.isEmpty())
            return path;
    return value.toString();
}

} // namespace

PortalGlobalShortcuts::PortalGlobalShortcuts(QDBusConnection bus, QString preferredTrigger, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), preferredTrigger_(std::move(preferredTrigger))
{
    registerPortalShortcutTypes();
    // Only the portal's own signals count: matched on its current owner, not on any sender.
    bus_.connect(portal::kService, portal::kPath, kInterface, QStringLiteral("Activated"), this,
                 SLOT(onActivated(QDBusMessage)));
    bus_.connect(portal::kService, portal::kPath, kInterface, QStringLiteral("Deactivated"), this,
                 SLOT(onDeactivated(QDBusMessage)));
    bus_.connect(portal::kService, portal::kPath, kInterface, QStringLiteral("ShortcutsChanged"), this,
                 SLOT(onShortcutsChanged(QDBusMessage)));
    watcher_ =
        new QDBusServiceWatcher(portal::kService, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString& oldOwner, const QString& newOwner) {
                if (!oldOwner.isEmpty()) {
                    // Every session died with the portal.
                    dropSession();
                    setState(State::failed, "портал рабочего стола завершился");
                }
                if (!newOwner.isEmpty() && state_ != State::opening) {
                    reopenDelay_ = 0;
                    open();
                }
            });
    connect(this, &PortalGlobalShortcuts::stateChanged, this, [this] {
        if (auto handler = keysChanged_)
            handler();
    });
    reopenTimer_ = new QTimer(this);
    reopenTimer_->setSingleShot(true);
    connect(reopenTimer_, &QTimer::timeout, this, &PortalGlobalShortcuts::open);
}

PortalGlobalShortcuts::~PortalGlobalShortcuts()
{
    if (!session_.isEmpty())
        bus_.asyncCall(QDBusMessage::createMethodCall(portal::kService, session_, portal::kSessionInterface,
                                                      QStringLiteral("Close")));
}

void PortalGlobalShortcuts::closeSession()
{
    const QString session = session_;
    dropSession();
    if (!session.isEmpty())
        bus_.asyncCall(QDBusMessage::createMethodCall(portal::kService, session, portal::kSessionInterface,
                                                      QStringLiteral("Close")));
}

QString PortalGlobalShortcuts::triggerFor(std::uint16_t keyCode)
{
    // Every hotkey is a lone modifier, and the desktops' shortcuts do not take one: KDE Plasma
    // 5.27 turns "Alt_R" into a key sequence of junk and binds that. Suggesting nothing leaves
    // the shortcut unassigned until the user picks a key in the desktop's settings.
    (void)keyCode;
    return {};
}

void PortalGlobalShortcuts::setState(State state, std::string error)
{
    error_ = std::move(error);
    if (state == state_)
        return;
    state_ = state;
    emit stateChanged();
}

void PortalGlobalShortcuts::open()
{
    if (state_ == State::opening || state_ == State::bound)
        return;
    reopenTimer_->stop();
    setState(State::opening);
    // Cancel grabs its key while bound, so we suggest none for it: Escape belongs to every
    // application. The user may give it one in the desktop's settings.
    PortalShortcutList shortcuts;
    QVariantMap dictate{{QStringLiteral("description"), QStringLiteral("Диктовка (удерживайте и говорите)")}};
    if (!preferredTrigger_.isEmpty())
        dictate.insert(QStringLiteral("preferred_trigger"), preferredTrigger_);
    shortcuts.append({QString::fromLatin1(kDictate), dictate});
    shortcuts.append({QString::fromLatin1(kCancel),
                      {{QStringLiteral("description"), QStringLiteral("Отменить диктовку")}}});

    // The same name every run: KDE Plasma files the keys the user gives our shortcuts under
    // the session's name, so a fresh one would forget them at every start. A desktop may still
    // hold a session of that name from a portal that went away: then a fresh name, for this run.
    const bool stableName = !freshNames_;
    const QString token =
        stableName ? QString::fromLatin1(kSessionToken) : PortalRequest::newToken(kSessionToken);
    QVariantMap options{{QStringLiteral("session_handle_token"), token}};
    // Some desktops (KDE Plasma 5.27) take the shortcuts only here and bind nothing later.
    options.insert(QStringLiteral("shortcuts"), QVariant::fromValue(shortcuts));
    PortalRequest::send(
        bus_, kInterface, QStringLiteral("CreateSession"), {options},
        [this, shortcuts, stableName](const PortalRequest::Outcome& outcome) {
            if (stableName && (!outcome.error.isEmpty() || outcome.response != portal::kGranted)) {
                freshNames_ = true;
                setState(State::idle);
                open();
                return;
            }
            if (!outcome.error.isEmpty()) {
                setState(State::failed,
                         "портал глобальных сочетаний клавиш недоступен: " + outcome.error.toStdString());
                return;
            }
            if (outcome.response != portal::kGranted) {
                setState(State::failed, "рабочий стол отказал в глобальных сочетаниях клавиш");
                return;
            }
            session_ = sessionHandleFrom(outcome.results.value(QStringLiteral("session_handle")));
            sessionSince_ = QDateTime::currentMSecsSinceEpoch();
            listenToSession(true);
            QVariantList arguments{QVariant::fromValue(QDBusObjectPath(session_)),
                                   QVariant::fromValue(shortcuts), QString(), QVariantMap()};
            PortalRequest::send(
                bus_, kInterface, QStringLiteral("BindShortcuts"), arguments,
                [this](const PortalRequest::Outcome& bound) {
                    if (session_.isEmpty())
                        return; // closed meanwhile
                    if (bound.error.isEmpty() && bound.response == portal::kGranted) {
                        takeTriggers(bound.results.value(QStringLiteral("shortcuts")));
                        setState(State::bound);
                        return;
                    }
                    bind();
                },
                this);
        },
        this);
}

void PortalGlobalShortcuts::takeTriggers(const QVariant& shortcuts)
{
    // Only what the desktop says: one that names no trigger at all tells nothing about the key.
    triggers_.clear();
    for (const auto& shortcut : portalShortcutsFrom(shortcuts))
        if (shortcut.properties.contains(QStringLiteral("trigger_description")))
            triggers_[shortcut.id.toStdString()] =
                shortcut.properties.value(QStringLiteral("trigger_description")).toString().toStdString();
}

bool PortalGlobalShortcuts::bringsKey() const
{
    if (!available())
        return false;
    const auto trigger = triggers_.find(kDictate);
    return activated_ || trigger == triggers_.end() || !trigger->second.empty();
}

std::string PortalGlobalShortcuts::desktopKeyTitle() const
{
    if (!bringsKey())
        return {};
    if (const auto trigger = triggers_.find(kDictate); trigger != triggers_.end() && !trigger->second.empty())
        return trigger->second;
    return "клавишу из настроек рабочего стола";
}

void PortalGlobalShortcuts::onShortcutsChanged(const QDBusMessage& signal)
{
    // (o session_handle, a(sa{sv}) shortcuts): the user gave our shortcuts other keys.
    const QVariantList arguments = signal.arguments();
    if (session_.isEmpty() || arguments.size() < 2 || sessionHandleFrom(arguments.at(0)) != session_)
        return;
    takeTriggers(arguments.at(1));
    emit stateChanged();
}

void PortalGlobalShortcuts::bind()
{
    // The binding was refused or failed, yet the shortcuts may be there from the session's
    // creation: ask the portal what the session has before giving up.
    QVariantList arguments{QVariant::fromValue(QDBusObjectPath(session_)), QVariantMap()};
    PortalRequest::send(
        bus_, kInterface, QStringLiteral("ListShortcuts"), arguments,
        [this](const PortalRequest::Outcome& listed) {
            if (session_.isEmpty())
                return;
            for (const auto& shortcut :
                 portalShortcutsFrom(listed.results.value(QStringLiteral("shortcuts"))))
                if (listed.response == portal::kGranted && shortcut.id == QLatin1String(kDictate)) {
                    setState(State::bound);
                    return;
                }
            // Closed at the portal too: the next session takes the same name.
            closeSession();
            setState(State::failed, "рабочий стол не назначил сочетание клавиш для диктовки");
        },
        this);
}

void PortalGlobalShortcuts::listenToSession(bool listen)
{
    if (session_.isEmpty())
        return;
    if (listen)
        bus_.connect(portal::kService, session_, portal::kSessionInterface, QStringLiteral("Closed"), this,
                     SLOT(onSessionClosed(QDBusMessage)));
    else
        bus_.disconnect(portal::kService, session_, portal::kSessionInterface, QStringLiteral("Closed"), this,
                        SLOT(onSessionClosed(QDBusMessage)));
}

void PortalGlobalShortcuts::onSessionClosed(const QDBusMessage& signal)
{
    // A closing that was on its way when we let the session go is not about the current one.
    if (session_.isEmpty() || signal.path() != session_)
        return;
    const bool shortLived = QDateTime::currentMSecsSinceEpoch() - sessionSince_ < kShortLivedMs;
    dropSession();
    setState(State::failed, "рабочий стол закрыл сеанс глобальных сочетаний клавиш");
    reopenDelay_ = shortLived && reopenDelay_ > 0 ? std::min(reopenDelay_ * 2, kLongestReopenSeconds)
                                                  : kFirstReopenSeconds;
    reopenLater();
}

void PortalGlobalShortcuts::reopenLater()
{
    reopenTimer_->start(static_cast<int>(reopenDelay_ * 1000));
}

void PortalGlobalShortcuts::dropSession()
{
    listenToSession(false);
    session_.clear();
    // Requests under way belong to the session that is gone.
    for (auto* request : findChildren<PortalRequest*>(QString(), Qt::FindDirectChildrenOnly))
        delete request;
    if (held_)
        hotkey(false);
    cancelHeld_ = false;
    if (state_ == State::opening || state_ == State::bound)
        setState(State::idle);
}

bool PortalGlobalShortcuts::ours(const QDBusMessage& signal, QString& id) const
{
    // (o session_handle, s shortcut_id, t timestamp, a{sv} options)
    const QVariantList arguments = signal.arguments();
    if (session_.isEmpty() || arguments.size() < 2)
        return false;
    id = arguments.at(1).toString();
    return sessionHandleFrom(arguments.at(0)) == session_;
}

void PortalGlobalShortcuts::onActivated(const QDBusMessage& signal)
{
    QString id;
    if (!ours(signal, id))
        return;
    if (id == QLatin1String(kDictate)) {
        if (!activated_) {
            // A desktop that said the shortcut had no key was wrong: it brings the hotkey now.
            activated_ = true;
            emit stateChanged();
        }
        // KDE repeats the activation while the key is held, like key auto-repeat.
        if (!held_)
            hotkey(true);
    } else if (id == QLatin1String(kCancel)) {
        if (cancelHeld_)
            return;
        cancelHeld_ = true;
        platform::KeyEvent escape;
        escape.type = platform::KeyEvent::Type::keyDown;
        escape.keyCode = platform::key::escape;
        deliver(escape, platform::kKeyDownMask);
    }
}

void PortalGlobalShortcuts::onDeactivated(const QDBusMessage& signal)
{
    QString id;
    if (!ours(signal, id))
        return;
    if (id == QLatin1String(kDictate)) {
        if (held_)
            hotkey(false);
    } else if (id == QLatin1String(kCancel)) {
        cancelHeld_ = false;
    }
}

void PortalGlobalShortcuts::hotkey(bool down)
{
    held_ = down;
    // Every hotkey the settings can name: the controller listens to the configured one and
    // ignores the rest, so the shortcut need not know which one that is.
    for (const platform::HotkeyKey& code : platform::kHotkeyKeys) {
        platform::KeyEvent event;
        event.type = platform::KeyEvent::Type::flagsChanged;
        event.keyCode = code.key;
        event.modifierFlags = down ? code.flag : 0;
        deliver(event, platform::kFlagsChangedMask);
    }
}

void PortalGlobalShortcuts::deliver(const platform::KeyEvent& event, std::uint64_t mask)
{
    // A handler may add or remove monitors: call those that were there when the event came.
    std::vector<std::function<void(const platform::KeyEvent&)>> handlers;
    for (const auto& [token, entry] : monitors_)
        if (entry.first & mask)
            handlers.push_back(entry.second);
    for (const auto& handler : handlers)
        handler(event);
}

std::optional<platform::MonitorToken>
PortalGlobalShortcuts::addGlobalMonitor(std::uint64_t mask,
                                        std::function<void(const platform::KeyEvent&)> handler)
{
    const platform::MonitorToken token = nextToken_++;
    monitors_[token] = {mask, std::move(handler)};
    return token;
}

std::optional<platform::MonitorToken> PortalGlobalShortcuts::addLocalMonitor(
    std::uint64_t, std::function<std::optional<platform::KeyEvent>(const platform::KeyEvent&)>)
{
    return nextToken_++;
}

void PortalGlobalShortcuts::removeMonitor(platform::MonitorToken token)
{
    monitors_.erase(token);
}

} // namespace velmora::linux_backend
