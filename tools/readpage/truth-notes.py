#!/usr/bin/python3
# truth-notes.py TRUTH MIDI: how many of a test page's truth notes a MIDI file plays, each note as
# its key and onset (in whole notes from the start), and also with its length as played. A truth
# head line gives the onset, the MIDI key and the length; the MIDI file is read with mido, which
# python3-mido installs for Debian's python3 (hence the interpreter above).
# Prints "notes N of T, with their lengths L of T"; exit status 2 when a file cannot be read.
import sys
from collections import Counter
from fractions import Fraction

try:
    import mido
except ImportError:
    sys.exit("truth-notes.py: mido is not installed (python3-mido)")


def truth_notes(path):
    notes = []
    with open(path) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "head" and len(fields) >= 10:
                notes.append((Fraction(fields[7]), int(fields[8]), Fraction(fields[9])))
    return notes


def midi_notes(path):
    m = mido.MidiFile(path)
    notes = []
    for track in m.tracks:
        now, sounding = 0, {}
        for e in track:
            now += e.time
            if e.type == "note_on" and e.velocity > 0:
                sounding.setdefault((e.channel, e.note), []).append(now)
            elif e.type in ("note_off", "note_on"):
                started = sounding.get((e.channel, e.note))
                if started:
                    begin = started.pop(0)
                    whole = 4 * m.ticks_per_beat
                    notes.append((Fraction(begin, whole), e.note, Fraction(now - begin, whole)))
    return notes


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: truth-notes.py TRUTH MIDI")
    try:
        truth, played = truth_notes(sys.argv[1]), midi_notes(sys.argv[2])
    except (OSError, ValueError, EOFError) as e:
        print("truth-notes.py: %s" % e, file=sys.stderr)
        return 2
    # Playback shortens every note a little (articulation): a length counts when the note sounds
    # for more than three quarters of its written length and not longer.
    keys = Counter((onset, key) for onset, key, _ in played)
    found = sum(min(n, keys[k]) for k, n in Counter((o, k) for o, k, _ in truth).items())
    left = [(o, k, l) for o, k, l in played]
    whole = 0
    for onset, key, length in truth:
        for i, (o, k, l) in enumerate(left):
            if o == onset and k == key and length * 3 / 4 < l <= length:
                whole += 1
                del left[i]
                break
    print("notes %d of %d, with their lengths %d of %d" % (found, len(truth), whole, len(truth)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
