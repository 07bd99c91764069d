#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>

namespace velmora {

/// The audio of a dictation whose recognition failed, with the settings that shaped its text
/// at the time, so that a later retry gives the text the user would have got then.
struct FailedRecording {
    /// Set by `FailedRecordings::keep`; tells the entries apart while one is being retried.
    std::uint64_t id = 0;
    /// PCM16, 16 kHz, mono, as the recorder gave it.
    std::string pcm;
    bool prettify = true;
    std::string language;
    std::map<std::string, std::string> replacements;
};

/// The last few failed recordings, newest first, in memory only: they are the user's speech
/// and are never written anywhere. Bounded, so that repeated failures cannot grow memory.
class FailedRecordings {
public:
    static constexpr std::size_t kLimit = 3;

    /// Keeps `recording` as the newest, dropping the oldest beyond `kLimit`; returns its id.
    std::uint64_t keep(FailedRecording recording);
    /// The newest entry, or nullptr when nothing is kept.
    const FailedRecording* newest() const;
    const FailedRecording* find(std::uint64_t id) const;
    /// Forgets entry `id`; false when it is no longer kept.
    bool drop(std::uint64_t id);

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }

private:
    std::deque<FailedRecording> entries_; // newest first
    std::uint64_t nextId_ = 1;
};

} // namespace velmora
