/*
 * Picks, on a key-down, the first listed path that has a synth and is ready, and keeps the key-up
 * after it on that path.
 */
#include "platform/linux/desktop/PreferredKeySynth.h"

namespace velmora::linux_backend {

PreferredKeySynth::PreferredKeySynth(std::vector<Path> paths) : paths_(std::move(paths)) {}

const PreferredKeySynth::Path* PreferredKeySynth::current() const
{
    for (const Path& path : paths_)
        if (path.synth && (!path.ready || path.ready()))
            return &path;
    return nullptr;
}

std::string PreferredKeySynth::currentName() const
{
    const Path* path = current();
    return path ? path->name : std::string();
}

bool PreferredKeySynth::post(const platform::SyntheticKeyEvent& event)
{
    // A key-up follows chord_ even if that path is no longer ready; with no chord_ it asks
    // current() like a key-down.
    const Path* path = event.keyDown || !chord_ ? current() : chord_;
    chord_ = event.keyDown ? path : nullptr;
    return path && path->synth->post(event);
}

bool PreferredKeySynth::maskHeldModifier()
{
    const Path* path = current();
    return path && path->synth->maskHeldModifier();
}

} // namespace velmora::linux_backend
