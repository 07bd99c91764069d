#!/usr/bin/python3
"""Prints the `apps` ring's results as a table, program x layout and session, each cell the
release -> text times of that case's dictations in ms (a measurement, never a limit), and each
case's wall time. The table also goes to table.txt beside RESULTS, for `make` to show after CTest.
  table.py RESULTS [--reset]    --reset: empties RESULTS and the table (before a run)"""
import json
import os
import sys


def main():
    path = sys.argv[1]
    table = os.path.join(os.path.dirname(path), "table.txt")
    if "--reset" in sys.argv[2:]:
        for old in (path, table):
            if os.path.exists(old):
                os.remove(old)
        return 0
    lines = render(path)
    print("\n".join(lines))
    with open(table, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")
    return 0


def render(path):
    latest = {}
    if os.path.exists(path):
        with open(path, encoding="utf-8") as lines:
            for line in lines:
                entry = json.loads(line)
                latest[entry["case"]] = entry
    if not latest:
        return ["apps: no case ran"]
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
    lines = ["apps: release -> text in the program, ms (one figure per field)"]
    for row in [header, ["-" * w for w in widths]] + rows:
        lines.append("| " + " | ".join(cell.ljust(w) for cell, w in zip(row, widths)) + " |")
    timed = [e for e in latest.values() if "seconds" in e]
    if timed:
        lines.append(f"apps: {len(latest)} cases, {sum(e['seconds'] for e in timed):.0f} s in the cases "
                     "(start of the desktop to its end)")
    for e in sorted(latest.values(), key=lambda e: e["case"]):
        if e["status"] != "passed":
            lines.append(f"{e['case']}: {e['status']}: {e.get('reason', '')}")
    return lines


if __name__ == "__main__":
    sys.exit(main())
