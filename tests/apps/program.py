"""What every program of the ring offers the case runner: whether it is installed, how it starts,
the fields to dictate into, and how its own state is read back."""
import shutil
import subprocess
import time

import accessible
from rig import Failure, wait_until

PREFIX = "xyz"  # the text already in front of the caret: a letter, so a leading space is due


class Target:
    """One field of a program. `read` gives its text now (None while it cannot be read);
    `expected` what it must hold after one dictation of `phrase`."""

    label = "field"
    baseline = PREFIX  # what `read` gives before the dictation
    # Whether the program tells the accessibility bus where its caret is: only then can the
    # leading space be right.
    publishes_caret = True

    def prepare(self, rig):
        raise NotImplementedError

    def read(self, rig):
        raise NotImplementedError

    def expected(self, phrase):
        return PREFIX + (" " if self.publishes_caret else "") + phrase

    def check_focus(self, rig):
        """Raises when the keyboard focus left the field (a menu or dialog took it)."""


class Program:
    name = ""
    packages = ()  # the Debian packages that bring it, for the skip message
    executables = ()
    accessible_name = None  # its application's name on the accessibility bus, when it has one

    def missing(self):
        for program in self.executables:
            if not shutil.which(program):
                return f"{program} is not installed (Debian: {' '.join(self.packages)}; scripts/install-deps installs it)"
        return None

    def start(self, rig):
        raise NotImplementedError

    def targets(self):
        raise NotImplementedError

    def focus(self, rig):
        """Gives the program's window the keyboard focus again."""

    def application(self):
        if not self.accessible_name:
            return None
        return accessible.application(lambda name: self.accessible_name in name)

    def focused_role(self):
        """The role of the element with the focus in this program, read from the bus."""
        app = self.application()
        element = accessible.focused(app) if app else None
        return accessible.role(element) if element else None

    def check_no_menu(self):
        role = self.focused_role() if self.accessible_name else None
        if role and ("menu" in role or role in ("dialog", "alert", "file chooser")):
            raise Failure(f"{self.name}: the keyboard focus is on a {role!r}, not on the field")


def window_of(pattern, timeout, what, by="--name"):
    """The X window whose title (or class) matches `pattern`."""
    def search():
        found = subprocess.run(["xdotool", "search", "--onlyvisible", by, pattern], capture_output=True, text=True)
        return found.stdout.split()[-1] if found.stdout.split() else None
    return wait_until(search, timeout, what)


def activate(window):
    subprocess.run(["xdotool", "windowactivate", "--sync", window], capture_output=True, timeout=10)
    subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True, timeout=10)


def window_name(window):
    done = subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True, timeout=5)
    return done.stdout.strip() if done.returncode == 0 else ""


def publish_accessibility_bus():
    """Puts the accessibility bus's address on the root window, as its launcher does when it
    starts inside an X session (the test desktop's starts before the display). Qt 5 programs
    (KWrite) join the bus through this property, or else only while a screen reader is on; the
    server keeps it while the window manager stays connected."""
    address = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                              "/org/a11y/bus", "org.a11y.Bus.GetAddress"], capture_output=True, text=True,
                             timeout=10).stdout.strip()
    if not address:
        raise Failure("the accessibility bus did not tell its address (is at-spi2-core installed?)")
    subprocess.run(["xprop", "-root", "-f", "AT_SPI_BUS", "8s", "-set", "AT_SPI_BUS", address], check=True, timeout=10)


def settle(seconds):
    """A pause for something with no event to wait on (a toolkit finishing its start-up)."""
    time.sleep(seconds)
