// The paste chord takes the preferred path while it is there and falls back when it is not: a
// desktop portal's session starts after the user's consent, and the desktop may end it.

#include "platform/linux/desktop/PreferredKeySynth.h"
#include "platform/sim/SimKeySynth.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace velmora::linux_backend {
namespace {

constexpr std::uint16_t kV = 9;
constexpr std::uint64_t kCommand = 0x100000;

struct Synths {
    std::shared_ptr<sim::SimKeySynth> portal = std::make_shared<sim::SimKeySynth>();
    std::shared_ptr<sim::SimKeySynth> uinput = std::make_shared<sim::SimKeySynth>();
    bool portalReady = false;
    bool uinputReady = true;
    PreferredKeySynth synth{{{"portal", portal, [this] { return portalReady; }},
                             {"uinput", uinput, [this] { return uinputReady; }}}};
};

TEST(PreferredKeySynth, TakesTheFirstReadyPathForEachChord)
{
    struct Case {
        bool portalReady;
        bool uinputReady;
        const char* expected; // "" for none
    };
    for (const Case& c : std::vector<Case>{
             {true, true, "portal"}, {false, true, "uinput"}, {true, false, "portal"}, {false, false, ""}}) {
        Synths s;
        s.portalReady = c.portalReady;
        s.uinputReady = c.uinputReady;
        SCOPED_TRACE(std::string("portal ") + (c.portalReady ? "ready" : "not ready") + ", uinput " +
                     (c.uinputReady ? "ready" : "not ready"));
        EXPECT_EQ(s.synth.currentName(), c.expected);
        EXPECT_EQ(s.synth.reaches(), *c.expected != 0);
        EXPECT_EQ(s.synth.post({kV, true, kCommand}), *c.expected != 0);
        EXPECT_EQ(s.portal->posted().size(), std::string(c.expected) == "portal" ? 1u : 0u);
        EXPECT_EQ(s.uinput->posted().size(), std::string(c.expected) == "uinput" ? 1u : 0u);
    }
}

// The portal's session starting (or ending) between a chord's key-down and key-up must not
// leave V held on one keyboard and released on the other.
TEST(PreferredKeySynth, KeepsAChordOnThePathItStartedOn)
{
    Synths s;
    EXPECT_TRUE(s.synth.post({kV, true, kCommand}));
    s.portalReady = true;
    EXPECT_TRUE(s.synth.post({kV, false, kCommand}));
    ASSERT_EQ(s.uinput->posted().size(), 2u);
    EXPECT_TRUE(s.portal->posted().empty());
    // The next chord takes the portal.
    EXPECT_TRUE(s.synth.post({kV, true, kCommand}));
    EXPECT_TRUE(s.synth.post({kV, false, kCommand}));
    EXPECT_EQ(s.portal->posted().size(), 2u);
    EXPECT_EQ(s.uinput->posted().size(), 2u);
}

} // namespace
} // namespace velmora::linux_backend
