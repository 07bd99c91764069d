/*
 * Plays sound cues on one worker thread fed by a short queue. play() turns a cue into a file path,
 * queues it under the player's mutex and starts the thread on first use; Player::run() takes
 * entries out and plays them with the mutex released. The destructor sets the quit flag and waits
 * briefly for the finished flag before it joins or detaches. The thread handle itself is touched
 * outside the mutex, so calls to play() must not overlap.
 */
#include "platform/linux/xdg/CanberraSound.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <canberra.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace velmora::linux_backend {

struct CanberraSound::Player {
    // Counts waiting sounds, not the one being played. With A playing and B and C waiting, a new D
    // pushes out B.
    static constexpr std::size_t kMaxPending = 2;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<std::string, std::string>> pending; // name, file
    bool quit = false;
    bool finished = false;

    void run()
    {
        ca_context* context = nullptr;
        unsigned nextId = 1;
        std::unique_lock lock(mutex);
        while (true) {
            // The condition is tested before sleeping, so a sound queued before the thread got
            // here is not missed. Quit is checked first afterwards, so sounds still waiting at
            // exit are not played.
            changed.wait(lock, [this] { return quit || !pending.empty(); });
            if (quit)
                break;
            // This is a copy, as pop_front() destroys the queued element.
            const auto [name, file] = pending.front();
            pending.pop_front();
            // The calls below may block on the sound server; with the mutex held, play() would
            // block along with them.
            lock.unlock();
            if (!context && ca_context_create(&context) == CA_SUCCESS)
                ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Velmora", CA_PROP_APPLICATION_ID,
                                        "velmora", nullptr);
            // A failure (no sound server) is silent by design.
            if (context)
                ca_context_play(context, nextId++, CA_PROP_MEDIA_FILENAME, file.c_str(),
                                CA_PROP_EVENT_DESCRIPTION, name.c_str(), CA_PROP_MEDIA_ROLE, "event",
                                nullptr);
            lock.lock();
        }
        // Destroying the context may block too. The destructor must be able to take the mutex back
        // when its wait times out, so it must be free here.
        lock.unlock();
        if (context)
            ca_context_destroy(context);
        lock.lock();
        // Set only once the context is gone, so a join after seeing it has almost nothing left to
        // wait for.
        finished = true;
        changed.notify_all();
    }
};

CanberraSound::CanberraSound(std::string directory)
    : directory_(directory.empty() ? defaultDirectory() : std::move(directory)),
      player_(std::make_shared<Player>())
{
}

CanberraSound::~CanberraSound()
{
    if (!thread_.joinable())
        return;
    std::unique_lock lock(player_->mutex);
    player_->quit = true;
    player_->changed.notify_all();
    // A thread stuck on a stopped sound server is left behind rather than holding up the exit.
    if (player_->changed.wait_for(lock, std::chrono::milliseconds(300),
                                  [this] { return player_->finished; })) {
        lock.unlock();
        thread_.join();
    } else {
        lock.unlock();
        thread_.detach();
    }
}

std::string CanberraSound::defaultDirectory()
{
    // Beside the executable in the build tree; under share/ when installed.
    const QString base = QCoreApplication::applicationDirPath();
    // One file, pop.wav, stands for the whole folder. For a program in /usr/bin the second
    // candidate becomes /usr/share/velmora/sounds.
    for (const QString& candidate : {base + "/share/velmora/sounds", base + "/../share/velmora/sounds"}) {
        if (QFileInfo(candidate + "/pop.wav").isFile())
            return QDir(candidate).absolutePath().toStdString();
    }
    return {};
}

// Only builds the path; whether the file exists is not checked here.
std::string CanberraSound::fileFor(platform::SoundCue cue) const
{
    if (directory_.empty())
        return {};
    switch (cue) {
    case platform::SoundCue::recordingStarted:
        return directory_ + "/tink.wav";
    case platform::SoundCue::delivered:
        return directory_ + "/pop.wav";
    case platform::SoundCue::keySaved:
        return directory_ + "/glass.wav";
    }
    return {};
}

void CanberraSound::play(platform::SoundCue cue)
{
    const std::string name = platform::soundCueName(cue);
    const std::string file = fileFor(cue);
    if (file.empty())
        return;
    {
        std::lock_guard guard(player_->mutex);
        if (player_->pending.size() >= Player::kMaxPending)
            player_->pending.pop_front();
        player_->pending.emplace_back(name, file);
    }
    player_->changed.notify_all();
    // The thread gets its own shared pointer to the player and never uses this object, so it can
    // outlive it after a detach.
    if (!thread_.joinable())
        thread_ = std::thread([player = player_] { player->run(); });
}

} // namespace velmora::linux_backend
