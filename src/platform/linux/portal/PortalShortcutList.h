#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

namespace velmora::linux_backend {

/// One shortcut as the global-shortcuts portal passes it: `(sa{sv})`, an id and its properties
/// ("description", "preferred_trigger"; the answers add "trigger_description").
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
using PortalShortcutList = QList<PortalShortcut>;

/// Makes the list known to QtDBus (once; any thread before the first use).
void registerPortalShortcutTypes();
/// The list in a portal answer, empty when the value holds none.
PortalShortcutList portalShortcutsFrom(const QVariant& value);

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut);

} // namespace velmora::linux_backend

Q_DECLARE_METATYPE(velmora::linux_backend::PortalShortcut)
