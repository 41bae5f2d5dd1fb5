#!/usr/bin/env python3
"""Typesets a test source and writes its truth by layers.

Usage: make-truth.py <source.ly> <dpi> <output folder> [--degraded]

Writes "<source>-<dpi>.png" (the 1-bit page) and "<source>-<dpi>.objects": the boxes of the note
heads by kind, ledger lines, stems, bar lines (solid, or dashed and dotted ones as "brokenbar"), beams, flags, slurs, ties and hairpins. With
--degraded also two scan-like copies that keep every object in its place, so the clean page's truth
holds for them: "-noisy" (blurred, with noise) and "-grey" (under light falling off towards the
bottom right, then thresholded). Each kind is typeset again with only its objects coloured
(layers/kinds.ly), which keeps the page's layout, and the boxes are the 8-connected components of
the coloured pixels. Chord heads that touch are split by the typical head size; the boxes are
top left bottom right, the last two exclusive.
"""
import os
import subprocess
import sys
import tempfile

KINDS = ["filled", "hollow", "whole", "grace", "ledger", "stem", "barline", "beam", "flag", "slur", "tie", "hairpin"]
HEADS = ("filled", "hollow", "whole", "grace")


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
    mask = bytearray(r > 150 and g < 110 and b < 110 for r, g, b in zip(rgb[0::3], rgb[1::3], rgb[2::3]))
    return width, height, mask


def components(width, height, mask):
    seen = bytearray(width * height)
    boxes = []
    start = mask.find(1)
    while start >= 0:
        if seen[start]:
            start = mask.find(1, start + 1)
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
        start = mask.find(1, start + 1)
    return boxes


def split_heads(boxes):
    """Splits components that hold several touching heads into one box per head, first by columns
    (seconds stand side by side), then each column's rows."""
    if not boxes:
        return []
    # At low resolutions the thin parts of a hollow or whole head fall apart: its pieces
    # are one object again when their boxes meet or touch (chord heads are split again below).
    boxes = [list(b) for b in boxes]
    merged = True
    while merged:
        merged = False
        for i in range(len(boxes)):
            for j in range(i + 1, len(boxes)):
                a, b = boxes[i], boxes[j]
                if a[0] <= b[2] and b[0] <= a[2] and a[1] <= b[3] and b[1] <= a[3]:
                    boxes[i] = [min(a[0], b[0]), min(a[1], b[1]), max(a[2], b[2]), max(a[3], b[3]), a[4] + b[4]]
                    del boxes[j]
                    merged = True
                    break
            if merged:
                break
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


# Scan-like copies of the grey rendering; the seed keeps the noise the same from run to run.
DEGRADED = {
    "noisy": ["-blur", "0x1", "-seed", "7", "-attenuate", "0.4", "+noise", "Gaussian", "-threshold", "50%"],
    "grey": ["(", "+clone", "-sparse-color", "Barycentric", "0,0 gray(100%) %[fx:w],%[fx:h] gray(65%)", ")",
             "-compose", "Multiply", "-composite", "-blur", "0x0.8", "-threshold", "42%"],
}


def join_pieces(boxes, dpi):
    """Joins the pieces that share columns and lie less than a stave space apart; the count of
    pieces of each joined box through counts."""
    space = 20 / 4 / 72 * dpi  # the stave space of staff size 20
    joined, counts = [], []
    for t, l, b, r in sorted(boxes):
        for i, (t2, l2, b2, r2) in enumerate(joined):
            if l < r2 and l2 < r and t - b2 < space:
                joined[i] = (min(t, t2), min(l, l2), max(b, b2), max(r, r2))
                counts[i] += 1
                break
        else:
            joined.append((t, l, b, r))
            counts.append(1)
    return joined, space, counts


def join_barlines(boxes, dpi):
    """A dashed or dotted bar line is one bar line: its pieces are joined, and it is told apart as a
    "brokenbar" from the solid lines. What stays shorter than three spaces (the dots of a repeat
    sign) is no bar line."""
    joined, space, counts = join_pieces(boxes, dpi)
    return [(box, "barline" if n == 1 else "brokenbar") for box, n in zip(joined, counts)
            if box[2] - box[0] >= 3 * space]


def join_stems(boxes, dpi):
    """A chord's stem runs behind its heads, so its layer falls apart into the pieces between them,
    which are one stem again. A speck of the layer beside a stem's end (a pixel the rendering gives
    the stem where it meets its head) is no stem."""
    joined, space, _ = join_pieces(boxes, dpi)
    return [box for box in joined if box[2] - box[0] >= space / 2]


def main():
    source, dpi, outdir = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    degraded = "--degraded" in sys.argv[4:]
    name = os.path.splitext(os.path.basename(source))[0]
    base = "%s-%d" % (name, dpi)
    with tempfile.TemporaryDirectory() as work:
        plain = typeset(source, dpi, os.path.join(work, "plain"))
        subprocess.run(["convert", plain, "-colorspace", "Gray", "-threshold", "50%", "-type", "bilevel",
                        os.path.join(outdir, base + ".png")], check=True)
        for suffix, steps in DEGRADED.items() if degraded else ():
            subprocess.run(["convert", plain, "-colorspace", "Gray"] + steps +
                           ["-type", "bilevel", os.path.join(outdir, "%s-%s.png" % (base, suffix))], check=True)
        lines = ["# kind top left bottom right (bottom and right exclusive), from the layers of %s.ly" % name]
        for kind in KINDS:
            layer = typeset(source, dpi, os.path.join(work, kind), kind, work)
            boxes = components(*red_mask(layer))
            if kind == "ledger":
                found = [(t, l, b, r) for t, l, b, r, _ in boxes if r - l > 2 * (b - t)]
            elif kind in HEADS:
                found = split_heads(boxes)
            elif kind == "barline":
                for (t, l, b, r), named in sorted(join_barlines([(t, l, b, r) for t, l, b, r, _ in boxes], dpi)):
                    lines.append("%s %d %d %d %d" % (named, t, l, b, r))
                continue
            elif kind == "stem":
                found = join_stems([(t, l, b, r) for t, l, b, r, _ in boxes], dpi)
            else:
                found = [(t, l, b, r) for t, l, b, r, _ in boxes]
            for t, l, b, r in sorted(found):
                lines.append("%s %d %d %d %d" % (kind, t, l, b, r))
    with open(os.path.join(outdir, base + ".objects"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
