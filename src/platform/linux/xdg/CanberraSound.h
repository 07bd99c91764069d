#pragma once

#include "platform/Sound.h"

#include <map>
#include <string>

typedef struct ca_context ca_context;

namespace velmora::linux_backend {

/// The three short sounds through the desktop's event-sound path (libcanberra), played from
/// our own files. No sound server, no files: nothing is heard and nothing fails.
class CanberraSound : public platform::Sound {
public:
    /// `directory` holds tink.wav, pop.wav and glass.wav; empty: look beside the executable.
    explicit CanberraSound(std::string directory = {});
    ~CanberraSound() override;
    CanberraSound(const CanberraSound&) = delete;
    CanberraSound& operator=(const CanberraSound&) = delete;

    void play(const std::string& name) override;

    /// The file a name plays, or empty for a name without a sound.
    std::string fileFor(const std::string& name) const;
    /// Where the sounds are looked up when no directory is given.
    static std::string defaultDirectory();

private:
    std::string directory_;
    ca_context* context_ = nullptr;
    unsigned nextId_ = 1;
};

} // namespace velmora::linux_backend
