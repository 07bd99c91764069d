"""The user's keyboard through XTest, on a connection of its own; each call returns the monotonic
time just before the event went to the X server (the moment the user pressed or let go)."""
import ctypes
import time

RIGHT_ALT = 108
ESCAPE = 9


class Keyboard:
    def __init__(self):
        self._x11 = ctypes.CDLL("libX11.so.6")
        self._xtest = ctypes.CDLL("libXtst.so.6")
        self._x11.XOpenDisplay.restype = ctypes.c_void_p
        self._x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self._x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self._x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self._xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self._display = self._x11.XOpenDisplay(None)
        if not self._display:
            raise RuntimeError("cannot open the X display for XTest")

    def _send(self, keycode, down):
        at = time.monotonic()
        self._xtest.XTestFakeKeyEvent(self._display, keycode, 1 if down else 0, 0)
        # XSync waits for the server's round trip: the event has been processed when it returns.
        self._x11.XSync(self._display, 0)
        return at

    def press(self, keycode):
        return self._send(keycode, True)

    def release(self, keycode):
        return self._send(keycode, False)

    def tap(self, keycode):
        self.press(keycode)
        return self.release(keycode)

    def close(self):
        if self._display:
            self._x11.XCloseDisplay(self._display)
            self._display = None
