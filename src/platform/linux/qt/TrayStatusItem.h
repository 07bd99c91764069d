#pragma once

#include "platform/StatusItem.h"

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPointer>

#include <QMenu>
class QSystemTrayIcon;

namespace velmora::linux_backend {

/// The status item as a tray icon (XEmbed or StatusNotifier, whichever the desktop hosts) with
/// our own symbol icons and a QMenu rendered from the core's menu model.
class TrayStatusItem : public QObject, public platform::StatusItem {
    Q_OBJECT
public:
    explicit TrayStatusItem(QObject* parent = nullptr);
    ~TrayStatusItem() override;

    bool hasButton() override { return true; }
    bool setIcon(platform::StatusIcon icon, const std::string& accessibilityDescription) override;
    void clearImage() override;
    void setTitle(const std::string& title) override;
    void resetTintColor() override {}
    void setMenu(const platform::Menu& menu) override;
    void setStatusText(const std::string& text) override;
    /// The look last drawn ("mic", "mic.fill" …), empty for none.
    QString symbol() const { return hasImage_ ? symbol_ : QString(); }

    QSystemTrayIcon* trayIcon() const { return tray_; }
    QMenu* menu() const { return menu_; }
    /// Renders a menu model into `into` (exposed for the main menu and tests).
    static void fill(QMenu* into, const platform::Menu& model);

private:
    void refreshIcon();

    QSystemTrayIcon* tray_ = nullptr;
    QPointer<QMenu> menu_;
    bool hasImage_ = false;
    QString title_;
    QString symbol_;
    QHash<QString, QIcon> icons_;
};

} // namespace velmora::linux_backend
