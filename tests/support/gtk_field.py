#!/usr/bin/python3
"""A GTK text field in its own process, for the tests of both the desktop and the end-to-end
rings: what lands in a real GTK field, the caret context read from it, and, with monotonic
timestamps, every change of its text and of the clipboard's owner (the end-to-end driver times
paste and restore from the outside with them).

Commands on stdin (one per line): text | set <json string> | focus | caret <n> |
select <from> <to> | quit.
Output: one JSON object per line — {"mapped": t} once the window is on screen, {"ready": t}
once the field has the keyboard focus,
{"changed": text, "at": t}, {"clipboard": t}, or {"answer": value} for a command.
"""
import json
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

window = Gtk.Window(title="velmora-gtk-field")
entry = Gtk.Entry()
window.add(entry)
window.set_default_size(600, 40)
window.move(40, 40)
announced = False


def say(**value):
    sys.stdout.write(json.dumps(value, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def take_focus(*_):
    # Without a window manager nobody hands out the focus: take it once we are on screen.
    window.get_window().focus(0)
    entry.grab_focus()
    return False


def on_focus(*_):
    global announced
    if not announced:
        announced = True
        say(ready=time.monotonic())
    return False


def on_command(source, _condition):
    line = source.readline()
    if not line:
        Gtk.main_quit()
        return False
    command, _, argument = line.strip().partition(" ")
    if command == "text":
        say(answer=entry.get_text())
    elif command == "set":
        entry.set_text(json.loads(argument))
        entry.set_position(-1)
        say(answer="ok")
    elif command == "focus":
        window.present()
        take_focus()
        say(answer=entry.has_focus())
    elif command == "caret":
        entry.set_position(int(argument))
        say(answer=entry.get_position())
    elif command == "select":
        start, end = (int(v) for v in argument.split())
        entry.select_region(start, end)
        bounds = entry.get_selection_bounds()
        say(answer=bounds[0] if bounds else -1)
    elif command == "clipboard":
        # What a paste here would get: the clipboard as this toolkit sees it.
        say(answer=Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or "")
    elif command == "copy":
        clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
        clipboard.set_text(json.loads(argument), -1)
        clipboard.store()
        say(answer="ok")
    elif command == "quit":
        Gtk.main_quit()
        return False
    return True


entry.connect("changed", lambda e: say(changed=e.get_text(), at=time.monotonic()))
entry.connect("focus-in-event", on_focus)
Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).connect("owner-change", lambda *_: say(clipboard=time.monotonic()))
window.connect("map-event", take_focus)
# A compositor whose seat has no keyboard yet gives no keyboard focus: being on screen is all.
window.connect("map-event", lambda *_: say(mapped=time.monotonic()) and False)
window.connect("destroy", Gtk.main_quit)
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_command)
window.show_all()
window.present()
entry.grab_focus()
Gtk.main()
