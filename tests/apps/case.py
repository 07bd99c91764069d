#!/usr/bin/python3
"""One case of the `apps` ring: a real program, a keyboard layout, a session.
  case.py --build BUILD --clipboard-owner PROGRAM --results FILE PROGRAM LAYOUT SESSION
Runs inside scripts/desktop-session (x11) or scripts/wayland-session (sway). Velmora runs with
the layout's hotkey; the program starts beside it with a field holding PREFIX; in each of the
program's fields a Russian phrase is dictated, and the case checks, from the program's own state:
the tidied text arrived exactly once after PREFIX (with a space where the program publishes its
caret), nothing else was typed, no menu or dialog took the focus or opened a window, and the
former clipboard (text and image) and primary selection came back. Exit 77: cannot run here."""
import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(TESTS, "e2e"))

import layouts  # noqa: E402
from browsers import Chromium, Firefox  # noqa: E402
from dictation import EXPECTED, FORMER_TEXT, REPLACEMENTS, TRANSCRIPT, speech  # noqa: E402
from editors import KWrite, TextEditorGtk4, Writer  # noqa: E402
from program import publish_accessibility_bus  # noqa: E402
from rig import Failure, Rig, wait_until  # noqa: E402
from terminals import Foot, Vte, XTerm  # noqa: E402

SKIPPED = 77
FORMER_PRIMARY = "прежнее выделение"
PROGRAMS = {
    "firefox": lambda: Firefox(),
    "chromium": lambda: Chromium(renderer_accessibility=False),
    "chromium-a11y": lambda: Chromium(renderer_accessibility=True),
    "writer": lambda: Writer(),
    "kwrite": lambda: KWrite(),
    "gtk4-editor": lambda: TextEditorGtk4(),
    "xterm": lambda: XTerm(),
    "vte": lambda: Vte(),
    "foot": lambda: Foot(),
}


def say(line):
    print(line, flush=True)


class Skip(Exception):
    pass


def private_home(rig):
    """A home and XDG folders of the case's own: programs write their settings there."""
    home = os.path.join(rig.work, "home")
    for sub in ("", ".config", ".cache", ".local/share", ".local/state"):
        os.makedirs(os.path.join(home, sub), exist_ok=True)
    os.environ.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                      XDG_CACHE_HOME=os.path.join(home, ".cache"),
                      XDG_DATA_HOME=os.path.join(home, ".local/share"),
                      XDG_STATE_HOME=os.path.join(home, ".local/state"))
    return home


class X11Session:
    """An X desktop with a real window manager (openbox: Alt reaches the focused program, as on
    most desktops), keys through XTest, selections through xclip."""
    name = "x11"

    def __init__(self, rig):
        self.rig = rig

    def start(self, layout):
        rig = self.rig
        os.environ["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="runtime-", dir=rig.work)
        rig.start_display()
        if not subprocess.run(["which", "openbox"], capture_output=True).returncode == 0:
            raise Skip("openbox is not installed (scripts/install-deps installs it)")
        rig.spawn("wm", ["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: "window id" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                                         capture_output=True, text=True).stdout,
                   20, "openbox to manage the screen")
        publish_accessibility_bus()
        layouts.apply_x11(layout)

    def own_primary(self, text):
        self.rig.stop("primary")
        child = self.rig.spawn("primary", ["xclip", "-selection", "primary", "-quiet", "-i"],
                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        child.stdin.write(text.encode())
        child.stdin.close()
        wait_until(lambda: self.primary() == text.encode(), 5, "xclip to own the primary selection")

    def primary(self):
        read = subprocess.run(["xclip", "-selection", "primary", "-o"], capture_output=True, timeout=5)
        return read.stdout if read.returncode == 0 else None

    def hold(self, layout, wav):
        down = self.rig.keys.press(layout.hotkey_keycode)
        self.rig.play(wav).wait(timeout=30)
        up = self.rig.keys.release(layout.hotkey_keycode)
        return down, up

    def windows(self):
        """The visible top-level windows that are not Velmora's own."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--maxdepth", "2", "."],
                               capture_output=True, text=True).stdout.split()
        return set(found)

    def describe(self, window):
        name = subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True).stdout.strip()
        klass = subprocess.run(["xprop", "-id", window, "WM_CLASS"], capture_output=True, text=True).stdout.strip()
        return name, klass

    def new_windows(self, before):
        opened = []
        for window in self.windows() - before:
            name, klass = self.describe(window)
            if "velmora" not in klass.lower():
                opened.append(f"{name!r} ({klass})")
        return opened

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], capture_output=True, timeout=30)


class SwaySession:
    """Headless sway: the hotkey goes through sway's key bindings to `velmora --press/--release`,
    selections through data-control (wl-paste / wl-copy)."""
    name = "sway"

    def __init__(self, rig):
        self.rig = rig

    def start(self, layout):
        if not os.environ.get("WAYLAND_DISPLAY"):
            raise Failure("no Wayland display: run this under scripts/wayland-session")
        layouts.apply_sway(layout)
        key = "Control_R" if layout.hotkey == "rightControl" else "Alt_R"
        velmora = self.rig.velmora
        self.rig.swaymsg(f"bindsym --no-repeat {key} exec {velmora} --press")
        self.rig.swaymsg(f"bindsym --release {key} exec {velmora} --release")
        self.key = key

    def own_primary(self, text):
        self.rig.stop("primary")
        self.rig.spawn("primary", ["wl-copy", "--primary", "--foreground", text],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: self.primary() == text.encode(), 5, "wl-copy to own the primary selection")

    def primary(self):
        read = subprocess.run(["wl-paste", "--primary", "--no-newline"], capture_output=True, timeout=5)
        return read.stdout if read.returncode == 0 else None

    def hold(self, layout, wav):
        length = self.rig.wav_seconds(wav)
        down = time.monotonic()
        holder = subprocess.Popen(["wtype", "-P", self.key, "-s", str(int(1000 * (length + 0.5))), "-p", self.key])
        time.sleep(0.2)
        self.rig.play(wav).wait(timeout=30)
        holder.wait(timeout=30)
        return down, time.monotonic()

    def windows(self):
        tree = json.loads(self.rig.swaymsg("-t", "get_tree"))
        found = set()

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                found.add(f"{node.get('app_id') or node.get('window_properties', {}).get('class')}:{node['id']}")
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(tree)
        return found

    def new_windows(self, before):
        return [w for w in self.windows() - before if "velmora" not in w.lower()]

    def screenshot(self, path):
        try:
            subprocess.run(["grim", path], capture_output=True, timeout=30)
        except FileNotFoundError:
            pass  # no grim: the case goes on without its picture


def make_rig(session, build, owner):
    if session == "x11":
        rig = Rig(build, owner)
        return rig, X11Session(rig)
    import importlib.util
    spec = importlib.util.spec_from_file_location("wayland_dictation", os.path.join(TESTS, "wayland", "dictation.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)

    class SwayRig(module.WaylandRig):
        swaymsg = staticmethod(module.swaymsg)
        wav_seconds = staticmethod(module.wav_seconds)

        def focused_app_id(self):
            def walk(node):
                if node.get("focused"):
                    return node.get("app_id") or node.get("name")
                for child in node.get("nodes", []) + node.get("floating_nodes", []):
                    found = walk(child)
                    if found is not None:
                        return found
                return None
            return walk(json.loads(module.swaymsg("-t", "get_tree")))

    rig = SwayRig(build, owner)
    return rig, SwaySession(rig)


def dictate_into(rig, session, program, target, layout, wav, shots):
    """One dictation into `target`; returns release -> text in the program, in ms."""
    target.prepare(rig)
    before = target.read(rig)
    if before != target.baseline:
        raise Failure(f"{program.name}: the {target.label} holds {before!r} before the dictation")
    windows = session.windows()
    image = rig.own_clipboard(FORMER_TEXT)
    session.own_primary(FORMER_PRIMARY)
    program.focus(rig)
    _, up = session.hold(layout, wav)
    try:
        changed = wait_until(lambda: (lambda value: value if value not in (None, before) else None)(target.read(rig)),
                             20, f"the dictated text to reach {program.name}'s {target.label}")
    except Failure:
        session.screenshot(os.path.join(shots, "timeout.png"))
        raise
    landed = time.monotonic()
    expected = target.expected(EXPECTED)
    # The former selections come back, and by then a second paste would have arrived too.
    wait_until(lambda: rig.clipboard("UTF8_STRING" if session.name == "x11" else "text/plain") == FORMER_TEXT.encode()
               and (image is None or rig.clipboard("image/png") == image), 5,
               "the former clipboard (text and image) to come back")
    wait_until(lambda: session.primary() == FORMER_PRIMARY.encode(), 5, "the former primary selection to come back")
    time.sleep(0.3)
    final = target.read(rig)
    session.screenshot(os.path.join(shots, f"{target.label.split()[0]}.png"))
    if final != expected:
        raise Failure(f"{program.name}'s {target.label} holds {final!r} instead of {expected!r}"
                      + (f" (first seen: {changed!r})" if changed != final else ""))
    opened = session.new_windows(windows)
    if opened:
        raise Failure(f"{program.name}: a window opened during the dictation: {', '.join(opened)}")
    target.check_focus(rig)
    return 1000 * (landed - up)


def record(path, entry):
    if not path:
        return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "a", encoding="utf-8") as out:
        out.write(json.dumps(entry, ensure_ascii=False) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True)
    parser.add_argument("--clipboard-owner", required=True)
    parser.add_argument("--results", default=None)
    parser.add_argument("program", choices=sorted(PROGRAMS))
    parser.add_argument("layout", choices=sorted(layouts.LAYOUTS))
    parser.add_argument("session", choices=("x11", "sway"))
    options = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
    case = f"apps_{options.program}_{options.layout}_{options.session}"
    program, layout = PROGRAMS[options.program](), layouts.LAYOUTS[options.layout]
    entry = {"case": case, "program": options.program, "layout": options.layout, "session": options.session}
    missing = program.missing()
    if missing:
        say(f"SKIPPED: {case}: {missing}")
        record(options.results, dict(entry, status="skipped", reason=missing))
        return SKIPPED
    rig, session = make_rig(options.session, options.build, options.clipboard_owner)
    shots = os.path.join(os.path.abspath(options.build), "artifacts", "apps", case)
    os.makedirs(shots, exist_ok=True)
    started = time.monotonic()
    try:
        private_home(rig)
        session.start(layout)
        rig.home = os.environ["HOME"]
        rig.start_microphone()
        wav = speech(rig.work)
        rig.start_service("--transcript", TRANSCRIPT)
        if options.session == "sway":
            rig.start_field()  # the Wayland rig hands the focus to its field once Velmora runs
        # Velmora runs first, as on a user's desktop, and sees the program start.
        rig.field_command = lambda command: None
        rig.start_velmora(mode="stream", replacements=REPLACEMENTS, hotkey=layout.hotkey)
        program.start(rig)
        say(f"{case}: {program.name} is up ({time.monotonic() - started:.1f} s)")
        times = []
        for target in program.targets():
            times.append(dictate_into(rig, session, program, target, layout, wav, shots))
            say(f"  {target.label}: {target.expected(EXPECTED)!r} arrived once, {times[-1]:.0f} ms after the release; "
                "clipboard and primary selection back, no menu or window opened")
        say(f"{case}: passed in {time.monotonic() - started:.1f} s")
        record(options.results, dict(entry, status="passed", ms=times, seconds=time.monotonic() - started))
        return 0
    except Skip as skip:
        say(f"SKIPPED: {case}: {skip}")
        record(options.results, dict(entry, status="skipped", reason=str(skip)))
        return SKIPPED
    except Failure as failure:
        print(f"{case}: FAILED: {failure}", file=sys.stderr, flush=True)
        record(options.results, dict(entry, status="failed", reason=str(failure), seconds=time.monotonic() - started))
        if os.path.exists(rig.velmora_log):
            with open(rig.velmora_log, encoding="utf-8", errors="replace") as log:
                sys.stderr.write("Velmora's output:\n" + log.read()[-4000:])
        return 1
    finally:
        rig.close()


if __name__ == "__main__":
    sys.exit(main())
