#!/usr/bin/env python3
"""Compares the texts of a read page (its MusicXML) with the page's score truth (make-score-truth.py):
the title, composer and lyricist fields, the syllables under their notes, the chord symbols on their
beats, the dynamics and hairpins at their notes on their staves. Prints the figures and a table of
the failing items by bar.

Usage: measure-texts.py <truth file> <read.musicxml> [<name>]

A truth text is put at the note it belongs to by its place on the page: a syllable at the nearest
head of the staff above it, a chord name or a dynamic at the nearest head of its staff; the verse of
a syllable is the rank of its line among the lyric lines under that staff. The read page gives each
text the onset it stands at in its part (a staff of the system, counted from the top). An item is
right when the read page has the same text at the same onset in the same part (and verse)."""
import re
import sys
import xml.etree.ElementTree as ET
from fractions import Fraction

FIELDS = ("title", "composer", "poet")
KINDS = {"major": "", "minor": "m", "dominant": "7", "minor-seventh": "m7", "major-seventh": "maj7",
         "augmented": "aug", "diminished": "dim", "diminished-seventh": "dim7", "half-diminished": "m7b5",
         "major-sixth": "6", "minor-sixth": "m6", "dominant-ninth": "9", "major-ninth": "maj9",
         "minor-ninth": "m9", "suspended-fourth": "sus4", "suspended-second": "sus2", "power": "5"}


def read_truth(path):
    staves, heads, items = {}, [], []
    for line in open(path, encoding="utf-8"):
        if line.startswith("#"):
            continue
        f = line.rstrip("\n").split("\t")
        if f[0] == "staff":
            staves[int(f[1])] = (int(f[2]), int(f[5]), int(f[6]))          # system, top, bottom
        elif f[0] == "head":
            heads.append((int(f[1]), (int(f[2]) + int(f[4])) / 2, Fraction(f[7])))
        elif f[0] in ("credit", "lyric", "chord", "dynamic", "hairpin"):
            items.append(f)
    return staves, heads, items


def part_of(staves, staff):
    system = staves[staff][0]
    return sorted(s for s in staves if staves[s][0] == system).index(staff)


def nearest_onset(heads, staff, x):
    on = [h for h in heads if h[0] == staff]
    return min(on, key=lambda h: abs(h[1] - x))[2] if on else None


def truth_texts(staves, heads, items):
    credits, lyrics, chords, dynamics, hairpins = {}, [], [], [], []
    lines = {}
    for f in items:
        if f[0] == "lyric":
            top, bottom = int(f[3]), int(f[5])
            above = [s for s in staves if staves[s][2] < top]
            staff = max(above, key=lambda s: staves[s][2]) if above else int(f[1])
            lines.setdefault(staff, set()).add(top)
    for f in items:
        kind, staff = f[0], int(f[1])
        x = (int(f[2]) + int(f[4])) / 2
        if kind == "credit":
            credits.setdefault(f[6], f[7])
        elif kind == "lyric":
            top = int(f[3])
            above = [s for s in staves if staves[s][2] < top]
            staff = max(above, key=lambda s: staves[s][2]) if above else staff
            tops = sorted(lines[staff])
            verse = 1 + sum(1 for k, t in enumerate(tops) if t < top - 15 and (k == 0 or t - tops[k - 1] > 15))
            lyrics.append((part_of(staves, staff), nearest_onset(heads, staff, int(f[2]) + 20), verse,
                           syllable(f[6])))
        elif kind == "chord":
            chords.append((part_of(staves, staff), nearest_onset(heads, staff, int(f[2]) + 10), f[6]))
        elif kind == "dynamic":
            dynamics.append((part_of(staves, staff), nearest_onset(heads, staff, x), f[6]))
        elif kind == "hairpin":
            hairpins.append((part_of(staves, staff), Fraction(f[7]), f[6]))
    return credits, lyrics, chords, dynamics, hairpins


def syllable(text):
    return text.strip().strip("-_").strip()


def read_texts(path):
    root = ET.parse(path).getroot()
    credits = {"title": (root.findtext("work/work-title") or "").strip()}
    for c in root.findall("identification/creator"):
        credits[c.get("type")] = (c.text or "").strip()
    lyrics, chords, dynamics, hairpins, bars = [], [], [], [], []
    for part_number, part in enumerate(root.findall("part")):
        divisions, at, start = 1, Fraction(0), Fraction(0)
        for number, measure in enumerate(part.findall("measure")):
            start = at
            if part_number == 0:
                bars.append(start)
            last = at
            for e in measure:
                if e.tag == "attributes" and e.findtext("divisions"):
                    divisions = int(e.findtext("divisions"))
                elif e.tag == "note":
                    d = Fraction(int(e.findtext("duration") or 0), 4 * divisions)
                    onset = last if e.find("chord") is not None else at
                    for lyric in e.findall("lyric"):
                        lyrics.append((part_number, onset, int(lyric.get("number", "1")),
                                       syllable("".join(lyric.findtext("text") or ""))))
                    if e.find("chord") is None and e.find("grace") is None:
                        last, at = at, at + d
                elif e.tag == "backup":
                    at -= Fraction(int(e.findtext("duration")), 4 * divisions)
                elif e.tag == "forward":
                    at += Fraction(int(e.findtext("duration")), 4 * divisions)
                elif e.tag == "harmony":
                    step = e.findtext("root/root-step") or "?"
                    alter = {"1": "#", "-1": "b"}.get((e.findtext("root/root-alter") or "").strip(), "")
                    kind = KINDS.get((e.findtext("kind") or "").strip(), "?")
                    bass = e.findtext("bass/bass-step")
                    name = step + alter + kind
                    if bass:
                        name += "/" + bass + {"1": "#", "-1": "b"}.get((e.findtext("bass/bass-alter") or ""), "")
                    chords.append((part_number, at, name))
                elif e.tag == "direction":
                    for d in e.iter("dynamics"):
                        for sign in d:
                            dynamics.append((part_number, at, sign.tag))
                    for w in e.iter("wedge"):
                        if w.get("type") in ("crescendo", "diminuendo"):
                            hairpins.append((part_number, at, "cresc" if w.get("type") == "crescendo" else "dim"))
    return credits, lyrics, chords, dynamics, hairpins, bars


def bar_of(bars, onset):
    return 1 + sum(1 for b in bars[1:] if onset is not None and b <= onset)


def matched(truth, read):
    left = list(read)
    right, failing = 0, []
    for t in truth:
        if t in left:
            left.remove(t)
            right += 1
        else:
            failing.append(t)
    return right, failing


def percent(right, total):
    return 100 if total == 0 else int(100 * right / total)


def measure(truth_path, read_path, name):
    """The figures of a read page (fields right, made-up fields, the share of syllables, chords,
    dynamics and hairpins right, in percent) and the lines of its report."""
    staves, heads, items = read_truth(truth_path)
    t_credits, t_lyrics, t_chords, t_dynamics, t_hairpins = truth_texts(staves, heads, items)
    r_credits, r_lyrics, r_chords, r_dynamics, r_hairpins, bars = read_texts(read_path)
    fields_right = sum(1 for f in FIELDS if r_credits.get(f, "") == t_credits.get(f, ""))
    made_up = [f for f in FIELDS if r_credits.get(f, "") and r_credits.get(f, "") != t_credits.get(f, "")]
    lyrics_right, lyrics_failing = matched(t_lyrics, r_lyrics)
    chords_right, chords_failing = matched(t_chords, r_chords)
    roots_right, _ = matched([(p, o, re.match(r"[A-G][#b]?", n).group(0)) for p, o, n in t_chords],
                             [(p, o, (re.match(r"[A-G][#b]?", n) or re.match("", "")).group(0)) for p, o, n in r_chords])
    dynamics_right, dynamics_failing = matched(t_dynamics, r_dynamics)
    hairpins_right, hairpins_failing = matched(t_hairpins, r_hairpins)
    lines = ["%s: fields %d of 3 (made up: %s); syllables %d of %d (%d %%); chords %d of %d (%d %%, roots %d %%); "
             "dynamics %d of %d (%d %%); hairpins %d of %d (%d %%); read lyrics %d, chords %d, dynamics %d" %
             (name, fields_right, ",".join(made_up) or "none", lyrics_right, len(t_lyrics),
              percent(lyrics_right, len(t_lyrics)), chords_right, len(t_chords), percent(chords_right, len(t_chords)),
              percent(roots_right, len(t_chords)), dynamics_right, len(t_dynamics),
              percent(dynamics_right, len(t_dynamics)), hairpins_right, len(t_hairpins),
              percent(hairpins_right, len(t_hairpins)), len(r_lyrics), len(r_chords), len(r_dynamics))]
    for f in FIELDS:
        if r_credits.get(f, "") != t_credits.get(f, ""):
            lines.append("  field %-8s source %-24r read %r" % (f, t_credits.get(f, ""), r_credits.get(f, "")))
    for kind, failing in (("syllable", lyrics_failing), ("chord", chords_failing), ("dynamic", dynamics_failing),
                          ("hairpin", hairpins_failing)):
        for t in sorted(failing, key=lambda t: (t[1] is None, t[1] or 0, t[0])):
            lines.append("  bar %2d %-8s part %d at %s: %s" % (bar_of(bars, t[1]), kind, t[0] + 1, t[1], t[2:]))
    figures = {"fields": fields_right, "madeup": len(made_up),
               "syllables": percent(lyrics_right, len(t_lyrics)), "chords": percent(chords_right, len(t_chords)),
               "roots": percent(roots_right, len(t_chords)), "dynamics": percent(dynamics_right, len(t_dynamics)),
               "hairpins": percent(hairpins_right, len(t_hairpins))}
    return figures, lines


def main():
    truth_path, read_path = sys.argv[1], sys.argv[2]
    name = sys.argv[3] if len(sys.argv) > 3 else read_path
    for line in measure(truth_path, read_path, name)[1]:
        print(line)


if __name__ == "__main__":
    main()
