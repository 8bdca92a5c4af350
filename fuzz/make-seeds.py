#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpus of each fuzz target into fuzz/corpus/<target>/.

Every seed is a four-byte option selector (see fuzz_input.h) followed by a
small source image built here byte by byte: valid images of each form
(PAM among the PNM seeds; interlaced GIFs and GIFs with several extension
blocks among the GIF seeds) and a few truncated or unusual ones, so that
the fuzzer starts past the headers. PNG seeds are built here too (with
zlib); JPEG seeds are written by cjpeg (libjpeg-turbo) from small PNM
pictures, and left out when cjpeg is not installed.
"""
import os
import random
import shutil
import struct
import subprocess
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

# Selector byte 0: target (bits 0-2), dither (3-5), -r (6), stdin (7).
PBM, PGM, PPM, GIF, GIFGRAY, GIFMONO, PNG = 1, 2, 3, 4, 5, 6, 7
# Byte 3 bits 4-5: a later -pnggray (1) or -pngmono (2).
PNGGRAY, PNGMONO = 1, 2
def sel(target=0, dither=0, reverse=False, stdin=False, h=0, v=0, trim=0, gamma=0, png=0):
    b0 = target | (dither << 3) | (0x40 if reverse else 0) | (0x80 if stdin else 0)
    return bytes([b0, h | (v << 4), trim, gamma | (png << 4)])

# A few option mixes used across the targets.
SELECTORS = [
    sel(),                                           # raw PBM, error diffusion
    sel(PPM, stdin=True),                            # raw PPM from a pipe
    sel(PGM, h=3, gamma=3),                          # -pgm -hsize=3 -gamma=2.2
    sel(GIF, v=5, trim=0b00000101),                  # -gif -vsize=8 -trim=1;1;0;0
    sel(GIFGRAY, h=1, v=1),                          # one pixel
    sel(GIFMONO, dither=4, reverse=True, stdin=True),  # -gifmono -dither=c3 -r
    sel(PBM, dither=3, h=8, gamma=1),                # -dither=dt -hsize=100 -gamma=0.5
]
# The PNG and JPEG seeds add the PNG targets.
PNG_SELECTORS = SELECTORS + [
    sel(PNG, h=5),                                   # -png -hsize=8
    sel(png=PNGGRAY, trim=0b01000001),               # -pnggray -trim=1;0;0;1
    sel(png=PNGMONO, dither=1, stdin=True),          # -pngmono -dither=ed from a pipe
]

def write(target, name, data):
    d = os.path.join(CORPUS, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)

def pnm_seeds():
    rnd = random.Random(7)
    imgs = {
        "p1": b"P1\n# plain bitmap\n4 3\n0 1 0 1\n1 0 1 0\n0 0 1 1\n",
        "p2": b"P2 5 3 15\n0 1 2 3 4\n5 6 7 8 9\n10 11 12 13 15\n",
        "p3": b"P3\n3 2\n255\n255 0 0 0 255 0 0 0 255\n10 20 30 128 128 128 300 0 7\n",
        "p4": b"P4\n10 4\n" + bytes([0xA5, 0xC0, 0x3C, 0x40, 0xFF, 0x80, 0x00, 0x00]),
        "p5": b"P5\n6 4\n255\n" + bytes(rnd.randrange(256) for _ in range(24)),
        "p6": b"P6\n4 3\n255\n" + bytes(rnd.randrange(256) for _ in range(36)),
        "p5_16bit": b"P5 3 2 65535\n" + b"".join(struct.pack(">H", x) for x in (0, 1000, 65535, 32768, 7, 65000)),
        "p6_maxval1000": b"P6 2 2 1000\n" + b"".join(struct.pack(">H", x) for x in range(0, 1200, 100)),
        "p3_maxval65535": b"P3 2 1 65535\n65535 0 1 2 40000 65535\n",
        "p2_comments": b"P2\n#a\n3\n#b\n 2\n#c\n7\n0 1 2\n3 4 9\n",
        "p6_truncated": b"P6\n300 200\n255\n" + bytes(range(64)),
        "p4_truncated": b"P4 1000 20\n\xAA\x55",
        "pam_gray": b"P7\nWIDTH 4\nHEIGHT 3\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n"
                    + bytes(rnd.randrange(256) for _ in range(12)),
        "pam_rgb_alpha_16bit": b"P7\n# alpha\nWIDTH 3\nHEIGHT 2\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
                               + bytes(rnd.randrange(256) for _ in range(48)),
        "pam_blackandwhite": b"P7\nWIDTH 9\nHEIGHT 2\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n"
                             + bytes(rnd.randrange(2) for _ in range(18)),
        "pam_no_tuple_type": b"P7\n\nMAXVAL 15\n\tDEPTH 3 \nHEIGHT 2\nWIDTH 2\nENDHDR\n"
                             + bytes(rnd.randrange(16) for _ in range(12)),
        "pam_truncated": b"P7\nWIDTH 300\nHEIGHT 200\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n"
                         + bytes(range(40)),
    }
    for i, (name, data) in enumerate(sorted(imgs.items())):
        write("pnm", name, SELECTORS[i % len(SELECTORS)] + data)
        write("pnm", name + "_b", SELECTORS[(i + 3) % len(SELECTORS)] + data)

def lzw_encode(indices, min_code_size, clear_every=None):
    """Variable-width GIF LZW, codes packed least significant bit first."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    codes, table = [clear], {}
    nxt, width = end + 1, min_code_size + 1
    widths = [width]
    def emit(c):
        codes.append(c)
        widths.append(width)
    prefix = None
    for k in indices:
        if prefix is None:
            prefix = (k,)
            continue
        s = prefix + (k,)
        if s in table or len(s) == 1 and False:
            prefix = s
            continue
        emit(table[prefix] if len(prefix) > 1 else prefix[0])
        if nxt < 4096:
            table[s] = nxt
            nxt += 1
            if nxt > (1 << width) and width < 12:
                width += 1
        prefix = (k,)
    if prefix is not None:
        emit(table[prefix] if len(prefix) > 1 else prefix[0])
    emit(end)
    acc = bits = 0
    out = bytearray()
    for c, w in zip(codes, widths):
        acc |= c << bits
        bits += w
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
    if bits:
        out.append(acc & 0xFF)
    return bytes(out)

def sub_blocks(data, size=255):
    out = bytearray()
    for i in range(0, len(data), size):
        chunk = data[i:i + size]
        out += bytes([len(chunk)]) + chunk
    return bytes(out) + b"\x00"

# Display rows in the order an interlaced image stores them: every 8th row
# from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
def interlaced_order(h):
    return [y for start, step in ((0, 8), (4, 8), (2, 4), (1, 2)) for y in range(start, h, step)]

def gif(w, h, indices, size_field, global_table=True, version=b"87a", ext=b"",
        local=False, min_code=None, block=255, cut=None, interlace=False):
    colors = 2 << size_field
    if interlace:
        indices = [indices[y * w + x] for y in interlaced_order(h) for x in range(w)]
    table = bytes((i * 37 + c * 90) & 0xFF for i in range(colors) for c in range(3))
    flags = (0x80 | size_field) if global_table and not local else size_field
    out = b"GIF" + version + struct.pack("<HHBBB", w, h, flags, 0, 0)
    if flags & 0x80:
        out += table
    out += ext
    image_flags = ((0x80 | size_field) if local else 0) | (0x40 if interlace else 0)
    out += b"," + struct.pack("<HHHHB", 0, 0, w, h, image_flags)
    if local:
        out += table
    m = min_code if min_code is not None else max(2, size_field + 1)
    data = sub_blocks(lzw_encode(indices, m), block)
    if cut is not None:
        data = data[:cut]
    return out + bytes([m]) + data + b";"

def gif_seeds():
    rnd = random.Random(11)
    gce = b"\x21\xF9\x04\x01\x00\x00\x00\x00"
    comment = b"\x21\xFE\x05hello\x00"
    netscape = b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    plain_text = b"\x21\x01\x0C" + bytes(12) + b"\x02hi\x00"
    stripes = [(x // 2) % 4 for x in range(8)] * 6
    noise = [rnd.randrange(4) for _ in range(48 * 48)]
    imgs = {
        "g87_4colors": gif(8, 6, stripes, 1),
        "g89_gce_local": gif(8, 6, [x % 2 for x in range(48)], 0, version=b"89a", ext=gce, local=True),
        "g89_comment_gray": gif(5, 4, [x % 8 for x in range(20)], 2, global_table=False, version=b"89a", ext=comment),
        "g89_netscape": gif(4, 4, [3] * 16, 1, version=b"89a", ext=netscape),
        "g_256colors": gif(16, 16, list(range(256)), 7),
        "g_noise_table_full": gif(48, 48, noise, 1),
        "g_one_byte_blocks": gif(6, 5, [x % 3 for x in range(30)], 1, block=1),
        "g_code_size_9": gif(4, 3, [1, 2, 3, 0] * 3, 1, min_code=9),
        "g_truncated": gif(20, 10, [x % 4 for x in range(200)], 1, cut=12),
        "g_larger_than_screen": gif(3, 3, [0, 1, 2, 3, 0, 1, 2, 3, 0], 1),
    }
    # Interlaced images, several extension blocks, an animation; numbered on
    # after the seeds above, which keep their selectors.
    more = {
        "g_interlaced": gif(7, 19, [rnd.randrange(4) for _ in range(7 * 19)], 1, interlace=True),
        "g_interlaced_few_rows": gif(5, 3, [x % 4 for x in range(15)], 1, interlace=True, block=3),
        "g_interlaced_truncated": gif(16, 12, [x % 7 for x in range(192)], 2, interlace=True, cut=20),
        "g89_five_extensions": gif(6, 4, [x % 4 for x in range(24)], 1, version=b"89a",
                                   ext=comment + gce + netscape + plain_text + b"\x21\x99\x00"),
        "g89_animation": gif(4, 4, [x % 3 for x in range(16)], 1, version=b"89a", ext=netscape + gce)[:-1]
                         + gce + gif(4, 4, [3] * 16, 1)[13 + 12:],
    }
    for i, (name, data) in enumerate(sorted(imgs.items()) + sorted(more.items())):
        write("gif", name, SELECTORS[i % len(SELECTORS)] + data)
        write("gif", name + "_b", SELECTORS[(i + 4) % len(SELECTORS)] + data)

def aa_header(kind, w, h):
    return b"\xFD" + kind + b"\x00" * 6 + b"%4d%4d" % (w, h)

def aa_seeds():
    rnd = random.Random(5)
    def raster(w, h, planes=1):
        return bytes(rnd.randrange(256) for _ in range(planes * h * ((w + 7) // 8)))
    mono = {
        "k_10x4": aa_header(b"K", 10, 4) + raster(10, 4),
        "k_16x3": aa_header(b"K", 16, 3) + raster(16, 3),
        "k_truncated": aa_header(b"K", 200, 100) + raster(8, 2),
        "k_odd_fields": b"\xFDK\x00\x00\x00\x00\x00\x00  +9 3\t" + raster(9, 3),
    }
    color = {
        "b_10x3": aa_header(b"B", 10, 3) + raster(10, 3, 3),
        "b_8x2": aa_header(b"B", 8, 2) + bytes([0xF0, 0x0F, 0xCC, 0x33, 0xAA, 0x55]),
        "b_truncated": aa_header(b"B", 64, 40) + raster(64, 5),
        "b_33x5": aa_header(b"B", 33, 5) + raster(33, 5, 3),
    }
    for target, imgs in (("aa_mono", mono), ("aa_color", color)):
        for i, (name, data) in enumerate(sorted(imgs.items())):
            for k in range(3):
                write(target, "%s_%d" % (name, k), SELECTORS[(i + 2 * k) % len(SELECTORS)] + data)

def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

def adam7_rows(w, h, depth, channels, rows):
    """The filtered data of an interlaced image: each pass's reduced rows."""
    bits = depth * channels
    out = b""
    for x0, y0, dx, dy in ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
                           (0, 1, 1, 2)):
        pw = (w - x0 + dx - 1) // dx
        if pw <= 0:
            continue
        for y in range(y0, h, dy):
            out += b"\x00" + rows[y][: (pw * bits + 7) // 8]
    return out

def png(w, h, depth, colour, rnd, interlace=0, palette=None, extra=b"", cut=None):
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    row_bytes = (w * depth * channels + 7) // 8
    rows = [bytes(rnd.randrange(256) for _ in range(row_bytes)) for _ in range(h)]
    if colour == 3 and depth == 8:
        # Indices within the palette (the narrower seeds have 2^depth entries).
        rows = [bytes(b % (len(palette) // 3) for b in r) for r in rows]
    if interlace:
        raw = adam7_rows(w, h, depth, channels, rows)
    else:
        # Every filter type, but none for palette rows, whose indices must stay in range.
        raw = b"".join(bytes([0 if colour == 3 else y % 5]) + r for y, r in enumerate(rows))
    data = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, interlace))
    data += extra
    if palette is not None:
        data += png_chunk(b"PLTE", palette)
    z = zlib.compress(raw, 6)
    data += png_chunk(b"IDAT", z[: len(z) // 2]) + png_chunk(b"IDAT", z[len(z) // 2:]) + png_chunk(b"IEND", b"")
    return data if cut is None else data[:cut]

def png_seeds():
    rnd = random.Random(11)
    pal5 = bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 200, 100, 50])
    imgs = {
        "gray1": png(19, 5, 1, 0, rnd),
        "gray2": png(9, 4, 2, 0, rnd),
        "gray4": png(7, 3, 4, 0, rnd),
        "gray8": png(6, 4, 8, 0, rnd, extra=png_chunk(b"gAMA", struct.pack(">I", 45455))),
        "gray16": png(5, 3, 16, 0, rnd),
        "rgb8": png(6, 5, 8, 2, rnd, extra=png_chunk(b"tEXt", b"Comment\x00seed")),
        "rgb16": png(4, 3, 16, 2, rnd),
        "gray_alpha8": png(5, 4, 8, 4, rnd),
        "gray_alpha16": png(3, 3, 16, 4, rnd),
        "rgb_alpha8": png(5, 3, 8, 6, rnd, extra=png_chunk(b"tRNS", b"")),
        "rgb_alpha16": png(3, 2, 16, 6, rnd),
        "palette1": png(17, 3, 1, 3, rnd, palette=pal5[:6]),
        "palette4": png(9, 4, 4, 3, rnd, palette=pal5 + bytes(33)),
        "palette8": png(8, 4, 8, 3, rnd, palette=pal5),
        "interlaced_rgb8": png(11, 9, 8, 2, rnd, interlace=1),
        "interlaced_gray1": png(13, 10, 1, 0, rnd, interlace=1),
        "truncated_rgb8": png(40, 30, 8, 2, rnd, cut=200),
    }
    for i, (name, data) in enumerate(sorted(imgs.items())):
        write("png", name, PNG_SELECTORS[i % len(PNG_SELECTORS)] + data)
        write("png", name + "_b", PNG_SELECTORS[(i + 5) % len(PNG_SELECTORS)] + data)

def jpeg_seeds():
    if shutil.which("cjpeg") is None:
        print("make-seeds: cjpeg is not installed; no JPEG seeds")
        return
    rnd = random.Random(13)
    ppm = b"P6 16 16 255\n" + bytes(rnd.randrange(256) for _ in range(16 * 16 * 3))
    pgm = b"P5 13 9 255\n" + bytes(rnd.randrange(256) for _ in range(13 * 9))
    made = {}
    for name, src, options in (("baseline_420", ppm, []), ("baseline_444", ppm, ["-sample", "1x1"]),
                               ("gray", pgm, []), ("progressive", ppm, ["-progressive"]),
                               ("progressive_gray", pgm, ["-progressive"]), ("restart", ppm, ["-restart", "1"]),
                               ("arithmetic", ppm, ["-arithmetic"]), ("optimized", pgm, ["-optimize"])):
        made[name] = subprocess.run(["cjpeg", "-quality", "50"] + options, input=src, capture_output=True,
                                    check=True).stdout
    made["truncated"] = made["baseline_420"][: len(made["baseline_420"]) * 2 // 3]
    for i, (name, data) in enumerate(sorted(made.items())):
        write("jpeg", name, PNG_SELECTORS[i % len(PNG_SELECTORS)] + data)
        write("jpeg", name + "_b", PNG_SELECTORS[(i + 4) % len(PNG_SELECTORS)] + data)

if __name__ == "__main__":
    for t in ("pnm", "gif", "aa_mono", "aa_color", "png", "jpeg"):
        shutil.rmtree(os.path.join(CORPUS, t), ignore_errors=True)
    pnm_seeds()
    gif_seeds()
    aa_seeds()
    png_seeds()
    jpeg_seeds()
