#!/usr/bin/python3
"""Opens Velmora's tray menu with a click on its icon and prints the titles of its items as one
JSON list, read through AT-SPI the way a screen reader sees them; then closes the menu.
  tray_menu.py X Y      (screen position to click: the middle of the tray icon)
  tray_menu.py --choose TITLE X Y   (chooses the top-level item TITLE instead of closing the menu)
Qt lists popup menus under no window, so the menu is caught from its "showing" event."""
import json
import subprocess
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

found = []
chosen = []
arguments = sys.argv[1:]
choose = None
if arguments[:1] == ["--choose"]:
    choose, arguments = arguments[1], arguments[2:]


def titles(menu):
    items = []
    for index in range(menu.get_child_count()):
        child = menu.get_child_at_index(index)
        if child is not None and child.get_role_name() == "menu item":
            items.append(child.get_name())
    return items


def top_menu(source):
    """The menu itself when `source` is the tray menu or the window holding it; submenus are not."""
    role = source.get_role_name()
    if role == "popup menu":
        parent = source.get_parent()
        return source if parent is None or parent.get_role_name() != "menu item" else None
    if role == "filler":
        for index in range(source.get_child_count()):
            child = source.get_child_at_index(index)
            if child is not None and child.get_role_name() == "popup menu":
                return child
    return None


def on_event(event):
    menu = top_menu(event.source) if event.source is not None and not found else None
    if menu is not None and menu.get_child_count():
        found.extend(titles(menu))
        if choose is not None:
            for index in range(menu.get_child_count()):
                child = menu.get_child_at_index(index)
                if child is not None and child.get_name() == choose:
                    chosen.append(child.get_action_iface().do_action(0))
        Atspi.event_quit()


def click(attempts=[0]):
    # The application learns of a new listener asynchronously and stays silent until then, so a
    # menu opened too early goes unseen: close it and open it again, a few times at most.
    if found:
        return False
    attempts[0] += 1
    if attempts[0] > 5:
        Atspi.event_quit()
        return False
    if attempts[0] > 1:
        subprocess.run(["xdotool", "key", "Escape"])
    subprocess.run(["xdotool", "mousemove", arguments[0], arguments[1], "click", "1"], check=True)
    return True


listener = Atspi.EventListener.new(on_event)
listener.register("object:state-changed:showing")
GLib.idle_add(lambda: click() and False)
GLib.timeout_add(1500, click)
Atspi.event_main()
if choose is None or not chosen:
    subprocess.run(["xdotool", "key", "Escape"])
print(json.dumps(found, ensure_ascii=False))
sys.exit(0 if found and (choose is None or chosen) else 1)
