#pragma once

#include "platform/Sound.h"

#include <map>
#include <memory>
#include <string>
#include <thread>

namespace velmora::linux_backend {

/// The three short sounds through the desktop's event-sound path (libcanberra), played from
/// our own files. No sound server, no files: nothing is heard and nothing fails. libcanberra
/// waits for the sound server while it connects and opens a stream, so the sounds are played on
/// a thread of their own: a stopped server silences them but never holds up the caller.
class CanberraSound : public platform::Sound {
public:
    /// `directory` holds tink.wav, pop.wav and glass.wav; empty: look beside the executable.
    explicit CanberraSound(std::string directory = {});
    ~CanberraSound() override;
    CanberraSound(const CanberraSound&) = delete;
    CanberraSound& operator=(const CanberraSound&) = delete;

    /// Queues the sound and returns; sounds that pile up behind a server that does not answer
    /// are dropped, as they would come too late to mean anything.
    void play(platform::SoundCue cue) override;

    /// The file a cue plays, or empty when there is none (no sound folder found).
    std::string fileFor(platform::SoundCue cue) const;
    /// Where the sounds are looked up when no directory is given.
    static std::string defaultDirectory();

private:
    struct Player;
    std::string directory_;
    std::shared_ptr<Player> player_; // shared with the thread, which may outlive us when stuck
    std::thread thread_;
};

} // namespace velmora::linux_backend
