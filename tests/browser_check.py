#!/usr/bin/env python3
"""Shows the page made from a log in headless Chromium, the way its readers
see it, and checks the picture and the decoded text.

    browser_check.py ZIRNHTML LOG WORKDIR [--save-screenshot PNG] [--emulator WORD]...

--emulator: ZIRNHTML is started through this command (a cross build's
qemu-user), one word of it for each --emulator given.

From the screenshot's pixels: the background is black, and the text shows in
the colours of the table (white header, then red before bright green, as the
example log has them). From the rendered DOM: the Russian header lines and
the log's Windows-1251 text come out as Russian, not as mojibake.
Exits 77 (skipped) when no Chromium is installed.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SKIPPED = 77
WIDTH, HEIGHT = 900, 600


def find_chromium():
    configured = os.environ.get("ZIRNHTML_CHROMIUM")
    if configured:
        return configured
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


def chromium_command(chromium, profile):
    command = [chromium, "--headless", "--disable-gpu", "--no-first-run",
               "--disable-background-networking", "--disable-component-update",
               "--disable-sync", "--user-data-dir=" + profile,
               "--window-size=%d,%d" % (WIDTH, HEIGHT), "--hide-scrollbars"]
    # Chromium refuses to start as root with its sandbox; users are not root.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        command.append("--no-sandbox")
    return command


def read_png(path):
    """Returns (width, height, rows of (r, g, b) tuples) for an 8-bit PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    if depth != 8 or colour_type not in (2, 6) or interlace:
        raise ValueError("unsupported PNG: depth %d, colour type %d" % (depth, colour_type))
    channels = 3 if colour_type == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def check_pixels(png):
    width, height, rows = read_png(png)
    failures = []
    counts, first_row = {}, {}
    for y, row in enumerate(rows):
        for pixel in row:
            counts[pixel] = counts.get(pixel, 0) + 1
            first_row.setdefault(pixel, y)
    black = counts.get((0, 0, 0), 0)
    if rows[0][0] != (0, 0, 0) or rows[-1][-1] != (0, 0, 0):
        failures.append("the corners are not black: %s, %s" % (rows[0][0], rows[-1][-1]))
    if black < width * height * 0.7:
        failures.append("only %d of %d pixels are black" % (black, width * height))
    colours = {"FFFFFF": (255, 255, 255), "FF0000": (255, 0, 0), "00FF00": (0, 255, 0),
               "C0C0C0": (192, 192, 192), "FFFF00": (255, 255, 0)}
    for name, rgb in colours.items():
        if counts.get(rgb, 0) < 5:
            failures.append("no text in colour %s (%d pixels)" % (name, counts.get(rgb, 0)))
    # Where the example has them: the white header first, the red "error:"
    # line above the bright green "Готово." line.
    red, green, white = (first_row.get(colours[c]) for c in ("FF0000", "00FF00", "FFFFFF"))
    if None not in (red, green, white) and not (white < red < green):
        failures.append("colours in the wrong places: white row %s, red row %s, green row %s"
                        % (white, red, green))
    return failures


EXPECTED_TEXT = [
    "**** Ну, типа, над этой прогой немного попыхтел Тобр ****",
    "**** советую вам использовать шрифты документа ****",
    "**** Тут, типа, кина закончилась ****",
    "Компиляция src/main.cpp",
]


def check_dom(dom):
    failures = []
    for text in EXPECTED_TEXT:
        if text not in dom:
            failures.append("the page does not read %r in the browser" % text)
    if failures and "\u00cd\u00f3," in dom:  # "Ну," decoded as Windows-1252
        failures.append("the browser decoded the page as Windows-1252, not Windows-1251")
    return failures


def main():
    args = sys.argv[1:]
    save, emulator = None, []
    while "--emulator" in args[:-1]:
        at = args.index("--emulator")
        emulator.append(args[at + 1])
        del args[at:at + 2]
    if "--save-screenshot" in args:
        at = args.index("--save-screenshot")
        save = args[at + 1]
        del args[at:at + 2]
    if len(args) != 3:
        print(__doc__)
        return 2
    zirnhtml, log, workdir = args
    chromium = find_chromium()
    if not chromium:
        print("SKIPPED: no chromium on PATH (set ZIRNHTML_CHROMIUM to use another browser)")
        return SKIPPED

    os.makedirs(workdir, exist_ok=True)
    page = os.path.join(workdir, "session.html")
    png = save or os.path.join(workdir, "session.png")
    if subprocess.run(emulator + [zirnhtml, log, page]).returncode != 0:
        print("zirnhtml failed on " + log)
        return 1
    url = "file://" + os.path.abspath(page)
    with tempfile.TemporaryDirectory() as profile:
        base = chromium_command(chromium, profile)
        shot = subprocess.run(base + ["--screenshot=" + png, url], capture_output=True,
                              timeout=120)
        dom = subprocess.run(base + ["--dump-dom", url], capture_output=True, timeout=120)
    if not os.path.exists(png):
        print("chromium made no screenshot:\n" + shot.stderr.decode(errors="replace")[-2000:])
        return 1
    failures = check_pixels(png) + check_dom(dom.stdout.decode("utf-8", errors="replace"))
    for failure in failures:
        print("FAILED: " + failure)
    if not failures:
        print("the page shows its colours on black, and its Russian text reads as Russian")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
