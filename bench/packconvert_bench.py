#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Times packconvert beside the tools a user would otherwise slice a sheet
with (ImageMagick and a Pillow script) on two sheets of our own drawing, and
prints medians, ratios, peak memory, start-up (files and a jar) and one
instruction count.

Every run's output is checked before its time counts: packconvert's pack must
hold icondef.xml with one icon per list line (its codes, then its numbered
PNG) and those PNGs only, each holding the pixels of its cell of the sheet.
The peers must leave one cell-sized PNG per cell.

Results go to standard output, progress and problems to standard error.
Exit status: 0 when everything ran and every output checked out (a goal not
met is reported, not failed), 1 when a run failed or an output is wrong,
2 when a tool or the binary is missing (or on a usage error).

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
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"
TIME = "/usr/bin/time"
EXIT_WRONG_OUTPUT = 1
EXIT_MISSING = 2

PACKS = [
    # name, cell side, rows, goal: packconvert at least this many times as fast as the fastest peer
    ("typical", 20, 12, 2.5),
    ("large", 32, 500, 1.5),
]
MEMORY_MARGIN_KIB = 24 * 1024


class WrongOutput(Exception):
    """A run failed or left output that is not what it should be."""


def complain(message):
    print(f"packconvert_bench: {message}", file=sys.stderr)


def missing_tools(packconvert):
    missing = []
    if not (os.path.isfile(packconvert) and os.access(packconvert, os.X_OK)):
        missing.append(f"no packconvert at {packconvert}; build it first (cmake --build build)")
    for tool, package in (("convert", "imagemagick"), ("valgrind", "valgrind")):
        if shutil.which(tool) is None:
            missing.append(f"no {tool} (Debian package {package})")
    if not os.access(TIME, os.X_OK):
        missing.append(f"no {TIME} (Debian package time)")
    try:
        import PIL  # noqa: F401  (the sheets are drawn and the output decoded with it)
    except ImportError:
        missing.append("no Pillow for /usr/bin/python3 (Debian package python3-pil)")
    return missing


class Pack:
    """A sheet of our own drawing, its list, and what a correct pack of it holds."""

    def __init__(self, work, name, side, rows):
        self.name, self.side, self.rows = name, side, rows
        self.sheet = os.path.join(work, name + ".png")
        self.smile_list = os.path.join(work, name + ".txt")
        run([PYTHON, os.path.join(HERE, "make_sheet.py"), str(side), str(rows), self.sheet,
             self.smile_list], None, work, "make_sheet.py", stderr=None)
        with open(self.smile_list, encoding="utf-8") as lines:
            self.codes = [line.rstrip("\n").split("\t") for line in lines]
        self.icons = 16 * rows

    def cell(self, sheet_image, index):
        x, y = (index % 16) * self.side, (index // 16) * self.side
        return sheet_image.crop((x, y, x + self.side, y + self.side))


def open_png(directory, name, side):
    """The PNG `name`, opened (the caller closes it), once it is known to be a PNG of
    side x side pixels."""
    from PIL import Image
    try:
        image = Image.open(os.path.join(directory, name))
    except OSError as error:
        raise WrongOutput(f"{name} does not decode: {error}") from error
    if image.format != "PNG" or image.size != (side, side):
        image.close()
        raise WrongOutput(f"{name} is a {image.format} of {image.size[0]} x {image.size[1]} "
                          f"pixels, not a PNG of {side} x {side}")
    return image


def same_pixels(expected, actual):
    """Equal RGBA pixels; where a pixel is fully transparent its colour is not seen, so
    only its alpha has to match."""
    if expected.tobytes() == actual.tobytes():
        return True
    return all(e == a or (e[3] == 0 and a[3] == 0)
               for e, a in zip(expected.getdata(), actual.getdata()))


def check_document(pack, directory):
    path = os.path.join(directory, "icondef.xml")
    try:
        icons = ElementTree.parse(path).getroot().findall("icon")
    except (OSError, ElementTree.ParseError) as error:
        raise WrongOutput(f"no readable icondef.xml: {error}") from error
    if len(icons) != len(pack.codes):
        raise WrongOutput(f"icondef.xml has {len(icons)} icons for {len(pack.codes)} list lines")
    for number, (icon, codes) in enumerate(zip(icons, pack.codes), start=1):
        texts = [text.text for text in icon.findall("text")]
        files = [found.text for found in icon.findall("object")]
        if texts[:len(codes)] != codes or files != [f"{number:03d}.png"]:
            raise WrongOutput(f"icon {number} of icondef.xml holds codes {texts} and files "
                              f"{files}; expected the codes {codes} and {number:03d}.png")


def check_packconvert_output(pack, out, sheet_image):
    directory = os.path.join(out, "pack")
    check_document(pack, directory)
    names = [f"{number:03d}.png" for number in range(1, pack.icons + 1)]
    found = set(os.listdir(directory))
    if found != set(names) | {"icondef.xml"}:
        extra, lacking = sorted(found - set(names) - {"icondef.xml"}), sorted(set(names) - found)
        raise WrongOutput(f"the pack lacks {lacking[:5]} and has extra {extra[:5]}")
    # Every icon in full: decoding them costs about a second for the large pack.
    for index, name in enumerate(names):
        with open_png(directory, name, pack.side) as icon:
            if not same_pixels(pack.cell(sheet_image, index), icon.convert("RGBA")):
                raise WrongOutput(f"{name} differs from cell {index + 1} of the sheet")


def check_peer_output(pack, out):
    directory = os.path.join(out, "pack")
    names = [name for name in os.listdir(directory) if name.endswith(".png")]
    if len(names) != pack.icons:
        raise WrongOutput(f"{len(names)} PNGs for {pack.icons} cells")
    for name in names:
        open_png(directory, name, pack.side).close()


def commands(packconvert, pack, out):
    return {
        "packconvert": ([packconvert, pack.sheet, pack.smile_list], b"pack\n"),
        "imagemagick": (["convert", pack.sheet, "-crop", f"{pack.side}x{pack.side}", "+repage",
                         os.path.join(out, "pack", "%03d.png")], None),
        "pillow": ([PYTHON, os.path.join(HERE, "slice_pillow.py"), pack.sheet,
                    os.path.join(out, "pack")], None),
    }


def fresh_output(out, tool):
    shutil.rmtree(os.path.join(out, "pack"), ignore_errors=True)
    # packconvert makes its pack directory itself; the peers need it made.
    if tool != "packconvert":
        os.makedirs(os.path.join(out, "pack"))


def run(argv, stdin, out, tool, stderr=subprocess.DEVNULL):
    result = subprocess.run(argv, input=stdin, cwd=out, stdout=subprocess.DEVNULL, stderr=stderr)
    if result.returncode != 0:
        raise WrongOutput(f"{tool} exited with {result.returncode}")
    return result


class Bench:
    def __init__(self, packconvert, pack, out):
        from PIL import Image
        self.pack, self.out = pack, out
        self.cmds = commands(packconvert, pack, out)
        with Image.open(pack.sheet) as sheet:
            self.sheet_image = sheet.convert("RGBA")

    def check(self, tool):
        try:
            if tool == "packconvert":
                check_packconvert_output(self.pack, self.out, self.sheet_image)
            else:
                check_peer_output(self.pack, self.out)
        except WrongOutput as error:
            raise WrongOutput(f"{tool} on the {self.pack.name} pack: {error}") from error

    def timed_run(self, tool):
        argv, stdin = self.cmds[tool]
        fresh_output(self.out, tool)
        start = time.perf_counter()
        run(argv, stdin, self.out, tool)
        seconds = time.perf_counter() - start
        self.check(tool)
        return seconds

    def peak_memory_kib(self, tool):
        argv, stdin = self.cmds[tool]
        fresh_output(self.out, tool)
        result = run([TIME, "-f", "%M"] + argv, stdin, self.out, tool, stderr=subprocess.PIPE)
        self.check(tool)
        return int(result.stderr.decode().strip().splitlines()[-1])

    def instruction_count(self, tool):
        argv, stdin = self.cmds[tool]
        fresh_output(self.out, tool)
        result = run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + argv,
                     stdin, self.out, tool, stderr=subprocess.PIPE)
        self.check(tool)
        match = re.search(r"Collected : (\d+)", result.stderr.decode())
        if match is None:
            raise WrongOutput("callgrind reported no instruction count")
        return int(match.group(1))


def decoded_sheet_kib(side, rows):
    return 16 * side * side * rows * 4 // 1024


def bench_pack(work, packconvert, runs, name, side, rows, goal):
    complain(f"drawing the {name} pack and timing {runs} runs of each tool")
    pack = Pack(work, name, side, rows)
    out = os.path.join(work, "out-" + name)
    os.makedirs(out)
    bench = Bench(packconvert, pack, out)
    times = {tool: [] for tool in bench.cmds}
    for _ in range(runs):
        # Interleaved, so that a slow moment of the machine hits every tool alike.
        for tool in bench.cmds:
            times[tool].append(bench.timed_run(tool))
    medians = {tool: statistics.median(t) for tool, t in times.items()}
    memory = {tool: bench.peak_memory_kib(tool) for tool in bench.cmds}

    print(f"\n{name} pack: {side}-pixel cells, 16 x {rows} = {pack.icons} icons, {runs} runs each, "
          "every output checked")
    for tool in bench.cmds:
        print(f"  {tool:12s} median {medians[tool] * 1000:9.1f} ms   peak {memory[tool]:8d} KiB")
    fastest_peer = min((t for t in bench.cmds if t != "packconvert"), key=lambda t: medians[t])
    ratio = medians[fastest_peer] / medians["packconvert"]
    limit = decoded_sheet_kib(side, rows) + MEMORY_MARGIN_KIB
    print(f"  speed: {ratio:.2f} x the fastest peer ({fastest_peer}); goal {goal} x: "
          f"{'met' if ratio >= goal else 'NOT met'}")
    print(f"  memory: {memory['packconvert']} KiB; goal at most {limit} KiB "
          f"(decoded sheet + 24 MiB): {'met' if memory['packconvert'] <= limit else 'NOT met'}")
    return bench


def startup(work, packconvert, runs, typical_bench):
    """Start-up of a plain run, which must not pay for jar support: the
    usage alone, whether libzip is among the libraries loaded at start, and
    the typical pack from files beside the same pack from a jar (where libzip
    is loaded)."""
    import zipfile
    complain("timing start-up and the typical pack from a jar")
    out = typical_bench.out
    argv, stdin = typical_bench.cmds["packconvert"]
    jar = os.path.join(work, "client.jar")
    with zipfile.ZipFile(jar, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.write(argv[1], "images/smiles.png")
        archive.write(argv[2], "images/smiles.txt")
    help_times, file_times, jar_times = [], [], []
    for _ in range(runs):
        for _ in range(5):
            start = time.perf_counter()
            result = subprocess.run([packconvert, "-h"], stdout=subprocess.DEVNULL)
            help_times.append(time.perf_counter() - start)
            if result.returncode != 0:
                raise WrongOutput(f"packconvert -h exited with {result.returncode}")
        file_times.append(typical_bench.timed_run("packconvert"))
        fresh_output(out, "packconvert")
        start = time.perf_counter()
        run([packconvert, jar], stdin, out, "packconvert from a jar")
        jar_times.append(time.perf_counter() - start)
        typical_bench.check("packconvert")
    linked = subprocess.run(["ldd", packconvert], capture_output=True, text=True).stdout
    print("\nstart-up")
    print(f"  packconvert -h        median {statistics.median(help_times) * 1000:7.1f} ms "
          f"({len(help_times)} runs)")
    print(f"  libzip loaded at start: {'yes' if 'libzip' in linked else 'no (only when a jar is read)'}")
    print(f"  typical pack, files   median {statistics.median(file_times) * 1000:7.1f} ms")
    print(f"  typical pack, jar     median {statistics.median(jar_times) * 1000:7.1f} ms")


def main():
    if len(sys.argv) not in (2, 3) or (len(sys.argv) == 3 and not sys.argv[2].isdigit()):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return EXIT_MISSING
    packconvert = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    missing = missing_tools(packconvert)
    if missing:
        for problem in missing:
            complain(problem)
        complain("bash scripts/setup.sh --bench installs the tools")
        return EXIT_MISSING
    try:
        with tempfile.TemporaryDirectory(prefix="packconvert-bench-") as work:
            typical = [bench_pack(work, packconvert, max(1, runs), *pack) for pack in PACKS][0]
            startup(work, packconvert, max(1, runs), typical)
            count = typical.instruction_count("packconvert")
            print(f"\ninstructions of one typical-pack run under callgrind: {count:,}")
    except WrongOutput as error:
        complain(f"wrong output: {error}")
        return EXIT_WRONG_OUTPUT
    return 0


if __name__ == "__main__":
    sys.exit(main())
