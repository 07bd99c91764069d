#pragma once

#include "platform/Keys.h"
#include "platform/Wording.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// The modifier key the user holds to dictate. The raw values ("rightOption", "rightCommand"…)
/// are what config.json stores under "hotkey"; they never change, whatever the keys are called.
enum class HotkeyKind { rightAlt, fn, rightSuper, rightControl };

/// Every kind in declaration order (the order the menu lists them).
inline constexpr std::array<HotkeyKind, 4> kAllHotkeyKinds{HotkeyKind::rightAlt, HotkeyKind::fn,
                                                           HotkeyKind::rightSuper, HotkeyKind::rightControl};

/// The kind whose raw value equals `raw` exactly (case-sensitive), or nothing.
std::optional<HotkeyKind> parseHotkeyKind(std::string_view raw);
/// As `parseHotkeyKind`, with right Alt for anything unparsable.
HotkeyKind hotkeyKindOrDefault(std::string_view raw);

std::string_view rawValue(HotkeyKind kind);
/// The key whose flags-changed events report it.
platform::KeyCode keyCode(HotkeyKind kind);
/// The modifier bit that is set while the key is held. For the right-hand keys it is the
/// device bit, so the left twin never counts.
platform::ModifierFlags flagBit(HotkeyKind kind);
/// The title users see, from the platform's wording table.
const std::string& title(HotkeyKind kind, const platform::Wording& wording);

} // namespace velmora
