#include "app/KeySetup.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

constexpr const char* kNoKey = "Нет API-ключа";
constexpr const char* kStored = "kv_stored";
constexpr const char* kOther = "kv_other";

// Only a link that would replace a stored key with another one asks first.
TEST(KeySetup, OnlyALinkReplacingAStoredKeyNeedsConsent)
{
    struct Case {
        const char* name;
        const char* stored;
        const char* candidate;
        bool fromLink;
        bool consent;
    };
    const Case cases[] = {
        {"a link with another key", kStored, kOther, true, true},
        {"a link with the stored key", kStored, kStored, true, false},
        {"a link while none is stored", "", kOther, true, false},
        {"a typed key", kStored, kOther, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeySetup::needsConsent(c.stored, c.candidate, c.fromLink), c.consent);
    }
}

// An accepted key settles the errors about keys, and the refusal's error only while it is the
// one that stands: a newer error is the user's news and stays.
TEST(KeySetup, AnAcceptedKeySettlesOnlyTheErrorsAboutKeys)
{
    struct Case {
        const char* name;
        bool refusedBefore;
        std::string standing;
        bool settled;
    };
    const std::string refusal = "API-ключ не принят (401). Запись сохранена";
    const Case cases[] = {
        {"the refusal's own error", true, refusal, true},
        {"a newer error after the refusal", true, "Нет подключения к Интернету", false},
        {"the refusal's text without a refusal", false, refusal, false},
        {"the missing key", false, kNoKey, true},
        {"no error", true, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeySetup setup;
        if (c.refusedBefore)
            setup.keyRefused(refusal);
        EXPECT_EQ(setup.refused(), c.refusedBefore);
        EXPECT_EQ(setup.keyAccepted(c.standing, {kNoKey}), c.settled);
        EXPECT_FALSE(setup.refused()) << "an accepted key is usable";
        EXPECT_FALSE(setup.keyAccepted(refusal, {kNoKey})) << "the refusal is settled once";
    }
    KeySetup replaced;
    replaced.keyRefused(refusal);
    replaced.keyReplaced();
    EXPECT_FALSE(replaced.refused()) << "another key in the file is worth a try";
}

// The latest link's key is on offer until answered, and is handed over once.
TEST(KeySetup, TheOfferedKeyIsHandedOverOnce)
{
    KeySetup setup;
    EXPECT_FALSE(setup.takeOffer());
    setup.offer(kStored);
    setup.offer(kOther);
    EXPECT_EQ(setup.offered(), kOther);
    EXPECT_EQ(setup.takeOffer(), kOther);
    EXPECT_FALSE(setup.offered());
    EXPECT_FALSE(setup.takeOffer());
}

} // namespace
