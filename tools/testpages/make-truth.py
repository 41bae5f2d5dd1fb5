#!/usr/bin/env python3
"""Typesets a test source and writes its truth by layers.

Usage: make-truth.py <source.ly> <dpi> <output folder>

Writes "<source>-<dpi>.png" (the 1-bit page) and "<source>-<dpi>.objects": the boxes of the note
heads by kind and of the ledger lines. Each kind is typeset again with only its objects coloured
(layers/kinds.ly), which keeps the page's layout, and the boxes are the 8-connected components of
the coloured pixels. Chord heads that touch are split by the typical head size; the boxes are
top left bottom right, the last two exclusive.
"""
import os
import subprocess
import sys
import tempfile

KINDS = ["filled", "hollow", "whole", "grace", "ledger", "stem", "barline"]


def typeset(source, dpi, out_base, kind=None, work="."):
    src = os.path.abspath(source)
    if kind:
        wrapper = os.path.join(work, "layer-%s.ly" % kind)
        kinds = os.path.join(os.path.dirname(os.path.abspath(__file__)), "layers", "kinds.ly")
        with open(wrapper, "w") as f:
            f.write("#(define vt-kind (quote %s))\n\\include \"%s\"\n\\include \"%s\"\n" % (kind, kinds, src))
        src = wrapper
    subprocess.run(["lilypond", "-s", "-dno-point-and-click", "-dresolution=%d" % dpi, "--png", "-o", out_base, src],
                   check=True)
    return out_base + ".png"


def read_ppm(path):
    data = subprocess.run(["convert", path, "-alpha", "off", "-depth", "8", "ppm:-"], check=True,
                          capture_output=True).stdout
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos + 1:]


def red_mask(path):
    width, height, rgb = read_ppm(path)
    mask = bytearray(width * height)
    for i in range(width * height):
        r, g, b = rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]
        mask[i] = 1 if r > 150 and g < 110 and b < 110 else 0
    return width, height, mask


def components(width, height, mask):
    seen = bytearray(width * height)
    boxes = []
    for start in range(width * height):
        if not mask[start] or seen[start]:
            continue
        seen[start] = 1
        stack, top, left, bottom, right = [start], height, width, 0, 0
        pixels = []
        while stack:
            p = stack.pop()
            y, x = divmod(p, width)
            pixels.append((y, x))
            top, left, bottom, right = min(top, y), min(left, x), max(bottom, y + 1), max(right, x + 1)
            for dy in (-1, 0, 1):
                for dx in (-1, 0, 1):
                    yy, xx = y + dy, x + dx
                    if 0 <= yy < height and 0 <= xx < width:
                        q = yy * width + xx
                        if mask[q] and not seen[q]:
                            seen[q] = 1
                            stack.append(q)
        boxes.append((top, left, bottom, right, pixels))
    return boxes


def split_heads(boxes):
    """Splits components that hold several touching heads into one box per head, first by columns
    (seconds stand side by side), then each column's rows."""
    if not boxes:
        return []
    # Every kind has single heads: the smallest component is one head.
    h0 = min(b[2] - b[0] for b in boxes)
    w0 = min(b[3] - b[1] for b in boxes)
    out = []
    for top, left, bottom, right, pixels in boxes:
        nx = max(1, round((right - left) / w0))
        for i in range(nx):
            x0 = left + (right - left) * i // nx
            x1 = left + (right - left) * (i + 1) // nx
            rows = sorted({y for y, x in pixels if x0 <= x < x1})
            if not rows:
                continue
            t, b = rows[0], rows[-1] + 1
            ny = max(1, round((b - t) / h0))
            for k in range(ny):
                out.append((t + (b - t) * k // ny, x0, t + (b - t) * (k + 1) // ny, x1))
    return out


def main():
    source, dpi, outdir = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    name = os.path.splitext(os.path.basename(source))[0]
    base = "%s-%d" % (name, dpi)
    with tempfile.TemporaryDirectory() as work:
        plain = typeset(source, dpi, os.path.join(work, "plain"))
        subprocess.run(["convert", plain, "-colorspace", "Gray", "-threshold", "50%", "-type", "bilevel",
                        os.path.join(outdir, base + ".png")], check=True)
        lines = ["# kind top left bottom right (bottom and right exclusive), from the layers of %s.ly" % name]
        for kind in KINDS:
            layer = typeset(source, dpi, os.path.join(work, kind), kind, work)
            boxes = components(*red_mask(layer))
            if kind == "ledger":
                found = [(t, l, b, r) for t, l, b, r, _ in boxes if r - l > 2 * (b - t)]
            elif kind in ("stem", "barline"):
                found = [(t, l, b, r) for t, l, b, r, _ in boxes]
            else:
                found = split_heads(boxes)
            for t, l, b, r in sorted(found):
                lines.append("%s %d %d %d %d" % (kind, t, l, b, r))
    with open(os.path.join(outdir, base + ".objects"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
