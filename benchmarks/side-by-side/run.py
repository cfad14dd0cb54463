#!/usr/bin/env python3
"""Runs the same JavaScript workloads in the program and in Debian's Chromium
(WebGL through ANGLE on the same Mesa llvmpipe) inside one Xvfb of its own,
and prints Kestrel, Chromium and their ratio for every figure, with the
machine's load before and after.

    benchmarks/side-by-side/run.py [--build build] [--runs 3] [--startup-rounds 3] [--workloads storage]

Each run starts the program and then Chromium on the workloads (workloads.js),
whose per-call and per-frame figures are medians of three rounds; a figure is
the median of the runs, so one slow moment of a shared machine does not decide
a ratio. Start-up is the median of separate launches, each from
process start to the first frame callback (the first gameTick; the first
requestAnimationFrame of a page that makes its WebGL context first). With
"--workloads storage" both run the local-storage workload (storage.js) instead,
per call at 200, 20 000 and 100 000 keys, and no start-up rounds. Chromium
runs with an empty profile of its own and every network service off: this
machine has no network.
"""
import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BENCH_LINE = re.compile(r"BENCH (.*?)(?:\", source:.*)?$")

CHROMIUM_FLAGS = [
    "--disable-gpu-sandbox",
    "--use-gl=angle", "--use-angle=gl", "--ignore-gpu-blocklist",
    "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run",
    "--no-default-browser-check", "--password-store=basic", "--disable-renderer-backgrounding",
    "--disable-background-timer-throttling", "--disable-backgrounding-occluded-windows",
    "--enable-logging=stderr", "--v=0", "--window-position=0,0", "--window-size=1920,1080",
]
# Chromium will not start as root with its sandbox on; any other user keeps it.
if hasattr(os, "geteuid") and os.geteuid() == 0:
    CHROMIUM_FLAGS.insert(0, "--no-sandbox")


def start_xvfb():
    """One Xvfb for both programs, on a display number it picks itself."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24",
                               "-nolisten", "tcp", "-dpi", "96"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              start_new_session=True)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        server.kill()
        sys.exit("side-by-side: Xvfb did not start")
    return server, ":" + number.decode().strip()


def stop(process):
    """Ends a process this script started, with its children (its own session)."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
            process.wait(timeout=10)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()


def read_reports(process, timeout, until):
    """BENCH lines of the process's merged output until a line starts with `until`."""
    reports = []
    deadline = time.monotonic() + timeout
    os.set_blocking(process.stdout.fileno(), False)
    pending = b""
    while time.monotonic() < deadline:
        chunk = process.stdout.read()
        if chunk:
            pending += chunk
            *lines, pending = pending.split(b"\n")
            for raw in lines:
                match = BENCH_LINE.search(raw.decode(errors="replace"))
                if match:
                    reports.append(match.group(1).strip())
                    if reports[-1].startswith(until):
                        return reports
        elif process.poll() is not None:
            break
        else:
            time.sleep(0.01)
    return reports


def figures_of(reports):
    figures = {}
    for report in reports:
        name, _, value = report.rpartition(" | ")
        if name:
            figures[name] = value
    return figures


def program_environment(display, home):
    environment = dict(os.environ, DISPLAY=display, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                       XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_RUNTIME_DIR=home)
    return environment


def run_kestrel(executable, display, main_script, timeout):
    """Starts the program from a bundle folder whose main.js is the script;
    gives its reports and the wall clock (ms since 1970) at its start."""
    with tempfile.TemporaryDirectory(prefix="kestrel-side-by-side-") as folder:
        os.makedirs(os.path.join(folder, "jsb-adapter"))
        with open(os.path.join(folder, "jsb-adapter", "jsb-builtin.js"), "w") as adapter:
            adapter.write("\n")
        with open(os.path.join(folder, "main.js"), "w") as main:
            main.write(main_script)
        program = os.path.join(folder, "kestrel")
        try:
            os.link(executable, program)
        except OSError:
            shutil.copy2(executable, program)
        started = time.time() * 1000
        process = subprocess.Popen([program], cwd=folder, env=program_environment(display, folder),
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            reports = read_reports(process, timeout, "done")
            if process.poll() is None:
                process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            pass
        finally:
            stop(process)
    return reports, started


def run_chromium(chromium, display, page, timeout, until):
    with tempfile.TemporaryDirectory(prefix="chromium-side-by-side-") as profile:
        started = time.time() * 1000
        process = subprocess.Popen([chromium, *CHROMIUM_FLAGS, "--user-data-dir=" + profile, "--app=file://" + page],
                                   env=program_environment(display, profile), stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, start_new_session=True)
        try:
            reports = read_reports(process, timeout, until)
        finally:
            stop(process)
    return reports, started


def median_figures(runs):
    """Each figure's median over the runs that gave it (text figures from the first)."""
    values, texts = {}, {}
    for reports in runs:
        for name, value in figures_of(reports).items():
            if number(value) is None:
                texts.setdefault(name, value)
            else:
                values.setdefault(name, []).append(number(value))
    figures = dict(texts)
    figures.update({name: str(statistics.median(each)) for name, each in values.items()})
    return figures


def number(text):
    try:
        return float(text)
    except (TypeError, ValueError):
        return None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="the build folder (default: build)")
    parser.add_argument("--runs", type=int, default=3, help="runs of the workloads in each program (default 3)")
    parser.add_argument("--startup-rounds", type=int, default=3)
    parser.add_argument("--chromium", default=shutil.which("chromium") or "/usr/bin/chromium")
    parser.add_argument("--workloads", choices=("main", "storage"), default="main",
                        help="main: workloads.js and start-up; storage: storage.js")
    arguments = parser.parse_args()
    executable = os.path.join(arguments.build, "bin", "kestrel")
    if not os.access(executable, os.X_OK):
        sys.exit("side-by-side: no program at %s (build it first)" % executable)
    if not os.access(arguments.chromium, os.X_OK):
        sys.exit("side-by-side: no Chromium at %s (tools/setup.sh installs it)" % arguments.chromium)

    load_before = os.getloadavg()
    server, display = start_xvfb()
    try:
        workload = "storage" if arguments.workloads == "storage" else "workloads"
        with open(os.path.join(HERE, "kestrel-host.js")) as host, open(os.path.join(HERE, workload + ".js")) as work:
            kestrel_script = host.read() + "\n" + work.read()
        kestrel_runs, chromium_runs = [], []
        for _ in range(max(1, arguments.runs)):
            kestrel_runs.append(run_kestrel(executable, display, kestrel_script, 600)[0])
            chromium_runs.append(run_chromium(arguments.chromium, display, os.path.join(HERE, workload + ".html"),
                                              600, "done")[0])
        startup_script = ("window.gameTick = function () { console.log('BENCH first frame | ' + Date.now()); "
                          "close(); window.gameTick = function () {}; };\n")
        startups = {"Kestrel": [], "Chromium": []}
        for _ in range(arguments.startup_rounds if workload == "workloads" else 0):
            reports, started = run_kestrel(executable, display, startup_script, 60)
            value = number(figures_of(reports).get("first frame"))
            if value is not None:
                startups["Kestrel"].append(value - started)
            reports, started = run_chromium(arguments.chromium, display, os.path.join(HERE, "startup.html"), 60,
                                            "first frame")
            value = number(figures_of(reports).get("first frame"))
            if value is not None:
                startups["Chromium"].append(value - started)
    finally:
        stop(server)
    load_after = os.getloadavg()

    kestrel = median_figures(kestrel_runs)
    chromium = median_figures(chromium_runs)
    startup_name = "process start to the first frame callback, ms (median of %d launches)" % len(startups["Kestrel"])
    for side, values in startups.items():
        if values:
            (kestrel if side == "Kestrel" else chromium)[startup_name] = str(statistics.median(values))
    version = subprocess.run([arguments.chromium, "--version"], capture_output=True, text=True).stdout.strip()
    print("Kestrel (%s) beside %s, WebGL renderer: %s" % (executable, version or "Chromium",
                                                         chromium.get("renderer", "unknown")))
    print("load average before: %.2f %.2f %.2f, after: %.2f %.2f %.2f" % (load_before + load_after))
    names = [name for name in kestrel if name not in ("renderer", "done")]
    names += [name for name in chromium if name not in names and name not in ("renderer", "done")]
    width = max(len(name) for name in names) if names else 10
    print("%-*s %12s %12s %10s" % (width, "figure", "Kestrel", "Chromium", "K / C"))
    missing = False
    for name in names:
        k, c = number(kestrel.get(name)), number(chromium.get(name))
        ratio = "%10.2f" % (k / c) if k is not None and c else "%10s" % "-"
        missing = missing or k is None or c is None
        print("%-*s %12s %12s %s" % (width, name, "%.3f" % k if k is not None else "-",
                                      "%.3f" % c if c is not None else "-", ratio))
    finished = all(any(r.startswith("done") for r in reports) for reports in kestrel_runs + chromium_runs)
    if not finished:
        print("side-by-side: a run ended before its last workload (see the missing figures)")
    return 1 if missing or not names else 0


if __name__ == "__main__":
    sys.exit(main())
