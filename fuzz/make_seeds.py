#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpora under fuzz/corpus/. Every seed is made here, byte
by byte; run again after changing this file and commit what it writes."""
import io
import os
import struct
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
BOM = b"\xef\xbb\xbf"


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# conversion: byte 0 sets the run up (bit 0 escaping off, bit 1 keep an icon,
# bits 2-7 which), the rest is the smile list.
def conversion():
    write("conversion", "faces", b"\x00:-)\t:)\n:-(\n<3\n")
    write("conversion", "crlf-and-tabs", b"\x00a\tb\r\n\t\r\n x \t\ty\r\n\nlast")
    write("conversion", "markup", b"\x00<&>\t\"'\n]]>\t&amp;\n")
    write("conversion", "markup-unescaped", b"\x01:-P\t>_<\n'\"\n")
    write("conversion", "utf8-bom", b"\x00" + BOM + "\u00e9\t\u20ac\t\U0001F600\n\u4e2d\n".encode())
    write("conversion", "invalid-utf8", b"\x00\xc3\t\xed\xa0\x80\xff\n\xe2\x82\n")
    write("conversion", "kept-third", b"\x06" + b"".join(b"k%d\n" % i for i in range(5)))
    # Past one batch of 64 icons and up to the last of the 144 cells.
    write("conversion", "two-batches", b"\x00" + b"".join(b"%d\n" % i for i in range(150)))
    # Icon 67 kept: 1 + 2 * 33.
    write("conversion", "kept-second-batch", bytes([(33 << 2) | 2])
          + b"".join(b"s%d\n" % i for i in range(70)))


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png(width, height, colour_type, bit_depth, rows, palette=None, extra=b""):
    raw = b"".join(b"\x00" + row for row in rows)
    data = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, 0))
    if palette:
        data += png_chunk(b"PLTE", palette)
    return data + extra + png_chunk(b"IDAT", zlib.compress(raw, 9)) + png_chunk(b"IEND", b"")


def bmp24(width, height, pixel):
    stride = (width * 3 + 3) & ~3
    rows = b""
    for y in range(height - 1, -1, -1):
        line = b"".join(pixel(x, y) for x in range(width))
        rows += line + b"\x00" * (stride - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return header + info + rows


def jpeg_grey(width, height, blocks_cut=None):
    """A baseline greyscale JPEG whose every 8x8 block is flat mid-grey, coded
    with the smallest tables there are: one DC code, one AC code (end of
    block). With blocks_cut, the scan stops after that many blocks but the
    end marker still follows."""
    def segment(marker, body):
        return b"\xff" + bytes([marker]) + struct.pack(">H", len(body) + 2) + body
    one_code = bytes([1] + [0] * 15) + b"\x00"
    blocks = ((width + 7) // 8) * ((height + 7) // 8)
    coded = blocks if blocks_cut is None else blocks_cut
    bits = "00" * coded
    bits += "1" * (-len(bits) % 8)
    scan = bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
    return (b"\xff\xd8" + segment(0xDB, b"\x00" + bytes([1] * 64))
            + segment(0xC0, b"\x08" + struct.pack(">HH", height, width) + b"\x01\x01\x11\x00")
            + segment(0xC4, b"\x00" + one_code) + segment(0xC4, b"\x10" + one_code)
            + segment(0xDA, b"\x01\x01\x00\x00\x3f\x00") + scan + b"\xff\xd9")


def gif_of(width, height, pixels=None):
    """A GIF of 256 colours with its codes stored nine bits each; with pixels,
    the end code comes after that many."""
    g = b"GIF89a" + struct.pack("<HH", width, height) + b"\xf7\x00\x00"
    g += bytes(v for k in range(256) for v in ((k * 7) & 255, 255 - k, (k * 13) & 255))
    g += b"\x2c" + struct.pack("<HHHH", 0, 0, width, height) + b"\x00"
    count = width * height if pixels is None else pixels
    return g + gif_lzw([(i * 37 + i // width) & 255 for i in range(count)]) + b"\x3b"


def picture():
    rgba = [bytes(v for x in range(16) for v in (x * 16, 255 - x * 16, 80, 255 - x))]
    write("picture", "rgba-16x1.png", png(16, 1, 6, 8, rgba))
    palette = bytes(v for i in range(4) for v in (i * 60, 200 - i * 40, 30 * i))
    rows = [bytes(((x + y) % 4) << 6 | ((x + y + 1) % 4) << 4 | ((x + y + 2) % 4) << 2 | ((x + y + 3) % 4)
                  for x in range(8)) for y in range(2)]
    write("picture", "palette-2bit-32x2.png", png(32, 2, 3, 2, rows, palette, png_chunk(b"tRNS", b"\x00\x80")))
    grey = [bytes((x * 8 + y * 3) & 0xff for x in range(32)) for y in range(4)]
    write("picture", "grey-32x4.png", png(32, 4, 0, 8, grey))
    write("picture", "narrow-8x8.png", png(8, 8, 2, 8, [bytes(24) for _ in range(8)]))
    write("picture", "rgb-16x2.bmp", bmp24(16, 2, lambda x, y: bytes((x * 15, y * 100, 255 - x * 15))))
    write("picture", "rgb-16x1.ppm", b"P6\n16 1\n255\n" + bytes(v for x in range(16) for v in (x * 16, 0, 255 - x)))
    write("picture", "grey-32x2.pgm", b"P5 32 2 15\n" + bytes((x + y) % 16 for y in range(2) for x in range(32)))
    write("picture", "bits-16x1.xbm", b"#define s_width 16\n#define s_height 1\nstatic char s_bits[] = {0x55, 0xaa};\n")
    write("picture", "two-colours-16x1.xpm", b'/* XPM */\nstatic char *s[] = {\n"16 1 2 1",\n"a c #ff0000",\n"b c None",\n'
          b'"abababababababab"\n};\n')
    write("picture", "bits-16x2.pbm", b"P1\n16 2\n" + b"1 0 1 0 1 1 0 0 1 0 1 0 0 1 1 1\n0 1 0 1 0 0 1 1 0 1 0 1 1 0 0 0\n")
    write("picture", "grey-32x16.jpg", jpeg_grey(32, 16))
    write("picture", "grey-32x16-scan-cut.jpg", jpeg_grey(32, 16, blocks_cut=3))
    write("picture", "colours-32x4.gif", gif_of(32, 4))
    write("picture", "colours-32x4-early-end.gif", gif_of(32, 4, pixels=64))


# Seeds of the formats their own libraries decode beyond PNG: GIF frames
# (animated, interlaced, transparent, own tables), TIFF pages (grey, 16-bit,
# palette, straight and associated alpha, two pages), WebP lossless (still
# and animated, coded with one-symbol prefix codes: a flat colour costs no
# bits a pixel) and a JPEG that asks to be turned.
def gif_lzw(indices):
    """Image data of 8-bit indices, codes nine bits each, the table cleared
    before it would need a tenth."""
    codes = []
    for i, index in enumerate(indices):
        if i % 254 == 0:
            codes.append(256)
        codes.append(index)
    codes.append(257)
    data, pending, count = bytearray(), 0, 0
    for code in codes:
        pending |= code << count
        count += 9
        while count >= 8:
            data.append(pending & 255)
            pending >>= 8
            count -= 8
    if count:
        data.append(pending & 255)
    blocks = b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255))
    return b"\x08" + blocks + b"\x00"


def gif_frames(width, height, frames):
    """frames: (left, top, width, height, interlaced, transparent or None,
    own table or None, pixel function)."""
    g = b"GIF89a" + struct.pack("<HH", width, height) + b"\xf7\x00\x00"
    g += bytes(v for k in range(256) for v in ((k * 11) & 255, (k * 5) & 255, 255 - k))
    for left, top, w, h, interlaced, transparent, table, pixel in frames:
        if transparent is not None:
            g += b"\x21\xf9\x04\x01\x0a\x00" + bytes([transparent]) + b"\x00"
        flags = (0x40 if interlaced else 0) | (0x87 if table else 0)
        g += b"\x2c" + struct.pack("<HHHH", left, top, w, h) + bytes([flags])
        if table:
            g += bytes(v for k in range(256) for v in table(k))
        rows = list(range(h))
        if interlaced:
            rows = [y for start, step in ((0, 8), (4, 8), (2, 4), (1, 2)) for y in range(start, h, step)]
        g += gif_lzw([pixel(x, y) for y in rows for x in range(w)])
    return g + b"\x3b"


def tiff_pages(pages):
    """A little-endian TIFF, each page (width, height, bits, samples,
    photometric, extra sample or None, colour map or None, strip bytes), one
    uncompressed strip each."""
    out = bytearray(b"II*\x00\x00\x00\x00\x00")
    link = 4
    for width, height, bits, samples, photometric, extra, colormap, strip in pages:
        strip_at = len(out)
        out += strip + b"\x00" * (len(strip) % 2)
        entries = [(256, 4, [width]), (257, 4, [height]), (258, 3, [bits] * samples), (259, 3, [1]),
                   (262, 3, [photometric]), (273, 4, [strip_at]), (277, 3, [samples]), (278, 4, [height]),
                   (279, 4, [len(strip)]), (284, 3, [1])]
        if colormap:
            entries.append((320, 3, colormap))
        if extra is not None:
            entries.append((338, 3, [extra]))
        ifd_at = len(out)
        struct.pack_into("<I", out, link, ifd_at)
        after = ifd_at + 2 + 12 * len(entries) + 4
        body, spill = struct.pack("<H", len(entries)), b""
        for tag, kind, values in entries:
            packed = b"".join(struct.pack("<H" if kind == 3 else "<I", v) for v in values)
            if len(packed) <= 4:
                body += struct.pack("<HHI", tag, kind, len(values)) + packed + b"\x00" * (4 - len(packed))
            else:
                body += struct.pack("<HHII", tag, kind, len(values), after + len(spill))
                spill += packed
        link = ifd_at + len(body)
        out += body + b"\x00\x00\x00\x00" + spill
    return bytes(out)


class Bits:
    """Bits packed the VP8L way, the first in the lowest place."""
    def __init__(self):
        self.value, self.count = 0, 0

    def put(self, value, width):
        self.value |= value << self.count
        self.count += width

    def bytes(self):
        return self.value.to_bytes((self.count + 7) // 8, "little")


def vp8l_flat(width, height, argb):
    """A lossless bitstream of one colour: five one-symbol prefix codes."""
    bits = Bits()
    bits.put(width - 1, 14)
    bits.put(height - 1, 14)
    bits.put(1 if argb >> 24 != 255 else 0, 1)
    bits.put(0, 3)  # version
    bits.put(0, 1)  # no transform
    bits.put(0, 1)  # no colour cache
    bits.put(0, 1)  # no meta prefix codes
    for symbol in ((argb >> 8) & 255, (argb >> 16) & 255, argb & 255, argb >> 24, 0):
        bits.put(1, 1)  # simple code
        bits.put(0, 1)  # one symbol
        bits.put(1, 1)  # of eight bits
        bits.put(symbol, 8)
    return b"\x2f" + bits.bytes()


def riff_chunk(kind, body):
    return kind + struct.pack("<I", len(body)) + body + b"\x00" * (len(body) % 2)


def webp_file(chunks):
    body = b"WEBP" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def webp_animated(width, height, frames):
    """frames: (x, y, width, height, colour), x and y even."""
    def u24(value):
        return struct.pack("<I", value)[:3]
    chunks = [riff_chunk(b"VP8X", bytes([0x12, 0, 0, 0]) + u24(width - 1) + u24(height - 1)),
              riff_chunk(b"ANIM", b"\x00\x00\x00\x00\x00\x00")]
    for x, y, w, h, colour in frames:
        chunks.append(riff_chunk(b"ANMF", u24(x // 2) + u24(y // 2) + u24(w - 1) + u24(h - 1) + u24(100) + b"\x02"
                                 + riff_chunk(b"VP8L", vp8l_flat(w, h, colour))))
    return webp_file(chunks)


def picture_formats():
    def table(k):
        return ((k * 3) & 255, 255 - k, (k * 29) & 255)
    write("picture", "animated-48x16.gif", gif_frames(48, 16, [
        (0, 0, 48, 16, False, 7, None, lambda x, y: (x * 3 + y) & 255),
        (8, 4, 20, 9, True, None, table, lambda x, y: (x + 5 * y) & 255)]))
    write("picture", "interlaced-transparent-32x11.gif", gif_frames(32, 11, [
        (2, 1, 28, 10, True, 3, table, lambda x, y: (x * y) & 15)]))
    grey = bytes((x * 7 + y * 3) & 255 for y in range(4) for x in range(32))
    write("picture", "grey-32x4.tif", tiff_pages([(32, 4, 8, 1, 1, None, None, grey)]))
    deep = b"".join(struct.pack("<H", x * 2000 + y * 7) for y in range(2) for x in range(32))
    write("picture", "grey-16bit-32x2.tif", tiff_pages([(32, 2, 16, 1, 0, None, None, deep)]))
    indices = bytes((x + y) % 16 for y in range(2) for x in range(32))
    colormap = [(k * 4111) & 0xFFFF for k in range(256)] + [65535 - k * 257 for k in range(256)] + [k * 257 for k in range(256)]
    write("picture", "palette-32x2.tif", tiff_pages([(32, 2, 8, 1, 3, None, colormap, indices)]))
    rgba = bytes(v for y in range(2) for x in range(16) for v in (x * 16, y * 100, 200, (x * 17) & 255))
    write("picture", "rgba-straight-16x2.tif", tiff_pages([(16, 2, 8, 4, 2, 2, None, rgba)]))
    write("picture", "rgba-associated-two-pages-16x2.tif", tiff_pages([(16, 2, 8, 4, 2, 1, None, rgba),
                                                                       (16, 1, 8, 3, 2, None, None, bytes(48))]))
    write("picture", "flat-32x2.webp", webp_file([riff_chunk(b"VP8L", vp8l_flat(32, 2, 0x80C04020))]))
    write("picture", "animated-32x4.webp", webp_animated(32, 4, [(0, 0, 32, 4, 0xFF102030), (4, 2, 8, 2, 0x40FFFFFF)]))
    app1 = b"Exif\x00\x00II*\x00\x08\x00\x00\x00\x01\x00\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00\x00\x00\x00\x00\x00\x00"
    turned = jpeg_grey(32, 16)
    write("picture", "grey-turned-32x16.jpg", turned[:2] + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 + turned[2:])


def jar_of(entries):
    """A ZIP of (name, data, method) entries, as a client's jar; the method is
    True for deflated, False for stored, or one of zipfile's."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as jar:
        for name, data, method in entries:
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = {True: zipfile.ZIP_DEFLATED, False: zipfile.ZIP_STORED}.get(method, method)
            jar.writestr(info, data)
    return out.getvalue()


def with_zip64_end(jar, on_this_disk, in_all):
    """The jar with a ZIP64 end record and its locator before its end record
    (which then says 0xFFFF entries), declaring these entry counts."""
    end = len(jar) - 22
    size, offset = struct.unpack("<II", jar[end + 12:end + 20])
    zip64 = b"PK\x06\x06" + struct.pack("<QHHIIQQQQ", 44, 45, 45, 0, 0, on_this_disk, in_all, size, offset)
    locator = b"PK\x06\x07" + struct.pack("<IQI", 0, end, 1)
    return jar[:end] + zip64 + locator + jar[end:end + 8] + b"\xff\xff\xff\xff" + jar[end + 12:]


# jar: the whole file is the jar; its picture and list are taken from it.
def jar():
    picture = png(16, 1, 6, 8, [bytes(range(64))])
    codes = b":-)\t:)\n:-(\n<3\n"
    write("jar", "client.jar", jar_of([("META-INF/MANIFEST.MF", b"Manifest-Version: 1.0\n", True),
                                        ("images/smiles.png", picture, False),
                                        ("images/smiles.txt", codes, True)]))
    stored = bytearray(jar_of([("images/smiles.png", picture, False), ("images/smiles.txt", codes, False)]))
    at = bytes(stored).index(b":-(")
    stored[at] ^= 1
    write("jar", "list-crc-wrong.jar", bytes(stored))
    write("jar", "pack-elsewhere.jar", jar_of([("res/smiles.png", picture, True), ("res/smiles.txt", codes, True)]))
    # A line past the length limit, a few kilobytes deflated.
    write("jar", "long-line.jar", jar_of([("images/smiles.png", picture, True),
                                           ("images/smiles.txt", b"a\n" + b"x" * (1 << 20) + b"y\nz\n", True)]))
    # bzip2 of line ends: 1 MiB, read and counted; one byte past 256 MiB,
    # refused unread (a few hundred bytes either way).
    for name, size in (("bzip2-line-ends.jar", 1 << 20), ("bzip2-past-limit.jar", (256 << 20) + 1)):
        write("jar", name, jar_of([("images/smiles.png", picture, zipfile.ZIP_BZIP2),
                                   ("images/smiles.txt", b"\n" * size, zipfile.ZIP_BZIP2)]))
    # As other tools write jars: behind a shell stub, with backslashes.
    write("jar", "shell-stub.jar", b"#!/bin/sh\nexec java -jar \"$0\" \"$@\"\n" + jar_of(
        [("images/smiles.png", picture, True), ("images/smiles.txt", codes, True)]))
    write("jar", "backslashes.jar", jar_of([("images\\smiles.png", picture, True),
                                             ("images\\smiles.txt", codes, False)]))
    # A ZIP64 end record with the real count, and one declaring one entry
    # more than a jar is read with: refused before libzip reads it.
    client = jar_of([("images/smiles.png", picture, True), ("images/smiles.txt", codes, True)])
    write("jar", "zip64-end.jar", with_zip64_end(client, 2, 2))
    write("jar", "zip64-65536-entries.jar", with_zip64_end(client, 65536, 65536))


def crlfcopy():
    write("crlfcopy", "mixed-block1", b"\x01a\nb\r\nc\rd\n")
    write("crlfcopy", "lf-run-block3", b"\x03\n\n\n\n\nx\n")
    write("crlfcopy", "text-block4096", b"\xfa" + b"line one\nline two\r\n\n" * 4)
    write("crlfcopy", "binary-block0", b"\x00\x00\xff\n\r\x0a\x0d\x00")


if __name__ == "__main__":
    conversion()
    picture()
    picture_formats()
    jar()
    crlfcopy()
