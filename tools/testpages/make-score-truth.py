#!/usr/bin/env python3
"""Typesets a test source with point-and-click into SVG and lists its events, then joins the two by
source line and character into a truth file of what the page holds, in page pixels at a resolution.

Usage: make-score-truth.py <source.ly> <dpi> <truth file> [<folder to keep the SVG and listing>]

The listing (layers/events.ly) gives every note and rest its staff, onset, pitch, staff position and
length; the SVG gives where the grob of that source place is drawn. Drawn objects without a source
place (stems, bar lines, clefs) are taken from the SVG by their shape: a stem is the thin rule that
touches a head, a bar line a rule four spaces high, a clef the tall glyph at a staff's start.

Truth lines (tab separated; boxes left top right bottom in pixels, right and bottom exclusive):
  staff   index system left right top-line-y bottom-line-y
  head    staff box position onset midi length stem(up/down/none) stem-top stem-bottom
  rest    staff box onset length
  clef    staff box glyph
  time    staff box fraction sign|digits
  barline staff box
  slur    staff box start-onset end-onset      (one line per drawn piece)
  tie     staff box onset                      (one line per drawn tie)
  hairpin staff box cresc|dim start-onset end-onset
  text    staff box string
  key     staff box accidentals
  accidental staff head-box code               (the sign before a head: 128 natural, 129 sharp, 130 flat,
                                               131 double sharp, 132 double flat, 133/134 natural-sharp/-flat)
  dots    staff head-box count                 (augmentation dots behind a head)
  mark    staff box type direction onset       (an articulation mark; direction 1 above, -1 below)
  fingering staff box digit onset              (a fingering digit of the note at that onset)
  barnumber staff box number                   (a bar number over a staff)
  credit  staff box field string               (a header text: title, subtitle, composer, poet, copyright)
  tempo   staff box string                     (a tempo word)
  dynamic staff box string                     (a dynamic sign, drawn as glyphs)
  chord   staff box string                     (a chord name, its pieces joined)
  lyric   staff box string                     (a lyric syllable)
Guitar pages (sources with a TabStaff) get their own lines instead (guitar_truth):
  staff   index system left right top-line-y bottom-line-y line-count
  head    staff box onset length                (a note of a five-line staff)
  fret    staff box string fret onset length    (a TAB note: string 0 the top line, fret "x" a dead note)
  frame   staff box start-fret s1 s2 s3 s4 s5 s6 onset name
                                               (a chord diagram over a staff: the strings from the left,
                                               0 open, 1-4 the fret space of the dot, 7 muted; the start
                                               fret 0 when none is printed; onset of the note it is on)
Positions count half spaces upwards with 16 the middle line; onsets and lengths are in whole notes.
Onsets count the time the page shows: whole bars in which no staff draws a head or rest (hidden notes
on a stopped staff) are left out, so a later note's onset is what a reader of the page can give it.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))


def path_box(d):
    """Bounding box of an SVG path: its cubic curves sampled along their length (their control points
    lie outside the drawn curve), other points as they are."""
    tokens = re.findall(r"[A-Za-z]|-?\d*\.?\d+(?:e-?\d+)?", d)
    xs, ys = [], []
    x = y = sx = sy = 0.0
    cmd = None
    i = 0
    counts = {"m": 2, "l": 2, "h": 1, "v": 1, "c": 6, "s": 4, "q": 4, "t": 2, "z": 0}
    while i < len(tokens):
        if re.match(r"[A-Za-z]", tokens[i]):
            cmd = tokens[i]
            i += 1
            if cmd in "zZ":
                x, y = sx, sy
                continue
        n = counts[cmd.lower()]
        args = [float(t) for t in tokens[i:i + n]]
        i += n
        rel = cmd.islower()
        c = cmd.lower()
        if c == "h":
            x = x + args[0] if rel else args[0]
        elif c == "v":
            y = y + args[0] if rel else args[0]
        else:
            pts = [(args[k], args[k + 1]) for k in range(0, n, 2)]
            pts = [(x + px, y + py) if rel else (px, py) for px, py in pts]
            if c == "c":
                (ax, ay), (bx, by), (ex, ey) = pts
                for step in range(17):
                    t = step / 16
                    u = 1 - t
                    xs.append(u * u * u * x + 3 * u * u * t * ax + 3 * u * t * t * bx + t * t * t * ex)
                    ys.append(u * u * u * y + 3 * u * u * t * ay + 3 * u * t * t * by + t * t * t * ey)
            else:
                for px, py in pts:
                    xs.append(px)
                    ys.append(py)
            x, y = pts[-1]
            if c == "m":
                sx, sy = x, y
                cmd = "l" if rel else "L"
        xs.append(x)
        ys.append(y)
    return min(xs), min(ys), max(xs), max(ys)


def drawn_objects(svg):
    """Every drawn element as (kind, x0, y0, x1, y1, place) in SVG units; place is "line:char" of
    the source for linked ones, else None."""
    objects = []
    place = None
    for m in re.finditer(r'<a [^>]*textedit://[^"]*?:(\d+):(\d+):\d+">|</a>|'
                         r'<g transform="translate\(([-\d.]+), ([-\d.]+)\)">\s*<(\w+)([^>]*)>', svg):
        if m.group(0).startswith("<a "):
            place = "%s:%s" % (m.group(1), m.group(2))
            continue
        if m.group(0) == "</a>":
            place = None
            continue
        tx, ty, tag, attrs = float(m.group(3)), float(m.group(4)), m.group(5), m.group(6)
        a = dict(re.findall(r'([\w-]+)="([^"]*)"', attrs))
        if tag == "rect":
            x0, y0 = tx + float(a["x"]), ty + float(a["y"])
            objects.append(("rect", x0, y0, x0 + float(a["width"]), y0 + float(a["height"]), place))
        elif tag == "line":
            objects.append(("line", tx + float(a["x1"]), ty + float(a["y1"]), tx + float(a["x2"]), ty + float(a["y2"]),
                            place))
        elif tag == "path":
            s = re.search(r"scale\(([-\d.]+), ([-\d.]+)\)", a.get("transform", ""))
            kx, ky = (float(s.group(1)), float(s.group(2))) if s else (1.0, 1.0)
            bx0, by0, bx1, by1 = path_box(a["d"])
            xs = sorted((tx + kx * bx0, tx + kx * bx1))
            ys = sorted((ty + ky * by0, ty + ky * by1))
            objects.append(("path", xs[0], ys[0], xs[1], ys[1], place))
        elif tag == "text":
            # The box of a text is estimated from its font size: half an em a character, the
            # ascent three quarters of it above the baseline and a quarter below.
            size = float(a.get("font-size", "2.2"))
            span = re.search(r"<tspan>(.*?)</tspan>", svg[m.end():m.end() + 2000], re.S)
            chars = len(span.group(1)) if span else 1
            objects.append(("text", tx, ty - 0.75 * size, tx + 0.5 * size * chars, ty + 0.25 * size, place))
    return objects


def bar_numbers(svg):
    """The numbers drawn as text without a source place (LilyPond's bar numbers) as (x0, y0, x1, y1,
    number) in SVG units, the box estimated as drawn_objects estimates a text's."""
    numbers = []
    place = None
    for m in re.finditer(r'<a [^>]*textedit://[^"]*">|</a>|<g transform="translate\(([-\d.]+), ([-\d.]+)\)">\s*'
                         r'<text[^>]*font-size="([\d.]+)"[^>]*>\s*<tspan>(\d+)</tspan>', svg):
        if m.group(0).startswith("<a "):
            place = True
        elif m.group(0) == "</a>":
            place = None
        elif not place:
            tx, ty, size, digits = float(m.group(1)), float(m.group(2)), float(m.group(3)), m.group(4)
            numbers.append((tx, ty - 0.75 * size, tx + 0.5 * size * len(digits), ty + 0.25 * size, digits))
    return numbers


def placed_glyphs(svg, place):
    """Boxes of every path drawn for a source place ("line:char"), nested groups' shifts added, in SVG
    units: the glyphs of a dynamic sign sit in groups of their own inside the place's link."""
    boxes = []
    for seg in re.finditer(r'<a [^>]*textedit://[^"]*?:%s:\d+">(.*?)</a>' % place, svg, re.S):
        stack = []
        for m in re.finditer(r'<g transform="translate\(([-\d.]+), ([-\d.]+)\)">|<g>|</g>|<path ([^>]*)>', seg.group(1)):
            if m.group(0) == "</g>":
                stack.pop()
            elif m.group(0) == "<g>":
                stack.append((0.0, 0.0))
            elif m.group(1):
                stack.append((float(m.group(1)), float(m.group(2))))
            else:
                a = dict(re.findall(r'([\w-]+)="([^"]*)"', m.group(3)))
                sc = re.search(r"scale\(([-\d.]+), ([-\d.]+)\)", a.get("transform", ""))
                kx, ky = (float(sc.group(1)), float(sc.group(2))) if sc else (1.0, 1.0)
                bx0, by0, bx1, by1 = path_box(a["d"])
                tx, ty = sum(t[0] for t in stack), sum(t[1] for t in stack)
                xs = sorted((tx + kx * bx0, tx + kx * bx1))
                ys = sorted((ty + ky * by0, ty + ky * by1))
                boxes.append((xs[0], ys[0], xs[1], ys[1]))
    return boxes


def text_width(string):
    """Width of a string in ems of a Times-like serif face, near enough for a box: narrow letters a
    third of an em, wide ones three quarters, capitals two thirds, the rest under a half."""
    width = 0.0
    for ch in string:
        if ch in "fijlrtI.,:;'()!":
            width += 0.31
        elif ch in " ":
            width += 0.25
        elif ch in "mwMW":
            width += 0.8
        elif ch.isupper():
            width += 0.68
        else:
            width += 0.47
    return width


def score_texts(svg, source):
    """The page's texts that are no text-script events, as (kind, x0, y0, x1, y1, field, string) in SVG
    units: header fields by their string (they have no source place), tempo words, chord names and
    lyric syllables by the source place they are linked to, dynamics by the glyphs of their place."""
    header = dict(re.findall(r'(title|subtitle|composer|poet|copyright)\s*=\s*"([^"]*)"', source))
    lines = source.split("\n")
    found, pieces = [], {}
    place = None
    for m in re.finditer(r'<a [^>]*textedit://[^"]*?:(\d+):(\d+):\d+">|</a>|<g transform="translate\(([-\d.]+), '
                         r'([-\d.]+)\)">\s*<text[^>]*font-size="([\d.]+)"[^>]*>\s*<tspan>(.*?)</tspan>', svg, re.S):
        if m.group(0).startswith("<a "):
            place = (int(m.group(1)), int(m.group(2)))
            continue
        if m.group(0) == "</a>":
            place = None
            continue
        tx, ty, size, string = float(m.group(3)), float(m.group(4)), float(m.group(5)), m.group(6)
        b = (tx, ty - 0.75 * size, tx + size * text_width(string), ty + 0.25 * size)
        if place is None:
            for field, value in header.items():
                if value == string:
                    found.append(("credit",) + b + (field, string))
            continue
        line = lines[place[0] - 1]
        if line[place[1]:].startswith("\\tempo"):
            found.append(("tempo",) + b + ("", string))
        elif "\\chordmode" in line or "\\lyricsto" in line:
            pieces.setdefault(place, []).append(("chord" if "\\chordmode" in line else "lyric",) + b + ("", string))
    for group in pieces.values():
        found.append((group[0][0], min(g[1] for g in group), min(g[2] for g in group), max(g[3] for g in group),
                      max(g[4] for g in group), "", "".join(g[6] for g in group)))
    for n, line in enumerate(lines):
        for d in re.finditer(r"\\(ppp|pp|p|mp|mf|f|ff|fff|sfz|fp)(?![a-z])", line):
            boxes = placed_glyphs(svg, "%d:%d" % (n + 1, d.start()))
            if boxes:
                found.append(("dynamic", min(b[0] for b in boxes), min(b[1] for b in boxes), max(b[2] for b in boxes),
                              max(b[3] for b in boxes), "", d.group(1)))
    return found


def staves_of(objects):
    """Staves as (top line y, bottom line y, left, right): five lines of one length one space apart."""
    lines = sorted((o[2], o[1], o[3]) for o in objects if o[0] == "line" and not o[5] and abs(o[2] - o[4]) < 1e-6)
    staves, group = [], []
    for y, x0, x1 in lines:
        if group and (abs(y - group[-1][0] - 1.0) > 0.05 or abs(x0 - group[-1][1]) > 0.05):
            staves.append(group)
            group = []
        group.append((y, x0, x1))
    if group:
        staves.append(group)
    return [(g[0][0], g[-1][0], g[0][1], g[0][2]) for g in staves]


def written_pitch(text, place):
    """The note name written at a source place ("line:char"): its letter and octave marks, its
    alteration in semitones and whether the sign is forced ("!")."""
    line, char = (int(v) for v in place.split(":"))
    lines = text.split("\n")
    if line < 1 or line > len(lines):
        return None
    m = re.match(r"([a-g])((?:is|es|s)*)([',]*)(!?)", lines[line - 1][char:])
    if not m:
        return None
    alteration = m.group(2).count("is") - m.group(2).replace("is", "").count("s")
    return m.group(1) + m.group(3), alteration, bool(m.group(4))


def printed_sign(pitch, bar, memory):
    """The accidental the typesetter prints in C major with its default rules: a sign when the
    alteration differs from the last one of that note in the bar (or is forced), a natural before a
    reduced double sign. None when nothing is printed."""
    name, alteration, forced = pitch
    last = memory.get((bar, name), 0)
    memory[(bar, name)] = alteration
    if alteration == last and not forced:
        return None
    if alteration == 0:
        return 128
    if abs(alteration) == 1 and abs(last) == 2 and last * alteration > 0:
        return 133 if alteration > 0 else 134
    return {1: 129, -1: 130, 2: 131, -2: 132}[alteration]


def dot_count(length):
    """Dots of a length p/q: p = 2^(d+1) - 1."""
    p = int(length.split("/")[0])
    d = 0
    while (2 << (d + 1)) - 1 <= p:
        d += 1
    return d if (2 << d) - 1 == p else 0


def guitar_staves(svg):
    """Staves of a guitar page as (top line y, bottom line y, left, right, line count): runs of level
    unlinked lines of one length, evenly spaced (one space on a staff, one and a half on TAB)."""
    lines = []
    for m in re.finditer(r'<g transform="translate\(([-\d.]+), ([-\d.]+)\)">\s*<line ([^>]*)>', svg):
        a = dict(re.findall(r'([\w-]+)="([^"]*)"', m.group(3)))
        tx, ty = float(m.group(1)), float(m.group(2))
        y1, y2 = ty + float(a["y1"]), ty + float(a["y2"])
        x1, x2 = tx + float(a["x1"]), tx + float(a["x2"])
        if abs(y1 - y2) < 1e-6 and x2 - x1 > 20:
            lines.append((y1, x1, x2))
    lines.sort()
    groups = []
    for y, x0, x1 in lines:
        g = groups[-1] if groups else None
        if g and abs(x0 - g[-1][1]) < 0.05 and (len(g) == 1 and y - g[-1][0] < 1.6 or
                                                len(g) > 1 and abs(y - g[-1][0] - (g[1][0] - g[0][0])) < 0.05):
            g.append((y, x0, x1))
        else:
            groups.append([(y, x0, x1)])
    return [(g[0][0], g[-1][0], g[0][1], g[0][2], len(g)) for g in groups if len(g) >= 4]


def diagram_values(terse):
    """The start fret printed beside a fret-diagram-terse string's grid (0 when it starts at the nut)
    and each string's value from the left: 7 muted, 0 open, else the fret space of its dot."""
    cells = [c for c in terse.split(";") if c]
    frets = [int(c) for c in cells if c.isdigit() and int(c) > 0]
    start = min(frets) if frets and max(frets) > 4 else 1
    values = []
    for c in cells:
        values.append(7 if c == "x" else 0 if c == "o" or c == "0" else int(c) - start + 1)
    return (start if start > 1 else 0), values


def pdf_words(source, work, dpi):
    """The words of the source typeset to PDF as the test pages are, as (x0, y0, x1, y1, text) in page
    pixels. The SVG's horizontal spacing differs from the PDF's by up to half a space on pages with
    texts and diagrams (the text widths of the two outputs differ), so the pages' own places come
    from here."""
    subprocess.run(["lilypond", "-s", "-dno-point-and-click", "--pdf", "-o", os.path.join(work, "page"), source],
                   check=True)
    listing = subprocess.run(["pdftotext", "-bbox", os.path.join(work, "page.pdf"), "-"], check=True,
                             capture_output=True, text=True).stdout
    k = dpi / 72.0
    return [(float(m.group(1)) * k, float(m.group(2)) * k, float(m.group(3)) * k, float(m.group(4)) * k, m.group(5))
            for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>',
                                 listing)]


def guitar_truth(svg, listing, source, px, words):
    """The truth lines of a page of five-line staves over TAB staves with chord diagrams. A note's
    heads and fret numbers are moved along the staves by how far its numbers lie from their place
    in the SVG on the typeset page (words); a note without a printed number (a dead note) moves as
    the nearest note with one on its stave does."""
    staves = guitar_staves(svg)
    out = []
    system = -1
    for i, (top, bottom, left, right, count) in enumerate(staves):
        system += 1 if count == 5 else 0
        out.append("staff\t%d\t%d\t%d\t%d\t%d\t%d\t%d" % (i, system, px(left), px(right), px(top), px(bottom), count))

    def staff_of(o):
        """A note's glyph: a text, or a path within a TAB staff's lines, is a TAB note; other paths
        are heads of the nearest five-line staff."""
        y = (o[2] + o[4]) / 2
        tab = [i for i, st in enumerate(staves) if st[4] != 5]
        inside = [i for i in tab if staves[i][0] - 0.3 <= y <= staves[i][1] + 0.3]
        if o[0] == "text" or inside:
            return inside[0] if inside else min(tab, key=lambda i: abs((staves[i][0] + staves[i][1]) / 2 - y))
        five = [i for i, st in enumerate(staves) if st[4] == 5]
        return min(five, key=lambda i: max(0.0, staves[i][0] - y, y - staves[i][1]))

    def box(b):
        return "%d\t%d\t%d\t%d" % (px(b[0]), px(b[1]), px(b[2]), px(b[3]))

    notes = {e[6]: e for e in listing if e[0] == "note"}
    objects = drawn_objects(svg)
    by_place = {}
    for o in objects:
        if o[5]:
            by_place.setdefault(o[5], []).append(o)
    lines = source.split("\n")
    heads, frets = [], []
    for place, e in sorted(notes.items(), key=lambda kv: (int(kv[1][1]), Fraction(kv[1][2]))):
        onset, length = e[2], e[5]
        for o in by_place.get(place, []):
            n = staff_of(o)
            top, bottom, count = staves[n][0], staves[n][1], staves[n][4]
            if count == 5 and o[0] == "path" and o[3] - o[1] > 0.9:
                heads.append((place, n, o[1:5], onset, length))
            elif count != 5 and o[0] in ("text", "path"):
                spacing = (bottom - top) / (count - 1)
                string = int(round(((o[2] + o[4]) / 2 - top) / spacing))
                fret = "x"
                if o[0] == "text":
                    # The text drawn at this place: of the texts starting at its x (the same column
                    # of another staff may hold one too), the one at its baseline.
                    base = o[4] - 0.25 * (o[4] - o[2])
                    found = [(abs(float(t.group(1)) - base), t.group(3), float(t.group(2))) for t in re.finditer(
                        r'translate\(%s, ([-\d.]+)\)">\s*<text[^>]*font-size="([\d.]+)"[^>]*>\s*<tspan>([^<]*)</tspan>' %
                        re.escape("%.4f" % o[1]), svg)]
                    if not found or not min(found)[1].isdigit():
                        continue
                    _, fret, size = min(found)
                    # A bold numeral is about 0.55 em wide and 0.7 em tall above its baseline.
                    b = (o[1], base - 0.7 * size, o[1] + 0.55 * size * len(fret), base)
                else:
                    b = o[1:5]
                frets.append((place, n, b, string, fret, onset, length))
    shift = {}
    for place, n, b, string, fret, onset, length in frets:
        if fret == "x":
            continue
        y = (px(b[1]) + px(b[3])) / 2
        spacing = px((staves[n][1] - staves[n][0]) / (staves[n][4] - 1))
        same = [w for w in words if w[4] == fret and abs((w[1] + w[3]) / 2 - y) < spacing / 2]
        if same:
            w = min(same, key=lambda w: abs(w[0] - px(b[0])))
            if abs(w[0] - px(b[0])) < spacing:
                shift.setdefault(place, []).append(w[0] - px(b[0]))
    shift = {p: sum(d) / len(d) for p, d in shift.items()}

    def moved(place, n, b):
        if place in shift:
            d = shift[place]
        else:
            near = [f for f in frets if f[1] == n and f[0] in shift]
            d = shift[min(near, key=lambda f: abs(f[2][0] - b[0]))[0]] if near else 0
        return "%d\t%d\t%d\t%d" % (round(px(b[0]) + d), px(b[1]), round(px(b[2]) + d), px(b[3]))

    tab_of = {}
    for place, n, b, string, fret, onset, length in frets:
        tab_of.setdefault(place, n)
    for place, n, b, onset, length in heads:
        out.append("head\t%d\t%s\t%s\t%s" % (n, moved(place, tab_of.get(place, n + 1), b), onset, length))
    for place, n, b, string, fret, onset, length in frets:
        out.append("fret\t%d\t%s\t%d\t%s\t%s\t%s" % (n, moved(place, n, b), string, fret, onset, length))
    for e in listing:
        if e[0] != "text":
            continue
        line, char = (int(v) for v in e[-1].split(":"))
        m = re.match(r'\^?\\markup\s*\\center-column\s*\{\s*"([^"]*)"\s*\\fret-diagram-terse\s*"([^"]*)"',
                     lines[line - 1][char - 1:] if lines[line - 1][char - 1:char] == "^" else lines[line - 1][char:])
        if not m:
            continue
        drawn = [o for o in by_place.get(e[-1], []) if o[0] in ("rect", "line")]
        if not drawn:
            continue
        b = (min(o[1] for o in drawn), min(o[2] for o in drawn), max(o[3] for o in drawn), max(o[4] for o in drawn))
        below = [i for i, st in enumerate(staves) if st[4] == 5 and st[0] > b[3]]
        start, values = diagram_values(m.group(2))
        out.append("frame\t%d\t%s\t%d\t%s\t%s\t%s" % (below[0] if below else 0, box(b), start,
                                                           "\t".join(str(v) for v in values), e[2], m.group(1)))
    return out


def systems_by_onset(out):
    """Staff lines numbered by system where systems hold different numbers of staves (a staff left
    out while it rests): the staves of one system begin at the same onset, the earliest of their
    heads and rests, and a later system begins later."""
    first = {}
    for line in out:
        f = line.split("\t")
        if f[0] == "head":
            first[int(f[1])] = min(first.get(int(f[1]), Fraction(10 ** 6)), Fraction(f[7]))
        elif f[0] == "rest":
            first[int(f[1])] = min(first.get(int(f[1]), Fraction(10 ** 6)), Fraction(f[6]))
    system, last, result = -1, None, []
    for line in out:
        f = line.split("\t")
        if f[0] == "staff":
            start = first.get(int(f[1]))
            if last is None or (start is not None and start > last):
                system += 1
                last = start
            f[2] = str(max(system, 0))
            line = "\t".join(f)
        result.append(line)
    return result


def shown_time(listing, objects):
    """The listing with its onsets moved to the time the page shows: a run of whole bars in which no
    staff draws a head or rest (hidden notes, a stopped staff) is cut out, and every later event moves
    back by its length. A gap inside a bar stays, as its bar lines show it."""
    drawn = {o[5] for o in objects if o[5]}
    spans = sorted((Fraction(e[2]), Fraction(e[2]) + Fraction(e[5] if e[0] == "note" else e[3]))
                   for e in listing if e[0] in ("note", "rest") and e[-1] in drawn)
    if not spans:
        return listing
    # Bar starts from the time signatures in force (4/4 until the first).
    times = sorted({(Fraction(e[2]), Fraction(e[3])) for e in listing if e[0] == "time"})
    end = max(stop for _, stop in spans)
    starts, at, length = set(), Fraction(0), Fraction(1)
    while at <= end:
        for onset, fraction in times:
            if onset <= at:
                length = fraction
        starts.add(at)
        at += length
    cuts, covered = [], Fraction(0)
    for start, stop in spans:
        if start > covered and covered in starts and start in starts:
            cuts.append((covered, start))
        covered = max(covered, stop)

    def moved(onset):
        t = Fraction(onset)
        shift = sum(min(t, b) - a for a, b in cuts if a < t)
        return str(t - shift)

    return [e[:2] + [moved(e[2])] + e[3:] for e in listing]


def main():
    source, dpi, truth = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    keep = sys.argv[4] if len(sys.argv) > 4 else None
    name = os.path.splitext(os.path.basename(source))[0]
    with tempfile.TemporaryDirectory() as work:
        events = os.path.join(work, "events.txt")
        wrapper = os.path.join(work, name + ".ly")
        with open(wrapper, "w") as f:
            f.write('#(define vt-events-file "%s")\n\\include "%s"\n\\include "%s"\n' %
                    (events, os.path.join(HERE, "layers", "events.ly"), os.path.abspath(source)))
        subprocess.run(["lilypond", "-s", "--svg", "-o", os.path.join(work, name), wrapper], check=True)
        svg_path = os.path.join(work, name + ".svg")
        svg = open(svg_path).read()
        listing = [line.rstrip("\n").split("\t") for line in open(events)]
        words = pdf_words(os.path.abspath(source), work, dpi) if "TabStaff" in open(source).read() else []
        if keep:
            shutil.copy(svg_path, os.path.join(keep, "%s.svg" % name))
            shutil.copy(events, os.path.join(keep, "%s.events" % name))
    width_mm = float(re.search(r'width="([\d.]+)mm"', svg).group(1))
    view_width = float(re.search(r'viewBox="[-\d.]+ [-\d.]+ ([\d.]+)', svg).group(1))
    k = width_mm / view_width * dpi / 25.4   # pixels per SVG unit (a staff space)

    def px(v):
        return int(round(v * k))

    listing = shown_time(listing, drawn_objects(svg))
    if "TabStaff" in open(source).read():
        with open(truth, "w") as f:
            f.write("# truth of %s.ly at %d dpi: staves, heads, fret numbers, chord diagrams\n" % (name, dpi))
            f.write("\n".join(guitar_truth(svg, listing, open(source).read(), px, words)) + "\n")
        return
    objects = drawn_objects(svg)
    staves = staves_of(objects)
    staff_count = max(int(e[1]) for e in listing)   # staves of one system
    out = ["# truth of %s.ly at %d dpi: staves, heads, rests, clefs, time signatures, bar lines" % (name, dpi)]
    for i, (top, bottom, left, right) in enumerate(staves):
        out.append("staff\t%d\t%d\t%d\t%d\t%d\t%d" % (i, i // staff_count, px(left), px(right), px(top), px(bottom)))

    def staff_at(y):
        return min(range(len(staves)), key=lambda i: abs((staves[i][0] + staves[i][1]) / 2 - y))

    def box(o):
        return "%d\t%d\t%d\t%d" % (px(o[1]), px(o[2]), px(o[3]), px(o[4]))

    by_place = {}
    for o in objects:
        if o[5]:
            by_place.setdefault(o[5], []).append(o)
    stems = [o for o in objects if o[0] == "rect" and not o[5] and abs((o[3] - o[1]) - 0.13) < 0.02]
    text = open(source).read()
    signs_in_bars = {}
    for e in listing:
        kind = e[0]
        if kind == "note":
            staff, onset, midi, staffpos, length, place = e[1:]
            heads = [o for o in by_place.get(place, []) if o[0] == "path"]
            if not heads:
                continue
            h = max(heads, key=lambda o: o[1])   # the head, not an accidental left of it
            # The head's own staff is the one whose middle line lies where its staff position says:
            # a head high on ledger lines may lie nearer the staff above.
            n = staff_at((h[2] + h[4]) / 2 + int(staffpos) / 2)
            direction, stem_top, stem_bottom = "none", 0, 0
            for s in stems:
                if h[1] - 0.2 <= s[1] <= h[3] + 0.2 and s[2] <= h[4] + 0.1 and s[4] >= h[2] - 0.1:
                    direction = "up" if s[2] < h[2] - 0.5 else "down"
                    stem_top, stem_bottom = px(s[2]), px(s[4])
                    break
            out.append("head\t%d\t%s\t%d\t%s\t%s\t%s\t%s\t%d\t%d" % (n, box(h), 16 + int(staffpos), onset, midi, length,
                                                                  direction, stem_top, stem_bottom))
            if name == "appendages":   # the page of accidentals and dots: 4/4 throughout, no key
                pitch = written_pitch(text, place)
                sign = printed_sign(pitch, (n, int(Fraction(onset))), signs_in_bars) if pitch else None
                if sign:
                    out.append("accidental\t%d\t%s\t%d" % (n, box(h), sign))
                if dot_count(length):
                    out.append("dots\t%d\t%s\t%d" % (n, box(h), dot_count(length)))
        elif kind == "rest":
            staff, onset, length, place = e[1:]
            for o in by_place.get(place, []):
                out.append("rest\t%d\t%s\t%s\t%s" % (staff_at((o[2] + o[4]) / 2), box(o), onset, length))
                break
    # Clefs and time signatures: the glyphs at each staff's start; the listing names them.
    glyphs = {}
    times = {}
    for e in listing:
        if e[0] == "clef" and e[1] not in glyphs:
            glyphs[e[1]] = e[3].replace("_change", "")
        if e[0] == "time" and e[1] not in times:
            times[e[1]] = e[3]
    places = {e[-1] for e in listing if e[0] in ("note", "rest", "key", "text")}
    for i, (top, bottom, left, right) in enumerate(staves):
        starts = [o for o in objects if o[0] == "path" and not o[5] and left <= o[1] < left + 3.0 and
                  o[4] - o[2] > 2.5 and o[2] < bottom and o[4] > top]
        if not starts:
            continue
        c = min(starts, key=lambda o: o[1])
        out.append("clef\t%d\t%s\t%s" % (i, box(c), glyphs.get(str(i % staff_count + 1), "?")))
        # Time-signature digits: glyphs two spaces high within eight spaces right of the clef (a key
        # may stand between), on the first system only (later systems do not repeat it).
        digits = [o for o in objects if o[0] == "path" and o[5] not in places and c[3] <= o[1] < c[3] + 8.0 and
                  1.6 <= o[4] - o[2] <= 2.4 and top - 0.5 <= (o[2] + o[4]) / 2 <= bottom + 0.5]
        if digits and i < staff_count:
            d = ("path", min(o[1] for o in digits), min(o[2] for o in digits), max(o[3] for o in digits),
                 max(o[4] for o in digits), None)
            # One glyph is the sign (common or cut time), more are stacked digits.
            form = "sign" if len(digits) == 1 else "digits"
            out.append("time\t%d\t%s\t%s\t%s" % (i, box(d), times.get(str(i % staff_count + 1), "?"), form))
    for o in objects:
        # A bar line of one staff is four spaces high; the pieces between a group's staves and the
        # line at the system's start are not bar lines of a staff.
        if o[0] == "rect" and not o[5] and 3.9 <= o[4] - o[2] <= 4.1 and o[3] - o[1] < 1.0 and o[1] > staves[0][2] + 0.5:
            out.append("barline\t%d\t%s" % (staff_at((o[2] + o[4]) / 2), box(o)))
    # Spanners and marks: what is drawn for the place of their start event, one box per staff, with
    # the onset of the matching stop event on the same staff.
    def stop_after(i, kinds):
        for e in listing[i + 1:]:
            if e[0] in kinds and e[1] == listing[i][1] and e[3] == "stop":
                return e[2]
        return "?"

    for i, e in enumerate(listing):
        kind = e[0]
        if kind in ("slur", "tie", "cresc", "dim") and e[3] != "start":
            continue
        if kind == "mark":
            # A mark is drawn as one glyph for the place of its event.
            drawn = [o for o in by_place.get(e[-1], []) if o[0] == "path"]
            if drawn:
                b = ("union", min(o[1] for o in drawn), min(o[2] for o in drawn), max(o[3] for o in drawn),
                     max(o[4] for o in drawn), None)
                out.append("mark\t%d\t%s\t%s\t%s\t%s" % (staff_at((b[2] + b[4]) / 2), box(b), e[3], e[4], e[2]))
            continue
        if kind == "finger":
            drawn = [o for o in by_place.get(e[-1], []) if o[0] == "path"]
            if drawn:
                b = ("union", min(o[1] for o in drawn), min(o[2] for o in drawn), max(o[3] for o in drawn),
                     max(o[4] for o in drawn), None)
                out.append("fingering\t%d\t%s\t%s\t%s" % (staff_at((b[2] + b[4]) / 2), box(b), e[3], e[2]))
            continue
        if kind not in ("slur", "tie", "cresc", "dim", "text", "key"):
            continue
        # A slur or tie is one drawn path per piece (a chord's ties share their event); a hairpin's
        # two lines, a text's or key's glyphs are one object per staff.
        pieces = {}
        for piece, o in enumerate(by_place.get(e[-1], [])):
            n = staff_at((o[2] + o[4]) / 2)
            pieces.setdefault((n, piece) if kind in ("slur", "tie") else (n, 0), []).append(o)
        for (n, _), group in sorted(pieces.items()):
            b = ("union", min(o[1] for o in group), min(o[2] for o in group), max(o[3] for o in group),
                 max(o[4] for o in group), None)
            if kind == "slur":
                out.append("slur\t%d\t%s\t%s\t%s" % (n, box(b), e[2], stop_after(i, ("slur",))))
            elif kind == "tie":
                out.append("tie\t%d\t%s\t%s" % (n, box(b), e[2]))
            elif kind in ("cresc", "dim"):
                out.append("hairpin\t%d\t%s\t%s\t%s\t%s" % (n, box(b), kind, e[2], stop_after(i, ("cresc", "dim"))))
            elif kind == "text":
                out.append("text\t%d\t%s\t%s" % (n, box(b), e[3]))
            else:
                out.append("key\t%d\t%s\t%s" % (n, box(b), e[3]))
    for x0, y0, x1, y1, digits in bar_numbers(svg):
        out.append("barnumber\t%d\t%s\t%s" % (staff_at((y0 + y1) / 2), box(("text", x0, y0, x1, y1)), digits))
    for kind, x0, y0, x1, y1, field, string in score_texts(svg, text):
        where = "%d\t%s" % (staff_at((y0 + y1) / 2), box(("text", x0, y0, x1, y1)))
        out.append("%s\t%s\t%s" % (kind, where, field + "\t" + string if field else string))
    if len(staves) % staff_count:
        out = systems_by_onset(out)
    with open(truth, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
