#pragma once

#include "platform/SetupWindowHost.h"

#include <QObject>

#include <memory>

class QQuickView;

namespace velmora::linux_backend {

class SetupModelAdapter;

/// The setup window: a fixed 520 × 640 Qt Quick view of SetupView.qml bound to the model. It is
/// hidden, not destroyed, on close, so texts typed into it survive until the next showing.
class QmlSetupWindow : public QObject, public platform::SetupWindow {
    Q_OBJECT
public:
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 640;

    explicit QmlSetupWindow(std::shared_ptr<SetupModel> model);
    ~QmlSetupWindow() override;

    void center() override;
    void makeKeyAndOrderFront() override;
    void close() override;
    bool isVisible() override;
    void setWillCloseHandler(std::function<void()> handler) override;

    QQuickView* view() const { return view_.get(); }
    SetupModelAdapter* adapter() const { return adapter_.get(); }
    /// Errors of loading the view (empty when it loaded).
    QString loadErrors() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::shared_ptr<SetupModel> model_;
    std::unique_ptr<SetupModelAdapter> adapter_;
    std::unique_ptr<QQuickView> view_;
    std::function<void()> willClose_;
};

} // namespace velmora::linux_backend
