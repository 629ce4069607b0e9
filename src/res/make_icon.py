#!/usr/bin/env python3
"""Turns a character-grid picture into a Windows .ico file.

Usage: make_icon.py GRID.txt OUT.ico

A grid file is plain text, one statement per line; '#' starts a comment line.

    base FILE              start from another grid file (a path relative to this one): its
                           legend and images, which the lines below then change
    colour C NAME          the character C stands for the palette colour NAME
    image WxH N            an image W pixels wide, H high, in N colours (16 or 2), drawn
                           in the H lines that follow, one character per pixel
    keep WxH N ...         keep only the images named (after a base, to take part of it)
    image WxH N halve WxH N
                           an image made from another image of this file at half its
                           height (the old 32x16 size from the 32x32 picture): each pair
                           of rows becomes one, keeping the darker pixel of the two so
                           that thin outlines survive
    image WxH N scale WxH N
                           an image made from another image of this file by repeating its
                           pixels (nearest neighbour), for a larger size whose picture needs
                           no drawing of its own

'.' is always transparent. The colour names are the 16 of the standard VGA palette, in the
order Windows gives them in 16-colour bitmaps: black maroon green olive navy purple teal
silver gray red lime yellow blue magenta cyan white. A 2-colour image may use only black,
white and transparent. An image given again (same size and colours) replaces the earlier
one, which is how a derived picture changes a base picture; the images are written in the
order they were first given.
"""

import os
import struct
import sys

PALETTE = [  # (name, (r, g, b)) in palette-index order
    ("black", (0, 0, 0)),
    ("maroon", (128, 0, 0)),
    ("green", (0, 128, 0)),
    ("olive", (128, 128, 0)),
    ("navy", (0, 0, 128)),
    ("purple", (128, 0, 128)),
    ("teal", (0, 128, 128)),
    ("silver", (192, 192, 192)),
    ("gray", (128, 128, 128)),
    ("red", (255, 0, 0)),
    ("lime", (0, 255, 0)),
    ("yellow", (255, 255, 0)),
    ("blue", (0, 0, 255)),
    ("magenta", (255, 0, 255)),
    ("cyan", (0, 255, 255)),
    ("white", (255, 255, 255)),
]
COLOUR_INDEX = {name: i for i, (name, _) in enumerate(PALETTE)}
MONO_INDEX = {COLOUR_INDEX["black"]: 0, COLOUR_INDEX["white"]: 1}
TRANSPARENT = "."


class GridError(Exception):
    pass


class Picture:
    def __init__(self):
        self.legend = {}   # character -> palette index
        self.images = {}   # (w, h, colours) -> row strings, or ("halve", another key)
        self.order = []    # keys of images in the order first given


def parse_size(text, where):
    try:
        w, h = (int(v) for v in text.lower().split("x"))
    except ValueError:
        raise GridError(f"{where}: size {text!r} is not WxH")
    if not (1 <= w <= 256 and 1 <= h <= 256):
        raise GridError(f"{where}: size {text} out of range")
    return w, h


def parse_colours(text, where):
    if text not in ("16", "2"):
        raise GridError(f"{where}: colours must be 16 or 2, not {text!r}")
    return int(text)


def add_image(picture, key, rows):
    if key not in picture.images:
        picture.order.append(key)
    picture.images[key] = rows


def luminance(picture, char):
    if char == TRANSPARENT:
        return 1000  # anything drawn wins over transparent
    r, g, b = PALETTE[picture.legend.get(char, 0)][1]
    return 0.3 * r + 0.59 * g + 0.11 * b


def rows_of(picture, key):
    rows = picture.images[key]
    if isinstance(rows, list):
        return rows
    how, source = rows
    rows = rows_of(picture, source)
    if how == "scale":
        w, h = key[0], key[1]
        sw, sh = source[0], source[1]
        return ["".join(rows[y * sh // h][x * sw // w] for x in range(w)) for y in range(h)]
    # Each pair of rows made one, the darker pixel of each pair kept.
    return ["".join(min(pair, key=lambda c: luminance(picture, c)) for pair in zip(a, b))
            for a, b in zip(rows[0::2], rows[1::2])]


def read_grid(path, seen=()):
    path = os.path.abspath(path)
    if path in seen:
        raise GridError(f"{path}: base files refer to each other")
    with open(path, encoding="ascii") as f:
        lines = f.read().splitlines()
    picture = Picture()
    i = 0
    while i < len(lines):
        where = f"{path}:{i + 1}"
        words = lines[i].split()
        i += 1
        if not words or words[0].startswith("#"):
            continue
        if words[0] == "base" and len(words) == 2:
            if picture.legend or picture.images:
                raise GridError(f"{where}: 'base' must come first")
            base = read_grid(os.path.join(os.path.dirname(path), words[1]), seen + (path,))
            picture.legend = dict(base.legend)
            picture.images = dict(base.images)
            picture.order = list(base.order)
        elif words[0] == "colour" and len(words) == 3:
            char, name = words[1], words[2].lower()
            if len(char) != 1 or char == TRANSPARENT:
                raise GridError(f"{where}: {char!r} cannot be a colour character")
            if name not in COLOUR_INDEX:
                raise GridError(f"{where}: unknown colour {name!r}")
            picture.legend[char] = COLOUR_INDEX[name]
        elif words[0] == "keep" and len(words) >= 3 and len(words) % 2 == 1:
            keys = [parse_size(words[n], where) + (parse_colours(words[n + 1], where),)
                    for n in range(1, len(words), 2)]
            for key in keys:
                if key not in picture.images:
                    raise GridError(f"{where}: no {key[0]}x{key[1]} {key[2]}-colour image")
            for key in keys:
                made_from = picture.images[key]
                if isinstance(made_from, tuple) and made_from[1] not in keys:
                    raise GridError(f"{where}: {key[0]}x{key[1]} is made from an image dropped")
            picture.order = [key for key in picture.order if key in keys]
            picture.images = {key: picture.images[key] for key in picture.order}
        elif words[0] == "image" and len(words) == 3:
            w, h = parse_size(words[1], where)
            key = (w, h, parse_colours(words[2], where))
            rows = lines[i:i + h]
            if len(rows) != h:
                raise GridError(f"{where}: image needs {h} rows, file ends after {len(rows)}")
            for n, row in enumerate(rows):
                if len(row) != w:
                    raise GridError(f"{path}:{i + n + 1}: row is {len(row)} wide, not {w}")
            i += h
            add_image(picture, key, rows)
        elif words[0] == "image" and len(words) == 6 and words[3] == "halve":
            w, h = parse_size(words[1], where)
            key = (w, h, parse_colours(words[2], where))
            sw, sh = parse_size(words[4], where)
            source = (sw, sh, parse_colours(words[5], where))
            if source not in picture.images:
                raise GridError(f"{where}: no {words[4]} {words[5]}-colour image to halve")
            if sw != w or sh != 2 * h or source[2] != key[2]:
                raise GridError(f"{where}: halving {words[4]} does not give {words[1]}")
            # Halved when written, so that it follows any later change of the legend.
            add_image(picture, key, ("halve", source))
        elif words[0] == "image" and len(words) == 6 and words[3] == "scale":
            w, h = parse_size(words[1], where)
            key = (w, h, parse_colours(words[2], where))
            sw, sh = parse_size(words[4], where)
            source = (sw, sh, parse_colours(words[5], where))
            if source not in picture.images:
                raise GridError(f"{where}: no {words[4]} {words[5]}-colour image to scale")
            if w < sw or h < sh or source[2] != key[2]:
                raise GridError(f"{where}: scaling {words[4]} up does not give {words[1]}")
            # Made when written, so that it follows any later change of its source.
            add_image(picture, key, ("scale", source))
        else:
            raise GridError(f"{where}: cannot read {lines[i - 1]!r}")
    return picture


def pixel_indices(picture, key):
    """Rows of palette indices (None = transparent), top row first."""
    w, h, colours = key
    out = []
    for y, row in enumerate(rows_of(picture, key)):
        indices = []
        for x, char in enumerate(row):
            if char == TRANSPARENT:
                indices.append(None)
                continue
            if char not in picture.legend:
                raise GridError(f"{w}x{h} {colours}-colour image, row {y + 1}, column "
                                f"{x + 1}: {char!r} is not in the legend")
            index = picture.legend[char]
            if colours == 2:
                if index not in MONO_INDEX:
                    raise GridError(f"{w}x{h} 2-colour image, row {y + 1}, column {x + 1}: "
                                    f"{PALETTE[index][0]} is neither black nor white")
                index = MONO_INDEX[index]
            indices.append(index)
        out.append(indices)
    return out


def padded(row_bytes):
    return row_bytes + b"\0" * (-len(row_bytes) % 4)


def pack_bits(values, bits):
    """Packs small integers into bytes, leftmost pixel in the high bits."""
    per_byte = 8 // bits
    out = bytearray()
    for start in range(0, len(values), per_byte):
        byte = 0
        chunk = values[start:start + per_byte]
        for n in range(per_byte):
            value = chunk[n] if n < len(chunk) else 0
            byte |= value << (8 - bits * (n + 1))
        out.append(byte)
    return bytes(out)


def dib(picture, key):
    """The icon image: header, palette, colour (XOR) bitmap, then the AND mask."""
    w, h, colours = key
    bits = 4 if colours == 16 else 1
    rows = pixel_indices(picture, key)
    xor = b"".join(padded(pack_bits([0 if p is None else p for p in row], bits))
                   for row in reversed(rows))
    mask = b"".join(padded(pack_bits([1 if p is None else 0 for p in row], 1))
                    for row in reversed(rows))
    if colours == 16:
        palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for _, (r, g, b) in PALETTE)
    else:
        palette = struct.pack("<BBBBBBBB", 0, 0, 0, 0, 255, 255, 255, 0)
    header = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, bits, 0, len(xor) + len(mask),
                         0, 0, 0, 0)
    return header + palette + xor + mask


def ico_bytes(picture):
    if not picture.order:
        raise GridError("no images")
    images = [(key, dib(picture, key)) for key in picture.order]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for (w, h, colours), data in images:
        bits = 4 if colours == 16 else 1
        out += struct.pack("<BBBBHHII", w % 256, h % 256, colours, 0, 1, bits, len(data),
                           offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: make_icon.py GRID.txt OUT.ico\n")
        return 2
    try:
        data = ico_bytes(read_grid(argv[1]))
    except (GridError, OSError, UnicodeDecodeError) as e:
        sys.stderr.write(f"make_icon.py: {argv[1]}: {e}\n")
        return 1
    # Written whole under a temporary name, so a failed run leaves no half icon behind.
    temp = argv[2] + ".tmp"
    with open(temp, "wb") as f:
        f.write(data)
    os.replace(temp, argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
