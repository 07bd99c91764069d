#pragma once

#include "platform/Application.h"

#include <QObject>
#include <QStringList>

namespace velmora::linux_backend {

/// The application object over QApplication: activation, quitting, insertion into our own
/// focused text input, the main menu's shortcuts, and setup links (from the command line and
/// from later launches).
class QtApplication : public QObject, public platform::Application {
    Q_OBJECT
public:
    explicit QtApplication(QObject* parent = nullptr);

    void activateIgnoringOtherApps() override;
    void terminate() override;
    bool isActive() override;
    bool insertIntoFocusedOwnTextInput(const std::string& text) override;
    void setMainMenu(const platform::Menu& menu) override;
    void setOpenURLsHandler(std::function<void(const std::vector<std::string>& urls)> handler) override;

    /// Hands links to the handler, or keeps them until one is installed.
    void deliverURLs(const QStringList& urls);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(const std::vector<std::string>&)> urlsHandler_;
    std::vector<std::string> pendingURLs_;
    platform::Menu mainMenu_;
    bool filtering_ = false;
};

} // namespace velmora::linux_backend
