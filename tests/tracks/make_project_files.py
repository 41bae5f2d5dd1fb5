#!/usr/bin/env python3
"""Writes project files of the older and the current versions, byte by byte from the format's
tables (not through the program's writer), for the reader's tests and the fuzz program's seeds.

    python3 make_project_files.py <folder>

Each file holds two tracks. Track 0: one staff of two records (a note with a main event that
carries items and two boxes, and a record with two extra events), the name "Flute", time 3/4,
two level entries, one value list; it owns itself, so old files carry an "fw" block for it.
Track 1: a staff of one rest record, the name "Cello", owner byte 0xFF, marker 0x01 so that
side blocks follow (only "ssk" under format flags 0x2E4). Score: tempo 96, title "Study",
composer "Anon", copyright "Free".
"""
import struct
import sys
import os

VERSIONS = [40, 41, 42, 44, 45, 50, 51, 52, 64, 67, 69, 70, 72, 73, 75]


class W:
    def __init__(self):
        self.b = bytearray()

    def u8(self, v): self.b += struct.pack('<B', v & 0xFF)
    def i16(self, v): self.b += struct.pack('<h', v)
    def u16(self, v): self.b += struct.pack('<H', v)
    def i32(self, v): self.b += struct.pack('<i', v)
    def f32(self, v): self.b += struct.pack('<f', v)
    def f64(self, v): self.b += struct.pack('<d', v)
    def raw(self, data): self.b += data
    def zeros(self, n): self.b += bytes(n)

    def line(self, text):
        for ch in text:
            self.u16(ord(ch))
        self.u16(13)
        self.u16(10)

    def c8(self, text):
        self.b += text.encode('ascii') + b'\0'


def event(w, v, exp, dots, bar, items=b'', boxes=()):
    w.u8(exp); w.u8(dots); w.zeros(2)
    w.i32(bar)          # barIndex
    w.i32(0)            # barCount
    w.i32(0)            # stemByte
    w.u8(1); w.u8(1); w.zeros(2)   # tuplet 1:1
    w.i32(0)            # tupletPosition
    w.u8(0); w.zeros(3)
    if v < 41:
        return
    w.i32(len(items)); w.raw(items)
    w.i32(len(boxes))
    for (x0, x1, y0, y1) in boxes:
        if v >= 51:
            for val in (x0, x1, y0, y1, 7, x0 + 1, 0):
                w.i32(val)
        elif v >= 43:
            for val in (x0, x1, y0, y1):
                w.i32(val)
        else:
            for val in (x0, x1, y0, y1):
                w.i16(val)
    w.u8(1)             # displayFlags


def note(w, v, a0, a1, pitch, mains, extras, staff=0, voice=0, flags=0x10000, b3=-1.0):
    for f in (a0, a1, 4.0, 5.0, 2.0, 3.0, 4.0, 5.0):
        w.f32(f)
    if pitch is None:
        w.u8(0); w.zeros(3)
    else:
        w.u8(1); w.zeros(3)
        w.f32(a0)
        if v >= 67:
            w.f32(pitch)
        else:
            w.u8(int(pitch)); w.zeros(3)
        w.i32(11)
        w.zeros(17 * 4)
    w.i32(77)           # noteValue
    w.u8(5); w.zeros(3) # noteByte
    if v >= 69:
        w.i32(-3)       # noteTailValue
    w.i32(len(mains))
    for m in mains:
        event(w, v, *m)
    w.i32(-1 if extras is None else len(extras))
    for e in extras or ():
        event(w, v, *e)
    for f in (0.5, 1.5, 2.5, b3):
        w.f32(f)
    for c in (1, 2, 3, 4):
        w.u8(c)
    if v >= 52:
        w.i32(flags)
    else:
        w.u8(0x55)
    w.u8(staff); w.u8(voice); w.u8(0)


def level_entries(w, v):
    w.u16(2)
    for k in range(2):
        if v >= 72:
            w.i16(-100 * (k + 1))
        else:
            w.u8(128)
        w.i32(1000 + k)
        if v >= 70:
            w.raw(bytes((0x12, 0x34, 0x56, 0)))
            w.line('Level%d' % k)
        if v >= 75:
            w.u16(k)
        if v >= 73:
            w.i32(0 if k == 0 else 3)
            w.i32(9)


def side_block(w, data, eight_bit=None):
    if eight_bit is None:
        w.i32(len(data)); w.raw(data)
    else:
        samples, scale = eight_bit
        w.i32(len(data)); w.i32(len(samples)); w.raw(data); w.i32(scale); w.raw(bytes(samples))


def track_body(w, v, index, name, records, flags_word, fw, marker, staff_count_old=None):
    if v >= 42:
        w.u8(1)
    w.i32(len(records))
    for r in records:
        r(w)
    if v >= 42:
        w.i32(9)        # staffValue
    if v >= 64:
        w.u16(1); w.i32(5); w.f32(1.0); w.u8(1); w.u8(2)
        w.u8(1); w.line('dropped')
    if v >= 41:
        w.i32(0)        # the bar list: no bars
    if v >= 44:
        w.i32(0x1234)
    w.i32(2)
    for k in range(2):
        w.f32(k + 0.25); w.f64(k + 0.125)
    w.f32(0.75)
    units = [ord(c) for c in name] + [0] * (128 - len(name))
    for u in units:
        w.u16(u)
    w.u8(3)             # nameSuffixByte
    w.i16(3); w.i16(4)
    w.u8(1)             # timeSigSymbol
    w.i16(-1)
    w.zeros(24)
    w.f64(6.5); w.i32(61); w.f32(0); w.i32(62)
    for f in (1.0, 2.0, 3.0, 4.0):
        w.f32(f)
    w.i32(63); w.i32(0)
    w.i16(64); w.i16(65); w.i32(66); w.i32(67)
    w.i16(68); w.i16(69); w.i16(70)
    w.zeros(2)
    w.u8(0x41)          # flags: added, continues the part above
    w.u8(index if fw is not None else 0xFF)
    if fw is not None:
        side_block(w, fw)
    w.u8(marker[0])
    if marker[0] != 0xFF:
        for block in marker[1:]:
            side_block(w, *block)
    w.i32(0)            # end mark
    if v < 42:
        w.u8(staff_count_old if staff_count_old is not None else 1); w.zeros(3); w.i32(9); w.i32(10)
    level_entries(w, v)
    if v >= 69:
        w.i32(17); w.i32(3); w.i32(1); w.i32(2); w.i32(3); w.i32(-4)
        w.i32(0)


def project(v, backup=False, format_flags=0x2E4, staff_count_old=3, eight_bit=False, tracks=2):
    w = W()
    w.c8('Backup' if backup else 'ZXHProject')
    w.c8('Tolvereth Harrowelle')
    w.u8(v)
    if backup:
        w.zeros(13)
    w.i32(tracks)
    w.i32(format_flags)
    names = ['Flute', 'Cello'][:tracks]
    if v >= 59:
        for n in names:
            w.f32(0); w.zeros(8)
            if v >= 63:
                w.i32(0)
            w.line(n)
    items = bytes((0x0C, 0, 0, 0, 0, 16))   # a note item of one head at step 16
    def first(w):
        note(w, v, 0.0, 1.0, 60.4, [(5, 1, 0, items, ((10, 20, -5, 5), (30, 40, 1, 2)))], [])
    def chord(w):
        note(w, v, 0.0, 1.0, 64.0, [], [(6, 0, 1), (7, 0, 2)], voice=1, b3=0.0)
    def rest(w):
        note(w, v, 1.0, 2.0, None, [(4, 0, 3)], None, voice=2)
    # Under format-flags bit 7 only an "ssk" block follows the marker; else "sk", then "ssk".
    if eight_bit:
        blocks = [(b'SSK!', (bytes((255, 0, 128)), 32767))]
    elif format_flags & 0x80:
        blocks = [(b'ssk-data',)]
    else:
        blocks = [(b'sk-data',), (b'ssk-data',)]
    if eight_bit and not format_flags & 0x80:
        blocks = [(b'', (b'', 0))] + blocks
    if tracks >= 1:
        track_body(w, v, 0, 'Flute', [first, chord], 0, b'fw-bytes', (0xFF,), staff_count_old)
    if tracks >= 2:
        track_body(w, v, 1, 'Cello', [rest], 0, None, (0x01,) + tuple(blocks), None)
    # score-wide block
    w.i32(1); w.i32(-1)
    for k in range(6):
        w.i32(100 + k)
    w.zeros(12)
    w.f32(0.5)
    for k in range(4):
        w.i32(200 + k)
    w.i16(1); w.i16(2); w.i32(3); w.i32(4); w.i16(5); w.i16(6); w.i16(7)
    w.i32(96)
    if v >= 45:
        w.line('Study'); w.line('Anon'); w.line('Free')
    w.i32(1); w.i32(1); w.i32(32); w.i32(4)
    w.i32(0); w.i32(0); w.f32(1.0)
    for k in range(tracks + 1):
        w.i32(0)
    w.f32(100.0)
    w.i32(32)
    if v >= 49:
        w.i32(3); w.zeros(3)
    if v >= 50:
        w.u8(0); w.u8(1)
    return bytes(w.b)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else '.'
    os.makedirs(folder, exist_ok=True)
    files = {'v%02d.zxh' % v: project(v) for v in VERSIONS}
    files['v75-backup.vlm'] = project(75, backup=True)
    files['v44-8bit.zxh'] = project(44, format_flags=0x1E4, eight_bit=True)
    files['v41-sk.zxh'] = project(41, format_flags=0x264)
    files['v39.zxh'] = project(75)[:32] + bytes((39,)) + project(75)[33:]
    files['v76.zxh'] = project(75)[:32] + bytes((76,)) + project(75)[33:]
    over = bytearray(project(75))
    struct.pack_into('<i', over, 33, 65)
    files['65-tracks.zxh'] = bytes(over)
    files['0-tracks.zxh'] = project(75, tracks=0)
    for name, data in files.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
