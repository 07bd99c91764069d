#include "platform/linux/qt/TrayStatusItem.h"

#include <QAction>
#include <QCursor>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidgetAction>
#include <algorithm>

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

namespace {

// The icon theme's symbolic glyph for each look, where the theme has one. Recording has none
// on purpose: it gets our own red disc, which nobody can mistake for idle at a glance.
QString themeName(platform::StatusIcon icon)
{
    switch (icon) {
    case platform::StatusIcon::idle:
        return "audio-input-microphone-symbolic";
    case platform::StatusIcon::failed:
        return "microphone-disabled-symbolic";
    case platform::StatusIcon::working:
        return "content-loading-symbolic";
    case platform::StatusIcon::recording:
        return {};
    }
    return {};
}

// Our own image of each look, in the resources.
QString resourceName(platform::StatusIcon icon)
{
    switch (icon) {
    case platform::StatusIcon::idle:
        return "mic";
    case platform::StatusIcon::recording:
        return "mic.fill";
    case platform::StatusIcon::working:
        return "ellipsis.circle";
    case platform::StatusIcon::failed:
        return "mic.slash";
    }
    return {};
}

// Symbolic glyphs are drawn in one dark colour and Qt does not recolour them for the panel.
// Drawn light with a dark rim instead (the same look as our own icons), they read on light
// and dark panels alike.
QIcon legible(const QIcon& symbolic)
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        const int inner = size * 20 / 24;
        const QPixmap glyph = symbolic.pixmap(inner, inner);
        if (glyph.isNull())
            return {};
        QPixmap tinted(glyph.size());
        tinted.fill(Qt::transparent);
        QPixmap dark(glyph.size());
        dark.fill(Qt::transparent);
        {
            QPainter painter(&tinted);
            painter.drawPixmap(0, 0, glyph);
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(tinted.rect(), QColor(238, 238, 238));
        }
        {
            QPainter painter(&dark);
            painter.drawPixmap(0, 0, glyph);
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(dark.rect(), QColor(43, 43, 43, 215));
        }
        QPixmap out(size, size);
        out.fill(Qt::transparent);
        QPainter painter(&out);
        const int at = (size - inner) / 2;
        const int rim = std::max(1, size / 16);
        for (int dx = -rim; dx <= rim; ++dx)
            for (int dy = -rim; dy <= rim; ++dy)
                if (dx || dy)
                    painter.drawPixmap(at + dx, at + dy, dark);
        painter.drawPixmap(at, at, tinted);
        painter.end();
        icon.addPixmap(out);
    }
    return icon;
}

} // namespace

bool TrayStatusItem::setIcon(platform::StatusIcon look, const std::string&)
{
    const QString symbol = resourceName(look);
    const QString path = QString(":/velmora/icons/%1.svg").arg(symbol);
    if (!QFile::exists(path)) {
        clearImage();
        return false;
    }
    // Made once per look: each new icon would be drawn again and its pixmaps kept in Qt's pixmap
    // cache beside the old ones, a few kilobytes more with every change of look.
    auto made = icons_.find(symbol);
    if (made == icons_.end()) {
        QIcon icon;
        const QString name = themeName(look);
        if (!name.isEmpty() && QIcon::hasThemeIcon(name))
            icon = legible(QIcon::fromTheme(name));
        if (icon.isNull())
            icon = QIcon(path);
        made = icons_.insert(symbol, icon);
    }
    tray_->setIcon(*made);
    symbol_ = symbol;
    hasImage_ = true;
    tray_->show();
    return true;
}

void TrayStatusItem::setStatusText(const std::string& text)
{
    // The tip shows what the first menu line says, without opening the menu.
    tray_->setToolTip(QString::fromStdString(text));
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
        if (!item.enabled && !item.action && !item.submenu) {
            // A line that only informs (the status, an error): a label that reads like text,
            // not a greyed-out item that looks unavailable.
            auto* line = new QWidgetAction(into);
            line->setText(title);
            auto* label = new QLabel(QString::fromStdString(item.title)); // plain text: no mnemonics
            label->setTextFormat(Qt::PlainText);
            label->setContentsMargins(12, 4, 12, 4);
            QPalette palette = label->palette();
            for (auto role : {QPalette::WindowText, QPalette::Text})
                palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Active, role));
            label->setPalette(palette);
            line->setDefaultWidget(label);
            line->setEnabled(false);
            into->addAction(line);
            continue;
        }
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
        // Key equivalents are not shown: a tray menu has no window to take them from, so a
        // "Ctrl+Q" beside "Выйти" would promise what no key does.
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
