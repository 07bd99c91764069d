#include "HotkeyKind.h"

#include <cstddef>

namespace velmora {

namespace {

struct KindInfo {
    std::string_view raw;
    std::uint16_t keyCode;
    std::uint64_t flagBit;
};

// Indexed by the enumeration's value; the wording table uses the same order.
constexpr std::array<KindInfo, 4> kInfo{{
    {"rightOption", 61, 0x40},
    {"fn", 63, 0x800000},
    {"rightCommand", 54, 0x10},
    {"rightControl", 62, 0x2000},
}};

const KindInfo& info(HotkeyKind kind)
{
    return kInfo[static_cast<std::size_t>(kind)];
}

} // namespace

std::optional<HotkeyKind> parseHotkeyKind(std::string_view raw)
{
    for (HotkeyKind kind : kAllHotkeyKinds)
        if (info(kind).raw == raw)
            return kind;
    return std::nullopt;
}

HotkeyKind hotkeyKindOrDefault(std::string_view raw)
{
    return parseHotkeyKind(raw).value_or(HotkeyKind::rightOption);
}

std::string_view rawValue(HotkeyKind kind)
{
    return info(kind).raw;
}

std::uint16_t keyCode(HotkeyKind kind)
{
    return info(kind).keyCode;
}

std::uint64_t flagBit(HotkeyKind kind)
{
    return info(kind).flagBit;
}

const std::string& title(HotkeyKind kind, const platform::Wording& wording)
{
    return wording.hotkeyTitles[static_cast<std::size_t>(kind)];
}

} // namespace velmora
