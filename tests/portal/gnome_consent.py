#!/usr/bin/python3
"""Answers GNOME's remote-desktop consent dialog as a user would, through the accessibility bus:
waits for the dialog of GNOME's portal backend, then either turns on "Allow remote interaction"
and presses Share, or presses Cancel.
  gnome_consent.py allow|refuse [--give-up-after SECONDS]
Prints one line saying what it did; exits 1, naming what it waited for, when it gives up."""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "apps"))

from accessible import Atspi, application, do_action, find, has_state, role  # noqa: E402

BACKEND = "xdg-desktop-portal-gnome"
# The dialog's own words, in the C locale the test starts the backend in.
TITLE = "Remote desktop"
ALLOW = "Allow remote interaction"


def name(node):
    try:
        return node.get_name() or ""
    except Exception:  # noqa: BLE001 - a node that went away has no name
        return ""


def button(dialog, label):
    """The push button whose label reads `label` (GTK 4 names it by the mnemonic and the text)."""
    return find(dialog, lambda node: role(node) == "push button" and
                (name(node) == label or name(node).endswith(" " + label)))


def wait_for(what, found, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = found()
        if value:
            return value
        time.sleep(0.1)
    print(f"gave up after {seconds:.0f} s waiting for {what}", file=sys.stderr)
    sys.exit(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("answer", choices=["allow", "refuse"])
    parser.add_argument("--give-up-after", type=float, default=60)
    arguments = parser.parse_args()
    seconds = arguments.give_up_after

    def dialog():
        app = application(lambda app_name: app_name == BACKEND)
        if app is None:
            return None
        return find(app, lambda node: role(node) == "frame" and name(node) == TITLE and
                    has_state(node, Atspi.StateType.SHOWING))

    window = wait_for(f"the consent dialog of {BACKEND} on the accessibility bus", dialog, seconds)
    if arguments.answer == "refuse":
        cancel = wait_for("its Cancel button", lambda: button(window, "Cancel"), seconds)
        if not do_action(cancel):
            sys.exit("could not press Cancel")
        print("refused")
        return
    switch = wait_for(f'its "{ALLOW}" switch',
                      lambda: find(window, lambda node: role(node) == "check box" and name(node) == ALLOW),
                      seconds)
    if not has_state(switch, Atspi.StateType.CHECKED) and not do_action(switch):
        sys.exit(f'could not turn on "{ALLOW}"')
    wait_for(f'"{ALLOW}" to be on', lambda: has_state(switch, Atspi.StateType.CHECKED), seconds)
    share = wait_for("its Share button", lambda: button(window, "Share"), seconds)
    # Share is greyed out until the switch is on.
    wait_for("Share to become pressable", lambda: has_state(share, Atspi.StateType.SENSITIVE), seconds)
    if not do_action(share):
        sys.exit("could not press Share")
    print("allowed")


if __name__ == "__main__":
    main()
