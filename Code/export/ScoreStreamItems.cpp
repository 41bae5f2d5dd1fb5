/*
 * Unpacks single items of the stave streams, such as chords, rests, tuplets, clefs and texts, into
 * records and plain values. Each function gets a pointer to the item's first byte and picks out
 * bit fields; none moves through the stream. The chord decoder is the largest and draws on the
 * helpers for duration, head shape, beams, articulation and tablature. Text layouts depend on the
 * global FileFormatVersion, and chords on the per-stave line count and tablature tables. Values
 * that cannot be represented raise an export error in the chord, tuplet and clef decoders.
 */
#include "export/ScoreStreamItems.h"

#include "export/ExportError.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "score/StaveStreams.h"
#include "score/PageData.h"

#include <algorithm>

namespace {

// Accidental code of a non-TAB notehead -> accidental numbers (first, second).
constexpr uint8_t AccidentalPairs[8][2] = {{0, 0}, {3, 0}, {4, 0}, {2, 0}, {5, 0}, {1, 0}, {7, 4}, {6, 2}};
// Open strings in semitones above C1, lowest string first.
constexpr int SixStringTuning[6] = {16, 21, 26, 31, 35, 40};
// Used for staves of four lines; all other line counts take the six-string table.
constexpr int FourStringTuning[4] = {4, 9, 14, 19};
// The simplified spelling of each pitch class: letter (C = 0) and alteration.
constexpr int SpelledLetter[12] = {0, 0, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6};
// Read together with the letter table: pitch class 3 is letter 2 lowered (E flat), 6 is letter 3
// raised (F sharp).
constexpr int SpelledAlteration[12] = {0, 1, 0, -1, 0, 0, 1, 0, -1, 0, -1, 0};

int ItemLength(const uint8_t* item) { return GetStreamItemLength(item); }

// Copies `count` characters of a text item into buffer (8-bit units widened below version 3,
// little-endian 16-bit units from 3), stopping at a zero unit and at the buffer's end.
void CopyItemCharacters(const uint8_t* from, int count, TCHAR* buffer, int capacity)
{
    if (!buffer || capacity <= 0)
        return;
    const bool wide = FileFormatVersion >= 3;
    int n = 0;
    // Stopping at capacity - 1 leaves room for the closing zero.
    for (int i = 0; i < count && n < capacity - 1; ++i) {
        const TCHAR c = wide ? TCHAR(from[2 * i] | from[2 * i + 1] << 8) : TCHAR(from[i]);
        if (!c)
            break;
        buffer[n++] = c;
    }
    buffer[n] = 0;
    if (wide)
        AdjustStoredText(buffer, n);
}

} // namespace

// The low codes go up in steps of eight, so 0x18 gives kind 3 and 0x48 kind 9. An unknown byte
// gives 0, the same as 0x00.
int BarlineKind(const uint8_t* item)
{
    const uint8_t b = item[0];
    switch (b) {
    case 0x00: case 0x08: case 0x10: case 0x18: case 0x20:
    case 0x28: case 0x30: case 0x38: case 0x40: case 0x48:
        return b >> 3;
    case 0x80: return BarlineKindSystemBreak;
    case 0x88: return BarlineKindPageBreak;
    case 0x90: return BarlineKindEndOfStream;
    default: return 0;
    }
}

int TextHeaderOffset() { return FileFormatVersion >= 3 ? 3 : 2; }

CBeatCounter NoteValueDuration(int code, int dots)
{
    // Code 0 is a 128th, 8 a breve; each dot adds half of what was added last.
    const int64_t units = int64_t(1) << code; // in 128ths
    // The factor 8 keeps three dots exact even for a 128th: 8 + 4 + 2 + 1 = 15 of 1024. A dotted
    // quarter, code 5, is 256 + 128 = 384 of 1024, or 3/8.
    int64_t total = units * 8, add = units * 8;
    for (int d = 0; d < dots; ++d) {
        add /= 2;
        total += add;
    }
    return CBeatCounter(total, 128 * 8);
}

uint8_t NoteheadShapeCode(int code, int style)
{
    static constexpr uint8_t table[3][4] = {{4, 3, 2, 1}, {7, 8, 8, 8}, {6, 5, 5, 5}};
    // Quarters and shorter (codes up to 5) share column 0; half, whole and breve take columns 1 to
    // 3. Both indexes are clamped, so any input stays inside the table.
    const int column = code <= 5 ? 0 : std::min(code, 8) - 5;
    return table[std::clamp(style, 0, 2)][column];
}

// An eighth is code 4 and gives 1 beam, a sixteenth is code 3 and gives 2. Grace chords give 0
// even with the beam bit set.
int ChordItemBeamCount(const uint8_t* item)
{
    const int code = (item[1] >> 2) & 15;
    const bool beamed = item[4] & 0x40, grace = item[4] & 0x04;
    return beamed && !grace && code < 5 ? 5 - code : 0;
}

int CNoteheadEntry::ShownStep(int lineCount) const
{
    // Strings lie one line apart, which is two steps; the pitch step is not used for tablature.
    if (tabString != 0xFF)
        return 2 * tabString;
    switch (lineCount) {
    // Integer division puts neighbouring steps on one position: on three lines steps 2 and 3 both
    // give 2.
    case 3: return (step + 2) / 2;
    case 2: return (step - 1) / 2;
    case 1: return step - 4;
    default: return step;
    }
}

// A span of 1/4 over a notated 3/8 gives 2/3, the factor for a triplet. The notated value must not
// be zero, which DecodeTupletRecord() checks.
CBeatCounter CTupletRecord::Ratio() const
{
    CBeatCounter r = span;
    r.Divide(CBeatCounter(notated.Numerator(), notated.Denominator()));
    return r;
}

// Gives only the first number of the pair; codes 6 and 7 also have a second one.
int AccidentalNumberOfCode(int code) { return AccidentalPairs[code & 7][0]; }

// Three bits of byte 2 choose at most one mark, while the low seven bits of byte 3 each switch one
// on, moved to a new place. The two sets use different mask bits, so they cannot clash: 0x20 and
// 0x01 give 0x80 | 0x02 = 0x82.
uint32_t DecodeArticulationMask(const uint8_t* item)
{
    static constexpr uint32_t marks[8] = {0, 0x80, 0x80, 0x80, 0x80, 0x08, 0x800, 0};
    uint32_t mask = marks[item[2] >> 5];
    const uint8_t b = item[3];
    static constexpr int moved[7] = {1, 0, 2, 5, 4, 6, 10};
    for (int bit = 0; bit < 7; ++bit)
        if (b & (1u << bit))
            mask |= 1u << moved[bit];
    return mask;
}

// Turns string and fret into a pitch and spells it. On six strings, 0x23 is string 1, fret 3: 21 +
// 3 = 24 semitones, pitch class 0 in octave 2, distance 14, step 15 - 12 = 3.
void DecodeTabNotehead(uint8_t head, int lineCount, bool limitStep, CNoteheadEntry& out)
{
    const int fret = head & 31, string = head >> 5;
    // Strings without an open-string value cannot be spelled: the item is damaged.
    const int strings = lineCount == 4 ? 4 : 6;
    CheckOrThrowExportError(string < strings);
    const int semitones = (lineCount == 4 ? FourStringTuning : SixStringTuning)[string] + fret;
    const int pc = semitones % 12, octave = semitones / 12;
    const int distance = 7 * octave + SpelledLetter[pc];
    CheckOrThrowExportError(distance >= 2 && distance <= 42);
    const int alteration = SpelledAlteration[pc];
    int step = distance + 1;
    // Keeps the step within the five bits that an ordinary notehead has, so both kinds end at 19.
    if (limitStep)
        step = std::min(step, 31);
    out.step = int8_t(step - 12);
    out.tabString = uint8_t(string);
    out.tabFret = uint8_t(fret);
    // Alterations -1, 0 and 1 become accidental numbers 2, 3 and 4, so a tablature head always
    // carries one.
    out.accidental[0] = uint8_t(alteration + 3);
    out.accidental[1] = 0;
    out.tieStart = 0;
}

// The item has five fixed bytes followed by one byte per notehead; the top five bits of byte 0
// hold the number of heads. The stave matters only for the line count and for whether the head
// bytes mean string and fret or step and accidental.
void DecodeChordRecord(const uint8_t* item, int staff, CChordRecord& out)
{
    const int n = item[0] >> 3;
    const int code = (item[1] >> 2) & 15;
    const int style = item[4] & 3;
    const int voice = (item[4] >> 3) & 3;
    CheckOrThrowExportError(voice >= -1 && voice <= 3);
    CheckOrThrowExportError(code <= 8);
    CheckOrThrowExportError(style != 3);
    out.dots = item[1] >> 6;
    out.duration = NoteValueDuration(code, out.dots);
    out.voice = voice;
    out.sharesStart = item[1] & 1;
    out.headShape = NoteheadShapeCode(code, style);
    out.headCount = n;
    out.stemBit = (item[4] >> 5) & 1;
    out.inBeam = (item[4] >> 6) & 1;
    out.startsBeam = out.inBeam && (item[4] & 0x80) ? 1 : 0;
    out.byte3Flag = item[3] >> 7;
    out.grace = (item[4] >> 2) & 1;
    // Grace chords are taken out of beams here, in line with the zero that ChordItemBeamCount()
    // gives them.
    if (out.grace)
        out.inBeam = out.startsBeam = 0;
    out.beamChordCount = 0;
    out.beams = uint8_t(ChordItemBeamCount(item));
    out.articulation = DecodeArticulationMask(item);
    // A stave number outside the tables is read as an ordinary five-line stave.
    const bool validStaff = staff >= 0 && staff < StreamSlotCount;
    out.staffLines = validStaff ? StaffLineCount[staff] : 5;
    const bool tab = validStaff && staff < 72 && StaffIsTab[staff];
    // Replaces every head, so nothing is left over when the caller reuses a record.
    out.heads.assign(std::size_t(n), CNoteheadEntry{});
    for (int i = 0; i < n; ++i) {
        const uint8_t head = item[5 + i];
        CNoteheadEntry& e = out.heads[std::size_t(i)];
        if (tab) {
            DecodeTabNotehead(head, out.staffLines, true, e);
        } else {
            // Five bits, 0 to 31, become steps -12 to 19.
            e.step = int8_t((head & 31) - 12);
            // 0xFF marks a head that is not tablature; ShownStep() tests for it.
            e.tabString = 0xFF;
            e.tabFret = 0;
            e.accidental[0] = AccidentalPairs[head >> 5][0];
            e.accidental[1] = AccidentalPairs[head >> 5][1];
        }
    }
    // Highest step first: swap neighbours while the lower index holds the smaller step.
    for (bool swapped = true; swapped;) {
        // A pass without a swap ends the loop. Equal steps are not swapped: they keep their stored
        // order, and swapping them would never end.
        swapped = false;
        for (int i = 0; i + 1 < n; ++i)
            if (out.heads[std::size_t(i)].step < out.heads[std::size_t(i) + 1].step) {
                std::swap(out.heads[std::size_t(i)], out.heads[std::size_t(i) + 1]);
                swapped = true;
            }
    }
}

// The bar's time signature is needed because a multi-bar rest and a whole rest in a short bar take
// their length from it.
void DecodeRestRecord(const uint8_t* item, const FileExporting::CTimeSig& bar, CRestRecord& out)
{
    const uint8_t b0 = item[0], b1 = item[1];
    out.voice = b1 >> 6;
    if (b0 & 8) {
        // The ten-bit bar count has its upper six bits in byte 1: bytes 0x48 and 0x01 give 16 + 4
        // = 20 bars. The duration below is that of one bar, not of all of them.
        out.multiBar = int32_t(((b1 & 0x3f) << 4) | (b0 >> 4));
        out.duration = CBeatCounter(bar.Numerator(), bar.Denominator());
        out.dots = 0;
        out.sharesStart = 0;
        out.code = 12;
        return;
    }
    const int code = (b0 >> 4) & 7;
    out.multiBar = 0;
    out.dots = b1 & 3;
    out.sharesStart = b0 >> 7;
    // A whole rest fills a shorter bar (it is how such a bar shows that it is empty); read as a
    // whole note it would make the bar over-full.
    const CBeatCounter barLength(bar.Numerator(), bar.Denominator());
    // In 3/4 a whole rest lasts 3/4; in 4/4 or longer it keeps its own value. The code is 2 either
    // way, as 9 - 7 below.
    if (code == 7 && out.dots == 0 && barLength.IsNonZero() && barLength < CBeatCounter(1, 1)) {
        out.duration = barLength;
        out.code = 2;
        return;
    }
    out.duration = NoteValueDuration(code, out.dots);
    out.code = uint8_t(9 - code);
}

void DecodeTupletRecord(const uint8_t* item, CTupletRecord& out)
{
    // Fourteen bits count 128ths. Bytes 1 to 4 of 32, 0, 3 and 15 give a span of 1/4 and a notated
    // 3 / (128 / 16) = 3/8.
    const int span128 = ((item[2] & 0x3f) << 8) | item[1];
    out.span = CBeatCounter(span128, 128);
    out.voice = item[2] >> 6;
    // A note-value byte of 255 would give the unit 128 / 256 = 0: a zero length like a zero number.
    out.notated = FileExporting::CTimeSig(item[3] & 0x7f, 128 / (item[4] + 1));
    out.bracket = (item[3] & 0x80) ? 7 : 1;
    out.noteCount = 0xFF;
    // Comes before any use of Ratio(), which divides by the notated value.
    CheckOrThrowExportError(out.notated.Numerator() != 0 && out.notated.Denominator() != 0 && span128 != 0,
                            ExportZeroTuplet);
}

// Packs span and voice the same way as a tuplet.
void DecodeSlurRecord(const uint8_t* item, CSlurRecord& out)
{
    out.span = CBeatCounter(((item[2] & 0x3f) << 8) | item[1], 128);
    out.voice = item[2] >> 6;
}

void DecodeClefItem(const uint8_t* item, int lineCount, int& shape, int& step, int& octave)
{
    static constexpr int shapes[11] = {1, 1, 3, 3, 3, 3, 2, 2, 6, 6, 4};
    static constexpr int steps[10] = {0, 2, 0, 2, 4, 6, 4, 6, 6, 8};
    static constexpr int octaves[8] = {0, 2, 1, 4, 3, 1, 2, 3};
    const int t = (item[0] >> 3) & 15;
    // Must come before the table reads, as four bits can hold up to 15.
    CheckOrThrowExportError(t < 11);
    CheckOrThrowExportError(lineCount >= 1 && lineCount <= 6);
    shape = shapes[t];
    // Type 10 has no entry in the steps table; it sits in the middle of the stave, step 4 on five
    // lines.
    step = t == 10 ? lineCount - 1 : steps[t];
    octave = octaves[item[1] & 7];
}

bool DecodeKeyItem(const uint8_t* item, int& value)
{
    const int n = (item[0] >> 4) & 7;
    // Bit 3 tells the two directions apart: 0x38 gives 3 and 0x30 gives 3 + 7 = 10. No accidentals
    // gives 0 in both cases.
    value = (item[0] & 8) ? n : (n ? n + 7 : 0);
    return !(item[0] & 0x80);
}

bool DecodeTimeItem(const uint8_t* item, FileExporting::CTimeSig& time, bool& flag)
{
    const int numerator = item[0] >> 3;
    // The low three bits count halvings of 128: bytes 0x18 and 0x05 give 3/4.
    const int denominator = 128 >> (item[1] & 7);
    time = FileExporting::CTimeSig(numerator, denominator, (item[1] & 0x20) != 0);
    flag = (item[1] & 8) != 0;
    return !(item[1] & 0x80);
}

int MapSymbolValueA(const uint8_t* item)
{
    static constexpr int table[5] = {7, 2, 1, 5, 6};
    const int v = item[3];
    return v < 5 ? table[v] : 0;
}

int MapSymbolValueB(const uint8_t* item) { return item[3] == 1 ? 2 : 1; }

// From version 3 the text starts at byte 5 in two-byte units, so an item of 11 bytes holds 3
// characters. Before that, byte 1 gives the count plus two and the text starts at byte 4.
void ReadItemText(const uint8_t* item, int& type, TCHAR* buffer, int capacity)
{
    type = TextKind(item) == 10 ? 1 : 2;
    int count = 0;
    const uint8_t* from = nullptr;
    if (FileFormatVersion >= 3) {
        const int length = ItemLength(item);
        count = length >= 5 ? (length - 5) / 2 : 0;
        from = item + 5;
    } else {
        count = item[1] >= 2 ? item[1] - 2 : 0;
        from = item + 4;
    }
    CopyItemCharacters(from, count, buffer, capacity);
}

void ReadEndingItemText(const uint8_t* item, int& number, uint8_t& flagByte, TCHAR* buffer, int capacity)
{
    TCHAR local[300];
    // Without a caller's buffer the text still has to be read, because the number is taken from
    // it.
    if (!buffer) {
        buffer = local;
        capacity = 300;
    }
    int count = 0;
    const uint8_t* from = nullptr;
    flagByte = 0;
    if (FileFormatVersion >= 3) {
        const int length = ItemLength(item);
        // The flag byte stands just before the text, and is read only if the item is long enough
        // to have it.
        if (length >= 6)
            flagByte = item[5];
        count = length >= 6 ? (length - 6) / 2 : 0;
        from = item + 6;
    } else {
        if (item[1] >= 3)
            flagByte = item[4];
        count = item[1] >= 3 ? item[1] - 3 : 0;
        from = item + 5;
    }
    CopyItemCharacters(from, count, buffer, capacity);
    // The last digit from 1 to 9 wins, so "1, 2" gives 2; a text without one gives 1.
    number = 1;
    for (const TCHAR* p = buffer; *p; ++p)
        if (*p >= u'1' && *p <= u'9')
            number = *p - u'0';
}

const char* BarlineStyleName(int kind)
{
    static const char* names[9] = {"", "light-light", "heavy-light", "light-heavy", "heavy-heavy",
                                   "light-heavy", "light-light", "light-heavy", "light-light"};
    return kind >= 1 && kind <= 8 ? names[kind] : "";
}

// Kind 13 lies outside the range of BarlineStyleName(), so it has a direction but no style.
const char* RepeatDirectionName(int kind)
{
    if (kind == 2 || kind == 13)
        return "forward";
    if (kind == 3 || kind == 4)
        return "backward";
    return "";
}

// The flags are in byte 5 from version 3 and in byte 4 before it; bit 1 stands for the symbol and
// bit 0 for the grid.
bool ChordItemHasSymbol(const uint8_t* item) { return item[TextHeaderOffset() + 2] & 2; }
bool ChordItemHasGrid(const uint8_t* item) { return item[TextHeaderOffset() + 2] & 1; }
