/*
 * Carries shortcuts to and from D-Bus: the stream operators fix the wire layout, registration
 * makes QtDBus use them, and portalShortcutsFrom turns a received variant back into a list.
 */
#include "platform/linux/portal/PortalShortcutList.h"

#include <QDBusMetaType>

namespace velmora::linux_backend {

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    // Must read the fields in the order operator<< writes them, since D-Bus structures are
    // positional.
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

void registerPortalShortcutTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<PortalShortcutList>();
        return true;
    }();
    (void)registered;
}

PortalShortcutList portalShortcutsFrom(const QVariant& value)
{
    PortalShortcutList list;
    if (value.canConvert<QDBusArgument>()) {
        const auto argument = qvariant_cast<QDBusArgument>(value);
        // Any other signature leaves the list empty instead of demarshalling data of a different
        // shape.
        if (argument.currentSignature() == QLatin1String("a(sa{sv})"))
            argument >> list;
    } else if (value.canConvert<PortalShortcutList>()) {
        list = qvariant_cast<PortalShortcutList>(value);
    }
    return list;
}

} // namespace velmora::linux_backend
