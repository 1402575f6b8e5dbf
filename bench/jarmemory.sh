#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Peak memory of packconvert on a jar of about 1 GB (a 32-icon pack beside
# 1000 MiB of stored noise, as a client's whole program makes a jar large):
# a jar on disk is read where it lies, so the peak stays far below its size.
# Usage: bash bench/jarmemory.sh [packconvert binary]
# Prints the peak resident size; exit status 1 when it is 64 MiB or more or
# the pack is not made, 2 when a tool or the binary is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$root/build/packconvert/packconvert}
for tool in /usr/bin/time /usr/bin/python3 "$binary"; do
  [ -x "$tool" ] || { echo "jarmemory.sh: missing $tool" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
/usr/bin/python3 - <<'PY'
import os, struct, zipfile, zlib

def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

# 16 x 2 cells of 24 pixels, RGBA noise: every icon unlike the others.
width, height = 16 * 24, 2 * 24
rows = b"".join(b"\0" + os.urandom(4 * width) for _ in range(height))
sheet = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
         + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
with zipfile.ZipFile("big.jar", "w", zipfile.ZIP_STORED) as jar:
    jar.writestr("images/smiles.png", sheet)
    jar.writestr("images/smiles.txt", "".join(":%d\n" % i for i in range(32)))
    info = zipfile.ZipInfo("lib/blob.bin", date_time=(2026, 1, 1, 0, 0, 0))
    with jar.open(info, "w", force_zip64=True) as blob:
        noise = os.urandom(1 << 20)
        for _ in range(1000):
            blob.write(noise)
PY
echo faces | /usr/bin/time -f '%M' -o peak "$binary" big.jar big.jar >/dev/null
peak=$(cat peak)
echo "jar of $(( $(stat -c %s big.jar) >> 20 )) MiB: peak resident $(( peak / 1024 )) MiB"
if [ ! -f faces/icondef.xml ] || [ ! -f faces/032.png ]; then
  echo "jarmemory.sh: no pack made" >&2
  exit 1
fi
[ "$peak" -lt $(( 64 * 1024 )) ]
