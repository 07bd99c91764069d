/*
 * Holds the setup window's state and announces each change before making it. A setter first walks
 * the observers and only then assigns, so a callback that reads the model still sees the old value
 * and has to defer its reading to get the new one. Equal values are not filtered out. There is no
 * locking, so calls must stay on one thread.
 */
#include "onboarding/SetupModel.h"

#include "platform/Microphone.h"

#include <utility>
#include <vector>

namespace velmora {

SetupModel::SetupModel(std::string initialHotkeyTitle) : hotkeyTitle_(std::move(initialHotkeyTitle)) {}

void SetupModel::setHasKey(bool value)
{
    willChange();
    hasKey_ = value;
}

void SetupModel::setMic(platform::MicrophoneAccess value)
{
    willChange();
    mic_ = value;
}

void SetupModel::setAx(bool value)
{
    willChange();
    ax_ = value;
}

void SetupModel::setHotkeyTitle(std::string value)
{
    willChange();
    hotkeyTitle_ = std::move(value);
}

void SetupModel::setTryText(std::string value)
{
    willChange();
    tryText_ = std::move(value);
}

void SetupModel::setKeyDraft(std::string value)
{
    willChange();
    keyDraft_ = std::move(value);
}

void SetupModel::setKeyMessage(std::string value)
{
    willChange();
    keyMessage_ = std::move(value);
}

void SetupModel::setHotkeyAdvice(std::string value)
{
    willChange();
    hotkeyAdvice_ = std::move(value);
}

void SetupModel::setKeyOffer(std::string storedMask, std::string offeredMask)
{
    willChange();
    storedKeyMask_ = std::move(storedMask);
    offeredKeyMask_ = std::move(offeredMask);
}

void SetupModel::setKeyDetail(std::string value)
{
    willChange();
    keyDetail_ = std::move(value);
}

void SetupModel::setTrayAvailable(bool value)
{
    willChange();
    trayAvailable_ = value;
}

void SetupModel::editKeyDraft(std::string value)
{
    setKeyDraft(std::move(value));
    // The draft is already stored here, so clearing a verdict sends a second notification; with an
    // empty message or a running check there is just one.
    if (!keyMessage_.empty() && keyMessage_ != kCheckingKey)
        setKeyMessage("");
}

bool SetupModel::allDone() const
{
    return hasKey_ && mic_ == platform::MicrophoneAccess::granted && ax_;
}

int SetupModel::addObserver(std::function<void()> willChange)
{
    // Ids count up from 1 and are not reused, so an id in a running walk cannot come to mean a
    // newer observer.
    const int id = nextObserverId_++;
    observers_.emplace(id, std::move(willChange));
    return id;
}

void SetupModel::removeObserver(int id)
{
    observers_.erase(id);
}

void SetupModel::willChange()
{
    // An observer may add or remove observers (a view torn down mid-notification); work on a
    // snapshot so the walk never touches a changed map, and skip ones removed meanwhile.
    std::vector<int> ids;
    // Observers added during the walk are first called at the next change.
    ids.reserve(observers_.size());
    for (const auto& entry : observers_)
        ids.push_back(entry.first);
    for (int id : ids) {
        auto it = observers_.find(id);
        if (it == observers_.end())
            continue;
        // The copy keeps the callable alive when erasing its entry destroys the stored one.
        auto callback = it->second; // the observer may remove itself while running
        if (callback)
            callback();
    }
}

} // namespace velmora
