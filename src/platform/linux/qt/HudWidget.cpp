#include "platform/linux/qt/HudWidget.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimer>
#include <QWindow>

namespace velmora::linux_backend {

HudWidget::HudWidget()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput |
                           Qt::X11BypassWindowManagerHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    QFont font = this->font();
    font.setPixelSize(14);
    setFont(font);
    // The plaque bypasses the window manager, so "stays on top" is only as good as the last
    // raise: a window of ours that comes up later (the setup window after a saved key) would
    // cover it. Watch our own windows and climb back above them.
    qApp->installEventFilter(this);
}

HudWidget::~HudWidget()
{
    qApp->removeEventFilter(this);
}

bool HudWidget::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if ((type == QEvent::Show || type == QEvent::Expose || type == QEvent::WindowActivate) &&
        watched->isWindowType() && watched != windowHandle() && isVisible()) {
        // After the event: the other window is mapped or raised by then, and a window manager
        // restacks it a moment later still.
        QTimer::singleShot(0, this, [this] {
            if (isVisible())
                raise();
        });
        QTimer::singleShot(150, this, [this] {
            if (isVisible())
                raise();
        });
    }
    return QWidget::eventFilter(watched, event);
}

void HudWidget::setText(const QString& text)
{
    text_ = text;
    update();
}

void HudWidget::setDotColor(const QColor& color)
{
    dot_ = color;
    update();
}

QRect HudWidget::labelRect() const
{
    // (36, 8, 508, 44) measured from the bottom-left corner.
    return QRect(36, height() - 8 - 44, 508, 44);
}

QStringList HudWidget::visibleLines() const
{
    const QRect rect = labelRect();
    QTextLayout layout(text_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (int index = 0;; ++index) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(rect.width());
        if (index == 1) {
            // The second line carries everything that is left, cut at its tail.
            const QString rest = text_.mid(line.textStart()).replace('\n', ' ');
            lines << fontMetrics().elidedText(rest, Qt::ElideRight, rect.width());
            break;
        }
        lines << text_.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

void HudWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 16, 16);
    painter.fillPath(background, QColor(28, 28, 30, 235));

    painter.setPen(Qt::NoPen);
    painter.setBrush(dot_);
    painter.drawEllipse(QRectF(16, height() - 25 - 10, 10, 10));

    const QStringList lines = visibleLines();
    const QRect rect = labelRect();
    const int lineHeight = fontMetrics().height();
    const int top = rect.top() + (rect.height() - lineHeight * int(lines.size())) / 2;
    painter.setPen(QColor(255, 255, 255, 242));
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(QRect(rect.left(), top + i * lineHeight, rect.width(), lineHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
}

} // namespace velmora::linux_backend
