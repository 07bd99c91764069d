#pragma once

#include <initializer_list>
#include <optional>
#include <string>

namespace velmora {

/// The access key's standing apart from the settings: whether the service refused the key in
/// use, the key a setup link offers until the user answers, and which errors a newly accepted
/// key settles.
class KeySetup {
public:
    /// Whether a well-formed `candidate` waits for the user's consent instead of being checked:
    /// a link comes from outside and could otherwise move every later dictation onto another
    /// account. A typed key, or one arriving while none is stored, needs none.
    static bool needsConsent(const std::string& stored, const std::string& candidate, bool fromLink);

    /// The service refused the key in use during a dictation: it counts as no usable key (the
    /// status line, the setup window's key step) until a key is accepted. `shownError` is the
    /// error the user was shown for it.
    void keyRefused(std::string shownError);
    bool refused() const { return refused_; }
    /// The file brought another key: it is worth a try.
    void keyReplaced() { refused_ = false; }
    /// A key passed the check. Returns whether `lastError`, the error standing now, was about
    /// the missing or refused key and goes with it; `keyErrors` are the sentences that say a key
    /// is missing or unusable.
    bool keyAccepted(const std::string& lastError, std::initializer_list<const char*> keyErrors);

    /// The key a link brought while another one was stored, until the user answers.
    const std::optional<std::string>& offered() const { return offered_; }
    void offer(std::string candidate) { offered_ = std::move(candidate); }
    /// The offered key, handed over once: answered, it is no longer on offer.
    std::optional<std::string> takeOffer();

private:
    bool refused_ = false;
    std::string refusalError_;
    std::optional<std::string> offered_;
};

} // namespace velmora
