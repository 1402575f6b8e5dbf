#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Compares two builds of both programs in one run, so that the machine's
mood falls on both alike: start-up (packconvert -h, crlfconvert on a tiny
file), the typical and the large pack, and crlfconvert on 64 MiB of short
lines. Every measurement alternates between the builds, round by round;
the figures are medians of wall-clock time and of the user CPU time the
program spent (which a busy disk or a neighbour on the machine disturbs
less), and the ratios are B over A. Instruction counts
under callgrind, which do not depend on the machine's load, back them up.

Every output is checked: both builds must write the same pack (the same
document byte for byte, the same icons pixel for pixel: their encoders may
differ), the first of which is checked against the sheet's cells once, and
crlfconvert's copies must equal the input with a CR before every LF. The
icons' total bytes are printed for each build.

usage: compare_builds.py BUILD_A BUILD_B [RUNS]
  (BUILD_x/packconvert/packconvert and BUILD_x/crlfconvert/crlfconvert)
Exit status: 0 ran and every output checked out, 1 an output was wrong,
2 a tool or a binary is missing.
"""
import filecmp
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import packconvert_bench as pb  # noqa: E402  (the sheets and their checks)

EXIT_WRONG_OUTPUT = 1
EXIT_MISSING = 2
CRLF_INPUT_MIB = 64


def complain(message):
    print(f"compare_builds: {message}", file=sys.stderr)


class Build:
    def __init__(self, label, directory):
        self.label = label
        self.packconvert = os.path.join(directory, "packconvert", "packconvert")
        self.crlfconvert = os.path.join(directory, "crlfconvert", "crlfconvert")


def timed(argv, stdin=None, cwd=None):
    """Wall-clock and user CPU seconds of one run."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_utime
    start = time.perf_counter()
    result = subprocess.run(argv, input=stdin, cwd=cwd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    user = resource.getrusage(resource.RUSAGE_CHILDREN).ru_utime - before
    if result.returncode != 0:
        raise pb.WrongOutput(f"{' '.join(argv)} exited with {result.returncode}")
    return seconds, user


def instructions(argv, stdin=None, cwd=None):
    result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + argv,
                            input=stdin, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if result.returncode != 0:
        raise pb.WrongOutput(f"{' '.join(argv)} under callgrind exited with {result.returncode}")
    match = re.search(r"Collected : (\d+)", result.stderr.decode())
    if match is None:
        raise pb.WrongOutput("callgrind reported no instruction count")
    return int(match.group(1))


def same_packs(first, second):
    """The same files, the same document, and icons of the same pixels."""
    from PIL import Image
    names = sorted(os.listdir(first))
    if names != sorted(os.listdir(second)):
        return False
    if not filecmp.cmp(os.path.join(first, "icondef.xml"), os.path.join(second, "icondef.xml"), shallow=False):
        return False
    for name in names:
        if not name.endswith(".png"):
            continue
        with Image.open(os.path.join(first, name)) as a, Image.open(os.path.join(second, name)) as b:
            if not pb.same_pixels(a.convert("RGBA"), b.convert("RGBA")):
                return False
    return True


def icon_bytes(directory):
    return sum(os.path.getsize(os.path.join(directory, name)) for name in os.listdir(directory)
               if name.endswith(".png"))


class Measure:
    """One thing measured on both builds: `run(build)` does it once and
    returns its wall-clock and user CPU seconds (its output checked),
    `count(build)` its instructions."""

    def __init__(self, name, run, count=None):
        self.name, self.run, self.count = name, run, count
        self.icon_bytes = None  # per build label, for a pack


def pack_measure(work, pack, builds):
    sheet_checked = []
    out = {build.label: os.path.join(work, f"out-{pack.name}-{build.label}") for build in builds}
    sizes = {}
    for directory in out.values():
        os.makedirs(directory)
    checker = pb.Bench(builds[0].packconvert, pack, out[builds[0].label])

    def argv(build):
        return [build.packconvert, pack.sheet, pack.smile_list]

    def check(build):
        if not sheet_checked:
            checker.check("packconvert")  # the first build's pack, against the sheet
            sheet_checked.append(True)
        sizes[build.label] = icon_bytes(os.path.join(out[build.label], "pack"))
        first = os.path.join(out[builds[0].label], "pack")
        if build is not builds[0] and os.path.isdir(first) \
                and not same_packs(first, os.path.join(out[build.label], "pack")):
            raise pb.WrongOutput(f"build {build.label} wrote another {pack.name} pack than "
                                 f"build {builds[0].label}")

    def run(build):
        shutil.rmtree(os.path.join(out[build.label], "pack"), ignore_errors=True)
        seconds = timed(argv(build), b"pack\n", out[build.label])
        check(build)
        return seconds

    def count(build):
        shutil.rmtree(os.path.join(out[build.label], "pack"), ignore_errors=True)
        n = instructions(argv(build), b"pack\n", out[build.label])
        check(build)
        return n

    measure = Measure(f"{pack.name} pack ({pack.icons} icons)", run, count)
    measure.icon_bytes = sizes
    return measure


def crlf_measure(name, source, expected, work):
    def argv(build):
        return [build.crlfconvert, source, os.path.join(work, f"crlf-{build.label}.out")]

    def check(build):
        if not filecmp.cmp(argv(build)[2], expected, shallow=False):
            raise pb.WrongOutput(f"crlfconvert of build {build.label} copied {name} wrongly")

    def run(build):
        seconds = timed(argv(build))
        check(build)
        return seconds

    def count(build):
        n = instructions(argv(build))
        check(build)
        return n

    return Measure(name, run, count)


def crlf_files(work, name, text):
    source = os.path.join(work, name + ".in")
    expected = os.path.join(work, name + ".expected")
    with open(source, "wb") as out:
        out.write(text)
    with open(expected, "wb") as out:
        out.write(text.replace(b"\n", b"\r\n"))
    return source, expected


def short_lines(mib):
    line = b"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.\n"
    return line * (mib * 1024 * 1024 // len(line))


def main():
    if len(sys.argv) not in (3, 4) or (len(sys.argv) == 4 and not sys.argv[3].isdigit()):
        print(__doc__.strip().splitlines()[-4], file=sys.stderr)
        return EXIT_MISSING
    builds = [Build("A", os.path.abspath(sys.argv[1])), Build("B", os.path.abspath(sys.argv[2]))]
    runs = max(1, int(sys.argv[3])) if len(sys.argv) > 3 else 7
    missing = pb.missing_tools(builds[0].packconvert) + pb.missing_tools(builds[1].packconvert)
    missing += [f"no crlfconvert at {b.crlfconvert}" for b in builds if not os.access(b.crlfconvert, os.X_OK)]
    if missing:
        for problem in sorted(set(missing)):
            complain(problem)
        return EXIT_MISSING
    try:
        with tempfile.TemporaryDirectory(prefix="compare-builds-", dir="/var/tmp") as work:
            complain("drawing the packs")
            packs = {name: pb.Pack(work, name, side, rows) for name, side, rows, _ in pb.PACKS}
            tiny = crlf_files(work, "tiny", b"one\ntwo\n")
            lines = crlf_files(work, "lines", short_lines(CRLF_INPUT_MIB))
            measures = [
                Measure("packconvert -h", lambda b: timed([b.packconvert, "-h"]),
                        lambda b: instructions([b.packconvert, "-h"])),
                crlf_measure("crlfconvert, 8 bytes", *tiny, work),
                pack_measure(work, packs["typical"], builds),
                pack_measure(work, packs["large"], builds),
                crlf_measure(f"crlfconvert, {CRLF_INPUT_MIB} MiB, 64-byte lines", *lines, work),
            ]
            times = {(m.name, b.label): [] for m in measures for b in builds}
            # Start-up is short and noisy: five times as many runs.
            for round_number in range(runs):
                complain(f"round {round_number + 1} of {runs}")
                for m in measures:
                    repeat = 5 if m is measures[0] or m is measures[1] else 1
                    for _ in range(repeat):
                        order = builds if round_number % 2 == 0 else builds[::-1]
                        for b in order:
                            times[(m.name, b.label)].append(m.run(b))
            complain("counting instructions under callgrind")
            counts = {(m.name, b.label): m.count(b) for m in measures for b in builds}
    except pb.WrongOutput as error:
        complain(f"wrong output: {error}")
        return EXIT_WRONG_OUTPUT

    print(f"A = {sys.argv[1]}\nB = {sys.argv[2]}\n{runs} rounds, builds alternating, every output checked\n")
    print(f"{'':40s} {'wall A ms':>9s} {'B ms':>8s} {'B/A':>6s}  {'user A ms':>9s} {'B ms':>8s} {'B/A':>6s}"
          f"  {'instr A':>14s} {'B':>14s} {'B/A':>7s}")
    for m in measures:
        a, b = (statistics.median(t[0] for t in times[(m.name, x)]) * 1000 for x in ("A", "B"))
        ua, ub = (statistics.median(t[1] for t in times[(m.name, x)]) * 1000 for x in ("A", "B"))
        ia, ib = counts[(m.name, "A")], counts[(m.name, "B")]
        user_ratio = f"{ub / ua:6.3f}" if ua > 0 else "     -"
        print(f"{m.name:40s} {a:9.1f} {b:8.1f} {b / a:6.3f}  {ua:9.1f} {ub:8.1f} {user_ratio}"
              f"  {ia:14,d} {ib:14,d} {ib / ia:7.4f}")
    for m in measures:
        sizes = m.icon_bytes
        if sizes:
            print(f"{m.name}: icons of {sizes['A']:,d} bytes (A) and {sizes['B']:,d} bytes (B), "
                  f"B/A {sizes['B'] / sizes['A']:.3f}")
    print("\ninstructions under callgrind, which runs no AVX-512: crlfconvert takes its AVX2 path there")
    return 0


if __name__ == "__main__":
    sys.exit(main())
