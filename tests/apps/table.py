#!/usr/bin/python3
"""Prints the `apps` ring's results as a table, program x layout and session, each cell the
release -> text times of that case's dictations in ms (a measurement, never a limit).
  table.py RESULTS [--reset]    --reset: empties RESULTS (before a run)"""
import json
import os
import sys


def main():
    path = sys.argv[1]
    if "--reset" in sys.argv[2:]:
        if os.path.exists(path):
            os.remove(path)
        return 0
    latest = {}
    if os.path.exists(path):
        with open(path, encoding="utf-8") as lines:
            for line in lines:
                entry = json.loads(line)
                latest[entry["case"]] = entry
    if not latest:
        print("apps: no case ran")
        return 0
    columns = sorted({(e["session"], e["layout"]) for e in latest.values()}, key=lambda c: (c[0] != "x11", c))
    programs = sorted({e["program"] for e in latest.values()})
    cells = {}
    for e in latest.values():
        if e["status"] == "passed":
            text = "/".join(f"{ms:.0f}" for ms in e["ms"])
        else:
            text = e["status"].upper()
        cells[(e["program"], e["session"], e["layout"])] = text
    header = ["program"] + [f"{layout} {session}" for session, layout in columns]
    rows = [[p] + [cells.get((p, s, l), "") for s, l in columns] for p in programs]
    widths = [max(len(row[i]) for row in [header] + rows) for i in range(len(header))]
    print("apps: release -> text in the program, ms (one figure per field)")
    for row in [header, ["-" * w for w in widths]] + rows:
        print("| " + " | ".join(cell.ljust(w) for cell, w in zip(row, widths)) + " |")
    for e in sorted(latest.values(), key=lambda e: e["case"]):
        if e["status"] != "passed":
            print(f"{e['case']}: {e['status']}: {e.get('reason', '')}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
