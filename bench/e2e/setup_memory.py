#!/usr/bin/python3
"""Resident memory of the real application a minute after each way a new user leaves the setup
window, on a throw-away desktop with the virtual microphone and the local service. Every path
launches Velmora without a key, so the setup window opens by itself:
  later     - "Позже" pressed;
  key       - the key typed into the key field and Return pressed (checked by the local service),
              then the window's bottom button;
  first try - as "key", then one dictation into a GTK field with the window closed.
Memory is read from /proc in the tray before the window, with the window open, and 60 s after the
last step. Goal: at most 60 MB a minute after every path.
Run inside scripts/desktop-session (the bench_e2e_setup_memory build target does that):
  setup_memory.py --build BUILD [--settle 60] [--goal-mb 60]"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))

import gi  # noqa: E402

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

from dictation import REPLACEMENTS, TRANSCRIPT, dictate, speech  # noqa: E402
from rig import DEMO_KEY, Failure, Rig, wait_until  # noqa: E402


def rss_mb(pid):
    with open(f"/proc/{pid}/status", encoding="utf-8") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    raise Failure(f"process {pid} has no resident memory figure; did it exit?")


def breakdown(pid, top=15):
    """The mappings holding most of the resident memory, summed per file (anonymous ones by kind)."""
    totals = {}
    name = "?"
    with open(f"/proc/{pid}/smaps", encoding="utf-8") as smaps:
        for line in smaps:
            fields = line.split()
            if "-" in fields[0] and len(fields) >= 5 and not fields[0].endswith(":"):
                name = fields[5] if len(fields) > 5 else "[anonymous]"
            elif fields[0] == "Rss:":
                totals[name] = totals.get(name, 0) + int(fields[1])
    for path, kb in sorted(totals.items(), key=lambda item: -item[1])[:top]:
        print(f"    {kb / 1024:7.1f} MB  {path}")


def setup_window():
    """The X id of Velmora's setup window while it is mapped, else None."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname", "^velmora$"],
                           capture_output=True, text=True)
    for window in found.stdout.split():
        shape = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                               capture_output=True, text=True).stdout
        values = dict(line.split("=", 1) for line in shape.split() if "=" in line)
        if int(values.get("WIDTH", 0)) >= 400:
            return window
    return None


def find_button(names):
    """A showing button of Velmora's named one of `names`, through AT-SPI, or None."""
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is None or app.get_name() != "velmora":
            continue
        stack = [(app, 0)]
        while stack:
            node, depth = stack.pop()
            try:
                if (node.get_role() == Atspi.Role.PUSH_BUTTON and node.get_name() in names
                        and node.get_state_set().contains(Atspi.StateType.SHOWING)):
                    return node
                if depth < 40:
                    stack.extend((node.get_child_at_index(c), depth + 1) for c in range(node.get_child_count()))
            except gi.repository.GLib.Error:
                continue
    return None


def press(names):
    button = wait_until(lambda: find_button(names), 20, f"a button named one of {names} in the setup window")
    name = button.get_name()
    # A click where the button is: its accessible "Press" action does not reach a Qt Quick button.
    box = button.get_extents(Atspi.CoordType.SCREEN)
    subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2), "click", "1"],
                   check=True)
    wait_until(lambda: setup_window() is None, 10, f"the setup window to close after {name!r}")
    return name


def launch_without_key(rig):
    """Velmora with an empty settings folder; returns its process id once the window is up."""
    rig.stop("velmora")
    config_home = rig.config_home = tempfile.mkdtemp(prefix="config-", dir=rig.work)
    runtime = tempfile.mkdtemp(prefix="runtime-", dir=rig.work)
    environment = rig.velmora_environment = dict(os.environ, XDG_CONFIG_HOME=config_home, XDG_RUNTIME_DIR=runtime)
    log = open(rig.velmora_log, "a", encoding="utf-8")
    child = rig.spawn("velmora", [os.path.join(rig.build, "velmora")], env=environment, stdout=log,
                      stderr=subprocess.STDOUT)
    wait_until(lambda: rig.tray_icon() or rig._velmora_gone(), 20, "Velmora's tray icon")
    in_tray = rss_mb(child.pid)
    window = wait_until(setup_window, 20, "the setup window to open by itself")
    time.sleep(2)
    return child.pid, window, in_tray, rss_mb(child.pid)


def stored_key(rig):
    path = os.path.join(rig.config_home, "KivoDictation", "config.json")
    try:
        with open(path, encoding="utf-8") as config:
            return json.load(config).get("apiKey")
    except (OSError, ValueError):
        return None


def enter_key(rig, window):
    subprocess.run(["xdotool", "windowactivate", "--sync", window], capture_output=True)
    subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True)
    subprocess.run(["xdotool", "type", "--delay", "20", DEMO_KEY], check=True)
    subprocess.run(["xdotool", "key", "Return"], check=True)
    wait_until(lambda: stored_key(rig) == DEMO_KEY, 20, "the typed key to be checked and saved")
    time.sleep(1)


def reopen(rig, pid):
    """Seconds from a second launch to the setup window on screen again, and the memory then."""
    started = time.monotonic()
    subprocess.run([os.path.join(rig.build, "velmora")], env=rig.velmora_environment, check=True,
                   capture_output=True, timeout=30)
    wait_until(setup_window, 20, "the setup window to open again on a second launch")
    return time.monotonic() - started, rss_mb(pid)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--settle", type=float, default=60)
    parser.add_argument("--goal-mb", type=float, default=60)
    parser.add_argument("--breakdown", action="store_true", help="print the largest mappings of each path")
    options = parser.parse_args()
    rig = Rig(options.build)
    figures = {}
    try:
        rig.start_display()
        rig.start_microphone()
        rig.start_service("--transcript", TRANSCRIPT)
        wav = speech(rig.work)
        for path in ("later", "key", "first try"):
            pid, window, in_tray, with_window = launch_without_key(rig)
            if path == "later":
                press(["Позже"])
            else:
                enter_key(rig, window)
                press(["Готово", "Позже"])
                if path == "first try":
                    rig.stop("field")
                    rig.start_field()
                    rig.field_command("focus")
                    dictate(rig, wav, expected="Привет, это диктовка велмора.", timeout=30)
            time.sleep(options.settle)
            figures[path] = (in_tray, with_window, rss_mb(pid))
            print(f"  {path}: {figures[path][2]:.1f} MB", flush=True)
            if options.breakdown:
                breakdown(pid)
            if path == "later":
                # The window's libraries were handed back when it closed: what opening it again costs.
                seconds, with_window = reopen(rig, pid)
                print(f"  reopened in {seconds:.2f} s, {with_window:.1f} MB with the window open", flush=True)
                press(["Позже"])
        print(f"Resident memory (MB), load average {os.getloadavg()[0]:.1f}:")
        print(f"  {'path':<10} {'in the tray':>12} {'window open':>12} {f'{options.settle:g} s after':>12}")
        for path, (in_tray, with_window, after) in figures.items():
            print(f"  {path:<10} {in_tray:12.1f} {with_window:12.1f} {after:12.1f}")
        over = [path for path, (_, _, after) in figures.items() if after > options.goal_mb]
        print(f"over the goal of {options.goal_mb:g} MB: " + ", ".join(over) if over else "goal met on every path")
        return 1 if over else 0
    except Failure as failure:
        print(f"setup_memory: {failure}", file=sys.stderr)
        return 1
    finally:
        rig.close()


if __name__ == "__main__":
    sys.exit(main())
