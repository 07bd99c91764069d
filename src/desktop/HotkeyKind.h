#pragma once

#include "platform/Wording.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// The modifier key the user holds to dictate. The raw values are what config.json stores
/// under "hotkey"; they never change, whatever the platform calls the keys.
enum class HotkeyKind { rightOption, fn, rightCommand, rightControl };

/// Every kind in declaration order (the order the menu lists them).
inline constexpr std::array<HotkeyKind, 4> kAllHotkeyKinds{
    HotkeyKind::rightOption, HotkeyKind::fn, HotkeyKind::rightCommand, HotkeyKind::rightControl};

/// The kind whose raw value equals `raw` exactly (case-sensitive), or nothing.
std::optional<HotkeyKind> parseHotkeyKind(std::string_view raw);
/// As `parseHotkeyKind`, with right Option for anything unparsable.
HotkeyKind hotkeyKindOrDefault(std::string_view raw);

std::string_view rawValue(HotkeyKind kind);
/// Virtual key code of the key's flags-changed events.
std::uint16_t keyCode(HotkeyKind kind);
/// Modifier-flag bit that is set while the key is held. For the right-hand keys it is the
/// device bit, so the left twin never counts.
std::uint64_t flagBit(HotkeyKind kind);
/// The title users see, from the platform's wording table.
const std::string& title(HotkeyKind kind, const platform::Wording& wording);

} // namespace velmora
