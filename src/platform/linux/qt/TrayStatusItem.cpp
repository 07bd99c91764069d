#include "platform/linux/qt/TrayStatusItem.h"

#include <QAction>
#include <QCursor>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace velmora::linux_backend {

TrayStatusItem::TrayStatusItem(QObject* parent) : QObject(parent), tray_(new QSystemTrayIcon(this))
{
    // The menu opens on a left click as well, as users expect of a status icon.
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && menu_)
            menu_->popup(QCursor::pos());
    });
}

TrayStatusItem::~TrayStatusItem()
{
    tray_->hide();
    delete menu_;
}

bool TrayStatusItem::setSymbolImage(const std::string& symbolName,
                                    const std::string& accessibilityDescription)
{
    const QString path = QString(":/velmora/icons/%1.svg").arg(QString::fromStdString(symbolName));
    if (!QFile::exists(path)) {
        clearImage();
        return false;
    }
    tray_->setIcon(QIcon(path));
    tray_->setToolTip(QString::fromStdString(accessibilityDescription));
    hasImage_ = true;
    tray_->show();
    return true;
}

void TrayStatusItem::clearImage()
{
    hasImage_ = false;
    refreshIcon();
}

void TrayStatusItem::setTitle(const std::string& title)
{
    title_ = QString::fromStdString(title);
    if (!hasImage_)
        refreshIcon();
}

void TrayStatusItem::refreshIcon()
{
    if (hasImage_)
        return;
    // A tray has no text slot: draw the title into the icon so the item stays visible.
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    if (!title_.isEmpty()) {
        QPainter painter(&pixmap);
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(22);
        painter.setFont(font);
        painter.setPen(QColor(238, 238, 238));
        painter.drawText(pixmap.rect(), Qt::AlignCenter, title_.left(4));
    }
    tray_->setIcon(QIcon(pixmap));
    tray_->setToolTip(title_);
    tray_->show();
}

void TrayStatusItem::fill(QMenu* into, const platform::Menu& model)
{
    for (const auto& item : model) {
        if (item.separator) {
            into->addSeparator();
            continue;
        }
        // Titles are plain text ("R&D" from a recent phrase): "&" would mark a mnemonic.
        const QString title = QString::fromStdString(item.title).replace('&', QStringLiteral("&&"));
        QAction* action = nullptr;
        if (item.submenu) {
            QMenu* submenu = into->addMenu(title);
            fill(submenu, *item.submenu);
            action = submenu->menuAction();
        } else {
            action = into->addAction(title);
        }
        action->setEnabled(item.enabled);
        if (item.checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        if (!item.keyEquivalent.empty())
            action->setShortcut(
                QKeySequence(QStringLiteral("Ctrl+") + QString::fromStdString(item.keyEquivalent).toUpper()));
        if (item.action && !item.submenu) {
            // The handler gets the item as it was built; the menu may be replaced meanwhile.
            QObject::connect(action, &QAction::triggered, action, [item] {
                if (item.action)
                    item.action(item);
            });
        }
    }
}

void TrayStatusItem::setMenu(const platform::Menu& menu)
{
    auto* fresh = new QMenu;
    fill(fresh, menu);
    tray_->setContextMenu(fresh);
    if (menu_)
        menu_->deleteLater();
    menu_ = fresh;
}

} // namespace velmora::linux_backend
