#include "platform/linux/qt/QtHudPanel.h"

#include "platform/linux/qt/HudWidget.h"

#include <QApplication>
#include <QCursor>
#include <QFontDatabase>
#include <QImage>
#include <QPointer>
#include <QScreen>
#include <QThread>

namespace velmora::linux_backend {

namespace {

// Bottom edge of the virtual desktop, the line the core's y = 0 stands on.
int desktopBottom()
{
    QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->virtualGeometry().bottom() + 1 : 0;
}

platform::Rect toCore(const QRect& rect)
{
    return {double(rect.x()), double(desktopBottom() - rect.y() - rect.height()), double(rect.width()),
            double(rect.height())};
}

} // namespace

QtHudPanel::QtHudPanel() = default;
QtHudPanel::~QtHudPanel() = default;

void QtHudPanel::prepareFirstPaint()
{
    // The first text laid out makes Qt read the whole font configuration (fontconfig's files
    // and caches); the font database may be filled from any thread.
    QThread* reader = QThread::create([] { QFontDatabase::families(); });
    QObject::connect(reader, &QThread::finished, reader, &QObject::deleteLater);
    QPointer<QThread> running = reader;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, reader, [running] {
        if (running)
            running->wait();
    });
    if (!widget_)
        widget_ = std::make_unique<HudWidget>();
    QObject::connect(reader, &QThread::finished, widget_.get(), [widget = widget_.get()] {
        // What is left is per thread: the font's face and shaping, the painter's helpers. The
        // plaque is drawn once into an image, with text of the kind it shows.
        if (widget->isVisible())
            return;
        const QString text = widget->text();
        widget->setFixedSize(560, 60);
        widget->setText(QStringLiteral("Слушаю… Распознаю: 0123 Text"));
        QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        widget->render(&image);
        widget->setText(text);
    });
    reader->start(QThread::LowPriority);
}

void QtHudPanel::build(double width, double height)
{
    if (!widget_)
        widget_ = std::make_unique<HudWidget>();
    widget_->setFixedSize(int(width), int(height));
}

void QtHudPanel::setText(const std::string& text)
{
    if (widget_)
        widget_->setText(QString::fromStdString(text));
}

void QtHudPanel::setDotColor(platform::HudColor color)
{
    if (widget_)
        widget_->setDotColor(color == platform::HudColor::white ? QColor(Qt::white) : QColor(142, 142, 147));
}

platform::Rect QtHudPanel::frame()
{
    return widget_ ? toCore(widget_->geometry()) : platform::Rect{};
}

void QtHudPanel::setFrameOrigin(double x, double y)
{
    if (widget_)
        widget_->move(int(x), int(desktopBottom() - y - widget_->height()));
}

void QtHudPanel::orderFrontRegardless()
{
    if (!widget_)
        return;
    widget_->show();
    widget_->raise();
}

void QtHudPanel::orderOut()
{
    if (widget_)
        widget_->hide();
}

std::optional<platform::Rect> QtHudPanel::mainScreenVisibleFrame()
{
    // X11 does not say which screen holds another application's focus; the pointer's screen
    // is where the user is looking.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return toCore(screen->availableGeometry());
}

std::vector<platform::Rect> QtHudPanel::screenVisibleFrames()
{
    std::vector<platform::Rect> frames;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        frames.push_back(toCore(primary->availableGeometry()));
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary)
            frames.push_back(toCore(screen->availableGeometry()));
    }
    return frames;
}

} // namespace velmora::linux_backend
