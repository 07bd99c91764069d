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


def find(root, matches, showing_only=False):
    """Depth first through `root` (only its showing part when `showing_only`: a closed menu bar
    alone can hold a thousand items), the first element `matches` accepts."""
    stack, visited = [root], 0
    while stack and visited < MAX_VISITED:
        node = stack.pop()
        if node is None:
            continue
        visited += 1
        try:
            if matches(node):
                return node
            if showing_only and node is not root and not has_state(node, Atspi.StateType.SHOWING):
                continue
            count = node.get_child_count()
            children = [node.get_child_at_index(i) for i in range(min(count, 500))]
        except gi.repository.GLib.Error:
            continue
        stack.extend(child for child in reversed(children) if child is not None)
    return None


def focused(app):
    """The element of `app` that has the keyboard focus, or None. Containers may carry the focused
    state too (Writer's document panel does, around its focused paragraph): the deepest wins."""
    def is_focused(node):  # Qt 5 also marks hidden widgets that had the focus
        return has_state(node, Atspi.StateType.FOCUSED) and has_state(node, Atspi.StateType.SHOWING)
    element = find(app, is_focused, showing_only=True)
    while element is not None:
        inner = find(element, lambda node: node is not element and is_focused(node), showing_only=True)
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
