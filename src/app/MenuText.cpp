#include "app/MenuText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace velmora {

std::string menuPhraseTitle(const std::string& phrase, std::size_t limit)
{
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(phrase);
    // Every cluster is at least one UTF-16 unit: short texts need no segmentation.
    if (std::size_t(text.length()) <= limit)
        return phrase;

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !clusters)
        return phrase;
    clusters->setText(text);

    int32_t cut = clusters->first();
    for (std::size_t count = 0; count < limit; ++count) {
        cut = clusters->next();
        if (cut == icu::BreakIterator::DONE)
            return phrase; // no more than `limit` clusters
    }
    if (clusters->next() == icu::BreakIterator::DONE)
        return phrase; // exactly `limit` clusters

    std::string out;
    icu::UnicodeString(text, 0, cut).toUTF8String(out);
    return out + "…";
}

} // namespace velmora
