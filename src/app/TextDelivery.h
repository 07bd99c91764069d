#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

/// The rules of delivering recognised text that need no desktop: whether it takes a leading
/// space, and the recent phrases the menu offers again.
class TextDelivery {
public:
    static constexpr std::size_t kHistoryLimit = 15;

    /// Whether `text` needs a space in front when the focused field holds `before` right before
    /// the caret (nothing known: no space): after a letter, digit or closing punctuation, when
    /// the text starts with a letter or digit.
    static bool needsLeadingSpace(const std::optional<std::string>& before, const std::string& text);

    /// Recent phrases, newest first, at most `kHistoryLimit`.
    const std::vector<std::string>& history() const { return history_; }
    /// Keeps `text`, without the spaces and tabs around it, as the newest phrase.
    void recordPhrase(const std::string& text);

private:
    std::vector<std::string> history_;
};

} // namespace velmora
