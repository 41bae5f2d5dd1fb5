/*
 * Renders stave stream items as text and converts single items between bytes and a decoded record.
 * DisassembleStream steps through a stream with a StreamWalk and passes the items to
 * DescribeStreamItem, which decodes them into a DecodedStreamItem and hands the part for their
 * class to a describing helper. The format version has to accompany the bytes, because the reading
 * of text items depends on it. A decoded text item points at its payload instead of owning it, so
 * the bytes must outlive the record.
 */
#include "score/StreamDisassembler.h"

#include "score/StaveStreams.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// The low three bits of the first byte choose the decoder, and the record part that belongs to
// that class is filled in. The decoder's own answer is passed on as the result.
bool DecodeStreamItem(const uint8_t* item, int version, DecodedStreamItem& out)
{
    if (!item)
        return false;
    // Clears what an earlier decode into the same record left, so the parts of other classes hold
    // their defaults.
    out = DecodedStreamItem{};
    // The mask leaves 0 to 7. The end byte 0x90 gives 0x90 & 7 = 0, the class of bar lines and
    // breaks.
    out.itemClass = item[0] & 7;
    switch (out.itemClass) {
    case ItemClassBarLine:
        return DecodeBarLine(item, out.bar);
    case ItemClassClef:
        return DecodeClef(item, out.clef);
    case ItemClassKeySignature:
        return DecodeKeySignature(item, out.key);
    case ItemClassTimeSignature:
        return DecodeTimeSignature(item, out.time);
    case ItemClassNote:
        return DecodeNote(item, out.note);
    case ItemClassRest:
        return DecodeRest(item, out.rest);
    case ItemClassSpanner:
        return DecodeSpanner(item, out.spanner);
    default:
        return DecodeText(item, version, out.text);
    }
}

// The itemClass field alone decides which part of the record is written; the other parts are
// ignored. No buffer size is passed, so the caller must provide room for the whole item, including
// a text payload.
int EncodeStreamItem(const DecodedStreamItem& in, int version, uint8_t* out)
{
    switch (in.itemClass) {
    case ItemClassBarLine:
        return EncodeBarLine(in.bar, out);
    case ItemClassClef:
        return EncodeClef(in.clef, out);
    case ItemClassKeySignature:
        return EncodeKeySignature(in.key, out);
    case ItemClassTimeSignature:
        return EncodeTimeSignature(in.time, out);
    case ItemClassNote:
        return EncodeNote(in.note, out);
    case ItemClassRest:
        return EncodeRest(in.rest, out);
    case ItemClassSpanner:
        return EncodeSpanner(in.spanner, out);
    case ItemClassText:
        return EncodeText(in.text.kind, in.text.payload, in.text.payloadLength, version, out);
    default:
        return 0;
    }
}

namespace {

// The attribute lets the compiler check the arguments against the format string. It sits on a
// separate declaration because GCC does not accept it in this position on a definition.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...)
{
    // vsnprintf cuts longer results at 255 characters. Text of unbounded length is therefore
    // appended to the string by the callers and not passed through here.
    char buffer[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

// The text of a payload as quoted UTF-8: Mac Roman before version 3, UTF-16LE from 3; control
// characters, quotes and backslashes escaped.
std::string QuotedText(const uint8_t* p, int n, int version)
{
    std::u16string units;
    if (version < 3) {
        units = MacRomanToWide(reinterpret_cast<const char*>(p), size_t(n));
    } else {
        // Units are stored low byte first: E9 00 becomes U+00E9. The bound i + 1 < n leaves an odd
        // last byte out of the loop; it is shown at the end.
        for (int i = 0; i + 1 < n; i += 2)
            units += char16_t(p[i] | (p[i + 1] << 8));
    }
    // Collects the run of units that need no escape, so that a surrogate pair reaches WideToUtf8
    // in one piece.
    std::u16string plain;
    std::string s = "\"";
    auto flush = [&] {
        s += WideToUtf8(plain.c_str());
        plain.clear();
    };
    for (char16_t c : units) {
        // The test c < 32 also catches a zero unit, which would otherwise end the run early, as
        // WideToUtf8 receives a bare pointer.
        if (c < 32 || c == u'"' || c == u'\\') {
            flush();
            s += Format("\\u%04X", unsigned(c));
        } else {
            plain += c;
        }
    }
    flush();
    // In UTF-16 text an odd length leaves half a unit. It is printed as a \x escape so the listing
    // still accounts for that byte.
    if (version >= 3 && (n & 1))
        s += Format("\\x%02X", p[n - 1]);
    return s + "\"";
}

// Looks up the whole item byte, whose low three bits are the class 0, so codes go up in steps of
// 8. Null tells the caller to print the number instead.
const char* BarName(uint8_t b)
{
    switch (b) {
    case 0x00: return "standard";
    case 0x08: return "kind-1";
    case 0x10: return "start-repeat";
    case 0x18: return "end-repeat";
    case 0x20: return "start-end-repeat";
    case 0x28: return "kind-5";
    case 0x30: return "double";
    case 0x38: return "final";
    case 0x40: return "kind-8";
    case 0x48: return "coda-gap";
    default: return nullptr;
    }
}

// Indexed by the clef's kind without a range check, so the table must cover each value the decoder
// can give; it holds 0 to 15.
const char* const ClefNames[16] = {"G1", "treble", "C1", "C2", "alto", "tenor", "F3", "bass",
                                   "TAB1", "TAB2", "percussion", "?11", "?12", "?13", "?14", "?15"};

const char* TextKindName(int kind)
{
    switch (kind) {
    case TextMiscellaneous: return "misc";
    case TextLyric: return "lyric";
    case TextRehearsal: return "rehearsal";
    case TextTitle: return "title";
    case TextComposer: return "composer";
    case TextLyricist: return "lyricist";
    case TextCopyright: return "copyright";
    case TextCoda: return "coda";
    case TextSegno: return "segno";
    case TextEnding: return "ending";
    case TextChordSymbol: return "chord";
    case TextFingering: return "fingering";
    case TextSystemRecord: return "system";
    case TextGeneral: return "general";
    case TextCrescendo: return "crescendo";
    case TextDiminuendo: return "diminuendo";
    case TextPageNumber: return "page-number";
    case TextDynamic: return "dynamic";
    case TextTechnique: return "technique";
    case TextMetronome: return "metronome";
    case TextKind24: return "kind-24";
    case TextSubtitle: return "subtitle";
    default: return nullptr;
    }
}

// Flags and optional fields are printed when set, which keeps a plain note short.
std::string DescribeNote(const NoteItem& n)
{
    std::string s = Format("note dur=%d dots=%d voice=%d heads=[", n.durationCode, n.dots, n.voice);
    // Heads are separated by blanks, and a nonzero accidental follows its position after a slash:
    // positions 12 and 14, the second with accidental 1, give "[12 14/1]".
    for (int i = 0; i < n.headCount; ++i)
        s += Format(i ? " %d" : "%d", HeadPosition(n.heads[i])) +
             (HeadAccidental(n.heads[i]) ? Format("/%d", HeadAccidental(n.heads[i])) : "");
    s += "]";
    if (n.simultaneous) s += " simultaneous";
    if (n.certain) s += " certain";
    if (n.simultaneousFirstForm) s += " simultaneous-first";
    if (n.stemNegative) s += " stem-neg";
    if (n.stemPositive) s += " stem-pos";
    if (n.articulation) s += Format(" artic=%d", n.articulation);
    if (n.ornaments) s += Format(" ornaments=0x%02X", n.ornaments);
    if (n.cue) s += " cue";
    // Printed when either field is set, so the flag with form 0 still shows, as "form=0+".
    if (n.noteForm || n.noteFormFlag) s += Format(" form=%d%s", n.noteForm, n.noteFormFlag ? "+" : "");
    if (n.stemDown) s += " stem-down";
    if (n.beamed) s += " beamed";
    if (n.beamStart) s += " beam-start";
    if (n.byte2Low) s += Format(" b2low=%d", n.byte2Low);
    return s;
}

std::string DescribeRest(const RestItem& r)
{
    // A multi-bar rest is described by its bar count and voice; the duration fields are not
    // consulted.
    if (r.multiBar)
        return Format("multirest bars=%d voice=%d", r.barCount, r.voice);
    std::string s = Format("rest dur=%d dots=%d voice=%d", r.durationCode, r.dots, r.voice);
    if (r.mark) s += Format(" mark=%d", r.mark);
    if (r.certain) s += " certain";
    if (r.styleFlag) s += " style";
    if (r.flag) s += " flag";
    return s;
}

std::string DescribeSpanner(const SpannerItem& sp)
{
    std::string s;
    switch (sp.kind) {
    case SpannerTuplet:
        s = Format("tuplet span=%d voice=%d n=%d value=%d%s", sp.span, sp.voice, sp.TupletNumber(),
                   sp.TupletNoteValue(), sp.TupletBracket() ? " bracket" : "");
        break;
    case SpannerSlur:
    case SpannerTie:
    case SpannerKeptSlur:
        // The fourth byte is split: the low seven bits are the height, the top bit the side. 0x85
        // prints "height=5 above".
        s = Format("%s span=%d voice=%d apex=%d height=%d%s",
                   sp.kind == SpannerSlur ? "slur" : sp.kind == SpannerTie ? "tie" : "kept-slur", sp.span, sp.voice,
                   sp.byte3, sp.byte4 & 0x7F, sp.byte4 & 0x80 ? " above" : "");
        break;
    case SpannerMark10:
    case SpannerMark12:
        s = Format("mark%d form=%d", sp.kind, sp.byte3);
        // These marks are identified by form; the remaining fields appear when one of them is
        // nonzero, so unusual contents stay visible.
        if (sp.span || sp.voice || sp.byte4)
            s += Format(" span=%d voice=%d b4=%d", sp.span, sp.voice, sp.byte4);
        break;
    case SpannerDeleted:
        s = "deleted";
        break;
    default:
        s = Format("spanner kind=%d span=%d voice=%d b3=%d b4=%d", sp.kind, sp.span, sp.voice, sp.byte3, sp.byte4);
    }
    // Only the cleared bit is reported; a spanner with the bit set gets no suffix.
    if (!sp.highBit)
        s += " low";
    return s;
}

// The payload form of the kind decides the layout. A payload whose length does not suit its form
// leaves the switch and is dumped in hex, so no field is read beyond its end.
std::string DescribeText(const TextItem& t, int version)
{
    const char* name = TextKindName(t.kind);
    std::string s = name ? Format("text %s", name) : Format("text kind=%d", t.kind);
    const uint8_t* p = t.payload;
    const int n = t.payloadLength;
    switch (TextPayloadFormOf(t.kind)) {
    case PayloadOffsetText:
        // Two offset bytes are required; the text after them may be empty and then prints as "".
        if (n >= 2)
            return s + Format(" dx=%d dy=%d ", DecodeSignedByte(p[0]), DecodeSignedByte(p[1])) +
                   QuotedText(p + 2, n - 2, version);
        break;
    case PayloadPositionText:
        if (n >= 4)
            return s + Format(" x=%d y=%d ", ReadWordLE(p), ReadWordLE(p + 2)) + QuotedText(p + 4, n - 4, version);
        break;
    case PayloadEnding:
        if (n >= 3)
            return s + Format(" dx=%d dy=%d style=%d ", DecodeSignedByte(p[0]), DecodeSignedByte(p[1]), p[2]) +
                   QuotedText(p + 3, n - 3, version);
        break;
    case PayloadSystem:
        if (n == 4)
            return s + Format(" x=%d y=%d", ReadWordLE(p), ReadWordLE(p + 2));
        break;
    case PayloadChord:
        if (n == 7) {
            ChordSymbolPayload c;
            DecodeChordSymbolPayload(p, c);
            s += Format(" dx=%d dy=%d", c.dx, c.dy);
            // Without the grid flag, a fret or first string value that is nonzero is still shown.
            if (c.hasGrid)
                s += Format(" grid fret=%d strings=%d%d%d%d%d%d", c.startFret, c.strings[0], c.strings[1],
                            c.strings[2], c.strings[3], c.strings[4], c.strings[5]);
            else if (c.startFret || c.strings[0])
                s += Format(" fret=%d string1=%d", c.startFret, c.strings[0]);
            if (c.hasName)
                s += " name";
            return s + Format(" root=%d quality=%d bass=%d", c.root, c.quality, c.bass);
        }
        break;
    case PayloadFingering:
        if (n == 5) {
            FingeringPayload f;
            DecodeFingeringPayload(p, f);
            s += " fingers=[";
            for (int i = 0; i < 10; ++i)
                s += Format(i ? " %d" : "%d", f.fingers[i]);
            return s + "]";
        }
        break;
    case PayloadHairpin:
        if (n == 7) {
            HairpinItemPayload h;
            DecodeHairpinPayload(p, h);
            return s + Format(" dx=%d dy0=%d length=%d dy1=%d opening=%d", h.dx, h.dy0, h.length, h.dy1, h.opening);
        }
        break;
    default:
        break;
    }
    // Fallback for unknown forms and unsuitable lengths: the length and at most 64 bytes. A
    // payload of 70 bytes shows 64 and then "...".
    s += Format(" L=%d", n);
    for (int i = 0; i < n && i < 64; ++i)
        s += Format(" %02X", p[i]);
    return n > 64 ? s + " ..." : s;
}

} // namespace

std::string DescribeStreamItem(const uint8_t* item, int version)
{
    DecodedStreamItem d;
    if (!DecodeStreamItem(item, version, d))
        return "none";
    switch (d.itemClass) {
    case ItemClassBarLine:
        // The breaks and the end mark share the bar line class, so they are picked out before the
        // bar names are looked up.
        if (d.bar.code == SystemBreakItem) return "system-break";
        if (d.bar.code == PageBreakItem) return "page-break";
        if (d.bar.code == EndOfStreamItem) return "end";
        if (const char* name = BarName(d.bar.code))
            return std::string("bar ") + name;
        return Format("mark 0x%02X", d.bar.code);
    case ItemClassClef:
        return Format("clef %s octave=%d value=0x%02X%s", ClefNames[d.clef.kind], d.clef.OctaveCode(), d.clef.value,
                      d.clef.highBit ? " high" : "");
    case ItemClassKeySignature: {
        std::string s = d.key.count == 0 ? Format("key none%s", d.key.sharps ? " sharp-bit" : "")
                                         : Format("key %s=%d", d.key.sharps ? "sharps" : "flats", d.key.count);
        return d.key.passedOver ? s + " passed-over" : s;
    }
    case ItemClassTimeSignature: {
        // The bar-start marker is recognised by its two raw bytes and must be tested first, or it
        // would be printed as a time signature.
        if (item[0] == BarStartPlaceholder0 && item[1] == BarStartPlaceholder1)
            return "bar-start";
        std::string s = Format("time %d/%d", d.time.numerator, d.time.Denominator());
        if (d.time.NoBarLength()) s += " no-bar-length";
        if (d.time.style & 0x02) s += " style1";
        if (d.time.ShownAsSymbol()) s += " symbol";
        if (d.time.Inferred()) s += " inferred";
        if (d.time.IsPlaceholder()) s += " placeholder";
        return s;
    }
    case ItemClassNote:
        return DescribeNote(d.note);
    case ItemClassRest:
        return DescribeRest(d.rest);
    case ItemClassSpanner:
        return DescribeSpanner(d.spanner);
    default:
        return DescribeText(d.text, version);
    }
}

// The line for an item is built in two columns, bytes and description. Damage is reported after
// the loop, so the items before it are still listed.
std::string DisassembleStream(const uint8_t* data, int32_t length, int version)
{
    std::string out;
    StreamWalk w(data, length, 0, -1, version);
    for (; w.More(); w.Next()) {
        // Four digits are the minimum width; offsets above FFFF take more.
        std::string line = Format("%04X ", unsigned(w.Offset()));
        const int n = w.ItemLength();
        for (int i = 0; i < n && i < 12; ++i)
            line += Format(" %02X", w.Item()[i]);
        line += n > 12 ? " ..." : "";
        // Offset and blank take 5 characters and twelve bytes 36, so 41 are padded to 43. Longer
        // items reach 45 with " ..." and their description starts two columns further right.
        if (line.size() < 43)
            line.append(43 - line.size(), ' ');
        out += line + " " + DescribeStreamItem(w.Item(), version) + "\n";
    }
    // The walk has stopped, so its offset is the place where it could not go on.
    if (w.Damaged())
        out += Format("damaged at %04X\n", unsigned(w.Offset()));
    return out;
}
