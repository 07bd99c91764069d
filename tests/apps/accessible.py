"""Reading a program's own state through AT-SPI, as an assistive client reads it: its application
on the accessibility bus, the element with the keyboard focus, and that element's text."""
import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# Bounds one walk of an application's tree: a page or a document may have thousands of nodes.
MAX_VISITED = 3000


def application(name_matches):
    """The first application on the bus whose name satisfies `name_matches`, or None."""
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        try:
            app = desktop.get_child_at_index(index)
            if app is not None and name_matches((app.get_name() or "").lower()):
                return app
        except gi.repository.GLib.Error:
            continue
    return None


def has_state(accessible, state):
    try:
        return accessible.get_state_set().contains(state)
    except gi.repository.GLib.Error:
        return False


def closed_menu(node):
    """A menu, or an item of one, that is not on screen: a closed menu bar alone can hold a
    thousand of them. (Not every toolkit sets "showing": GTK 4 leaves it off inside windows.)"""
    return ("menu" in role(node) or role(node) == "separator") and not has_state(node, Atspi.StateType.SHOWING)


def find(root, matches, prune=closed_menu):
    """Depth first through `root`, leaving out what `prune` accepts, the first element `matches`
    accepts."""
    stack, visited = [root], 0
    while stack and visited < MAX_VISITED:
        node = stack.pop()
        if node is None:
            continue
        visited += 1
        try:
            if matches(node):
                return node
            if node is not root and prune(node):
                continue
            count = node.get_child_count()
            children = [node.get_child_at_index(i) for i in range(min(count, 500))]
        except gi.repository.GLib.Error:
            continue
        stack.extend(child for child in reversed(children) if child is not None)
    return None


def is_focused(node):
    return has_state(node, Atspi.StateType.FOCUSED)


def focused(app, accepts=lambda node: True):
    """The element of `app` with the keyboard focus that `accepts` takes, or None. Containers carry
    the focused state too (Writer's document panel around its focused paragraph, Qt 5's fillers):
    the deepest one wins."""
    element = find(app, lambda node: is_focused(node) and accepts(node))
    while element is not None:
        outer = element
        inner = find(outer, lambda node: node is not outer and is_focused(node) and accepts(node))
        if inner is None:
            return element
        element = inner
    return None


def text(accessible):
    """The whole text of an element with the Text interface, or None."""
    try:
        iface = accessible.get_text_iface()
        if iface is None:
            return None
        return iface.get_text(0, iface.get_character_count())
    except gi.repository.GLib.Error:
        return None


def role(accessible):
    try:
        return accessible.get_role_name()
    except gi.repository.GLib.Error:
        return "?"


def grab_focus(accessible):
    try:
        component = accessible.get_component_iface()
        return bool(component and component.grab_focus())
    except gi.repository.GLib.Error:
        return False


def do_action(accessible, index=0):
    try:
        action = accessible.get_action_iface()
        return bool(action and action.do_action(index))
    except gi.repository.GLib.Error:
        return False
