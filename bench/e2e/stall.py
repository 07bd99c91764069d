#!/usr/bin/python3
"""The longest main-loop stall of the real application (velmora-app-probe: the application with a
timer that reports, once a second, how late its ticks came), in three phases on one throw-away
desktop with the virtual microphone and the local service:
  idle      - nothing happens for a few seconds (what the machine's own load costs);
  dictation - N dictations in a row (stream mode), hold and release as a user does;
  stopped   - the sound server is stopped (SIGSTOP) and right Alt is pressed and held for 3 s,
              past the 2 s start deadline, then let go; the server is then continued.
Run inside scripts/desktop-session (the bench_e2e_stall build target does that):
  stall.py --build BUILD [--runs 20] [--goal-ms 50] [--trace-ms MS]
With --trace-ms, every stall of at least MS milliseconds is printed at the end with where the main
thread was (sampled stacks, resolved with addr2line) and how much of it was spent on the CPU,
waiting for a CPU, or asleep."""
import argparse
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))

from dictation import REPLACEMENTS, TRANSCRIPT, dictate, speech  # noqa: E402
from keys import RIGHT_ALT  # noqa: E402
from rig import Failure, Rig  # noqa: E402

PROBE = re.compile(r"^main-loop-probe t=(\d+\.\d+) longest_ms=(\d+\.\d+) own_ms=(-?\d+\.\d+)$")


def probe_lines(rig):
    with open(rig.velmora_log, encoding="utf-8") as log:
        for line in log:
            found = PROBE.match(line.strip())
            if found:
                yield float(found.group(1)), float(found.group(2)), float(found.group(3))


def longest(rig, start, end):
    """The longest stall reported for the seconds that overlap [start, end], the five longest of
    those seconds' figures (a single outlier or a pattern), and the longest stall less the time
    the main thread waited, runnable, for a CPU (the part the application's own work and its
    waits on other processes make; the rest is the machine's load)."""
    seconds = [(ms, own) for at, ms, own in probe_lines(rig) if start < at <= end + 1.0]
    if not seconds:
        raise Failure("the probe reported nothing for a phase; is this velmora-app-probe?")
    values = sorted((ms for ms, _ in seconds), reverse=True)
    own = max(max(own, 0.0) for _, own in seconds)
    return values[0], values[:5], len(values), own


def print_traces(rig, phases):
    """The probe's stall traces, each named by its phase, each stack's frames resolved to
    function, file and line."""
    resolved = {}

    def resolve(frame):
        module, _, rest = frame.partition("+0x")
        offset, _, name = rest.partition(" ")
        if os.path.basename(module) == "velmora":  # the name the application runs under
            module = os.path.join(rig.build, "velmora-app-probe")
        if frame not in resolved:
            answer = subprocess.run(["addr2line", "-f", "-C", "-p", "-e", module, hex(int(offset, 16) - 1)],
                                    capture_output=True, text=True).stdout.strip()
            where = answer if answer and not answer.startswith("??") else (name or "?")
            resolved[frame] = f"{os.path.basename(module)}: {where}"
        return resolved[frame]

    with open(rig.velmora_log, encoding="utf-8") as log:
        for line in log:
            if not line.startswith("stall-trace"):
                continue
            text = line.rstrip("\n")[len("stall-trace"):]
            began = re.match(r" t=(\d+\.\d+) ", text)
            if began:
                at = float(began.group(1))
                phase = next((name for name, (start, end) in phases.items() if start <= at <= end),
                             "start-up" if at < min(start for start, _ in phases.values()) else "between phases")
                text = f" [{phase}]" + text
            if text.startswith("    ") and "+0x" in text:
                print("      " + resolve(text.strip()))
            else:
                print(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--goal-ms", type=float, default=50)
    parser.add_argument("--trace-ms", type=float, default=0)
    options = parser.parse_args()
    if options.trace_ms:
        os.environ["VELMORA_STALL_TRACE"] = str(options.trace_ms)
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
        phases = {}
        start = time.monotonic()
        time.sleep(4)
        figures["idle"] = longest(rig, start, time.monotonic())
        phases["idle"] = (start, time.monotonic())

        start = time.monotonic()
        begun = []
        for _ in range(options.runs):
            begun.append(time.monotonic())
            dictate(rig, wav)
        figures[f"{options.runs} dictations"] = longest(rig, start, time.monotonic())
        phases["dictations"] = (start, time.monotonic())
        # Which dictations the long seconds fell in: first use, or every time.
        over = [(at, ms) for at, ms, _ in probe_lines(rig) if start < at and ms > options.goal_ms]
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
        phases["server stopped"] = (start, time.monotonic())

        print(f"Longest main-loop stall (goal <= {options.goal_ms:g} ms), load average "
              f"{os.getloadavg()[0]:.1f}:")
        for name, (ms, top, seconds, own) in figures.items():
            print(f"  {name:<28} {ms:7.1f} ms   less waiting for a CPU {own:6.1f} ms   (five longest seconds of "
                  f"{seconds}: " + ", ".join(f"{value:.0f}" for value in top) + ")")
        if options.trace_ms:
            print_traces(rig, phases)
        busy = [name for name, (ms, _, _, _) in figures.items() if ms > options.goal_ms]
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
