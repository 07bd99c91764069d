#!/usr/bin/python3
"""A GTK text field in its own process, driven over stdin/stdout by the desktop tests.

Commands (one per line): text | focus | set <json string> | caret <n> | select <from> <to> | quit.
Answers are one JSON line each; "ready" is printed once the field has the keyboard focus.
"""
import json
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

window = Gtk.Window(title="velmora-gtk-field")
entry = Gtk.Entry()
window.add(entry)
window.set_default_size(400, 40)
announced = False


def say(value):
    sys.stdout.write(json.dumps(value, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def on_focus(*_):
    global announced
    if not announced:
        announced = True
        say("ready")
    return False


def on_command(source, _condition):
    line = source.readline()
    if not line:
        Gtk.main_quit()
        return False
    command, _, argument = line.strip().partition(" ")
    if command == "text":
        say(entry.get_text())
    elif command == "focus":
        window.present()
        window.get_window().focus(0)
        entry.grab_focus()
        say(entry.has_focus())
    elif command == "set":
        entry.set_text(json.loads(argument))
        entry.set_position(-1)
        say("ok")
    elif command == "caret":
        entry.set_position(int(argument))
        say(entry.get_position())
    elif command == "select":
        start, end = (int(v) for v in argument.split())
        entry.select_region(start, end)
        say(entry.get_selection_bounds()[0] if entry.get_selection_bounds() else -1)
    elif command == "quit":
        Gtk.main_quit()
        return False
    return True


def on_map(*_):
    # Without a window manager nobody hands out the focus: take it once we are on screen.
    window.get_window().focus(0)
    entry.grab_focus()
    return False


entry.connect("focus-in-event", on_focus)
window.connect("map-event", on_map)
window.connect("destroy", Gtk.main_quit)
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_command)
window.show_all()
window.present()
entry.grab_focus()
Gtk.main()
