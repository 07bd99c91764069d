#!/usr/bin/python3
"""Dictation latency of the real application against the local service answering at once: key
release -> text in the field over N dictations per mode, min / median / max, split into parts
from timestamps seen outside the application, and key-down -> first audio frame on the wire.
Run inside scripts/desktop-session (the bench_e2e_latency build target does that):
  latency.py --build BUILD [--clipboard-owner PROGRAM] [--post-process-bench PROGRAM] [--runs 20]

Parts, stream mode: tail = release -> the stream's stop message at the service (the 0.2 s of
capture after release, then the stop); final = stop -> Velmora puts the text on the clipboard,
less post-processing (the service answers at once, so this is the client's wait for the final);
post-processing = postProcess on the phrase (Google Benchmark); paste = clipboard taken -> text
in the field (Ctrl+V and the field fetching the text).
Batch mode: tail + upload = release -> the service has the whole WAV and answers; answer = the
answer -> clipboard taken, less post-processing; post-processing and paste as above."""
import argparse
import json
import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))

from dictation import FORMER_TEXT, REPLACEMENTS, TRANSCRIPT, clipboard_restored, dictate, speech  # noqa: E402
from rig import Failure, Rig  # noqa: E402

# What each mode may add to its tail (the measured median of the first part): the stream's wait
# for the final and the batch answer's way to the clipboard, plus post-processing and paste.
MARGINS = {"stream": 0.025, "batch": 0.020}
FIRST_FRAME_GOAL = 0.100


def post_process_seconds(program):
    """Median time of postProcess on the phrase with our one replacement, from the benchmark."""
    if not program:
        return 0.0
    run = subprocess.run([program, "--benchmark_filter=BM_PostProcessPhrase/0$", "--benchmark_format=json",
                          "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
                         capture_output=True, text=True, check=True)
    for entry in json.loads(run.stdout)["benchmarks"]:
        if entry.get("aggregate_name") == "median":
            return entry["real_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[entry["time_unit"]]
    return 0.0


def row(name, values):
    ms = [1000 * value for value in values]
    return f"  {name:<26} min {min(ms):7.1f}  median {statistics.median(ms):7.1f}  max {max(ms):7.1f} ms"


def measure(rig, wav, mode, runs, post):
    rig.start_velmora(mode=mode, replacements=REPLACEMENTS)
    parts = {"total": [], "first audio frame": []}
    names = (["tail", "final"] if mode == "stream" else ["tail + upload", "answer"]) + ["post-processing", "paste"]
    for name in names:
        parts[name] = []
    for _ in range(runs):
        image = rig.own_clipboard(FORMER_TEXT)
        result = dictate(rig, wav)
        served = result.stop if mode == "stream" else result.request
        if served is None or result.pasted is None:
            missing = "the service's " + ("stop" if mode == "stream" else "request") if served is None \
                else "the field's clipboard change"
            raise Failure(f"{mode}: no timestamp of {missing} in this dictation")
        parts["total"].append(result.latency)
        parts[names[0]].append(served - result.up)
        parts[names[1]].append(result.pasted - served - post)
        parts["post-processing"].append(post)
        parts["paste"].append(result.landed - result.pasted)
        if result.first_frame is not None:
            parts["first audio frame"].append(result.first_frame - result.down)
        clipboard_restored(rig, image)
    return parts


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--clipboard-owner", default=None)
    parser.add_argument("--post-process-bench", default=None)
    parser.add_argument("--runs", type=int, default=20)
    options = parser.parse_args()
    post = post_process_seconds(options.post_process_bench)
    rig = Rig(options.build, options.clipboard_owner)
    try:
        rig.start_display()
        rig.start_microphone()
        wav = speech(rig.work, "Проверка связи.")
        rig.start_service("--transcript", TRANSCRIPT)
        rig.start_field()
        for mode in ("stream", "batch"):
            parts = measure(rig, wav, mode, options.runs, post)
            print(f"{mode} mode, {options.runs} dictations (release -> text in the field):")
            for name, values in parts.items():
                if values and name != "first audio frame":
                    print(row(name, values))
            median = statistics.median(parts["total"])
            tail = next(values for name, values in parts.items() if name.startswith("tail"))
            goal = statistics.median(tail) + MARGINS[mode]
            verdict = "met" if median <= goal else "MISSED"
            print(f"  goal: median <= tail + {1000 * MARGINS[mode]:.0f} ms = {1000 * goal:.1f} ms: {verdict}")
            if parts["first audio frame"]:
                print(row("key down -> first frame", parts["first audio frame"]))
                first = statistics.median(parts["first audio frame"])
                print(f"  goal: median <= {1000 * FIRST_FRAME_GOAL:.0f} ms: "
                      f"{'met' if first <= FIRST_FRAME_GOAL else 'MISSED'}")
        return 0
    except Failure as failure:
        print(f"latency: {failure}", file=sys.stderr)
        return 2
    finally:
        rig.close()


if __name__ == "__main__":
    sys.exit(main())
