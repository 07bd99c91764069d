#!/usr/bin/python3
"""The longest main-loop stall of the real application (velmora-app-probe: the application with a
timer that reports, once a second, how late its ticks came), in three phases on one throw-away
desktop with the virtual microphone and the local service:
  idle      - nothing happens for a few seconds (what the machine's own load costs);
  dictation - N dictations in a row (stream mode), hold and release as a user does;
  stopped   - the sound server is stopped (SIGSTOP) and right Alt is pressed and held for 3 s,
              past the 2 s start deadline, then let go; the server is then continued.
Run inside scripts/desktop-session (the bench_e2e_stall build target does that):
  stall.py --build BUILD [--runs 20] [--goal-ms 50]"""
import argparse
import os
import re
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))

from dictation import REPLACEMENTS, TRANSCRIPT, dictate, speech  # noqa: E402
from keys import RIGHT_ALT  # noqa: E402
from rig import Failure, Rig  # noqa: E402

PROBE = re.compile(r"^main-loop-probe t=(\d+\.\d+) longest_ms=(\d+\.\d+)$")


def probe_lines(rig):
    with open(rig.velmora_log, encoding="utf-8") as log:
        for line in log:
            found = PROBE.match(line.strip())
            if found:
                yield float(found.group(1)), float(found.group(2))


def longest(rig, start, end):
    """The longest stall reported for the seconds that overlap [start, end], and the five
    longest of those seconds' figures (a single outlier or a pattern)."""
    values = sorted((ms for at, ms in probe_lines(rig) if start < at <= end + 1.0), reverse=True)
    if not values:
        raise Failure("the probe reported nothing for a phase; is this velmora-app-probe?")
    return values[0], values[:5], len(values)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--goal-ms", type=float, default=50)
    options = parser.parse_args()
    rig = Rig(options.build)
    try:
        rig.start_display()
        rig.start_microphone()
        rig.start_service("--transcript", TRANSCRIPT)
        rig.start_field()
        rig.start_velmora(program=os.path.join(rig.build, "velmora-app-probe"), mode="stream",
                          replacements=REPLACEMENTS)
        wav = speech(rig.work)
        time.sleep(2)  # start-up is the start-up benchmark's business

        figures = {}
        start = time.monotonic()
        time.sleep(4)
        figures["idle"] = longest(rig, start, time.monotonic())

        start = time.monotonic()
        begun = []
        for _ in range(options.runs):
            begun.append(time.monotonic())
            dictate(rig, wav)
        figures[f"{options.runs} dictations"] = longest(rig, start, time.monotonic())
        # Which dictations the long seconds fell in: first use, or every time.
        over = [(at, ms) for at, ms in probe_lines(rig) if start < at and ms > options.goal_ms]
        for at, ms in over:
            number = sum(1 for began in begun if began < at)
            print(f"  a second over the goal ({ms:.0f} ms) ended during dictation {number}")

        if not rig.pulse_pid:
            raise Failure("pulse-vmic did not name the sound server's process")
        time.sleep(1.5)
        start = time.monotonic()
        os.kill(rig.pulse_pid, signal.SIGSTOP)
        try:
            rig.keys.press(RIGHT_ALT)
            time.sleep(3)
            rig.keys.release(RIGHT_ALT)
            time.sleep(1)
        finally:
            os.kill(rig.pulse_pid, signal.SIGCONT)
        figures["server stopped, key held"] = longest(rig, start, time.monotonic())

        print(f"Longest main-loop stall (goal <= {options.goal_ms:g} ms), load average "
              f"{os.getloadavg()[0]:.1f}:")
        for name, (ms, top, seconds) in figures.items():
            print(f"  {name:<28} {ms:7.1f} ms   (five longest seconds of {seconds}: "
                  + ", ".join(f"{value:.0f}" for value in top) + ")")
        busy = [name for name, (ms, _, _) in figures.items() if ms > options.goal_ms]
        if busy:
            print("over the goal: " + ", ".join(busy))
        return 1 if busy else 0
    except Failure as failure:
        print(f"stall: {failure}", file=sys.stderr)
        return 1
    finally:
        rig.close()


if __name__ == "__main__":
    sys.exit(main())
