#!/usr/bin/python3
"""A day of use in one run: N dictations in a row (default 500) into a GTK field against the local
service, alternating hold and tap-to-toggle, the other application's clipboard alternating between
text alone and text with an image, and every 25 dictations a menu action (the mode switched
between stream and batch in config.json, then "Перечитать config.json" chosen in the tray menu
through AT-SPI). After a warm-up of 50 dictations, Velmora's resident memory, open file
descriptors and threads are sampled after each dictation.
Goals: resident memory grows by at most 2 MB after the warm-up; descriptors and threads constant.
Run inside scripts/desktop-session (the bench_e2e_day build target does that):
  day.py --build BUILD [--clipboard-owner PROGRAM] [--runs 500] [--warm-up 50] [--program APP]
(--program runs another build of the application, or a wrapper that starts it under a memory
profiler; it must keep the name "velmora" for its windows, e.g. with RESOURCE_NAME=velmora.)"""
import argparse
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))

from dictation import FORMER_TEXT, REPLACEMENTS, TRANSCRIPT, dictate, speech  # noqa: E402
from rig import HERE, Failure, Rig, service_address  # noqa: E402

RELOAD = "Перечитать config.json"


def sample(pid):
    with open(f"/proc/{pid}/status", encoding="utf-8") as status:
        fields = dict(line.split(":", 1) for line in status if ":" in line)
    return {"rss_kb": int(fields["VmRSS"].split()[0]), "threads": int(fields["Threads"]),
            "fds": len(os.listdir(f"/proc/{pid}/fd"))}


def write_config(rig, mode):
    path = os.path.join(rig.config_home, "KivoDictation", "config.json")
    with open(path, encoding="utf-8") as current:
        config = json.load(current)
    config["mode"] = mode
    with open(path, "w", encoding="utf-8") as out:
        json.dump(config, out, ensure_ascii=False)


def choose_in_menu(rig, title):
    x, y, width, height = rig.tray_icon()
    chosen = subprocess.run(["/usr/bin/python3", f"{HERE}/tray_menu.py", "--choose", title,
                             str(x + width // 2), str(y + height // 2)], capture_output=True, text=True, timeout=60)
    if chosen.returncode != 0:
        raise Failure(f"could not choose {title!r} in the tray menu: {chosen.stdout.strip()} {chosen.stderr.strip()}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--clipboard-owner", default=None)
    parser.add_argument("--runs", type=int, default=500)
    parser.add_argument("--warm-up", type=int, default=50)
    parser.add_argument("--program", default=None)
    options = parser.parse_args()
    # Another build of the application talks to its build's own address, not a free port.
    rig = Rig(options.build, options.clipboard_owner,
              port=service_address(options.build) if options.program else None)
    try:
        rig.start_display()
        rig.start_microphone()
        rig.start_service("--transcript", TRANSCRIPT)
        rig.start_field()
        rig.start_velmora(program=options.program, mode="stream", replacements=REPLACEMENTS, tapToToggle=True)
        pid = rig.children["velmora"].pid
        wav = speech(rig.work, "Проверка.")
        mode = "stream"
        samples = []
        started = time.monotonic()
        for number in range(1, options.runs + 1):
            if number % 2:
                rig.own_clipboard(FORMER_TEXT)  # text and image (or text alone without the owner)
            else:
                rig.stop("clipboard")
                rig.clipboard_owner, owner = None, rig.clipboard_owner
                rig.own_clipboard(FORMER_TEXT)  # text alone, through xclip
                rig.clipboard_owner = owner
            dictate(rig, wav, toggle=number % 4 == 0, timeout=30)
            if number % 25 == 0:
                mode = "batch" if mode == "stream" else "stream"
                write_config(rig, mode)
                choose_in_menu(rig, RELOAD)
            if number >= options.warm_up:
                # A dictation's own connection and worker thread close a moment after the text
                # lands; what is still there 2 s later stays.
                deadline = time.monotonic() + 2
                now = sample(pid)
                while samples and time.monotonic() < deadline and (
                        now["fds"] != samples[0]["fds"] or now["threads"] != samples[0]["threads"]):
                    time.sleep(0.1)
                    now = sample(pid)
                samples.append(now)
            if number % 50 == 0:
                print(f"  {number} dictations, {time.monotonic() - started:.0f} s: {samples[-1] if samples else ''}",
                      flush=True)
        first, last = samples[0], samples[-1]
        growth_mb = (last["rss_kb"] - first["rss_kb"]) / 1024
        rss = [s["rss_kb"] / 1024 for s in samples]
        fds = sorted({s["fds"] for s in samples})
        threads = sorted({s["threads"] for s in samples})
        print(f"A day of use: {options.runs} dictations, measured after {options.warm_up}")
        print(f"  resident memory: {rss[0]:.1f} MB -> {rss[-1]:.1f} MB (min {min(rss):.1f}, max {max(rss):.1f}); "
              f"growth {growth_mb:+.2f} MB (goal <= 2 MB)")
        print(f"  open descriptors seen: {fds}; threads seen: {threads} (goal: one value each)")
        met = growth_mb <= 2 and len(fds) == 1 and len(threads) == 1
        print("goals met" if met else "goals NOT met")
        return 0 if met else 1
    except Failure as failure:
        print(f"day: {failure}", file=sys.stderr)
        with open(rig.velmora_log, encoding="utf-8", errors="replace") as log:
            print("Velmora's last lines:\n" + "".join(log.readlines()[-30:]), file=sys.stderr)
        return 1
    finally:
        rig.close()


if __name__ == "__main__":
    sys.exit(main())
