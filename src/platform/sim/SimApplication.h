#pragma once

#include "platform/Application.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::sim {

/// The application object: records activation, termination and the main menu; can have one
/// of its own text inputs focused (scripted) and delivers opened URLs to the installed handler.
class SimApplication : public platform::Application {
public:
    void activateIgnoringOtherApps() override
    {
        ++activations;
        active = true;
    }
    void terminate() override { ++terminations; }
    bool isActive() override { return active; }
    bool insertIntoFocusedOwnTextInput(const std::string& text) override;
    void setMainMenu(const platform::Menu& menu) override { mainMenu = menu; }
    void setOpenURLsHandler(std::function<void(const std::vector<std::string>&)> handler) override
    {
        openURLsHandler = std::move(handler);
    }

    /// Delivers URLs as the system would when the user opens them; false without a handler.
    bool openURLs(const std::vector<std::string>& urls);

    // Script
    bool active = false;
    /// Content of the own text input that has the focus, if one does; the selection is
    /// [selectionStart, selectionStart + selectionLength), in bytes.
    std::optional<std::string> focusedOwnText;
    std::size_t selectionStart = 0;
    std::size_t selectionLength = 0;

    // Record
    int activations = 0;
    int terminations = 0;
    std::optional<platform::Menu> mainMenu;
    std::vector<std::string> insertedTexts;
    std::function<void(const std::vector<std::string>&)> openURLsHandler;
};

} // namespace velmora::sim
