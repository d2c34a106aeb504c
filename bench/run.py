#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""make bench: matchrec under Wine against what the platform allows, as ratios taken side by side.

Starts one Xvfb display and one Wine prefix with a warm wineserver, runs the stand-in capture
application in each situation, times whole commands with hyperfine and reads the stop sequence off
the stand-in's keyboard-hook log. Writes the figures into docs/benchmarks.md between its figure
markers; the findings written around them are kept.
"""
import datetime
import json
import os
import pathlib
import platform
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests/e2e"))

from standin import CaptureApplication  # noqa: E402
from wine_host import Desktop, missing_program, stamps, windows_path  # noqa: E402

RUNS = int(os.environ.get("BENCH_RUNS", "40"))
STOP_RUNS = int(os.environ.get("BENCH_STOP_RUNS", "3"))
RECORDING_BYTES = 1 << 30
FACTS = {"ZENDRI_STAGE": "Harbor", "ZENDRI_RULE": "Zones", "ZENDRI_WON": "win"}
REPORT = ROOT / "docs/benchmarks.md"
BEGIN, END = "<!-- figures: written by bench/run.py -->", "<!-- end of figures -->"
CTRL = 0x11
KESTRULA_NOTES = "Kestrula notes"


def say(text):
    print(f"bench: {text}", flush=True)


class Situation:
    """The stand-in recording in a fresh recordings folder, with a number of other windows open."""

    def __init__(self, desktop, work, label, windows=0, *options):
        self.folder = pathlib.Path(work) / label
        self.recordings = self.folder / "recordings"
        self.recordings.mkdir(parents=True, exist_ok=True)
        self.destdir = windows_path(self.recordings)
        self.desktop = desktop
        self.application = CaptureApplication(desktop, self.folder, "--record-at-start", "--extra-windows",
                                              str(windows), *options, destdir=self.destdir)
        self.env = desktop.environment(ZENDRI_MP4_DESTDIR=self.destdir, **FACTS)

    def close(self):
        self.application.close()


def hyperfine(situation, commands, runs=RUNS, rounds=4):
    """Median wall time in ms of each command. hyperfine times the commands one after another, so
    the runs are split into rounds: a drift of the machine then falls on every command alike."""
    times = [[] for _ in commands]
    for _ in range(rounds):
        with tempfile.NamedTemporaryFile(suffix=".json") as export:
            subprocess.run(["hyperfine", "-N", "-i", "--style", "none", "--warmup", "3",
                            "--runs", str(max(1, runs // rounds)), "--export-json", export.name,
                            *[shlex.join(c) for c in commands]],
                           env=situation.env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for samples, result in zip(times, json.load(open(export.name))["results"]):
                samples.extend(result["times"])
    return [statistics.median(samples) * 1000 for samples in times]


def phases(situation, runs):
    """Median microseconds of each start-up phase, from the in-process counters of phases.exe."""
    samples = {}
    for _ in range(runs):
        status, out, _, _ = situation.desktop.run("phases.exe", env=situation.env)
        if status != 0:
            raise RuntimeError(f"phases.exe ended with {status}")
        for line in out.splitlines():
            name, value = line.split()
            samples.setdefault(name, []).append(int(value))
    return {name: statistics.median(values) for name, values in samples.items()}


def decided_start(situation):
    status, _, err, _ = situation.desktop.run("matchrec.exe", "start", env=situation.env)
    if status != 1:
        raise RuntimeError(f"'start' while recording answered {status}, not 1: {err.strip()}")


def peak_memory_kib(situation, exe, *args, runs=10):
    """Median peak resident set of the Wine process running the program, from GNU time."""
    peaks = []
    for _ in range(runs):
        with tempfile.NamedTemporaryFile() as out:
            subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out.name, *situation.desktop.command(exe, *args)],
                           env=situation.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            peaks.append(int(pathlib.Path(out.name).read_text().split()[-1]))
    return statistics.median(peaks)


def startup(desktop, work):
    say(f"start-up: floor, window floor and a decided 'start' with 50 other windows, {RUNS} runs each")
    situation = Situation(desktop, work, "startup", 50)
    try:
        decided_start(situation)
        floor, undecided, window_floor, matchrec = hyperfine(situation, [
            desktop.command("floor.exe"), desktop.command("matchrec.exe"), desktop.command("window_floor.exe"),
            desktop.command("matchrec.exe", "start")])
        steps = phases(situation, 20)
        if steps["recording"] != 1:
            raise RuntimeError("phases.exe did not see the stand-in recording; its timings would be of another path")
        memory = {exe: peak_memory_kib(situation, exe, *args)
                  for exe, args in (("floor.exe", ()), ("matchrec.exe", ("start",)))}
    finally:
        situation.close()
    return {"floor": floor, "undecided": undecided, "window_floor": window_floor, "matchrec": matchrec,
            "phases": steps, "memory": memory}


def window_costs(desktop, work, label, count, *options):
    situation = Situation(desktop, work, label, count, *options)
    try:
        decided_start(situation)
        window_floor, matchrec = hyperfine(situation, [desktop.command("window_floor.exe"),
                                                       desktop.command("matchrec.exe", "start")])
        listing = phases(situation, 10)["capture_window_search"]
    finally:
        situation.close()
    return {"windows": count, "window_floor": window_floor, "matchrec": matchrec, "listing_us": listing}


def per_window(desktop, work):
    rows = []
    for count in (10, 100, 1000):
        say(f"cost per window: {count} other windows")
        rows.append(window_costs(desktop, work, f"windows-{count}", count))
    # Windows of other programs titled like the capture application's are each looked at; only the
    # shell's folder windows among them have their program asked.
    say(f"cost per window: {count} other windows titled \"{KESTRULA_NOTES} N\"")
    rows.append({**window_costs(desktop, work, "windows-titled", count, "--extra-windows-title", KESTRULA_NOTES),
                 "titled": KESTRULA_NOTES})
    return rows


def watch_for_removal(path, seen):
    """Records the moment path stops existing, polling every millisecond."""
    while path.exists():
        time.sleep(0.001)
    seen.append(time.time())


def timed_stop(desktop, work, label, name, source):
    """One 'stop' of a 1 GiB recording, read off the hook log: the chord and the end of the move.
    stamped_run.exe is matchrec's entry point that also prints when it was entered, so the chord is
    timed against the entry of the run that pressed it."""
    situation = Situation(desktop, work, label, 0, "--bytes", str(RECORDING_BYTES), "--name", name)
    try:
        source = source or situation.recordings / name
        removed = []
        watcher = threading.Thread(target=watch_for_removal, args=(source, removed), daemon=True)
        watcher.start()
        # Earlier runs leave gigabytes for the disk to write back; that must not land on this one.
        os.sync()
        launched = time.time()
        status, out, _, seconds = desktop.run("stamped_run.exe", "stop", env=situation.env, timeout=300)
        ended = launched + seconds
        watcher.join(timeout=5)
        filed = [p for p in situation.recordings.glob("2*.avi") if p.stat().st_size == RECORDING_BYTES]
        if status != 0 or not removed or len(filed) != 1:
            raise RuntimeError(f"'stop' of {name} answered {status}; filed {[p.name for p in filed]}")
        entry = stamps(out)
        entered = entry["entry_at"] / 1e6
        keys = [(at, vk, down, tick) for at, vk, _, down, _, tick in situation.application.keys()]
        chord_at, chord_tick = next((at, tick) for at, vk, down, tick in keys if vk == CTRL and down)
        [let_go_at] = [at for at, what, _ in situation.application.lines() if what == "release"]
        return {"chord_after_launch_ms": (chord_at - launched - 20) * 1000,
                "entry_ms": (entered - launched) * 1000,
                "chord_after_entry_ms": (chord_at - entered - 20) * 1000,
                # The hook is given the tick at which the event was sent, a 32-bit GetTickCount.
                "chord_sent_ms": (chord_tick - entry["entry_tick"]) % (1 << 32) - 20000,
                "move_ms": (removed[0] - let_go_at) * 1000,
                "exit_ms": (ended - let_go_at) * 1000}
    finally:
        situation.close()
        shutil.rmtree(situation.folder, ignore_errors=True)


def copy_ms(source_folder, target_folder, runs=3):
    """Median time of cp copying a 1 GiB file from one folder to another."""
    source, target = source_folder / "cp-source.bin", target_folder / "cp-target.bin"
    with open(source, "wb") as out:
        chunk = b"standin recording\n" * (1 << 16)
        for _ in range(RECORDING_BYTES // len(chunk)):
            out.write(chunk)
        out.write(chunk[: RECORDING_BYTES % len(chunk)])
    times = []
    for _ in range(runs):
        os.sync()
        began = time.monotonic()
        subprocess.run(["cp", source, target], check=True)
        times.append((time.monotonic() - began) * 1000)
        target.unlink()
    source.unlink()
    return statistics.median(times)


def stop_timing(desktop, work):
    say(f"stop timing: {STOP_RUNS} stops of a 1 GiB recording on one volume (20 s each)")
    same = [timed_stop(desktop, work, f"stop-same-{i}", "capture.avi", None) for i in range(STOP_RUNS)]
    other = pathlib.Path(tempfile.mkdtemp(prefix="matchrec-bench-", dir="/dev/shm"))
    try:
        if other.stat().st_dev == pathlib.Path(work).stat().st_dev:
            return {"same": same, "across": None, "cp_ms": None}
        say(f"stop timing: {STOP_RUNS} stops with the recording on another volume, and cp of the same file")
        across = []
        for i in range(STOP_RUNS):
            folder = other / f"run-{i}"
            folder.mkdir()
            label = f"stop-across-{i}"
            (pathlib.Path(work) / label / "recordings").mkdir(parents=True)
            (pathlib.Path(work) / label / "recordings" / "other").symlink_to(folder)
            across.append(timed_stop(desktop, work, label, "other\\capture.avi", folder / "capture.avi"))
        cp = copy_ms(other, pathlib.Path(work))
    finally:
        shutil.rmtree(other, ignore_errors=True)
    return {"same": same, "across": across, "cp_ms": cp}


# Where in the stop the rematch is launched: ms after the stop's launch, and the stand-in's options.
REMATCHES = [("0 ms into the stop", 0, ()), ("4 s into the stop", 4000, ()), ("19 s into the stop", 19000, ()),
             ("while the stop waits for a 3 s release", 21000, ("--release-after", "3000"))]

# Each build's rematch figures have markers of their own: the 32-bit program may be measured in the
# virtual machine, the 64-bit build here.
def rematch_markers(arch):
    return f"<!-- rematch figures, {arch}: written by bench/run.py -->", f"<!-- end of rematch figures, {arch} -->"


def timed_rematch(desktop, work, label, program, offset_ms, options):
    """A stop and, offset_ms after its launch, the next match's start, launched by launch.exe as a
    match-analysis program launches them. Read off the stand-in's log and the system's process
    times, all on one clock: when the previous recording ended and the rematch's began, after the
    rematch's launch; and when the stop ended, after the capture application let go."""
    try:
        situation = Situation(desktop, work, label, 0, *options)
    except RuntimeError as failure:
        # Seen once in the virtual machine, after a dozen good starts: the stand-in's own failure,
        # not matchrec's. Its log says why; one more try is then a fair measure.
        log = pathlib.Path(work) / label / "standin.log"
        say(f"{label}: {failure}: {log.read_text().strip() if log.exists() else 'no log'}; trying once more")
        situation = Situation(desktop, work, label + "-again", 0, *options)
    try:
        status, out, err, _ = desktop.run("launch.exe", str(program), "0", "stop", "m1", str(offset_ms), "start", "m2",
                                          env=situation.env, timeout=300)
        (_, stop_status, _, stop_exited), (_, start_status, rematch_created, _) = (
            tuple(int(field) for field in line.split()) for line in out.splitlines())
        if status != 0 or (stop_status, start_status) != (0, 0):
            raise RuntimeError(f"{label}: the stop and the rematch answered {stop_status} and {start_status}: {err}")
        lines = situation.application.lines()
        at = {what: [t * 1000 for t, kind, _ in lines if kind == what] for what in ("stop", "start", "release")}
        return {"ended_ms": at["stop"][0] - rematch_created, "began_ms": at["start"][1] - rematch_created,
                "exit_after_release_ms": stop_exited - at["release"][0]}
    finally:
        situation.close()
        shutil.rmtree(situation.folder, ignore_errors=True)


def rematch_timing(desktop, work, programs):
    """Every rematch of REMATCHES against each program, a (label, matchrec.exe) pair."""
    results = {}
    for name, program in programs:
        for row, offset_ms, options in REMATCHES:
            say(f"rematch: {name}, {row}")
            results[name, row] = timed_rematch(desktop, work, f"rematch-{len(results)}", program, offset_ms, options)
    return results


def rematch_figures(results, programs, arch, loader):
    names = [name for name, _ in programs]
    lines = [f"Measured {datetime.date.today()} with `bench/run.py` on: {machine(loader)}.",
             f"Programs: the {arch} build under Wine ({', '.join(names)}). From the rematch's launch (its process "
             "creation time): when the previous recording ended and when the rematch's own began, as the stand-in "
             "logged them; and from the stand-in letting go of the stopped recording to the stop's process ending. "
             "The stand-in starts and stops at once.",
             "",
             "| rematch | program | previous recording ended | rematch's recording began | stop ended after the release |",
             "|---|---|---|---|---|"]
    for row, _, _ in REMATCHES:
        for name in names:
            r = results[name, row]
            lines.append(f"| {row} | {name} | {r['ended_ms'] / 1000:+.1f} s | {r['began_ms'] / 1000:+.1f} s | "
                         f"{r['exit_after_release_ms'] / 1000:.2f} s |")
    four = results[names[0], REMATCHES[1][0]]
    lines += ["", f"Goal, a rematch 4 s into a stop: the previous recording ended within 1 s of its launch, "
                  f"{verdict(four['ended_ms'] <= 1000)} ({four['ended_ms'] / 1000:.1f} s); its own began within 2 s, "
                  f"{verdict(four['began_ms'] <= 2000)} ({four['began_ms'] / 1000:.1f} s)."]
    return "\n".join(lines)


def machine(loader):
    cpu = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo") if line.startswith("model name")),
               platform.machine())
    memory = next(line.split()[1] for line in open("/proc/meminfo") if line.startswith("MemTotal"))
    wine = subprocess.run([loader, "--version"], capture_output=True, text=True).stdout.strip()
    return (f"{cpu}, {os.cpu_count()} cores, {int(memory) // (1 << 20)} GiB; Linux {platform.release()}; "
            f"{wine}; hyperfine {subprocess.run(['hyperfine', '--version'], capture_output=True, text=True).stdout.split()[-1]}")


def verdict(met):
    return "met" if met else "**missed**"


def figures(wine, start, windows, stop, sizes):
    floor, window_floor, matchrec = start["floor"], start["window_floor"], start["matchrec"]
    lock_ms = (start["phases"]["run_lock"] + start["phases"]["run_lock_release"]) / 1000
    order_ms = start["phases"]["earlier_runs"] / 1000
    lines = [
        f"Measured {datetime.date.today().isoformat()} with `make bench` on: {machine(wine['loader'])}.",
        f"Programs: the {wine['build'].name} build under Wine; figures are medians, timed side by side in one run.",
        "",
        "### 1. Start-up against the floor",
        "",
        f"A decided run: `matchrec start` while the stand-in records, 50 other windows open; {RUNS} runs each.",
        "",
        "| program | median | against the floor |",
        "|---|---|---|",
        f"| floor (loads user32 and shell32, does nothing) | {floor:.1f} ms | 1.00 |",
        f"| matchrec with no command word (locale, command line, no decision) | {start['undecided']:.1f} ms | "
        f"{start['undecided'] / floor:.2f} |",
        f"| window floor (the floor, and the window list read once) | {window_floor:.1f} ms | {window_floor / floor:.2f} |",
        f"| matchrec start | {matchrec:.1f} ms | {matchrec / floor:.2f} |",
        "",
        f"Goal, at most 1.05 times the floor: {verdict(matchrec / floor <= 1.05)} ({matchrec / floor:.2f}). "
        f"Against the window floor: {matchrec / window_floor:.2f}.",
        "",
        f"The run lock, in-process: taken in {start['phases']['run_lock']:.0f} µs and let go in "
        f"{start['phases']['run_lock_release']:.0f} µs (medians, nobody else holding it). A decided start with the "
        f"lock against the same run less those: {matchrec:.2f} ms against {matchrec - lock_ms:.2f} ms, "
        f"{matchrec / (matchrec - lock_ms):.4f} times.",
        "",
        f"Turns in launch order, in-process: the live runs of the program listed and, with no other run "
        f"alive, none waited for, in {start['phases']['earlier_runs']:.0f} µs (median). A decided start with it "
        f"against the same run less it: {matchrec:.2f} ms against {matchrec - order_ms:.2f} ms, "
        f"{matchrec / (matchrec - order_ms):.4f} times. Goal, at most 1.01 times: "
        f"{verdict(matchrec / (matchrec - order_ms) <= 1.01)}.",
        "",
        "matchrec's phases, timed in-process (phases.exe, median of 20 runs):",
        "",
        "| phase | median |",
        "|---|---|",
    ]
    names = {"before_entry": "process creation to the entry point (loader, static initialisers)",
             "locale": "process-wide locale", "command_line": "command line",
             "earlier_runs": "runs launched earlier listed (none alive, none waited for)",
             "run_lock": "run lock taken (the named mutex made and waited for, free)",
             "capture_window_search": "search for the capture window and whether it records (the first list "
                                      "starts the platform's window system; the recording file asked)",
             "layout_first_use": "first use of the keyboard layout (in 'stop' before the first wait; "
                                 "in 'start' just before the press)",
             "scan_codes": "the chord's scan codes, the layout already in use (in 'stop', at the press)",
             "run_lock_release": "run lock let go"}
    for key, label in names.items():
        lines.append(f"| {label} | {start['phases'][key] / 1000:.2f} ms |")
    plain = [row for row in windows if "titled" not in row]
    first, second = plain[0], plain[-1]
    per_window_us = (second["matchrec"] - first["matchrec"]) * 1000 / (second["windows"] - first["windows"])
    lines += [
        "",
        "### 2. Cost per window",
        "",
        "| other windows | matchrec start | window floor | capture window search, in-process |",
        "|---|---|---|---|",
    ]
    for row in windows:
        count = f"{row['windows']}, titled \"{row['titled']} N\"" if "titled" in row else str(row["windows"])
        lines.append(f"| {count} | {row['matchrec']:.1f} ms | {row['window_floor']:.1f} ms | "
                     f"{row['listing_us'] / 1000:.2f} ms |")
    ratio = second["matchrec"] / first["matchrec"]
    lines += [
        "",
        f"Cost per window: {per_window_us:.1f} µs of wall time "
        f"({(second['listing_us'] - first['listing_us']) / (second['windows'] - first['windows']):.1f} µs "
        "in-process per search). "
        f"Goal, {second['windows']} windows within 1.5 times the run with {first['windows']}: "
        f"{verdict(ratio <= 1.5)} ({ratio:.2f}).",
        "",
        "### 3. Stop timing",
        "",
        "From the stand-in's hook timestamps (to the millisecond), a 1 GiB recording, stopped by stamped_run.exe: "
        "matchrec's entry point and logic, which also prints when it was entered. Entry: the entry point reached, "
        "after the launch. Chord: the Ctrl press as the hook saw it, against 20000 ms after the run's entry and "
        "against 20000 ms after the launch (Wine's start-up of the process included); sent: the time the event was "
        "sent, which the hook is given, on the run's tick count from its entry. Move: the recording gone from its old name, after the "
        "stand-in let go of it (at once on the chord). Exit: the process ended, on the same scale.",
        "",
        "| recording | entry | chord, from entry | chord sent, from entry | chord, from launch | move completed "
        "| process ended |",
        "|---|---|---|---|---|---|---|",
    ]
    stops = stop["same"] + (stop["across"] or [])
    for label, runs in (("same volume", stop["same"]), ("another volume", stop["across"] or [])):
        for run in runs:
            lines.append(f"| {label} | {run['entry_ms']:.0f} ms | {run['chord_after_entry_ms']:+.0f} ms | "
                         f"{run['chord_sent_ms']:+d} ms | "
                         f"{run['chord_after_launch_ms']:+.0f} ms | {run['move_ms']:.0f} ms | {run['exit_ms']:.0f} ms |")
    chord = [r["chord_after_entry_ms"] for r in stops]
    decision_ms = sum(start["phases"][key] for key in ("locale", "command_line", "earlier_runs", "run_lock",
                                                       "capture_window_search")) / 1000
    same_exit = statistics.median(r["exit_ms"] for r in stop["same"])
    lines += ["", f"Goal, the chord within 20 ms of 20000 ms after the run's entry: "
                  f"{verdict(max(abs(c) for c in chord) <= 20)} ({min(chord):+.0f} to {max(chord):+.0f} ms "
                  f"over {len(chord)} stops, median {statistics.median(chord):+.0f} ms). The first wait is counted "
                  f"from the decision, which phases.exe puts {decision_ms:.1f} ms after the entry (the phases from "
                  "the locale to the capture window search, with 50 other windows).",
              f"Goal, the stop ended within 1 s of the release, one volume: "
              f"{verdict(same_exit <= 1000)} (median {same_exit:.0f} ms; the move waits out a 250 ms settle)."]
    if stop["across"]:
        across_move = statistics.median(r["move_ms"] for r in stop["across"])
        lines.append(f"Across volumes: median {across_move:.0f} ms against `cp` of the same file "
                     f"{stop['cp_ms']:.0f} ms ({across_move / stop['cp_ms']:.2f} times).")
    else:
        lines.append("Across volumes: not measured, /dev/shm is on the same volume as the work folder here.")
    memory = start["memory"]
    lines += [
        "",
        "### 4. Size and memory",
        "",
        "| | matchrec | floor | ratio |",
        "|---|---|---|---|",
    ]
    for label, (ours, theirs) in sizes.items():
        lines.append(f"| {label} | {ours / 1024:.0f} KiB | {theirs / 1024:.0f} KiB | {ours / theirs:.1f} |")
    lines.append(f"| peak resident set of the Wine process, decided run | {memory['matchrec.exe'] / 1024:.1f} MiB | "
                 f"{memory['floor.exe'] / 1024:.1f} MiB | {memory['matchrec.exe'] / memory['floor.exe']:.2f} |")
    return "\n".join(lines)


def write_report(text, begin=BEGIN, end=END, new_section="# Benchmarks\n\nReproduce with `make bench`."):
    """Puts text between the markers in docs/benchmarks.md, or adds them in a new section after it."""
    REPORT.parent.mkdir(exist_ok=True)
    block = f"{begin}\n{text}\n{end}"
    report = REPORT.read_text() if REPORT.exists() else ("<!-- SPDX-License-Identifier: MIT -->\n"
                                                      "<!-- SPDX-FileCopyrightText: 2026 the matchrec authors -->\n")
    if begin in report and end in report:
        before, rest = report.split(begin, 1)
        REPORT.write_text(before + block + rest.split(end, 1)[1])
    else:
        REPORT.write_text(f"{report}\n{new_section}\n\n{block}\n".lstrip("\n"))


def main():
    problem = missing_program("hyperfine")
    if problem:
        sys.exit(f"bench: {problem}")
    work = pathlib.Path(tempfile.mkdtemp(prefix="bench-", dir=ROOT / "build"))
    desktop = Desktop(work)
    try:
        build = desktop.wine["build"]
        product = ROOT / "build/windows-x86"
        sizes = {f"{product.name}/matchrec.exe (the product)": ((product / "matchrec.exe").stat().st_size,
                                                                (product / "floor.exe").stat().st_size),
                 f"{build.name}/matchrec.exe (measured here)": ((build / "matchrec.exe").stat().st_size,
                                                                (build / "floor.exe").stat().st_size)}
        programs = [("this build", build / "matchrec.exe")]
        # Another build to set beside this one, such as the last release's: BENCH_BASELINE=LABEL=EXE.
        if os.environ.get("BENCH_BASELINE"):
            label, exe = os.environ["BENCH_BASELINE"].split("=", 1)
            programs.append((label, pathlib.Path(exe).resolve()))
        rematches = rematch_timing(desktop, work, programs)
        if sys.argv[1:] != ["rematch"]:
            start = startup(desktop, work)
            windows = per_window(desktop, work)
            stop = stop_timing(desktop, work)
    finally:
        desktop.close()
        shutil.rmtree(work, ignore_errors=True)
    text = rematch_figures(rematches, programs, build.name, desktop.wine["loader"])
    write_report(text, *rematch_markers(build.name), f"### Rematches, {build.name}")
    print(text)
    if sys.argv[1:] != ["rematch"]:
        text = figures(desktop.wine, start, windows, stop, sizes)
        write_report(text)
        print(text)
    say(f"written to {REPORT.relative_to(ROOT)}")


if __name__ == "__main__":
    main()
