"""The keyboard layouts of the ring, set as a user's desktop sets them: the layout list with
setxkbmap (X11) or sway's input settings, then the active group locked to the one the user typed
in last (Russian for both two-layout cases)."""
import ctypes
import json
import subprocess
from dataclasses import dataclass

from rig import Failure

RIGHT_ALT = 108
RIGHT_CONTROL = 105


@dataclass(frozen=True)
class Layout:
    name: str  # as in the test names
    xkb: str  # setxkbmap's -layout
    group: int  # the active group (0-based)
    hotkey: str  # config.json's hotkey: right Alt is AltGr on German keyboards
    hotkey_keycode: int


LAYOUTS = {
    "us": Layout("us", "us", 0, "rightOption", RIGHT_ALT),
    "ru-us": Layout("ru-us", "ru,us", 0, "rightOption", RIGHT_ALT),
    "us-ru": Layout("us-ru", "us,ru", 1, "rightOption", RIGHT_ALT),
    "de": Layout("de", "de", 0, "rightControl", RIGHT_CONTROL),
}

XKB_USE_CORE_KBD = 0x0100


class _XkbState(ctypes.Structure):
    _fields_ = [("group", ctypes.c_ubyte), ("locked_group", ctypes.c_ubyte),
                ("base_group", ctypes.c_ushort), ("latched_group", ctypes.c_ushort),
                ("mods", ctypes.c_ubyte), ("base_mods", ctypes.c_ubyte), ("latched_mods", ctypes.c_ubyte),
                ("locked_mods", ctypes.c_ubyte), ("compat_state", ctypes.c_ubyte),
                ("grab_mods", ctypes.c_ubyte), ("compat_grab_mods", ctypes.c_ubyte),
                ("lookup_mods", ctypes.c_ubyte), ("compat_lookup_mods", ctypes.c_ubyte),
                ("ptr_buttons", ctypes.c_ushort)]


def _x11():
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XkbLockGroup.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint]
    x11.XkbGetState.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.POINTER(_XkbState)]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x11


def active_group():
    x11 = _x11()
    display = x11.XOpenDisplay(None)
    try:
        state = _XkbState()
        x11.XkbGetState(display, XKB_USE_CORE_KBD, ctypes.byref(state))
        return state.group
    finally:
        x11.XCloseDisplay(display)


def apply_x11(layout):
    """setxkbmap, then the group locked as a layout switcher locks it; checked afterwards."""
    done = subprocess.run(["setxkbmap", "-layout", layout.xkb], capture_output=True, text=True)
    if done.returncode != 0:
        raise Failure(f"setxkbmap -layout {layout.xkb} failed: {done.stderr.strip()}")
    x11 = _x11()
    display = x11.XOpenDisplay(None)
    try:
        x11.XkbLockGroup(display, XKB_USE_CORE_KBD, layout.group)
        x11.XSync(display, 0)
    finally:
        x11.XCloseDisplay(display)
    if active_group() != layout.group:
        raise Failure(f"the X server kept group {active_group()} active instead of {layout.group}")


def apply_sway(layout):
    """The same layout for sway's keyboards, the active one switched by index. Virtual keyboards
    bring keymaps of their own and refuse the setting, so one keyboard taking it is enough."""
    for setting in (["xkb_layout", layout.xkb], ["xkb_switch_layout", str(layout.group)]):
        done = subprocess.run(["swaymsg", "-r", "input", "type:keyboard", *setting], capture_output=True, text=True)
        try:
            results = json.loads(done.stdout)
        except ValueError:
            results = []
        if not any(result.get("success") for result in results):
            raise Failure(f"sway took no keyboard's {setting[0]} {setting[1]}: {done.stdout.strip()} {done.stderr.strip()}")
