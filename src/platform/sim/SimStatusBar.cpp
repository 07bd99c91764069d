/*
 * Keeps a status item in memory: drawing calls overwrite plain fields, which a test then reads
 * back. Clicking an item and looking one up share the same walk by titles, so both work on the
 * menu as last installed. The text form of a menu comes from a recursive printer that appends to a
 * single string.
 */
#include "SimStatusBar.h"

namespace velmora::sim {

bool SimStatusItem::setIcon(platform::StatusIcon icon, const std::string& description)
{
    // An icon outside the set leaves the previous image and description in place, so a false
    // result changes nothing.
    if (!knownIcons.count(icon))
        return false;
    image = platform::statusIconName(icon);
    accessibilityDescription = description;
    return true;
}

void SimStatusItem::setMenu(const platform::Menu& newMenu)
{
    menu = newMenu;
    ++menuInstalls;
}

// The result points into `menu`, so it is valid only until the menu is replaced. An empty path
// gives nullptr.
const platform::MenuItem* SimStatusItem::find(const std::vector<std::string>& path) const
{
    const platform::Menu* level = &menu;
    const platform::MenuItem* found = nullptr;
    for (const auto& wanted : path) {
        if (!level)
            return nullptr;
        found = nullptr;
        // Separators are passed over even if their title matches, and of several items with the
        // same title the first wins.
        for (const auto& item : *level)
            if (!item.separator && item.title == wanted) {
                found = &item;
                break;
            }
        if (!found)
            return nullptr;
        // A leaf sets `level` to null, which matters only if another title follows: for a leaf
        // "A", the path {"A"} finds it and {"A", "B"} gives nullptr.
        level = found->submenu ? &*found->submenu : nullptr;
    }
    return found;
}

bool SimStatusItem::click(const std::vector<std::string>& path)
{
    const auto* item = find(path);
    if (!item || !item->enabled || !item->action)
        return false;
    // The action may rebuild the menu, which destroys `item`; click a copy, as a menu
    // holds on to the item it is sending.
    platform::MenuItem clicked = *item;
    clicked.action(clicked);
    return true;
}

std::string SimStatusItem::menuText() const
{
    return renderMenu(menu);
}

std::shared_ptr<platform::StatusItem> SimStatusBar::makeStatusItem()
{
    items.push_back(std::make_shared<SimStatusItem>());
    return items.back();
}

namespace {

void render(const platform::Menu& menu, int depth, std::string& out)
{
    for (const auto& item : menu) {
        out.append(std::size_t(depth) * 2, ' ');
        if (item.separator) {
            out += "---\n";
            continue;
        }
        // The markers have a fixed order: a disabled, checked item "A" with key "k" at depth 1
        // prints as "  (off) [x] A ⌘k".
        if (!item.enabled)
            out += "(off) ";
        if (item.checked)
            out += "[x] ";
        out += item.title;
        if (!item.keyEquivalent.empty())
            out += " ⌘" + item.keyEquivalent;
        if (item.representedObject)
            out += " → " + *item.representedObject;
        if (item.command != platform::MenuCommand::none)
            out += std::string(" ") + platform::menuCommandName(item.command);
        if (item.submenu) {
            out += " ▸";
            if (!item.submenuTitle.empty())
                out += " " + item.submenuTitle;
            // The parent's line must end before the recursion, because the children append their
            // own lines to the same string.
            out += "\n";
            render(*item.submenu, depth + 1, out);
            continue;
        }
        out += "\n";
    }
}

} // namespace

std::string renderMenu(const platform::Menu& menu)
{
    std::string out;
    render(menu, 0, out);
    return out;
}

} // namespace velmora::sim
