#!/usr/bin/env python3
"""A desktop's side of the global-shortcuts and remote-desktop portals, for the `portal` ring.

The real frontend (xdg-desktop-portal) finds this backend through the `.portal` file the test
writes and forwards the application's requests to it. The test drives the "desktop" through a
control object of its own: it fires shortcut presses and releases, closes sessions as a desktop
would, refuses consent, and reads back what the application asked for and the keys it injected.
"""

import argparse
import json
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

IMPL_PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.impl.portal.GlobalShortcuts"
REMOTE = "org.freedesktop.impl.portal.RemoteDesktop"
SESSION = "org.freedesktop.impl.portal.Session"
REQUEST = "org.freedesktop.impl.portal.Request"
CONTROL = "org.velmora.test.PortalDesktop"

KEYBOARD = 1


def plain(value):
    """D-Bus values as JSON-friendly Python ones, for the control interface's reports."""
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath, str)):
        return str(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32,
                          dbus.UInt64, int)):
        return int(value)
    if isinstance(value, (dbus.Double, float)):
        return float(value)
    return str(value)


class ImplSession(dbus.service.Object):
    """One session as the desktop keeps it: the frontend closes it through `Close`, the desktop
    ends it by emitting `Closed`."""

    def __init__(self, desktop, bus, path, kind):
        super().__init__(bus, path)
        self.desktop = desktop
        self.path = path
        self.kind = kind
        self.open = True
        self.started = False
        self.shortcuts = []

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        self.desktop.log("Session.Close", kind=self.kind, session=self.path)
        self.end()

    @dbus.service.signal(SESSION, signature="")
    def Closed(self):
        pass

    def end(self):
        if not self.open:
            return
        self.open = False
        self.remove_from_connection()
        self.desktop.sessions.pop(self.path, None)


class RemoteDesktopPart(dbus.service.Object):
    """The remote desktop's methods. Both interfaces have a CreateSession and dbus-python finds a
    method by its Python name, class by class along the inheritance chain, taking the first whose
    interface matches the call: so each CreateSession lives in a class of its own."""

    # -- org.freedesktop.impl.portal.RemoteDesktop ----------------------------------------------

    @dbus.service.method(REMOTE, in_signature="oosa{sv}", out_signature="ua{sv}")
    def CreateSession(self, handle, session_handle, app_id, options):
        self.log("RemoteDesktop.CreateSession", session=str(session_handle), options=plain(options))
        session = ImplSession(self, self.bus, str(session_handle), "remote")
        self.sessions[session.path] = session
        return dbus.UInt32(0), dbus.Dictionary({}, signature="sv")

    @dbus.service.method(REMOTE, in_signature="oosa{sv}", out_signature="ua{sv}")
    def SelectDevices(self, handle, session_handle, app_id, options):
        self.log("RemoteDesktop.SelectDevices", session=str(session_handle), options=plain(options))
        return dbus.UInt32(0), dbus.Dictionary({}, signature="sv")

    @dbus.service.method(REMOTE, in_signature="oossa{sv}", out_signature="ua{sv}")
    def Start(self, handle, session_handle, app_id, parent_window, options):
        self.log("RemoteDesktop.Start", session=str(session_handle), options=plain(options),
                 consent=self.consent)
        session = self.sessions.get(str(session_handle))
        if not self.consent or session is None:
            return dbus.UInt32(1), dbus.Dictionary({}, signature="sv")
        session.started = True
        return dbus.UInt32(0), dbus.Dictionary({"devices": dbus.UInt32(KEYBOARD)}, signature="sv")

    @dbus.service.method(REMOTE, in_signature="oa{sv}iu", out_signature="")
    def NotifyKeyboardKeycode(self, session_handle, options, keycode, state):
        self.keys.append([int(keycode), int(state), time.monotonic()])

    @dbus.service.method(REMOTE, in_signature="oa{sv}iu", out_signature="")
    def NotifyKeyboardKeysym(self, session_handle, options, keysym, state):
        self.log("RemoteDesktop.NotifyKeyboardKeysym", keysym=int(keysym), state=int(state))


class Desktop(RemoteDesktopPart):
    def __init__(self, bus):
        super().__init__(bus, IMPL_PATH)
        self.bus = bus
        self.sessions = {}
        self.calls = []
        self.keys = []
        self.consent = True
        self.remote_version = 1

    def log(self, name, **details):
        self.calls.append(dict(call=name, **details))

    def latest(self, kind):
        for session in reversed(list(self.sessions.values())):
            if session.kind == kind and session.open:
                return session
        return None

    # -- org.freedesktop.impl.portal.GlobalShortcuts --------------------------------------------

    @dbus.service.method(SHORTCUTS, in_signature="oosa{sv}", out_signature="ua{sv}")
    def CreateSession(self, handle, session_handle, app_id, options):
        self.log("GlobalShortcuts.CreateSession", session=str(session_handle), options=plain(options))
        session = ImplSession(self, self.bus, str(session_handle), "shortcuts")
        self.sessions[session.path] = session
        if "shortcuts" in options:
            session.shortcuts = [str(s[0]) for s in options["shortcuts"]]
        return dbus.UInt32(0), dbus.Dictionary({}, signature="sv")

    @dbus.service.method(SHORTCUTS, in_signature="ooa(sa{sv})sa{sv}", out_signature="ua{sv}")
    def BindShortcuts(self, handle, session_handle, shortcuts, parent_window, options):
        self.log("GlobalShortcuts.BindShortcuts", session=str(session_handle), shortcuts=plain(shortcuts),
                 options=plain(options))
        session = self.sessions.get(str(session_handle))
        if session is None:
            return dbus.UInt32(2), dbus.Dictionary({}, signature="sv")
        session.shortcuts = [str(s[0]) for s in shortcuts]
        bound = dbus.Array([dbus.Struct((dbus.String(s[0]), dbus.Dictionary(
            {"description": s[1].get("description", ""),
             "trigger_description": s[1].get("preferred_trigger", "")}, signature="sv")))
            for s in shortcuts], signature="(sa{sv})")
        return dbus.UInt32(0), dbus.Dictionary({"shortcuts": bound}, signature="sv")

    @dbus.service.method(SHORTCUTS, in_signature="oo", out_signature="ua{sv}")
    def ListShortcuts(self, handle, session_handle):
        session = self.sessions.get(str(session_handle))
        listed = dbus.Array([dbus.Struct((dbus.String(s), dbus.Dictionary({}, signature="sv")))
                             for s in (session.shortcuts if session else [])], signature="(sa{sv})")
        return dbus.UInt32(0), dbus.Dictionary({"shortcuts": listed}, signature="sv")

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Deactivated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="oa(sa{sv})")
    def ShortcutsChanged(self, session_handle, shortcuts):
        pass

    # -- properties ---------------------------------------------------------------------------------

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface == REMOTE:
            return dbus.Dictionary({"AvailableDeviceTypes": dbus.UInt32(KEYBOARD),
                                    "version": dbus.UInt32(self.remote_version)}, signature="sv")
        if interface == SHORTCUTS:
            return dbus.Dictionary({"version": dbus.UInt32(1)}, signature="sv")
        return dbus.Dictionary({}, signature="sv")

    # -- what the test drives ---------------------------------------------------------------------

    @dbus.service.method(CONTROL, in_signature="sb", out_signature="b")
    def Fire(self, shortcut_id, down):
        """Presses (down) or releases the shortcut in the newest session that bound it."""
        session = self.latest("shortcuts")
        if session is None or shortcut_id not in session.shortcuts:
            return False
        stamp = dbus.UInt64(int(time.monotonic() * 1000))
        signal = self.Activated if down else self.Deactivated
        signal(dbus.ObjectPath(session.path), shortcut_id, stamp, dbus.Dictionary({}, signature="sv"))
        return True

    @dbus.service.method(CONTROL, in_signature="ss", out_signature="b")
    def SetTrigger(self, shortcut_id, trigger):
        """The user gives the shortcut another key in the desktop's settings."""
        session = self.latest("shortcuts")
        if session is None or shortcut_id not in session.shortcuts:
            return False
        changed = dbus.Array([dbus.Struct((dbus.String(s), dbus.Dictionary(
            {"description": "", "trigger_description": trigger if s == shortcut_id else ""},
            signature="sv"))) for s in session.shortcuts], signature="(sa{sv})")
        self.ShortcutsChanged(dbus.ObjectPath(session.path), changed)
        return True

    @dbus.service.method(CONTROL, in_signature="s", out_signature="b")
    def CloseSession(self, kind):
        """Ends the newest open session of this kind as the desktop would (the user revoked it)."""
        session = self.latest(kind)
        if session is None:
            return False
        session.Closed()
        session.end()
        return True

    @dbus.service.method(CONTROL, in_signature="b", out_signature="")
    def SetConsent(self, granted):
        self.consent = bool(granted)

    @dbus.service.method(CONTROL, in_signature="", out_signature="s")
    def Report(self):
        open_sessions = [dict(path=s.path, kind=s.kind, started=s.started, shortcuts=s.shortcuts)
                         for s in self.sessions.values()]
        return json.dumps(dict(calls=self.calls, keys=self.keys, sessions=open_sessions))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--name", required=True, help="the bus name the .portal file names")
    args = parser.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    desktop = Desktop(bus)
    name = dbus.service.BusName(args.name, bus, do_not_queue=True)
    print("ready", flush=True)
    loop = GLib.MainLoop()
    bus.call_on_disconnection(lambda _: loop.quit())
    loop.run()
    del name


if __name__ == "__main__":
    sys.exit(main())
