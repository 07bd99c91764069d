#include "platform/linux/x11/KeyCodeTable.h"

#include <X11/keysym.h>

#include <array>
#include <utility>

namespace velmora::linux_backend {

namespace {

// XF86XK_Fn: the header spells it through a macro it undefines again.
constexpr unsigned long kXF86Fn = 0x100811D0;

// evdev X keycode (kernel code + 8) → Velmora's code of the same position on an ANSI board (the
// keys Velmora names by their names, the others by numbers that collide with none of those).
constexpr std::array<std::pair<unsigned, std::uint16_t>, 93> kPositions{{
    {9, platform::key::escape},
    {10, 18},
    {11, 19},
    {12, 20},
    {13, 21},
    {14, 23},
    {15, 22},
    {16, 26},
    {17, 28},
    {18, 25},
    {19, 29},
    {20, 27},
    {21, 24},
    {22, 51},
    {23, 48},
    {24, 12},
    {25, 13},
    {26, 14},
    {27, 15},
    {28, 17},
    {29, 16},
    {30, 32},
    {31, 34},
    {32, 31},
    {33, 35},
    {34, 33},
    {35, 30},
    {36, 36},
    {38, 0},
    {39, 1},
    {40, 2},
    {41, 3},
    {42, 5},
    {43, 4},
    {44, 38},
    {45, 40},
    {46, 37},
    {47, 41},
    {48, 39},
    {49, 50},
    {51, 42},
    {52, 6},
    {53, 7},
    {54, 8},
    {55, platform::key::v},
    {56, 11},
    {57, 45},
    {58, 46},
    {59, 43},
    {60, 47},
    {61, 44},
    {63, 67},
    {65, 49},
    {67, 122},
    {68, 120},
    {69, 99},
    {70, 118},
    {71, 96},
    {72, 97},
    {73, 98},
    {74, 100},
    {75, 101},
    {76, 109},
    {79, 89},
    {80, 91},
    {81, 92},
    {82, 78},
    {83, 86},
    {84, 87},
    {85, 88},
    {86, 69},
    {87, 83},
    {88, 84},
    {89, 85},
    {90, 82},
    {91, 65},
    {94, 10},
    {95, 103},
    {96, 111},
    {104, 76},
    {106, 75},
    {110, 115},
    {111, 126},
    {112, 116},
    {113, 123},
    {114, 124},
    {115, 119},
    {116, 125},
    {117, 121},
    {118, platform::key::insert},
    {119, 117},
    {125, 81},
    {135, 110},
}};

} // namespace

std::optional<ModifierKey> KeyCodeTable::modifierForKeysym(unsigned long keysym)
{
    switch (keysym) {
    // AltGr layouts put ISO_Level3_Shift on the right Alt key: still that key, but the keymap
    // reading marks it unusable as the hotkey, so its presses never start a dictation.
    case XK_Alt_R:
    case XK_ISO_Level3_Shift:
    case XK_Meta_R:
        return ModifierKey{platform::key::rightAlt, platform::modifier::alt | platform::modifier::rightAlt};
    case XK_Alt_L:
    case XK_Meta_L:
        return ModifierKey{platform::key::leftAlt, platform::modifier::alt};
    case XK_Super_R:
    case XK_Hyper_R:
        return ModifierKey{platform::key::rightSuper,
                           platform::modifier::super | platform::modifier::rightSuper};
    case XK_Super_L:
    case XK_Hyper_L:
        return ModifierKey{platform::key::leftSuper, platform::modifier::super};
    case XK_Control_R:
        return ModifierKey{platform::key::rightControl,
                           platform::modifier::control | platform::modifier::rightControl};
    case XK_Control_L:
        return ModifierKey{platform::key::leftControl, platform::modifier::control};
    case XK_Shift_R:
        return ModifierKey{platform::key::rightShift, platform::modifier::shift};
    case XK_Shift_L:
        return ModifierKey{platform::key::leftShift, platform::modifier::shift};
    case XK_Caps_Lock:
        return ModifierKey{platform::key::capsLock, platform::modifier::capsLock};
    case kXF86Fn:
        return ModifierKey{platform::key::fn, platform::modifier::fn};
    default:
        return std::nullopt;
    }
}

std::uint16_t KeyCodeTable::keyCodeForX(unsigned xKeycode)
{
    for (const auto& [x, code] : kPositions) {
        if (x == xKeycode)
            return code;
    }
    return static_cast<std::uint16_t>(kUnmappedBase + xKeycode);
}

std::optional<unsigned> KeyCodeTable::xKeycodeForKeyCode(std::uint16_t keyCode)
{
    for (const auto& [x, code] : kPositions) {
        if (code == keyCode)
            return x;
    }
    return std::nullopt;
}

} // namespace velmora::linux_backend
