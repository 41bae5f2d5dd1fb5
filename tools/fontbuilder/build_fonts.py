#!/usr/bin/python3
# Builds the program's fonts into an output folder:
#  - VANTORNM.ttf, face "Vantorelle Extra": the music symbols at the character codes the renderer's
#    glyph table names, drawn from LilyPond's Emmentaler outlines and scaled so that one staff space
#    of the rendered staff is one space of the font;
#  - EB Garamond 12 regular and italic as TrueType, and the italic without its kerning pairs;
#  - the title font (Dancing Script, unchanged) and a copy without kerning under a name of its own;
#  - the interface stand-ins DejaVu Sans and Liberation Serif, and Liberation Sans for the score
#    texts set in a Helvetica-like face, copied.
# Run with the Python that carries the fontforge module: build_fonts.py <output folder> [log file].
import os
import shutil
import sys

import fontforge
import psMat

EMMENTALER = "/usr/share/lilypond/2.24.1/fonts/otf/emmentaler-20.otf"
EBGARAMOND = "/usr/share/fonts/opentype/ebgaramond"
DANCING = "/usr/share/fonts/opentype/dancingscript/DancingScript-Regular.otf"
COPIED = [
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-BoldItalic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Italic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-BoldItalic.ttf",
]
LICENCES = {
    "EBGaramond-copyright.txt": "/usr/share/doc/fonts-ebgaramond/copyright",
    "DancingScript-copyright.txt": "/usr/share/doc/fonts-dancingscript/copyright",
    "DejaVu-copyright.txt": "/usr/share/doc/fonts-dejavu-core/copyright",
    "Liberation-copyright.txt": "/usr/share/doc/fonts-liberation2/copyright",
}

# The renderer paints the symbol font at p × 24/19 pixels (p = 72 at the normal size) where a staff
# space is 6 page units: a space is 6 × 19 / (72 × 24) of the em. Emmentaler's space is 250 units.
EM = 2048
SPACE = EM * 6.0 * 19.0 / (72.0 * 24.0)
EMM_SPACE = 250.0
SCALE = SPACE / EMM_SPACE

# code: (source glyphs, horizontal alignment, vertical shift in spaces, extra scale)
#   alignment "left": the ink starts at the origin; "right": it ends there; "keep": Emmentaler's own
#   origin; "centre": the ink is centred on the origin.
# Several source glyphs are set side by side.
SYMBOLS = {
    # note heads; the code after each is the second form, left of the stem
    65: (["noteheads.s2"], "left", 0, 1), 66: (["noteheads.s2"], "right", 0, 1),
    67: (["noteheads.s1"], "left", 0, 1), 68: (["noteheads.s1"], "right", 0, 1),
    69: (["noteheads.s0"], "left", 0, 1), 70: (["noteheads.sM1"], "left", 0, 1),
    71: (["noteheads.s2cross"], "left", 0, 1), 72: (["noteheads.s2cross"], "right", 0, 1),
    # accidentals
    35: (["accidentals.sharp"], "left", 0, 1), 36: (["accidentals.flat"], "left", 0, 1),
    37: (["accidentals.doublesharp"], "left", 0, 1), 38: (["accidentals.flatflat"], "left", 0, 1),
    39: (["accidentals.natural"], "left", 0, 1),
    40: (["accidentals.natural", "accidentals.sharp"], "left", 0, 1),
    41: (["accidentals.natural", "accidentals.flat"], "left", 0, 1),
    # clefs: each on its own line (the treble clef's G line, the bass clef's F line, the C clef's C
    # line), which the renderer plots on the staff line the clef names
    93: (["clefs.G"], "left", 0, 1), 92: (["clefs.C"], "left", 0, 1), 91: (["clefs.F"], "left", 0, 1),
    107: (["clefs.tab"], "left", 2.89, 1), 108: (["clefs.tab"], "left", 2.02, 0.7),
    # dots, articulations
    46: (["dots.dot"], "left", 0, 1),
    116: (["scripts.sforzato"], "keep", 0, 1), 120: (["scripts.tenuto"], "keep", 0, 1),
    119: (["scripts.stopped"], "keep", 0, 1), 122: (["scripts.upbow"], "keep", 0, 1),
    121: (["scripts.downbow"], "keep", 0, 1), 118: (["scripts.ufermata"], "keep", 0, 1),
    117: (["scripts.dfermata"], "keep", 0, 1), 113: (["scripts.umarcato"], "keep", 0, 1),
    112: (["scripts.dmarcato"], "keep", 0, 1), 115: (["scripts.ustaccatissimo"], "keep", 0, 1),
    114: (["scripts.dstaccatissimo"], "keep", 0, 1), 111: (["scripts.flageolet"], "keep", 0, 1),
    # rests, on Emmentaler's own origins (the middle line for the short rests)
    43: (["rests.M2"], "left", 0, 1), 44: (["rests.M1"], "left", 0, 1), 45: (["rests.0"], "left", 0, 1),
    47: (["rests.1"], "left", 0, 1), 48: (["rests.2"], "left", 0, 1), 49: (["rests.3"], "left", 0, 1),
    50: (["rests.4"], "left", 0, 1), 51: (["rests.5"], "left", 0, 1), 52: (["rests.6"], "left", 0, 1),
    53: (["rests.7"], "left", 0, 1),
    # flags: a down flag is plotted one unit below the stem's end, an up flag 15 units below its top
    97: (["flags.d3"], "keep", 1 / 6.0, 1), 99: (["flags.d4"], "keep", 1 / 6.0, 1),
    101: (["flags.d5"], "keep", 1 / 6.0, 1), 103: (["flags.d6"], "keep", 1 / 6.0, 1),
    105: (["flags.d7"], "keep", 1 / 6.0, 1),
    98: (["flags.u3"], "keep", 2.5, 1), 100: (["flags.u4"], "keep", 2.5, 1),
    102: (["flags.u5"], "keep", 2.5, 1), 104: (["flags.u6"], "keep", 2.5, 1),
    106: (["flags.u7"], "keep", 2.5, 1),
    # bar-line dots, bracket end, octave marks of clefs
    123: (["brackettips.up"], "keep", 0, 1),
    78: (["eight"], "centre", 0, 0.5), 79: (["one", "five"], "centre", 0, 0.5),
    # common and cut time
    80: (["timesig.C44"], "left", 0, 1), 81: (["timesig.C22"], "left", 0, 1),
    # pedal marks and ornaments
    161: (["pedal.Ped"], "left", 0, 1), 162: (["pedal.*"], "left", 0, 1),
    168: (["scripts.trill"], "keep", 0, 1), 169: (["scripts.prall"], "keep", 0, 1),
    170: (["scripts.mordent"], "keep", 0, 1), 172: (["scripts.turn"], "keep", 0, 1),
    174: (["scripts.reverseturn"], "keep", 0, 1), 176: (["scripts.coda"], "keep", 0, 1),
    177: (["scripts.segno"], "keep", 0, 1),
}
DIGITS = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"]
for d in range(10):
    SYMBOLS[54 + d] = ([DIGITS[d]], "left", 0, 1)         # time-signature digits on the baseline
for d in range(9):
    SYMBOLS[90 - d] = ([DIGITS[d]], "left", 0, 0.6)       # small counting digits


def bounds(glyph):
    x0, y0, x1, y1 = glyph.boundingBox()
    return x0, y0, x1, y1


def build_symbol_font(out):
    src = fontforge.open(EMMENTALER)
    dst = fontforge.font()
    dst.encoding = "UnicodeFull"
    dst.em = EM
    dst.ascent = 1638
    dst.descent = EM - 1638
    dst.fontname = "VantorelleExtra"
    dst.familyname = "Vantorelle Extra"
    dst.fullname = "Vantorelle Extra"
    dst.weight = "Regular"
    dst.copyright = ("Music symbols from the Emmentaler font, (c) 1996-2017 The LilyPond authors, "
                     "SIL Open Font License 1.1. Rearranged for Vantorelle.")
    dst.version = "1.0"
    notdef = dst.createChar(-1, ".notdef")
    notdef.width = int(SPACE)
    space = dst.createChar(32, "space")
    space.width = int(SPACE)
    extent = [0, 0]
    for code, (names, align, shift, extra) in sorted(SYMBOLS.items()):
        g = dst.createChar(code, "sym%03d" % code)
        pen = g.glyphPen()
        x = 0.0
        gap = 30.0
        for i, name in enumerate(names):
            s = src[name]
            x0, _, x1, _ = bounds(s)
            # set the pieces side by side, each starting where the last one's ink ended
            offset = x - x0 if i else 0.0
            s.draw(_Transformed(pen, psMat.translate(offset, 0)))
            x = offset + x1 + gap
        pen = None
        k = SCALE * extra
        g.transform(psMat.scale(k))
        x0, y0, x1, y1 = g.boundingBox()
        if align == "left":
            dx = -x0
        elif align == "right":
            dx = -x1
        elif align == "centre":
            dx = -(x0 + x1) / 2
        else:
            dx = 0
        g.transform(psMat.translate(dx, shift * SPACE))
        x0, y0, x1, y1 = g.boundingBox()
        g.width = max(1, int(round(x1)))
        extent[0] = max(extent[0], y1)
        extent[1] = max(extent[1], -y0)
    # the two dots of a repeat bar line, half a space above and below the point
    g = dst.createChar(125, "sym125")
    pen = g.glyphPen()
    dot = src["dots.dot"]
    for dy in (EMM_SPACE / 2, -EMM_SPACE / 2):
        dot.draw(_Transformed(pen, psMat.translate(-bounds(dot)[0], dy)))
    pen = None
    g.transform(psMat.scale(SCALE))
    g.width = max(1, int(round(g.boundingBox()[2])))
    dst.os2_winascent = int(extent[0]) + 1
    dst.os2_windescent = int(extent[1]) + 1
    dst.os2_typoascent = dst.ascent
    dst.os2_typodescent = -dst.descent
    dst.hhea_ascent = int(extent[0]) + 1
    dst.hhea_descent = -(int(extent[1]) + 1)
    dst.generate(os.path.join(out, "VANTORNM.ttf"))


class _Transformed:
    """A pen that moves every point before handing it on."""

    def __init__(self, pen, matrix):
        self.pen = pen
        self.m = matrix

    def _t(self, p):
        a, b, c, d, e, f = self.m
        return (a * p[0] + c * p[1] + e, b * p[0] + d * p[1] + f)

    def moveTo(self, p):
        self.pen.moveTo(self._t(p))

    def lineTo(self, p):
        self.pen.lineTo(self._t(p))

    def curveTo(self, *pts):
        self.pen.curveTo(*[self._t(p) for p in pts])

    def qCurveTo(self, *pts):
        self.pen.qCurveTo(*[self._t(p) if p is not None else None for p in pts])

    def closePath(self):
        self.pen.closePath()

    def endPath(self):
        self.pen.endPath()


NAME_FIELDS = ("Family", "SubFamily", "Fullname", "UniqueID", "PostScriptName", "Preferred Family",
               "Preferred Styles", "Compatible Full", "WWS Family", "WWS Subfamily", "Trademark")


def rename(font, family, postscript, style):
    """Gives a modified font a family name of its own in every name field that shows one."""
    kept = [n for n in font.sfnt_names if n[1] not in NAME_FIELDS]
    font.sfnt_names = tuple(kept)
    font.familyname = family
    font.fontname = postscript
    font.fullname = "%s %s" % (family, style)
    for field, value in (("Family", family), ("SubFamily", style), ("Fullname", "%s %s" % (family, style)),
                         ("UniqueID", postscript), ("PostScriptName", postscript),
                         ("Preferred Family", family), ("Preferred Styles", style)):
        font.appendSFNTName("English (US)", field, value)


def drop_kerning(font):
    for lookup in font.gpos_lookups:
        if font.getLookupInfo(lookup)[0] == "gpos_pair":
            font.removeLookup(lookup)


def build_text_fonts(out):
    for style in ("Regular", "Italic"):
        f = fontforge.open(os.path.join(EBGARAMOND, "EBGaramond12-%s.otf" % style))
        f.generate(os.path.join(out, "EBGaramond12-%s.ttf" % style))
        if style == "Italic":
            drop_kerning(f)
            rename(f, "EB Garamond 12 DeKerned", "EBGaramond12DeKerned-Italic", "Italic")
            f.generate(os.path.join(out, "EBGaramond12-Italic_DeKerned.ttf"))
        f.close()
    # Dancing Script keeps its reserved name only unchanged; the copy without kerning is renamed.
    shutil.copyfile(DANCING, os.path.join(out, "DancingScript-Regular.otf"))
    f = fontforge.open(DANCING)
    drop_kerning(f)
    rename(f, "Vantorelle Title", "VantorelleTitle-Regular", "Regular")
    f.generate(os.path.join(out, "TitleScript-DeKerned.ttf"))
    f.close()
    for path in COPIED:
        shutil.copyfile(path, os.path.join(out, os.path.basename(path)))
    for name, path in LICENCES.items():
        if os.path.exists(path):
            shutil.copyfile(path, os.path.join(out, name))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    if len(sys.argv) > 2:
        # fontforge reports on the process's own streams: send them to the log
        log = os.open(sys.argv[2], os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        os.dup2(log, 1)
        os.dup2(log, 2)
    build_symbol_font(out)
    build_text_fonts(out)


if __name__ == "__main__":
    main()
