#include "app/AppDelegate.h"

#include "desktop/HUD.h"

#include <algorithm>

// Which microphone a recording uses: the system default, or the one chosen in the menu while
// it is plugged in.

namespace velmora {

namespace {

using platform::MenuItem;

const char* const kDefaultMicrophoneTitle = "По умолчанию (системный)";
const char* const kFallbackNote = "Выбранный микрофон не подключён — слушаю микрофон по умолчанию…";

} // namespace

void AppDelegate::watchMicrophones()
{
    // The list changes on the sound server's thread; the menu is rebuilt on the main thread,
    // so that a headset plugged in shows up without a restart.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    std::weak_ptr<platform::MainQueue> queue = platform_.mainQueue;
    platform_.audioInput->setSourcesChangedHandler([weak, queue] {
        if (auto mainQueue = queue.lock())
            mainQueue->post([weak] {
                if (auto self = weak.lock())
                    self->rebuildMenu();
            });
    });
}

std::vector<StatusSnapshot::MicrophoneChoice> AppDelegate::microphoneChoices()
{
    const AppConfig& config = settings_.config();
    std::vector<StatusSnapshot::MicrophoneChoice> items;
    items.push_back({kDefaultMicrophoneTitle, "", !config.microphone});
    const auto sources = platform_.audioInput->inputSources();
    for (const auto& source : sources)
        items.push_back({source.description, source.id, config.microphone == source.id});
    // A chosen headset that is unplugged stays in the list under the name it was chosen by,
    // marked, so the choice stays visible; a name typed into the file by hand has only itself.
    if (config.microphone && std::none_of(sources.begin(), sources.end(), [&](const auto& source) {
            return source.id == *config.microphone;
        }))
        items.push_back({config.microphoneDescription.value_or(*config.microphone) + " (не подключён)",
                         *config.microphone, true});
    return items;
}

void AppDelegate::selectMicrophone(const MenuItem& item)
{
    if (!item.representedObject)
        return;
    const std::string& id = *item.representedObject;
    if (id.empty()) {
        settings_.edit().microphone.reset();
        settings_.edit().microphoneDescription.reset();
    } else {
        // Clicking the unplugged entry keeps the name it was chosen by.
        const auto sources = platform_.audioInput->inputSources();
        const auto source = std::find_if(sources.begin(), sources.end(),
                                         [&](const auto& candidate) { return candidate.id == id; });
        if (source != sources.end())
            settings_.edit().microphoneDescription = source->description;
        else if (settings_.config().microphone != id)
            settings_.edit().microphoneDescription.reset();
        settings_.edit().microphone = id;
    }
    fallbackNoted_.reset();
    saveConfig();
}

bool AppDelegate::selectMicrophoneForRecording()
{
    return platform_.audioInput->selectSource(settings_.config().microphone.value_or(""));
}

void AppDelegate::noteMicrophoneFallback(bool chosenPresent)
{
    // Said once per absence: a user who left the headset at home hears it at the first press,
    // not at every one.
    if (chosenPresent || !settings_.config().microphone) {
        fallbackNoted_.reset();
        return;
    }
    if (fallbackNoted_ == settings_.config().microphone)
        return;
    fallbackNoted_ = settings_.config().microphone;
    if (settings_.config().showHUD)
        hud_->show(kFallbackNote, platform::HudColor::white);
}

} // namespace velmora
