#pragma once

#include "platform/KeySynth.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora::linux_backend {

/// The paste chord through the first of several paths that is ready now, in the order of
/// preference. Some paths only become ready after a while, or stop being ready (a desktop
/// portal's session is started after the user's consent, and the desktop may end it), so the
/// choice is made again for every chord: never in the middle of one, whose key-up goes where
/// its key-down went.
class PreferredKeySynth : public platform::KeySynth {
public:
    struct Path {
        std::string name; ///< for the log and the status
        std::shared_ptr<platform::KeySynth> synth;
        std::function<bool()> ready; ///< empty: always ready
    };

    explicit PreferredKeySynth(std::vector<Path> paths);

    bool post(const platform::SyntheticKeyEvent& event) override;
    bool maskHeldModifier() override;

    /// Whether any path is ready now.
    bool reaches() const { return current() != nullptr; }
    /// The name of the path a chord would take now; empty when none is ready.
    std::string currentName() const;

private:
    const Path* current() const;

    std::vector<Path> paths_;
    /// Where the chord under way went down: its other keys go there too.
    const Path* chord_ = nullptr;
};

} // namespace velmora::linux_backend
