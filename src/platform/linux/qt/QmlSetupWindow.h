#pragma once

#include "platform/SetupWindowHost.h"
#include "platform/Wording.h"

#include <QObject>
#include <QPoint>
#include <QString>

#include <memory>
#include <optional>

class QQuickView;

namespace velmora::linux_backend {

class SetupModelAdapter;

/// The desktop's words in the setup window (the footer says where the icon lives).
struct SetupWindowTexts {
    QString footerLater = "Окно можно закрыть: Velmora останется в строке меню.";
    QString footerDone = "Всё готово. Velmora живёт в строке меню вверху справа.";
    /// The same on a desktop without a tray host.
    QString footerLaterNoTray;
    QString footerDoneNoTray;

    static SetupWindowTexts from(const platform::Wording& wording)
    {
        return {QString::fromStdString(wording.setupFooterLater),
                QString::fromStdString(wording.setupFooterDone),
                QString::fromStdString(wording.setupFooterLaterNoTray),
                QString::fromStdString(wording.setupFooterDoneNoTray)};
    }
};

/// The setup window: a fixed-size Qt Quick view of SetupView.qml bound to the model, drawn by
/// Qt Quick's software renderer. The window object lives as long as its owner, but its Qt
/// Quick scene only while it is shown: closing it lets the scene and the QML engine go, so a
/// tray utility that is idle nearly all the time does not keep them.
/// Everything typed lives in the model, so nothing is lost; the next showing builds the scene
/// again where the user left the window.
class QmlSetupWindow : public QObject, public platform::SetupWindow {
    Q_OBJECT
public:
    // Wider than the original 520 × 640, with a lower header, so that the four open steps (no
    // detail wraps) and the footer fit without scrolling on a 1280 × 720 screen with a panel
    // and a title bar.
    static constexpr int kWidth = 700;
    static constexpr int kHeight = 656;

    explicit QmlSetupWindow(std::shared_ptr<SetupModel> model, SetupWindowTexts texts = SetupWindowTexts());
    ~QmlSetupWindow() override;

    void center() override;
    void makeKeyAndOrderFront() override;
    void close() override;
    bool isVisible() override;
    void setWillCloseHandler(std::function<void()> handler) override;

    /// The Qt Quick view while the window has one (from the first `center` or showing until
    /// the turn of the loop after closing), else null.
    QQuickView* view() const { return view_.get(); }
    SetupModelAdapter* adapter() const { return adapter_.get(); }
    /// Errors of loading the view (empty when it loaded); builds the view if there is none.
    QString loadErrors();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QQuickView& ensureView();
    void releaseView();

    std::shared_ptr<SetupModel> model_;
    SetupWindowTexts texts_;
    std::unique_ptr<SetupModelAdapter> adapter_;
    std::unique_ptr<QQuickView> view_;
    std::optional<QPoint> position_; // where the user left the window, for the next scene
    std::function<void()> willClose_;
};

} // namespace velmora::linux_backend
