#!/usr/bin/env python3
"""Reads a score-text test page with the page reader and measures its texts against the page's truth
(measure-texts.py); fails when a figure falls below its floor or above its ceiling.

Usage: check-texts.py <readpage> <page image> <truth file> <name> <figure>>=<n>|<figure><=<n>...

Figures: fields (0-3), madeup (fields holding a text the page does not carry), syllables, chords,
roots, dynamics, hairpins (percent). The pages are made by the build from LilyPond sources; without
them (LilyPond or ImageMagick missing) the check skips, and fails when CI=true."""
import importlib.util
import os
import re
import subprocess
import sys
import tempfile

SKIPPED = 77


def load_measure():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "measure-texts.py")
    spec = importlib.util.spec_from_file_location("measure_texts", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.measure


def main():
    readpage, page, truth, name = sys.argv[1:5]
    limits = []
    for a in sys.argv[5:]:
        m = re.fullmatch(r"(\w+)(>=|<=)(\d+)", a)
        if not m:
            sys.exit("check-texts: not a limit: %r" % a)
        limits.append((m.group(1), m.group(2), int(m.group(3))))
    missing = [p for p in (page, truth) if not os.path.exists(p)]
    if missing:
        print("SKIPPED: no typeset test page (LilyPond or ImageMagick missing): %s" % ", ".join(missing))
        return 1 if os.environ.get("CI") == "true" else SKIPPED
    with tempfile.TemporaryDirectory() as work:
        xml = os.path.join(work, "read.musicxml")
        run = subprocess.run([readpage, page, "--musicxml", xml], capture_output=True, text=True)
        if run.returncode != 0 or not os.path.exists(xml):
            print("%s: the page reader ended with %d\n%s" % (name, run.returncode, run.stderr))
            return 1
        figures, lines = load_measure()(truth, xml, name)
    print("\n".join(lines))
    short = []
    for figure, op, n in limits:
        value = figures[figure]
        if (op == ">=" and value < n) or (op == "<=" and value > n):
            short.append("%s %d (wanted %s %d)" % (figure, value, op, n))
    if short:
        print("%s: below its floor: %s" % (name, "; ".join(short)))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
