#include "platform/linux/qt/QmlSetupWindow.h"

#include "platform/linux/qt/SetupModelAdapter.h"

#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>

namespace velmora::linux_backend {

QmlSetupWindow::QmlSetupWindow(std::shared_ptr<SetupModel> model)
    : model_(std::move(model)), adapter_(std::make_unique<SetupModelAdapter>(model_))
{
    view_ = std::make_unique<QQuickView>();
    view_->setFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    view_->setTitle("Velmora");
    view_->setMinimumSize(QSize(kWidth, kHeight));
    view_->setMaximumSize(QSize(kWidth, kHeight));
    view_->resize(kWidth, kHeight);
    view_->setResizeMode(QQuickView::SizeRootObjectToView);
    view_->rootContext()->setContextProperty("setupModel", adapter_.get());
    view_->setSource(QUrl("qrc:/velmora/qml/SetupView.qml"));
    view_->installEventFilter(this);
}

QmlSetupWindow::~QmlSetupWindow()
{
    if (view_)
        view_->removeEventFilter(this);
}

QString QmlSetupWindow::loadErrors() const
{
    QStringList messages;
    for (const auto& error : view_->errors())
        messages << error.toString();
    return messages.join('\n');
}

void QmlSetupWindow::center()
{
    QScreen* screen = view_->screen() ? view_->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    view_->setPosition(area.center() - QPoint(kWidth / 2, kHeight / 2));
}

void QmlSetupWindow::makeKeyAndOrderFront()
{
    view_->show();
    view_->raise();
    view_->requestActivate();
}

void QmlSetupWindow::close()
{
    if (view_->isVisible())
        view_->close();
}

bool QmlSetupWindow::isVisible()
{
    return view_->isVisible();
}

void QmlSetupWindow::setWillCloseHandler(std::function<void()> handler)
{
    willClose_ = std::move(handler);
}

bool QmlSetupWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Both the title bar's close button and close() arrive here as a close event.
    if (watched == view_.get() && event->type() == QEvent::Close && willClose_)
        willClose_();
    return QObject::eventFilter(watched, event);
}

} // namespace velmora::linux_backend
