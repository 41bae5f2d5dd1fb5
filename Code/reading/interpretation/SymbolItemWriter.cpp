// The symbol writer of the stave-group emission: clefs, key and time signatures, bar lines, rests
// and multi-bar rests with what hangs on a rest; and the writers of attached texts, chord symbols,
// chord diagrams, tuplets from marks and spanning marks that the chord writer uses as well.
#include "reading/interpretation/ChordSymbolParsers.h"
#include "reading/interpretation/EmissionWriter.h"
#include "reading/interpretation/GridWriteBack.h"
#include "reading/interpretation/PageTextItems.h"
#include "reading/interpretation/ReadingClefTables.h"
#include "reading/interpretation/ReadingOptions.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "reading/interpretation/TupletDetection.h"
#include "reading/stages/SymbolCodes.h"

#include "score/PageData.h"

#include <algorithm>
#include <cstring>

namespace emission {

namespace {

using namespace SymbolCode;

bool IsDigit(const TRecognisedSymbol& s) { return s.code >= TimeDigitZero && s.code <= TimeDigitNine; }

// The first value of the row's digit strings, longest first and leftmost first for one length, that
// the test accepts; -1 when none does.
template <class Accept> int RowValue(const std::vector<int>& digits, Accept accept)
{
    const int n = int(digits.size());
    // For a numerator read as 4, 4 the value 44 is refused as over 31, and the leftmost single
    // digit, 4, is taken. The digit rows hold three digits at most, so the value stays below 1000.
    for (int len = n; len >= 1; --len)
        for (int from = 0; from + len <= n; ++from) {
            int v = 0;
            for (int k = from; k < from + len; ++k)
                v = v * 10 + digits[size_t(k)];
            if (accept(v))
                return v;
        }
    return -1;
}

// The whole part of the logarithm, 0 for values below 2. The time signature passes powers of two
// from 1 to 128, for which it is exact.
int Log2(int v)
{
    int k = 0;
    while ((1 << (k + 1)) <= v)
        ++k;
    return k;
}

// The two name bytes of a chord name: root, quality and bass as parsed; 0, 0 for an empty name.
void ChordNameBytes(const TCHAR* name, uint8_t out[2])
{
    out[0] = out[1] = 0;
    if (!name || !name[0])
        return;
    // The parsers get a copy that is zero-filled and one unit longer than what is copied, so it is
    // terminated even when a long name is cut.
    TCHAR copy[kLongTextUnits] = {};
    for (int i = 0; i < kLongTextUnits - 1 && name[i]; ++i)
        copy[i] = name[i];
    int rootLength = 0, suffixLength = 0, bassLength = 0;
    int root = ParseChordRoot(copy, &rootLength), quality = 0, bass = 0;
    // A root that cannot be parsed leaves quality and bass at 0 as well, which gives the same two
    // bytes as an empty name.
    if (root < 0) {
        root = 0;
    } else {
        quality = std::max(0, parseChordSuffix(copy + rootLength, &suffixLength));
        bass = ParseChordBass(copy + rootLength + suffixLength, &bassLength);
        // Without a bass of its own the chord stands on its root.
        if (bass < 0)
            bass = root;
    }
    // The quality is split: its low three bits go above the root and the rest below the bass. Root
    // 3, quality 10, bass 3 give 3 + 32 * 2 = 67 and 1 + 8 * 3 = 25.
    out[0] = uint8_t(root + 32 * (quality & 7));
    out[1] = uint8_t((quality >> 3) + 8 * bass);
}

} // namespace

// Ends the group of voice v and, when its linked text starts with the digit of its chord count
// (three chords need a 3), inserts a tuplet item in front of the group's first item. Since that
// item lies in the middle of the stream, the stored offsets and box indices behind it have to move
// up as well. It returns nothing, so a failure is left in failed for the caller to test.
void Writer::CloseTupletGroup(int v)
{
    TupletGroup& t = tuplets[v & 3];
    const TextRef text = LinkedText(g, t.textLink);
    if (t.open && text.text && t.chords > 0 && text.text[0] == TCHAR(u'0' + t.chords) && t.chords <= 9 &&
        !failed) {
        // Written in the stored form from the start: the span the n notes sound in and their value.
        const int32_t unit = std::max<int32_t>(1, t.length / t.chords);
        const int32_t span = TupletNoteDuration(t.chords, t.length) & 0x3FFF;
        // Bytes 1 and 2 carry the fourteen-bit span with the voice on top, and byte 4 the note
        // value less one: a length of 96 over three chords is a unit of 32, stored as 31.
        const uint8_t item[5] = {0x86, uint8_t(span & 0xFF), uint8_t((v & 3) * 64 + (span >> 8)),
                                 uint8_t(t.chords + (ReadOptions().bracketTuplets ? 128 : 0)),
                                 uint8_t(std::min<int32_t>(unit - 1, 255))};
        if (GrowReadStream(slot, 5)) {
            // The pointer is fetched after the growth, so it holds even if growing moved the
            // buffer.
            uint8_t* s = Stream();
            // Length() must still be the old length here, so the table entry is raised after the
            // move.
            std::memmove(s + t.position + 5, s + t.position, size_t(Length() - t.position));
            std::memcpy(s + t.position, item, 5);
            ReadingStreamTable.lengths[slot] += 5;
            // A group that begins at this same position stays there, so its own item will later go
            // in front of this one. A slur at the position does move, because its item was pushed
            // up by the five bytes.
            auto moveUp = [&](int32_t& pos) { if (pos > t.position) pos += 5; };
            if (barStart > t.position)
                barStart += 5;
            for (int k = 0; k < 4; ++k)
                if (k != (v & 3) && tuplets[k].open)
                    moveUp(tuplets[k].position);
            for (SlurSlot& sl : slurs)
                if (sl.used && sl.position >= t.position)
                    sl.position += 5;
            const int32_t box[4] = {text.left, text.right, text.top, text.bottom};
            // The boxes follow the order of the items, so the new box goes in at the group's own
            // index and later indices grow by one.
            if (t.rect >= 0 && !ReadRectanglesOverflowed() && InsertReadRectangle(t.rect, box)) {
                if (barRect > t.rect)
                    ++barRect;
                for (int k = 0; k < 4; ++k)
                    if (k != (v & 3) && tuplets[k].open && tuplets[k].rect > t.rect)
                        ++tuplets[k].rect;
            } else if (t.rect >= 0) {
                // The entry cannot follow its item: the page keeps no boxes.
                ReadRectanglesOverflowed() = true;
            }
        } else {
            failed = true;
        }
    }
    // The group is cleared whether or not an item was written, so its text link cannot carry over
    // to the voice's next group.
    t = TupletGroup{};
}

// Unpacks a tuplet mark: the low byte of link is the count of note values it sounds in, the next
// byte the printed number, and five bits from bit 16 the value as a power of two. A link of
// 0x050302 is a 3 in the time of 2 values of 32, so the span is 2 << 5 = 64 and the last byte 31.
bool Writer::TupletFromMark(int32_t link, int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    const int s = (link >> 16) & 31, n = link & 0xFF;
    // From s = 14 on the shifted count has no bits left in the fourteen-bit field, so the span is
    // 0.
    const int32_t span = s < 14 ? (n << s) & 0x3FFF : 0;
    const int voice = 0;
    const int number = ((link >> 8) & 0xFF) + (ReadOptions().bracketTuplets ? 128 : 0);
    if (!Put({0x86, uint8_t(span & 0xFF), uint8_t(voice * 64 + (span >> 8)), uint8_t(number & 0xFF),
              uint8_t(s < 8 ? (1 << s) - 1 : 255)}))
        return false;
    // One box follows the item it belongs to; CloseTupletGroup relies on this pairing when it
    // inserts by index.
    Rect(left, right, top, bottom);
    return true;
}

// Codes from 211 up use type byte 0xE6 and count from 211, lower ones use 0xD6 and count from 208,
// so 212 becomes 0xE6 with kind 1. Both span bytes go out as 0.
bool Writer::MarkSpanItem(int code, const TAttachedMark& mark)
{
    const bool twelve = code >= 211;
    if (!Put({uint8_t(twelve ? 0xE6 : 0xD6), 0, 0, uint8_t(code - (twelve ? 211 : 208)), 0}))
        return false;
    Rect(mark.left, mark.right, mark.top, mark.bottom);
    return true;
}

bool Writer::AttachedText(int kind, int32_t link, int32_t carrierLeft, bool roundDy)
{
    const TextRef t = LinkedText(g, link);
    // A link without text is nothing to write rather than an error, so the caller carries on.
    if (!t.text)
        return true;
    const int32_t middle = (StaveTop() + StaveBottom()) / 2;
    uint8_t head[3] = {EncodeSignedByte(Offset(t.left - carrierLeft)),
                       EncodeSignedByte(roundDy ? OffsetRounded(middle - t.baseline) : Offset(middle - t.baseline)),
                       uint8_t(t.style & 0xFF)};
    uint8_t item[3 + 3 + 2 * 256];
    // The style byte goes with an ending alone; other kinds pass just the two offsets, from the
    // carrier's left edge and from the middle of the stave.
    const int n = EncodeTextItemWithText(kind, head, kind == TextEnding ? 3 : 2, t.text, FileFormatVersion, item);
    // The text's class is changed after a successful write, so a failed one leaves it as it was.
    if (n <= 0 || !Put(item, n))
        return false;
    *t.textClass = TextTypeDropped;
    Rect(t.left, t.right, t.top, t.bottom);
    return true;
}

bool Writer::ChordSymbolText(int32_t link, int32_t carrierLeft, bool onChord)
{
    const TextRef t = LinkedText(g, link);
    if (!t.text)
        return true;
    const int32_t middle = (StaveTop() + StaveBottom()) / 2;
    // The same seven bytes as in ChordDiagramItem: 2 is the name bit, the grid bit stays clear,
    // and the string bytes are 0.
    uint8_t payload[7] = {EncodeSignedByte(Offset(t.left - carrierLeft)),
                          EncodeSignedByte(onChord ? OffsetRounded(middle - t.baseline) : Offset(middle - t.baseline)),
                          2, 0, 0, 0, 0};
    ChordNameBytes(t.text, payload + 5);
    uint8_t item[10];
    const int n = EncodeText(TextChordSymbol, payload, 7, FileFormatVersion, item);
    if (!Put(item, n))
        return false;
    *t.textClass = TextTypeDropped;
    Rect(t.left, t.right, t.top, t.bottom);
    return true;
}

bool Writer::ChordDiagramItem(int32_t index, int32_t carrierLeft)
{
    // An index outside the frames is passed over without failing the symbol.
    if (!g.frames || index < 0 || index >= g.frameCount)
        return true;
    const TChordDiagram& d = g.frames[index];
    const int32_t middle = (StaveTop() + StaveBottom()) / 2;
    const int nameBit = d.name[0] ? 2 : 0;
    uint8_t payload[7] = {EncodeSignedByte(OffsetRounded(d.left - carrierLeft)),
                          EncodeSignedByte(OffsetRounded(middle - d.bottom)), uint8_t(nameBit), 0, 0, 0, 0};
    // Without a grid the name still goes out, with the fret and string bits left at 0.
    if (d.startFret != kNoDiagramGrid) {
        auto str = [&d](int k) { return int(d.strings[k] & 7); };
        // Six strings of three bits follow one another from bit 6 of byte 2, so the first and the
        // fourth straddle two bytes. With str(0) = 5, fret 1 and a name, 320 + 7 is cut to 71 in
        // byte 2 and the lost high bit comes back as 1 in bit 0 of byte 3.
        payload[2] = uint8_t(64 * str(0) + (nameBit | (4 * (d.startFret & 15)) | 1));
        payload[3] = uint8_t((str(0) >> 2) + 2 * str(1) + 16 * str(2) + 128 * (str(3) & 1));
        payload[4] = uint8_t((str(3) >> 1) + 4 * str(4) + 32 * str(5));
    }
    ChordNameBytes(d.name, payload + 5);
    uint8_t item[10];
    const int n = EncodeText(TextChordSymbol, payload, 7, FileFormatVersion, item);
    if (!Put(item, n))
        return false;
    Rect(d.left, d.right, d.top, d.bottom);
    return true;
}

bool Writer::TextByNumber(int number, int32_t link, int32_t carrierLeft, bool onChord, int voice)
{
    switch (number) {
    case 16: return ChordSymbolText(link, carrierLeft, onChord);
    case 17: {
        const TextRef t = LinkedText(g, link);
        if (t.text) {
            // A tuplet number writes no item yet: it waits in the voice's group until
            // CloseTupletGroup compares it with the chords counted.
            tuplets[voice & 3].textLink = link;
            *t.textClass = TextTypeDropped;
        }
        return true;
    }
    case 19: return AttachedText(TextLyric, link, carrierLeft, false);
    case 20: return AttachedText(TextDynamic, link, carrierLeft, false);
    case 21: return AttachedText(TextTechnique, link, carrierLeft, false);
    case 22: {
        const TextRef t = LinkedText(g, link);
        // This uses the time signature written last, so WriteSymbol must have met the signature
        // before the text.
        if (t.text && t.units == kShortTextUnits && t.text[0] == 8)
            MetronomeTextForTimeSignature(t.text, numerator, denominatorCode);
        return AttachedText(TextMetronome, link, carrierLeft, false);
    }
    case 23: return onChord ? AttachedText(TextKind24, link, carrierLeft, false) : true;
    // This kind goes with chords; on a rest it is skipped without an error.
    case 24: return AttachedText(TextMiscellaneous, link, carrierLeft, false);
    case 25: return AttachedText(TextCoda, link, carrierLeft, false);
    case 26: return AttachedText(TextSegno, link, carrierLeft, false);
    case 27: return AttachedText(TextEnding, link, carrierLeft, false);
    case 28: return AttachedText(TextRehearsal, link, carrierLeft, false);
    default: return true;
    }
}

// Writes the items for one recognised symbol, chosen by its code. False means that a write failed;
// a code not handled here or an incomplete time signature writes nothing and returns true. A bar
// line closes the tuplet groups of the four voices, and a rest takes its marks and texts with it.
bool Writer::WriteSymbol(int32_t index)
{
    TRecognisedSymbol& s = g.symbols[index];
    // Marks the symbol as used: a digit scan started from another symbol passes over doubts of six
    // and more.
    s.doubt = 10;
    const int code = s.code;
    const int32_t top = StepY(s.xLeft, s.topStep), bottom = StepY(s.xLeft, s.bottomStep);
    auto item = [&](std::initializer_list<uint8_t> bytes) {
        if (!Put(bytes))
            return false;
        Rect(s.xLeft, s.xRight, top, bottom);
        return true;
    };
    if (code >= ClefGFirstLine && code <= ClefPercussion) {
        // The clef is remembered for the slot so that a later placeholder can repeat it.
        ReadingClefTables.code[slot] = uint8_t(code);
        ReadingClefTables.value[slot] = uint8_t(s.value & 0xFF);
        return item({uint8_t((code - 1) * 8 + 1), uint8_t(s.value & 0xFF)});
    }
    if (code == ClefPlaceholder) {
        const int last = ReadingClefTables.code[slot];
        // With no clef stored for the slot there is nothing to repeat.
        if (last < ClefGFirstLine || last > ClefPercussion)
            return true;
        return item({uint8_t((last - 1) * 8 + 1), ReadingClefTables.value[slot]});
    }
    // Value 8 is the key placeholder (the key stays as it was): it goes out as 0x82, its count bits
    // clear; held to seven it would write a key of seven flats.
    if (code == KeyFlats || code == KeySharps)
        return item({uint8_t(std::clamp<int32_t>(s.value, 0, 8) * 16 + (code == KeyFlats ? 2 : 10))});
    // The same byte as flats with a count of 0.
    if (code == KeyNatural)
        return item({0x02});
    if (IsDigit(s)) {
        std::vector<int> upper, lower;
        int32_t lastX = s.xLeft, upperX = INT32_MIN, lowerX = INT32_MIN;
        int32_t left = s.xLeft, right = s.xRight, boxTop = top, boxBottom = bottom;
        // Gathers the digits of one signature from the symbols that follow, until one row has
        // three, another kind of symbol on the stave intervenes or the gap grows too wide.
        for (int32_t i = index; i < g.symbolCount && upper.size() < 3 && lower.size() < 3; ++i) {
            TRecognisedSymbol& d = g.symbols[i];
            if (d.staffNumber != s.staffNumber || (i != index && d.doubt >= 6))
                continue;
            if (!IsDigit(d))
                break;
            const int32_t width = d.xRight - d.xLeft;
            // A left edge may lie up to one and a half digit widths from the last one: for a width
            // of 20, 30 is accepted and 31 ends the signature.
            if (std::abs(d.xLeft - lastX) * 2 > 3 * width)
                break;
            d.doubt = 10;
            lastX = d.xLeft;
            left = std::min<int32_t>(left, d.xLeft), right = std::max<int32_t>(right, d.xRight);
            boxTop = std::min(boxTop, StepY(d.xLeft, d.topStep));
            boxBottom = std::max(boxBottom, StepY(d.xLeft, d.bottomStep));
            // Step 4 is the upper row and step 8 the lower. The test on the left edge lets digits
            // in from left to right, the order in which RowValue reads them.
            if (d.topStep == 4 && d.xLeft >= upperX) {
                upper.push_back(d.code - TimeDigitZero);
                upperX = d.xLeft;
            } else if (d.topStep == 8 && d.xLeft >= lowerX) {
                lower.push_back(d.code - TimeDigitZero);
                lowerX = d.xLeft;
            }
        }
        if (upper.empty() || lower.empty())
            return true;
        // The numerator has the five bits above the item class, hence the limit of 31; the
        // denominator must be a power of two to be stored as a code.
        const int num = RowValue(upper, [](int v) { return v >= 1 && v <= 31; });
        const int den = RowValue(lower, [](int v) { return v >= 1 && v <= 128 && (v & (v - 1)) == 0; });
        if (num < 0 || den < 0)
            return true;
        // The first digit's style goes into bits 3-7: a fitted pickup's measure, bit 0 set, is
        // neither printed nor taken as the bar's length.
        const int style = s.holdsTime;
        // The denominator code falls as the number grows: 4 gives 5, 8 gives 4 and 128 gives 0. So
        // 3/4 with style 0 is written as 27 and 5.
        if (!Put({uint8_t(num * 8 + 3), uint8_t((7 - Log2(den)) + style * 8)}))
            return false;
        Rect(left, right, boxTop, boxBottom);
        numerator = num;
        denominatorCode = 7 - Log2(den);
        return true;
    }
    if (code == CommonTime) {
        numerator = 4, denominatorCode = 5;
        const int style = s.holdsTime;
        // Written as 4/4 with bit 2 of the style set: 0x23 is 4 * 8 + 3, and without other style
        // bits the second byte is 4 * 8 + 5 = 37.
        return item({0x23, uint8_t((((style | 4) & 31) * 8) + 5)});
    }
    if (code == CutTime) {
        numerator = 2, denominatorCode = 6;
        // 2/2 in the same layout: 2 * 8 + 3, then style 4 with denominator code 6.
        return item({0x13, 0x26});
    }
    if (code >= BarSingle && code <= BarSingle + 9) {
        // The groups are closed before the bar is ended, because their items are inserted into it
        // and change the length handed to BarVoices.
        for (int v = 0; v < 4; ++v)
            CloseTupletGroup(v);
        if (failed || !BarVoices(Length()))
            return false;
        if (!item({uint8_t((code - BarSingle) * 8)}))
            return false;
        // The new bar starts behind the bar line item, at the two placeholder bytes, whose box is
        // an empty-width one just right of the line.
        barStart = Length();
        barRect = ReadingPageData.rectangleCount;
        if (!Put({BarStartPlaceholder0, BarStartPlaceholder1}))
            return false;
        Rect(s.xRight + 1, s.xRight + 1, top, bottom);
        return true;
    }
    const bool multiBar = code == MultiBarRest;
    if (!(code >= RestFirst && code <= RestOneBar) && !multiBar)
        return true;

    if (!Placeholders())
        return false;
    const SpanCandidateLists spans = Spans();
    int32_t link = 0, cursor = 0;
    // Tuplets and spanning marks go into the stream ahead of the rest they belong to, so the marks
    // are walked once before it and once after.
    for (int m; (m = NextSymbolMark(g.symbols, index, &link, 1, &cursor, spans)) >= 0;) {
        if (m == MarkTuplet && !TupletFromMark(link, s.xLeft, s.xRight, top, bottom))
            return false;
        if (m >= MarkSpanningFirst && m <= MarkSpanningLast) {
            // The cursor already stands past the mark just returned, hence the step back; the
            // clamp keeps the index inside the array.
            const TAttachedMark& mark = s.marks[std::clamp<int32_t>(cursor - 1, 0, kMaxAttachedMarks - 1)];
            if (!MarkSpanItem(m, mark))
                return false;
        }
    }
    const int voice = 0;
    const bool certain = s.similarity >= 100;
    // Kept as an offset, since byte 1 of the rest is changed after it is written and the stream
    // may have grown by then.
    const int32_t restAt = Length();
    if (multiBar) {
        // Ten bits of count: the low four in the high half of byte 0, the other six in byte 1.
        // Twenty bars give 4 * 16 + 13 = 77 and 1.
        const int count = std::clamp<int32_t>(s.value, 0, 1023);
        if (!Put({uint8_t(((count & 15) << 4) + 13), uint8_t(voice * 64 + ((count >> 4) & 63))}))
            return false;
        const int32_t centre = (s.xLeft + s.xRight) / 2;
        Rect(centre, s.xRight, top, bottom);
    } else {
        const int dots = std::clamp<int32_t>(s.value, 0, 3);
        // A rest holding the time of a note drawn on another stave is not printed.
        const int invisible = s.holdsTime ? 0x20 : 0;
        // A rest standing over the note or rest written just before it sounds with it, in another
        // voice: it takes the same-column mark, so that its voice's time there is that item's.
        const int32_t centre = (s.xLeft + s.xRight) / 2;
        const int sameColumn = centre >= soundingLeft && centre <= soundingRight ? 0x80 : 0;
        // The third rest code with one dot and full similarity gives 2 * 16 + 5 = 37 and 1 + 16 =
        // 17, when it is printed and shares no column.
        if (!item({uint8_t((code - RestFirst) * 16 + 5 + sameColumn),
                   uint8_t(dots + 16 * certain + invisible + 64 * voice)}))
            return false;
        // Remembers this rest's extent for the column test of the next rest; a multi-bar rest
        // leaves the earlier extent in place.
        soundingLeft = s.xLeft, soundingRight = s.xRight;
    }
    cursor = 0;
    for (int m; (m = NextSymbolMark(g.symbols, index, &link, 1, &cursor, spans)) >= 0;) {
        // Multi-bar rests are left out because these two bits of byte 1 are part of their bar
        // count. With several such marks the last one stands.
        if (!multiBar && m >= 144 && m <= 148) {
            const int mark = m == 146 ? 2 : m == 147 ? 3 : 1;
            uint8_t& b1 = Stream()[restAt + 1];
            b1 = uint8_t((b1 & ~0x0C) | (mark << 2));
        }
        if (m == MarkChordDiagram && !ChordDiagramItem(link, s.xLeft))
            return false;
    }
    cursor = 0;
    for (int number; (number = NextSymbolText(g.symbols, index, &link, &cursor, Texts())) >= 0;)
        if (!TextByNumber(number, link, s.xLeft, false, voice))
            return false;
    // Catches a failure that was noted in the flag without a false return on the way.
    return !failed;
}

} // namespace emission
