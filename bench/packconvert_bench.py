#!/usr/bin/python3
"""Times packconvert beside the tools a user would otherwise slice a sheet
with (ImageMagick and a Pillow script) on two sheets of our own drawing, and
prints medians, ratios, peak memory and one instruction count.

usage: packconvert_bench.py PACKCONVERT [RUNS]
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"

PACKS = [
    # name, cell side, rows, goal: packconvert at least this many times as fast as the fastest peer
    ("typical", 20, 12, 2.5),
    ("large", 32, 500, 1.5),
]
MEMORY_MARGIN_KIB = 24 * 1024


def make_pack(work, name, side, rows):
    sheet = os.path.join(work, name + ".png")
    smile_list = os.path.join(work, name + ".txt")
    subprocess.run([PYTHON, os.path.join(HERE, "make_sheet.py"), str(side), str(rows), sheet,
                    smile_list], check=True)
    return sheet, smile_list


def commands(packconvert, sheet, smile_list, side, out):
    return {
        "packconvert": ([packconvert, sheet, smile_list], b"pack\n"),
        "imagemagick": (["convert", sheet, "-crop", f"{side}x{side}", "+repage",
                         os.path.join(out, "pack", "%03d.png")], None),
        "pillow": ([PYTHON, os.path.join(HERE, "slice_pillow.py"), sheet,
                    os.path.join(out, "pack")], None),
    }


def fresh_output(out, tool):
    shutil.rmtree(os.path.join(out, "pack"), ignore_errors=True)
    # packconvert makes its pack directory itself; the peers need it made.
    if tool != "packconvert":
        os.makedirs(os.path.join(out, "pack"))


def run_once(argv, stdin, out):
    start = time.perf_counter()
    subprocess.run(argv, input=stdin, cwd=out, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def peak_memory_kib(argv, stdin, out):
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, input=stdin, cwd=out,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    return int(result.stderr.decode().strip().splitlines()[-1])


def instruction_count(argv, stdin, out):
    result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"]
                            + argv, input=stdin, cwd=out, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, check=True)
    match = re.search(r"Collected : (\d+)", result.stderr.decode())
    return int(match.group(1))


def decoded_sheet_kib(side, rows):
    return 16 * side * side * rows * 4 // 1024


def bench_pack(work, packconvert, runs, name, side, rows, goal):
    sheet, smile_list = make_pack(work, name, side, rows)
    out = os.path.join(work, "out-" + name)
    os.makedirs(out)
    cmds = commands(packconvert, sheet, smile_list, side, out)
    times = {tool: [] for tool in cmds}
    for _ in range(runs):
        # Interleaved, so that a slow moment of the machine hits every tool alike.
        for tool, (argv, stdin) in cmds.items():
            fresh_output(out, tool)
            times[tool].append(run_once(argv, stdin, out))
    medians = {tool: statistics.median(t) for tool, t in times.items()}
    memory = {}
    for tool, (argv, stdin) in cmds.items():
        fresh_output(out, tool)
        memory[tool] = peak_memory_kib(argv, stdin, out)

    print(f"\n{name} pack: {side}-pixel cells, 16 x {rows} = {16 * rows} icons, {runs} runs each")
    for tool in cmds:
        print(f"  {tool:12s} median {medians[tool] * 1000:9.1f} ms   peak {memory[tool]:8d} KiB")
    fastest_peer = min((t for t in cmds if t != "packconvert"), key=lambda t: medians[t])
    ratio = medians[fastest_peer] / medians["packconvert"]
    limit = decoded_sheet_kib(side, rows) + MEMORY_MARGIN_KIB
    print(f"  speed: {ratio:.2f} x the fastest peer ({fastest_peer}); goal {goal} x: "
          f"{'met' if ratio >= goal else 'NOT met'}")
    print(f"  memory: {memory['packconvert']} KiB; goal at most {limit} KiB "
          f"(decoded sheet + 24 MiB): {'met' if memory['packconvert'] <= limit else 'NOT met'}")
    return sheet, smile_list, out


def main():
    packconvert = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    with tempfile.TemporaryDirectory(prefix="packconvert-bench-") as work:
        typical = None
        for pack in PACKS:
            result = bench_pack(work, packconvert, runs, *pack)
            typical = typical or result
        sheet, smile_list, out = typical
        fresh_output(out, "packconvert")
        count = instruction_count([packconvert, sheet, smile_list], b"pack\n", out)
        print(f"\ninstructions of one typical-pack run under callgrind: {count:,}")


if __name__ == "__main__":
    main()
