#include "platform/linux/atspi/AtspiAccessibility.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <atspi/atspi.h>

namespace velmora::linux_backend {

AtspiAccessibility::AtspiAccessibility(std::function<bool()> syntheticInputAvailable)
    : syntheticInputAvailable_(std::move(syntheticInputAvailable))
{
}

AtspiAccessibility::~AtspiAccessibility()
{
    if (listener_) {
        atspi_event_listener_deregister(listener_, "object:state-changed:focused", nullptr);
        g_object_unref(listener_);
    }
    setFocused(nullptr);
}

bool AtspiAccessibility::isProcessTrusted()
{
    return syntheticInputAvailable_ && syntheticInputAvailable_();
}

bool AtspiAccessibility::isProcessTrustedWithPrompt()
{
    // Toolkits publish their widgets only while the bus says it is enabled; the request is
    // asynchronous and a missing session bus simply ignores it.
    QDBusMessage set = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                                      "org.freedesktop.DBus.Properties", "Set");
    set << QString("org.a11y.Status") << QString("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
    QDBusConnection::sessionBus().call(set, QDBus::NoBlock);
    startListening();
    return isProcessTrusted();
}

bool AtspiAccessibility::startListening()
{
    if (state_ != 0)
        return state_ == 1;
    state_ = -1;
    // Without a session bus libatspi cannot find the accessibility bus; asking anyway only
    // produces warnings.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || atspi_init() > 1)
        return false;
    atspi_set_timeout(kCallTimeoutMs, kCallTimeoutMs);
    listener_ = atspi_event_listener_new(&AtspiAccessibility::onFocusEvent, this, nullptr);
    GError* error = nullptr;
    if (!atspi_event_listener_register(listener_, "object:state-changed:focused", &error)) {
        if (error)
            g_error_free(error);
        g_object_unref(listener_);
        listener_ = nullptr;
        return false;
    }
    state_ = 1;
    return true;
}

void AtspiAccessibility::onFocusEvent(AtspiEvent* event, void* self)
{
    auto* accessibility = static_cast<AtspiAccessibility*>(self);
    if (event && event->source && event->detail1 == 1)
        accessibility->setFocused(event->source);
    else if (event && event->source == accessibility->focused_)
        accessibility->setFocused(nullptr);
    if (event)
        g_boxed_free(ATSPI_TYPE_EVENT, event);
}

void AtspiAccessibility::setFocused(AtspiAccessible* accessible)
{
    if (accessible)
        g_object_ref(accessible);
    if (focused_)
        g_object_unref(focused_);
    focused_ = accessible;
}

AtspiAccessible* AtspiAccessibility::focusedText()
{
    if (!startListening() || !focused_)
        return nullptr;
    return focused_;
}

std::optional<platform::TextRange> AtspiAccessibility::focusedSelectedTextRange()
{
    AtspiAccessible* accessible = focusedText();
    if (!accessible)
        return std::nullopt;
    AtspiText* text = atspi_accessible_get_text_iface(accessible);
    if (!text)
        return std::nullopt;
    std::optional<platform::TextRange> result;
    GError* error = nullptr;
    const gint selections = atspi_text_get_n_selections(text, &error);
    if (!error && selections > 0) {
        if (AtspiRange* range = atspi_text_get_selection(text, 0, &error)) {
            result = platform::TextRange{range->start_offset, range->end_offset - range->start_offset};
            g_free(range);
        }
    } else if (!error) {
        const gint caret = atspi_text_get_caret_offset(text, &error);
        if (!error && caret >= 0)
            result = platform::TextRange{caret, 0};
    }
    if (error) {
        // Mostly a time-out: the application is busy or gone. Forget it rather than wait again.
        setFocused(nullptr);
        g_error_free(error);
        result.reset();
    }
    g_object_unref(text);
    return result;
}

std::optional<std::string> AtspiAccessibility::focusedStringForRange(platform::TextRange range)
{
    AtspiAccessible* accessible = focusedText();
    if (!accessible || range.location < 0 || range.length < 0)
        return std::nullopt;
    AtspiText* text = atspi_accessible_get_text_iface(accessible);
    if (!text)
        return std::nullopt;
    GError* error = nullptr;
    gchar* chars = atspi_text_get_text(text, static_cast<gint>(range.location),
                                       static_cast<gint>(range.location + range.length), &error);
    g_object_unref(text);
    std::optional<std::string> result;
    if (!error && chars)
        result = std::string(chars);
    if (error)
        g_error_free(error);
    g_free(chars);
    return result;
}

} // namespace velmora::linux_backend
