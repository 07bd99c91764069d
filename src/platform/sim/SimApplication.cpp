/*
 * Edits a scripted text field the way typing would, and passes opened URLs to the installed
 * handler.
 */
#include "SimApplication.h"

#include <algorithm>

namespace velmora::sim {

bool SimApplication::insertIntoFocusedOwnTextInput(const std::string& text)
{
    if (!active || !focusedOwnText)
        return false;
    auto& field = *focusedOwnText;
    // Clamping keeps replace from throwing: with "abc" and selectionStart 5, start becomes 3 and
    // length 0, so the text is appended.
    const auto start = std::min(selectionStart, field.size());
    const auto length = std::min(selectionLength, field.size() - start);
    field.replace(start, length, text);
    selectionStart = start + text.size();
    selectionLength = 0;
    insertedTexts.push_back(text);
    return true;
}

bool SimApplication::openURLs(const std::vector<std::string>& urls)
{
    if (!openURLsHandler)
        return false;
    openURLsHandler(urls);
    return true;
}

} // namespace velmora::sim
