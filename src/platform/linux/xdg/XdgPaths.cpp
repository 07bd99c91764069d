/*
 * Works out the user's config folder from the environment on each call, in cleaned form:
 * "/x/conf/" is returned as "/x/conf".
 */
#include "platform/linux/xdg/XdgPaths.h"

#include <QDir>

namespace velmora::linux_backend {

std::string XdgPaths::configHome()
{
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured))
        return QDir::cleanPath(configured).toStdString();
    return QDir::cleanPath(QDir::homePath() + "/.config").toStdString();
}

} // namespace velmora::linux_backend
