#include "platform/linux/qt/QmlSetupWindow.h"

#include "platform/linux/base/ResidentPages.h"
#include "platform/linux/qt/SetupModelAdapter.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#include <QTimer>

#include <malloc.h>

namespace velmora::linux_backend {

QmlSetupWindow::QmlSetupWindow(std::shared_ptr<SetupModel> model, SetupWindowTexts texts)
    : model_(std::move(model)), texts_(std::move(texts)),
      adapter_(std::make_unique<SetupModelAdapter>(model_))
{
}

QmlSetupWindow::~QmlSetupWindow()
{
    if (view_)
        view_->removeEventFilter(this);
}

QQuickView& QmlSetupWindow::ensureView()
{
    if (view_)
        return *view_;
    // A few cards and buttons need no GPU: drawn in software, the window costs some 20 MB
    // instead of loading a GL driver (over 100 MB with Mesa's llvmpipe) that stays in the
    // process for good once loaded.
    static const bool software = [] {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return true;
    }();
    (void)software;
    view_ = std::make_unique<QQuickView>();
    view_->setFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    view_->setTitle("Velmora");
    view_->setMinimumSize(QSize(kWidth, kHeight));
    view_->setMaximumSize(QSize(kWidth, kHeight));
    view_->resize(kWidth, kHeight);
    view_->setResizeMode(QQuickView::SizeRootObjectToView);
    view_->rootContext()->setContextProperty("setupModel", adapter_.get());
    view_->rootContext()->setContextProperty("footerLater", texts_.footerLater);
    view_->rootContext()->setContextProperty("footerDone", texts_.footerDone);
    view_->rootContext()->setContextProperty("footerLaterNoTray", texts_.footerLaterNoTray.isEmpty()
                                                                      ? texts_.footerLater
                                                                      : texts_.footerLaterNoTray);
    view_->rootContext()->setContextProperty(
        "footerDoneNoTray", texts_.footerDoneNoTray.isEmpty() ? texts_.footerDone : texts_.footerDoneNoTray);
    view_->setSource(QUrl("qrc:/velmora/qml/SetupView.qml"));
    view_->installEventFilter(this);
    if (position_)
        view_->setPosition(*position_);
    return *view_;
}

void QmlSetupWindow::releaseView()
{
    if (!view_ || view_->isVisible())
        return; // shown again before the release came round
    view_->removeEventFilter(this);
    // Deleted by the loop, not here: the release may be reached from one of the view's own events.
    QPointer<QQuickView> doomed = view_.release();
    doomed->deleteLater();
    QTimer::singleShot(0, [] {
        // The scene's memory goes back to the free lists; hand the free pages to the system so
        // the idle process really shrinks. Qt Quick and QML stay loaded (Qt never unloads them),
        // but nothing else touches their code: its pages go back too, some 13 MB.
        malloc_trim(0);
        pageOutFileMappings(isQuickLibrary);
    });
}

QString QmlSetupWindow::loadErrors()
{
    QStringList messages;
    for (const auto& error : ensureView().errors())
        messages << error.toString();
    return messages.join('\n');
}

void QmlSetupWindow::center()
{
    QQuickView& view = ensureView();
    QScreen* screen = view.screen() ? view.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    view.setPosition(area.center() - QPoint(kWidth / 2, kHeight / 2));
}

void QmlSetupWindow::makeKeyAndOrderFront()
{
    QQuickView& view = ensureView();
    view.show();
    // A new scene's window is placed where the user left the last one.
    if (position_ && view.position() != *position_)
        view.setPosition(*position_);
    view.raise();
    view.requestActivate();
}

void QmlSetupWindow::close()
{
    if (view_ && view_->isVisible())
        view_->close();
}

bool QmlSetupWindow::isVisible()
{
    return view_ && view_->isVisible();
}

void QmlSetupWindow::setWillCloseHandler(std::function<void()> handler)
{
    willClose_ = std::move(handler);
}

bool QmlSetupWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Both the title bar's close button and close() arrive here as a close event.
    if (watched == view_.get() && event->type() == QEvent::Close) {
        position_ = view_->position();
        if (willClose_)
            willClose_();
        QPointer<QmlSetupWindow> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->releaseView();
        });
    }
    return QObject::eventFilter(watched, event);
}

} // namespace velmora::linux_backend
