#pragma once

#include <cstddef>
#include <string>

namespace velmora {

/// Longest recent phrase shown whole in the menu, in user-perceived characters.
inline constexpr std::size_t kMenuPhraseLimit = 60;

/// A phrase as the recent-phrases submenu shows it: whole when it has at most `limit`
/// grapheme clusters, otherwise its first `limit` clusters followed by "…".
std::string menuPhraseTitle(const std::string& phrase, std::size_t limit = kMenuPhraseLimit);

} // namespace velmora
