#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""make bench-guest: the 32-bit and the 64-bit program side by side, in the virtual machine whose
kernel runs both (scripts/guest.sh bench). Each build gets its own Xvfb display and Wine prefix, and
the two are measured in turns within one run: start-up against the floor program of the same build,
and the stop's chord against its due time, 20 s after the run's entry. Writes the figures into
docs/benchmarks.md between its own markers."""
import os
import statistics
import tempfile

from run import REPORT, Situation, hyperfine, machine, say, timed_stop, write_report
from wine_host import Desktop

RUNS = int(os.environ.get("BENCH_RUNS", "20"))
STOP_RUNS = int(os.environ.get("BENCH_STOP_RUNS", "2"))
BEGIN, END = "<!-- architectures: written by bench/architectures.py -->", "<!-- end of architectures -->"


def measure(desktop, work):
    situation = Situation(desktop, work, f"startup-{desktop.wine['name']}", 50)
    try:
        floor, matchrec = hyperfine(situation, [desktop.command("floor.exe"), desktop.command("matchrec.exe", "start")],
                                    runs=RUNS)
    finally:
        situation.close()
    stops = [timed_stop(desktop, work, f"stop-{desktop.wine['name']}-{i}", "capture.avi", None)
             for i in range(STOP_RUNS)]
    return {"floor": floor, "matchrec": matchrec, "chord": [s["chord_after_entry_ms"] for s in stops],
            "entry": [s["entry_ms"] for s in stops]}


def figures(results, wine):
    x86, x64 = results["x86"], results["x64"]
    lines = [
        f"Measured with `make bench-guest` in the virtual machine on: {machine(wine['loader'])}.",
        "",
        "| | 32-bit program | 64-bit build | 32-bit against 64-bit |",
        "|---|---|---|---|",
        f"| floor program | {x86['floor']:.0f} ms | {x64['floor']:.0f} ms | {x86['floor'] / x64['floor']:.2f} |",
        f"| decided `matchrec start` | {x86['matchrec']:.0f} ms | {x64['matchrec']:.0f} ms | "
        f"{x86['matchrec'] / x64['matchrec']:.2f} |",
        f"| start against its own floor | {x86['matchrec'] / x86['floor']:.2f} | {x64['matchrec'] / x64['floor']:.2f} | "
        f"{(x86['matchrec'] / x86['floor']) / (x64['matchrec'] / x64['floor']):.2f} |",
        f"| the chord after its due time (median of {STOP_RUNS}) | {statistics.median(x86['chord']):+.0f} ms | "
        f"{statistics.median(x64['chord']):+.0f} ms | |",
        f"| launch to entry point, in the stops | {statistics.median(x86['entry']):.0f} ms | "
        f"{statistics.median(x64['entry']):.0f} ms | |",
    ]
    return "\n".join(lines)


def main():
    results = {}
    with tempfile.TemporaryDirectory(prefix="bench-") as work:
        for arch in ("x86", "x64"):
            say(f"the {arch} build: Wine prefix, start-up ({RUNS} runs) and {STOP_RUNS} stops")
            desktop = Desktop(work, arch)
            try:
                results[arch] = measure(desktop, work)
                wine = desktop.wine
            finally:
                desktop.close()
    text = figures(results, wine)
    write_report(text, BEGIN, END, "## The two builds side by side, in the virtual machine")
    print(text)
    say(f"written to {REPORT}")


if __name__ == "__main__":
    main()
