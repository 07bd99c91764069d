#pragma once

#include <map>
#include <string>

namespace velmora {

/// Normalises a recognised text: every run of white space becomes one space, the ends are
/// trimmed, then each replacement (find → replace) is applied on word boundaries,
/// case-insensitively, with both texts taken literally. Entries are applied in the map's key
/// order, each on the result of the previous one, so the outcome never varies between runs.
/// Entries with an empty find text, texts that are not UTF-8, or patterns that do not
/// compile are skipped. Input that is not UTF-8 has its bad bytes replaced by U+FFFD.
std::string postProcess(const std::string& text, const std::map<std::string, std::string>& replacements);

} // namespace velmora
