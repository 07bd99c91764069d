#!/usr/bin/python3
"""A GTK 4 text field in its own process for the caret-context tests.

gtk4_field.py <text>: shows an entry holding <text> with the caret at its end and prints
"ready" once the entry has the keyboard focus; stays until killed.
"""
import sys

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import GLib, Gtk  # noqa: E402

text = sys.argv[1] if len(sys.argv) > 1 else ""
Gtk.init()
window = Gtk.Window(title="velmora-gtk4-field")
entry = Gtk.Entry()
entry.set_text(text)
window.set_child(entry)
window.set_default_size(400, 40)
window.present()
announced = False


def poll():
    global announced
    focus = window.get_focus()
    if window.is_active() and focus is not None and (focus == entry or focus.get_parent() == entry):
        entry.set_position(-1)
        if not announced:
            announced = True
            sys.stdout.write("ready\n")
            sys.stdout.flush()
        return False
    entry.grab_focus()
    return True


GLib.timeout_add(50, poll)
loop = GLib.MainLoop()
loop.run()
