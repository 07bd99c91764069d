#!/usr/bin/env python3
"""A stand-in for a newer portal frontend than Debian 12's, for the `portal` ring.

Debian's xdg-desktop-portal 1.16 offers the remote desktop at interface version 1, which keeps
no consent across sessions. Newer frontends (version 2) take `persist_mode` and hand back a
`restore_token` that brings the consent back in a later session. This program owns the
frontend's bus name itself and answers the application's remote-desktop calls as such a frontend
with a consenting desktop behind it would: every started session gets a fresh token, and a
token it handed out earlier is taken back once. The test reads what was asked through `Report`.
"""

import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

# Beside this file: the test desktop's conversion of D-Bus values for its reports.
from portal_backend import plain

PATH = "/org/freedesktop/portal/desktop"
NAME = "org.freedesktop.portal.Desktop"
REMOTE = "org.freedesktop.portal.RemoteDesktop"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"
CONTROL = "org.velmora.test.NewerFrontend"
KEYBOARD = 1


def caller_part(sender):
    return sender[1:].replace(".", "_")


class Request(dbus.service.Object):
    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass


class Session(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)
        self.path = path
        self.started = False
        self.restored = False

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        self.remove_from_connection()

    @dbus.service.signal(SESSION, signature="a{sv}")
    def Closed(self, details):
        pass


class Frontend(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.bus = bus
        self.calls = []
        self.sessions = {}
        self.issued = 0
        self.live_tokens = set()

    def answer(self, sender, options, results, response=0):
        """Returns the request's path at once; its Response follows from the main loop."""
        path = "%s/request/%s/%s" % (PATH, caller_part(sender), options.get("handle_token", "t"))
        request = Request(self.bus, path)

        def respond():
            request.Response(dbus.UInt32(response), dbus.Dictionary(results, signature="sv"))
            request.remove_from_connection()
            return False

        GLib.idle_add(respond)
        return dbus.ObjectPath(path)

    @dbus.service.method(REMOTE, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        self.calls.append(dict(call="CreateSession", options=plain(options)))
        path = "%s/session/%s/%s" % (PATH, caller_part(sender), options["session_handle_token"])
        self.sessions[path] = Session(self.bus, path)
        return self.answer(sender, options, {"session_handle": dbus.String(path)})

    @dbus.service.method(REMOTE, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def SelectDevices(self, session_handle, options, sender=None):
        self.calls.append(dict(call="SelectDevices", options=plain(options)))
        token = str(options.get("restore_token", ""))
        # A token is good for one restore: a second use finds nothing to restore.
        self.sessions[str(session_handle)].restored = token in self.live_tokens
        self.live_tokens.discard(token)
        return self.answer(sender, options, {})

    @dbus.service.method(REMOTE, in_signature="osa{sv}", out_signature="o", sender_keyword="sender")
    def Start(self, session_handle, parent_window, options, sender=None):
        session = self.sessions[str(session_handle)]
        self.calls.append(dict(call="Start", restored=session.restored))
        session.started = True
        self.issued += 1
        token = "restore-token-%d" % self.issued
        self.live_tokens.add(token)
        return self.answer(sender, options, {"devices": dbus.UInt32(KEYBOARD),
                                             "restore_token": dbus.String(token)})

    @dbus.service.method(REMOTE, in_signature="oa{sv}iu", out_signature="")
    def NotifyKeyboardKeycode(self, session_handle, options, keycode, state):
        self.calls.append(dict(call="NotifyKeyboardKeycode", keycode=int(keycode), state=int(state)))

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface == REMOTE:
            return dbus.Dictionary({"AvailableDeviceTypes": dbus.UInt32(KEYBOARD),
                                    "version": dbus.UInt32(2)}, signature="sv")
        return dbus.Dictionary({}, signature="sv")

    @dbus.service.method(CONTROL, in_signature="", out_signature="s")
    def Report(self):
        return json.dumps(dict(calls=self.calls))


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    frontend = Frontend(bus)
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    loop = GLib.MainLoop()
    bus.call_on_disconnection(lambda _: loop.quit())
    loop.run()
    del name, frontend


if __name__ == "__main__":
    sys.exit(main())
