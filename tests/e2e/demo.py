#!/usr/bin/python3
"""The headless demo, also run as the end-to-end test of the main path: two dictations into a GTK
field — streamed, then uploaded in one piece — with the user's clipboard restored after each.
Run inside scripts/desktop-session:  demo.py --build BUILD [--shots DIR] [--clipboard-owner PROGRAM]
Exits 0 only when the field got exactly the tidied transcript both times."""
import argparse
import os
import signal
import subprocess
import sys

from dictation import EXPECTED, FORMER_TEXT, PARTIALS, REPLACEMENTS, TRANSCRIPT, clipboard_restored, dictate, speech
from rig import DEMO_KEY, Failure, Rig, give_up_after


def say(line):
    print(line, flush=True)


def echo_service(item):
    # Every audio frame has a line of its own; those are summed up per dictation instead.
    if " audio frame " not in item[1]:
        say(f"  [service] {item[1]}")


def screenshot_when_interim(rig, shots, mode):
    """During the hold: once the service has sent every interim text, photograph the desktop."""

    def during(result):
        start = rig.service.mark()
        rig.service.wait(lambda item: f"audio frame {len(PARTIALS) + 2}:" in item[1], 10,
                         "audio frames from Velmora", start)
        say(f"  audio frames are arriving; the service answered them with the interim texts {PARTIALS}")
        path = os.path.join(shots, f"hud-{mode}.png")
        subprocess.run(["import", "-window", "root", path], check=True)
        say(f"  screenshot with the interim text in the HUD: {path}")

    return during


def run_dictation(rig, wav, mode, shots):
    say(f"== Dictation in {mode} mode ==")
    rig.start_velmora(mode=mode, replacements=REPLACEMENTS)
    image = rig.own_clipboard(FORMER_TEXT)
    say(f"  the clipboard holds another application's text {FORMER_TEXT!r}" + (" and an image" if image else ""))
    say("  right Alt down (XTest); the phrase plays into the virtual microphone")
    during = screenshot_when_interim(rig, shots, mode) if mode == "stream" else None
    result = dictate(rig, wav, during=during)
    say("  right Alt up")
    if result.frames:
        say(f"  audio frames sent: {result.frames} ({result.frame_bytes} bytes); "
            f"key down -> first frame on the wire: {1000 * (result.first_frame - result.down):.0f} ms")
    if result.final:
        say(f"  final text from the service: {TRANSCRIPT!r}")
    if result.request:
        say(f"  upload answered with status {result.statuses[0]}: {TRANSCRIPT!r}")
    say(f"  text in the field: {result.text!r}")
    clipboard_restored(rig, image)
    say("  clipboard restored: the former content is back" + (" (text and image)" if image else ""))
    say(f"  release -> text in the field: {1000 * result.latency:.0f} ms")
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True)
    parser.add_argument("--shots", default=None)
    parser.add_argument("--clipboard-owner", default=None)
    parser.add_argument("--give-up-after", type=float, default=0, help="seconds; 0: never")
    options = parser.parse_args()
    give_up_after(options.give_up_after)
    shots = options.shots or os.path.join(options.build, "demo")
    os.makedirs(shots, exist_ok=True)
    # Ctrl+C and a polite kill both end in the same clean-up.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))

    rig = Rig(options.build, options.clipboard_owner)
    try:
        rig.start_display()
        rig.start_microphone()
        say("PulseAudio is up with the virtual microphone 'vmic'")
        wav = speech(rig.work)
        say(f"espeak-ng spoke {EXPECTED.replace('Velmora', 'Велмора')!r} into {os.path.basename(wav)}")
        rig.start_service("--transcript", TRANSCRIPT, *[f"--partial={text}" for text in PARTIALS],
                          "--accept-key", DEMO_KEY, echo=echo_service)
        rig.start_field()
        say("a GTK text field has the keyboard focus")
        timings = {}
        for mode in ("stream", "batch"):
            timings[mode] = run_dictation(rig, wav, mode, shots).latency
        say("== Result ==")
        for mode, seconds in timings.items():
            say(f"  {mode}: release -> text in the field {1000 * seconds:.0f} ms")
        say(f"both dictations landed as {EXPECTED!r}")
        return 0
    except Failure as failure:
        print(f"demo failed: {failure}", file=sys.stderr, flush=True)
        if os.path.exists(rig.velmora_log):
            with open(rig.velmora_log, encoding="utf-8") as log:
                sys.stderr.write("Velmora's output:\n" + log.read())
        return 1
    except KeyboardInterrupt:
        print("demo interrupted; stopping everything it started", file=sys.stderr)
        return 130
    finally:
        rig.close()


if __name__ == "__main__":
    sys.exit(main())
