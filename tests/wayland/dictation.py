#!/usr/bin/python3
"""Dictation on a Wayland session, driven as a sway user drives it: sway's own key bindings run
`velmora --press` / `--release` (and a cancel binding `--cancel`), the phrase plays into the
virtual microphone, and the tidied text must land in a native Wayland GTK field, with the other
application's clipboard (text and image) back afterwards as Wayland clients see it.
Run inside scripts/wayland-session:
  dictation.py --build BUILD --clipboard-owner PROGRAM [--demo] [--bench N]
--demo: one dictation with the step lines of the demo. --bench N: also N control commands timed
to the start of the recording (the stream's first frame at the service). --dictations N: N more
dictations, timed release -> text in the field."""
import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))

from dictation import EXPECTED, FORMER_TEXT, PARTIALS, REPLACEMENTS, TRANSCRIPT, speech  # noqa: E402
from rig import DEMO_KEY, Failure, LineReader, Rig, give_up_after, wait_until, where_it_waits  # noqa: E402

FIELD_TITLE = "velmora-gtk-field"  # the shared field helper's title
TAP_SECONDS = 0.35  # a press shorter than this is a tap (the dictation machine's rule)


def say(line):
    print(line, flush=True)


def swaymsg(*arguments):
    done = subprocess.run(["swaymsg", *arguments], capture_output=True, text=True, timeout=10)
    if done.returncode != 0:
        raise Failure(f"swaymsg {' '.join(arguments)} failed: {done.stdout.strip()} {done.stderr.strip()}")
    return done.stdout


def focused_window():
    """The name of the window sway gives the keyboard focus, or None."""
    def walk(node):
        if node.get("focused"):
            return node.get("name")
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            found = walk(child)
            if found is not None:
                return found
        return None
    return walk(json.loads(swaymsg("-t", "get_tree")))


class WaylandRig(Rig):
    """The e2e rig on a Wayland session: the field is a native Wayland GTK window, Velmora runs
    in the session's runtime folder (where the bindings' commands find its socket), and the
    clipboard is read with wl-paste, as a native Wayland application reads it."""

    def start_field(self):
        os.environ["GDK_BACKEND"] = "wayland"
        try:
            super().start_field()
        finally:
            del os.environ["GDK_BACKEND"]

    def start_velmora(self, **settings):
        self.stop("velmora")
        config_home = tempfile.mkdtemp(prefix="config-", dir=self.work)
        os.makedirs(os.path.join(config_home, "KivoDictation"))
        with open(os.path.join(config_home, "KivoDictation", "config.json"), "w", encoding="utf-8") as out:
            json.dump({"apiKey": DEMO_KEY, **settings}, out, ensure_ascii=False)
        environment = dict(os.environ, XDG_CONFIG_HOME=config_home)
        log = open(self.velmora_log, "a", encoding="utf-8")
        argv, program = self.application()
        self.spawn("velmora", argv, executable=program, env=environment, stdout=log, stderr=subprocess.STDOUT)
        socket = os.path.join(os.environ["XDG_RUNTIME_DIR"], "velmora.socket")
        try:
            wait_until(lambda: os.path.exists(socket) or self._velmora_gone(), 20, "Velmora's control socket")
        except Failure as failure:
            raise Failure(f"{failure}; {self.compositor_report()}\n"
                          f"where Velmora waits:\n{where_it_waits(self.children['velmora'].pid)}") from None
        with open(self.velmora_log, encoding="utf-8") as lines:
            session = [line.strip() for line in lines if "сеанс" in line]
        # Let it finish starting (tray, plaque) before keys arrive, then give the field the focus.
        time.sleep(1.0)
        swaymsg(f'[title="{FIELD_TITLE}"] focus')
        return session[-1] if session else ""

    @staticmethod
    def compositor_report():
        """Whether sway answers, whether its XWayland runs (sway starts it when the first X client
        connects), and the end of sway's log: what an application that never came up waited on."""
        try:
            subprocess.run(["swaymsg", "-t", "get_version"], capture_output=True, timeout=5, check=True)
            answers = "sway answers"
        except (subprocess.SubprocessError, OSError):
            answers = "sway does not answer"
        runtime = os.environ["XDG_RUNTIME_DIR"]
        xwayland = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/comm") as comm, open(f"/proc/{pid}/environ", "rb") as environ:
                    if comm.read().strip() == "Xwayland" and f"XDG_RUNTIME_DIR={runtime}".encode() in environ.read().split(b"\0"):
                        xwayland.append(pid)
            except OSError:
                continue
        log = os.path.join(runtime, "sway.log")
        try:
            with open(log, encoding="utf-8", errors="replace") as lines:
                tail = "".join(lines.readlines()[-15:])
        except OSError:
            tail = "(no log)\n"
        return (f"{answers}; XWayland processes: {', '.join(xwayland) or 'none'}; "
                f"the end of sway's log:\n{tail.rstrip()}")

    @property
    def velmora(self):
        return os.path.join(self.build, "velmora")

    def own_clipboard(self, text):
        self.stop("clipboard")
        child = self.spawn("clipboard", [self.clipboard_owner, text], stdout=subprocess.PIPE, text=True)
        line = child.stdout.readline().split()
        if not line or line[0] != "owned":
            raise Failure("the Wayland clipboard owner did not take the clipboard")
        import base64
        image = base64.b64decode(line[1])
        wait_until(lambda: self.clipboard("text/plain") == text.encode(), 5, "the owner's text on the clipboard")
        return image

    def clipboard(self, target):
        read = subprocess.run(["wl-paste", "--no-newline", "--type", target], capture_output=True, timeout=5)
        return read.stdout if read.returncode == 0 else None

    def bind(self):
        """The bindings a sway user puts in the config (the README's snippet), each command first
        noting when its process began (field 22 of its stat line, what Velmora counts from; shell
        builtins, then `exec`: the command is still that process)."""
        self.stamps = os.path.join(self.work, "key-commands.log")
        stamped = os.path.join(self.work, "key-command")
        with open(stamped, "w", encoding="utf-8") as out:
            out.write("#!/bin/sh\ncommand=$1\nread -r stat </proc/self/stat\nset -- ${stat##*) }\n"
                      f'echo "$command ${{20}}" >>{self.stamps}\nexec {self.velmora} "$command"\n')
        os.chmod(stamped, 0o755)
        swaymsg(f"bindsym --no-repeat Alt_R exec {stamped} --press")
        swaymsg(f"bindsym --release Alt_R exec {stamped} --release")
        swaymsg(f"bindsym --no-repeat Mod4+Escape exec {self.velmora} --cancel")

    def commands_run(self):
        """(command, when its process began in seconds since boot) of every bound hotkey command
        sway has run so far."""
        ticks = os.sysconf("SC_CLK_TCK")
        try:
            with open(self.stamps, encoding="utf-8") as lines:
                return [(word, int(at) / ticks) for word, at in (line.split() for line in lines if line.strip())]
        except OSError:
            return []


class StretchedTap(Exception):
    """The machine held a tap up so long that sway ran its commands a hold apart: Velmora rightly
    took it for a hold, and the case proves nothing."""


def wav_seconds(path):
    with wave.open(path) as audio:
        return audio.getnframes() / audio.getframerate()


def keys(*arguments):
    """One wtype run: a virtual keyboard of its own, as a user's keyboard reaches sway."""
    return subprocess.Popen(["wtype", *arguments])


def dictate(rig, wav, toggle=False, watch_focus=None):
    """Right Alt held through sway while the phrase plays (or tapped before and after it);
    returns (release time, landing time, text)."""
    rig.field_command('set ""')
    mark = rig.field.mark()
    dictate.service_mark = rig.service.mark()
    length = wav_seconds(wav)
    if toggle:
        ran = len(rig.commands_run())
        keys("-P", "Alt_R", "-s", "80", "-p", "Alt_R").wait(timeout=10)
        tap = wait_until(lambda: (lambda run: run if len(run) == 2 else None)(rig.commands_run()[ran:]), 10,
                         "sway to run the tap's --press and --release")
        if sorted(word for word, _ in tap) != ["--press", "--release"]:
            raise Failure(f"sway ran {tap!r} for one tap")
        apart = dictate.tap_apart = abs(tap[1][1] - tap[0][1])
        if apart >= TAP_SECONDS:
            raise StretchedTap(f"sway started the tap's commands {1000 * apart:.0f} ms apart")
        time.sleep(0.2)
        player = rig.play(wav)
        if watch_focus:
            watch_focus()
        player.wait(timeout=30)
        up = time.monotonic()
        keys("-P", "Alt_R", "-s", "80", "-p", "Alt_R").wait(timeout=10)
    else:
        holder = keys("-P", "Alt_R", "-s", str(int(1000 * (length + 0.5))), "-p", "Alt_R")
        time.sleep(0.2)
        player = rig.play(wav)
        if watch_focus:
            watch_focus()
        player.wait(timeout=30)
        holder.wait(timeout=30)
        up = time.monotonic()
    landed = rig.field.wait(lambda item: item if item.get("changed") else None, 20,
                            "the dictated text to reach the Wayland field", mark)
    if landed["changed"] != EXPECTED:
        raise Failure(f"the Wayland field got {landed['changed']!r} instead of {EXPECTED!r}")
    if toggle and landed["at"] < up:
        raise Failure(f"the text landed {1000 * (up - landed['at']):.0f} ms before the second tap: "
                      "the first tap was taken for a hold")
    return up, landed["at"], landed["changed"]


def toggle_case(rig, wav, tries=3):
    """Tap, speak, tap. A tap the machine stretched past a tap's length before sway ran its
    commands is put right (the recording it began cancelled) and tried again, saying so."""
    for attempt in range(1, tries + 1):
        try:
            return dictate(rig, wav, toggle=True)
        except StretchedTap as stretched:
            say(f"  {stretched}: a hold, not a tap, for Velmora too; cancelled, trying again ({attempt}/{tries})")
            subprocess.run([rig.velmora, "--cancel"], capture_output=True, timeout=10)
            time.sleep(1.5)  # whatever the cut-short hold sent lands before the next try looks
    raise Failure(f"sway ran the commands of {tries} taps a hold apart: the machine is too busy for the case")


def stop_at_service(rig):
    """When the last dictation's stop message reached the service (its stamp), or None."""
    for at, text in rig.service.since(dictate.service_mark):
        if text.endswith('text frame: {"type":"stop"}'):
            return at
    return None


def restored(rig, image):
    wait_until(lambda: rig.clipboard("text/plain") == FORMER_TEXT.encode()
               and rig.clipboard("image/png") == image, 5,
               "the former clipboard (text and image) to come back for Wayland clients")


def focus_keeper(rig):
    """During the hold: the plaque is up, and the field still has the keyboard focus."""
    def check():
        wait_until(lambda: any("audio frame 3:" in text for _, text in rig.service.since(0)), 10,
                   "audio frames from Velmora")
        window = focused_window()
        if window != FIELD_TITLE:
            raise Failure(f"the keyboard focus moved to {window!r} while the plaque showed")
        say("  the plaque shows; the keyboard focus stays on the Wayland field")
    return check


def cancel_case(rig, wav):
    rig.field_command('set ""')
    mark = rig.service.mark()
    # The key is held through the cancel: whether a quick press counts as a tap depends on how
    # soon the binding's commands start, which a loaded machine stretches.
    holder = keys("-P", "Alt_R", "-s", "8000", "-p", "Alt_R")
    player = rig.play(wav)
    wait_until(lambda: any("audio frame 3:" in text for _, text in rig.service.since(mark)), 7,
               "audio frames of the recording to be cancelled")
    keys("-M", "logo", "-k", "Escape", "-m", "logo").wait(timeout=10)
    if holder.poll() is not None:
        raise Failure("right Alt came up before the cancel was sent; the case proves nothing")
    holder.wait(timeout=20)
    player.wait(timeout=30)
    time.sleep(1.5)
    text = rig.field_command("text")
    finals = [t for _, t in rig.service.since(mark) if t.startswith("sent the given transcript")]
    if text or finals:
        raise Failure(f"the cancelled dictation still delivered (field {text!r}, {len(finals)} final texts)")


def read_file(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as received:
            return received.read()
    except FileNotFoundError:
        return None


def terminal_case(rig, wav, image):
    """A native Wayland terminal (foot) reads Ctrl+V as "insert the next key literally": the chord
    follows its app id, and the shell in it gets the text. Skipped, saying so, without foot."""
    if not shutil.which("foot"):
        say("  foot is not installed: the Wayland terminal case was skipped")
        return
    received = os.path.join(rig.work, "terminal-received")
    rig.spawn("terminal", ["foot", "--config=/dev/null", "--log-level=error", "sh", "-c",
                           'stty raw -echo && exec cat > "$0"', received])
    wait_until(lambda: read_file(received) is not None, 10, "the shell in foot")
    # The shell may start before foot's window is on screen.
    def focus_foot():
        try:
            swaymsg('[app_id="foot"] focus')
        except Failure:
            return False
        return focused_window() not in (None, FIELD_TITLE)
    wait_until(focus_foot, 10, "foot to get the focus")
    length = wav_seconds(wav)
    holder = keys("-P", "Alt_R", "-s", str(int(1000 * (length + 0.5))), "-p", "Alt_R")
    time.sleep(0.2)
    rig.play(wav).wait(timeout=30)
    holder.wait(timeout=30)
    try:
        wait_until(lambda: read_file(received) == EXPECTED, 20, "the dictated text in foot's shell")
    except Failure:
        raise Failure(f"foot's shell got {read_file(received)!r} instead of {EXPECTED!r}")
    restored(rig, image)
    rig.stop("terminal")
    swaymsg(f'[title="{FIELD_TITLE}"] focus')


def bench(rig, count):
    """Control command -> recording started: `velmora --press` run as a binding runs it, until the
    service sees the new stream's first frame (stream mode opens it when the recording starts,
    so this bounds the start from above); then --cancel, and again."""
    times = []
    for _ in range(count):
        mark = rig.service.mark()
        start = time.monotonic()
        subprocess.run([rig.velmora, "--press"], check=True)
        at, _ = rig.service.wait(lambda item: item if item[1].startswith("stream ") else None, 5,
                                 "the recording's stream to open", mark)
        times.append(at - start)
        subprocess.run([rig.velmora, "--cancel"], check=True)
        time.sleep(1.0)  # the "Отменено" plaque goes away
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True)
    parser.add_argument("--clipboard-owner", required=True)
    parser.add_argument("--demo", action="store_true")
    parser.add_argument("--bench", type=int, default=0)
    parser.add_argument("--dictations", type=int, default=0)
    parser.add_argument("--give-up-after", type=float, default=0, help="seconds; 0: never")
    options = parser.parse_args()
    give_up_after(options.give_up_after)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
    if not os.environ.get("WAYLAND_DISPLAY"):
        print("run this under scripts/wayland-session (it starts a headless sway)", file=sys.stderr)
        return 2

    rig = WaylandRig(options.build, options.clipboard_owner)
    try:
        rig.start_microphone()
        wav = speech(rig.work)
        rig.start_service("--transcript", TRANSCRIPT, *[f"--partial={text}" for text in PARTIALS],
                          "--accept-key", DEMO_KEY)
        rig.start_field()
        say("== Dictation on a Wayland session (headless sway) ==")
        say("  a native Wayland GTK field (GDK_BACKEND=wayland) has the keyboard focus")
        rig.bind()
        say("  sway binds right Alt: --press on the way down, --release on the way up")
        session = rig.start_velmora(mode="stream", replacements=REPLACEMENTS)
        say(f"  {session}")
        image = rig.own_clipboard(FORMER_TEXT)
        say(f"  a Wayland application holds {FORMER_TEXT!r} and an image on the clipboard")
        up, landed, text = dictate(rig, wav, watch_focus=focus_keeper(rig))
        say(f"  right Alt held through sway while the phrase played; the field got {text!r}")
        restored(rig, image)
        say("  clipboard restored for Wayland clients: the former text and image are back")
        say(f"  release -> text in the Wayland field: {1000 * (landed - up):.0f} ms")
        if not options.demo:
            up, landed, text = toggle_case(rig, wav)
            say(f"  tap-to-toggle through the bindings: the field got {text!r} "
                f"({1000 * (landed - up):.0f} ms after the second tap; the first tap's commands "
                f"started {1000 * dictate.tap_apart:.0f} ms apart)")
            restored(rig, image)
            cancel_case(rig, wav)
            say("  tapped, then Super+Escape (bound to --cancel): nothing was delivered")
            if focused_window() != FIELD_TITLE:
                raise Failure(f"the focus ended on {focused_window()!r}, not on the field")
            terminal_case(rig, wav, image)
            say("  a foot terminal (native Wayland) has the focus: Ctrl+Shift+V chosen from its app id, "
                "its shell got the text, the clipboard came back")
        if options.dictations:
            latencies, tails = [], []
            for _ in range(options.dictations):
                up, landed, _ = dictate(rig, wav)
                latencies.append(landed - up)
                stop = stop_at_service(rig)
                if stop is not None:
                    tails.append(stop - up)
                restored(rig, image)
            say(f"  release -> text in the Wayland field over {len(latencies)} dictations: "
                f"min {1000 * min(latencies):.0f}, median {1000 * statistics.median(latencies):.0f}, "
                f"max {1000 * max(latencies):.0f} ms")
            if tails:
                # The tail (release -> the stop at the service) is the recording's own end; the
                # rest is ours: the final's wait, the clean-up, the paste into the field.
                say(f"  of that, tail (release -> stop at the service): median {1000 * statistics.median(tails):.0f} ms; "
                    f"total - tail: median {1000 * (statistics.median(latencies) - statistics.median(tails)):.0f} ms")
        if options.bench:
            times = bench(rig, options.bench)
            say(f"  control command -> recording started (stream's first frame at the service): median {1000 * statistics.median(times):.1f} ms "
                f"of {len(times)} (min {1000 * min(times):.1f}, max {1000 * max(times):.1f})")
        say("wayland: passed")
        return 0
    except Failure as failure:
        print(f"wayland dictation failed: {failure}", file=sys.stderr, flush=True)
        if os.path.exists(rig.velmora_log):
            with open(rig.velmora_log, encoding="utf-8") as log:
                sys.stderr.write("Velmora's output:\n" + log.read())
        return 1
    finally:
        rig.close()


if __name__ == "__main__":
    sys.exit(main())
