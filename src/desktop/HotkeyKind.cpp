/*
 * Translates a hotkey kind by using its enumeration value as an index into parallel tables: the
 * raw names here, the platform's key list and the wording's titles. All must keep the
 * enumeration's order, since a reordered one would pair a kind with another key's data. The index
 * is not range-checked.
 */
#include "HotkeyKind.h"

#include <cstddef>

namespace velmora {

namespace {

// Indexed by the enumeration's value, like the platform's hotkey list and the wording table.
constexpr std::array<std::string_view, 4> kRaw{"rightOption", "fn", "rightCommand", "rightControl"};

std::size_t index(HotkeyKind kind)
{
    return static_cast<std::size_t>(kind);
}

} // namespace

std::optional<HotkeyKind> parseHotkeyKind(std::string_view raw)
{
    for (HotkeyKind kind : kAllHotkeyKinds)
        if (kRaw[index(kind)] == raw)
            return kind;
    return std::nullopt;
}

HotkeyKind hotkeyKindOrDefault(std::string_view raw)
{
    // "RightOption" differs in case from the stored name, so it too falls back to right Alt.
    return parseHotkeyKind(raw).value_or(HotkeyKind::rightAlt);
}

std::string_view rawValue(HotkeyKind kind)
{
    return kRaw[index(kind)];
}

platform::KeyCode keyCode(HotkeyKind kind)
{
    return platform::kHotkeyKeys[index(kind)].key;
}

platform::ModifierFlags flagBit(HotkeyKind kind)
{
    return platform::kHotkeyKeys[index(kind)].flag;
}

const std::string& title(HotkeyKind kind, const platform::Wording& wording)
{
    return wording.hotkeyTitles[static_cast<std::size_t>(kind)];
}

} // namespace velmora
