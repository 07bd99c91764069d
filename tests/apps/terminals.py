"""Terminals: xterm, a VTE terminal (xfce4-terminal) and, on sway, foot. The shell in each prints
PREFIX, so the caret stands after a letter, then hands the keyboard to `cat` in raw mode, which
writes whatever is pasted into a file: the text the program received, byte for byte."""
import os
import subprocess

from program import PREFIX, Program, Target, activate, window_of
from rig import wait_until

SHELL = f'printf {PREFIX}; stty raw -echo; exec cat > "$0"'


def read_file(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as received:
            return received.read()
    except FileNotFoundError:
        return None


class Shell(Target):
    label = "shell"
    baseline = ""  # only what arrives goes to the file

    def __init__(self, terminal, publishes_caret):
        self.terminal = terminal
        self.publishes_caret = publishes_caret

    def expected(self, phrase):
        return (" " if self.publishes_caret else "") + phrase

    def prepare(self, rig):
        wait_until(lambda: read_file(self.terminal.received) is not None, 30, f"the shell in {self.terminal.name}")
        self.terminal.focus(rig)

    def read(self, rig):
        return read_file(self.terminal.received)

    def check_focus(self, rig):
        self.terminal.check_no_menu()


class Terminal(Program):
    publishes_caret = False

    def __init__(self):
        self.shell = Shell(self, self.publishes_caret)
        self.window = None
        self.received = None

    def targets(self):
        return [self.shell]

    def focus(self, rig):
        activate(self.window)

    def start(self, rig):
        self.received = os.path.join(rig.home, "received")
        rig.spawn("program", self.argv(["sh", "-c", SHELL, self.received]),
                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = window_of("^velmora-terminal$", 60, f"{self.name}'s window")


class XTerm(Terminal):
    name = "xterm"
    packages = ("xterm",)
    executables = ("xterm",)

    def argv(self, command):
        return ["xterm", "-T", "velmora-terminal", "-e", *command]


class Vte(Terminal):
    name = "vte"
    packages = ("xfce4-terminal",)
    executables = ("xfce4-terminal",)
    accessible_name = "xfce4-terminal"
    publishes_caret = True  # VTE publishes the screen's text and its cursor

    def argv(self, command):
        return ["xfce4-terminal", "--disable-server", "--title=velmora-terminal", "--hide-menubar", "-x", *command]


class Foot(Terminal):
    """foot on sway: its window is found through sway's tree by app id."""
    name = "foot"
    packages = ("foot",)
    executables = ("foot",)

    def argv(self, command):
        return ["foot", "--config=/dev/null", "--log-level=error", *command]

    def start(self, rig):
        self.received = os.path.join(rig.home, "received")
        rig.spawn("program", self.argv(["sh", "-c", SHELL, self.received]),
                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def focus(self, rig):
        def focused():
            try:
                rig.swaymsg('[app_id="foot"] focus')
            except Exception:
                return False
            return rig.focused_app_id() == "foot"
        wait_until(focused, 20, "foot to get the keyboard focus on sway")
