#include "platform/linux/xdg/CanberraSound.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <canberra.h>

namespace velmora::linux_backend {

CanberraSound::CanberraSound(std::string directory)
    : directory_(directory.empty() ? defaultDirectory() : std::move(directory))
{
}

CanberraSound::~CanberraSound()
{
    if (context_)
        ca_context_destroy(context_);
}

std::string CanberraSound::defaultDirectory()
{
    // Beside the executable in the build tree; under share/ when installed.
    const QString base = QCoreApplication::applicationDirPath();
    for (const QString& candidate : {base + "/share/velmora/sounds", base + "/../share/velmora/sounds"}) {
        if (QFileInfo(candidate + "/pop.wav").isFile())
            return QDir(candidate).absolutePath().toStdString();
    }
    return {};
}

std::string CanberraSound::fileFor(const std::string& name) const
{
    static const std::map<std::string, std::string> files{
        {"Tink", "tink.wav"}, {"Pop", "pop.wav"}, {"Glass", "glass.wav"}};
    const auto it = files.find(name);
    if (it == files.end() || directory_.empty())
        return {};
    return directory_ + "/" + it->second;
}

void CanberraSound::play(const std::string& name)
{
    const std::string file = fileFor(name);
    if (file.empty())
        return;
    if (!context_) {
        if (ca_context_create(&context_) != CA_SUCCESS) {
            context_ = nullptr;
            return;
        }
        ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "Velmora", CA_PROP_APPLICATION_ID,
                                "velmora", nullptr);
    }
    // Playback is asynchronous; a failure (no sound server) is silent by design.
    ca_context_play(context_, nextId_++, CA_PROP_MEDIA_FILENAME, file.c_str(), CA_PROP_EVENT_DESCRIPTION,
                    name.c_str(), CA_PROP_MEDIA_ROLE, "event", nullptr);
}

} // namespace velmora::linux_backend
