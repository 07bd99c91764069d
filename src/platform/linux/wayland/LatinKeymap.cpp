/*
 * Compiles a keyboard layout with xkbcommon and searches the result for key positions, unused keys
 * and modifier bits. Both factories end in the private constructor, which takes over one reference
 * to the context and one to the keymap; the destructor gives them back. The queries pass the
 * keymap on without a null check, so a moved-from object may only be destroyed or assigned to.
 */
#include "platform/linux/wayland/LatinKeymap.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace velmora::linux_backend {

namespace {

xkb_context* newContext()
{
    return xkb_context_new(XKB_CONTEXT_NO_FLAGS);
}

} // namespace

std::optional<LatinKeymap> LatinKeymap::fromText(const std::string& text)
{
    xkb_context* context = newContext();
    if (!context)
        return std::nullopt;
    xkb_keymap* keymap = xkb_keymap_new_from_buffer(context, text.data(), text.size(),
                                                    XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    // No LatinKeymap owns the context yet, so a text that does not compile has to release it here.
    if (!keymap) {
        xkb_context_unref(context);
        return std::nullopt;
    }
    return LatinKeymap(context, keymap);
}

std::optional<LatinKeymap> LatinKeymap::fromNames(const std::string& layout, const std::string& variant)
{
    xkb_context* context = newContext();
    if (!context)
        return std::nullopt;
    xkb_rule_names names{};
    // The struct borrows these pointers, so both strings must outlive the compile call below.
    names.layout = layout.empty() ? nullptr : layout.c_str();
    names.variant = variant.empty() ? nullptr : variant.c_str();
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        xkb_context_unref(context);
        return std::nullopt;
    }
    return LatinKeymap(context, keymap);
}

// The factories' return values pass through here into the optional; nulling the source keeps its
// destructor from releasing the same references.
LatinKeymap::LatinKeymap(LatinKeymap&& other) noexcept
    : context_(std::exchange(other.context_, nullptr)), keymap_(std::exchange(other.keymap_, nullptr))
{
}

LatinKeymap& LatinKeymap::operator=(LatinKeymap&& other) noexcept
{
    // The old handles move to `other`, whose destructor releases them; self-assignment changes
    // nothing.
    std::swap(context_, other.context_);
    std::swap(keymap_, other.keymap_);
    return *this;
}

LatinKeymap::~LatinKeymap()
{
    if (keymap_)
        xkb_keymap_unref(keymap_);
    if (context_)
        xkb_context_unref(context_);
}

std::optional<LatinKeymap::KeyPosition> LatinKeymap::find(std::uint32_t keysym) const
{
    const xkb_layout_index_t groups = xkb_keymap_num_layouts(keymap_);
    // Groups form the outer loop, so an earlier group wins even with a higher keycode. With
    // "ru,us", "v" is missing from group 0 and found in group 1 at keycode 55, giving {47, 1}.
    for (xkb_layout_index_t group = 0; group < groups; ++group) {
        for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap_); code <= xkb_keymap_max_keycode(keymap_);
             ++code) {
            const xkb_keysym_t* symbols = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(keymap_, code, group, 0, &symbols);
            for (int i = 0; i < count; ++i)
                if (symbols[i] == keysym && code >= 8)
                    return KeyPosition{code - 8, group};
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> LatinKeymap::spareKey(std::uint32_t maxEvdevCode) const
{
    const xkb_keycode_t top = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap_), maxEvdevCode + 8);
    // Counts down from at most 247 + 8 = 255. Stopping at 9 keeps the result at 1 or more and the
    // unsigned counter from wrapping below zero.
    for (xkb_keycode_t code = top; code >= 9 && code >= xkb_keymap_min_keycode(keymap_); --code) {
        // Only a key the keymap names: an unknown code may be dropped before it reaches anyone.
        if (!xkb_keymap_key_get_name(keymap_, code))
            continue;
        // Stays true for a key without layouts; the first symbol found ends both loops.
        bool bare = true;
        const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap_, code);
        for (xkb_layout_index_t layout = 0; bare && layout < layouts; ++layout) {
            const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap_, code, layout);
            for (xkb_level_index_t level = 0; bare && level < levels; ++level) {
                const xkb_keysym_t* symbols = nullptr;
                bare = xkb_keymap_key_get_syms_by_level(keymap_, code, layout, level, &symbols) == 0;
            }
        }
        if (bare)
            return code - 8;
    }
    return std::nullopt;
}

std::uint32_t LatinKeymap::modifierMask(const char* name) const
{
    const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap_, name);
    // Index 2 gives mask 4. A known modifier is never 0, so callers can test for 0.
    return index == XKB_MOD_INVALID ? 0 : (1u << index);
}

std::string LatinKeymap::text() const
{
    char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
    if (!text)
        return {};
    std::string result(text);
    // xkbcommon allocates the string for the caller, hence the copy before freeing.
    free(text);
    return result;
}

} // namespace velmora::linux_backend
