/*
 * Walks the packed items attached to an event and either reserves room for them or turns them into
 * drawing records. PlaceEventAttachments steps from item to item and hands each to the helper for
 * its kind. Without a mark list a helper adds clearances to the staff; with one it fills an entry
 * in the LayoutRecords and adds a mark that points to it. Both passes share the cursors' slur
 * slots, the staff's lastLine and the LayoutRun scale values. What comes back is the largest
 * overhang to the right of the head, in millimetres, which chord symbols and one kind of text can
 * cause.
 */
#include "tracks/EventAttachments.h"

#include "platform/DrawingServices.h"
#include "platform/WideFormat.h"
#include "reading/interpretation/ChordSymbolNames.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "render/ScoreTextDrawing.h"
#include "tracks/EventPlacement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// While null, MeasureLayoutText falls back on the renderer's own measuring.
LayoutTextMeasure TextMeasure = nullptr;

struct TextKind {
    uint8_t kind, code;
    int16_t mark;
};
// Each row ties an item kind to the code stored in the text record and the mark that draws it. A
// kind without a row makes Text return 0 and place nothing.
constexpr TextKind kTextKinds[] = {{0, 9, 0x18},   {1, 13, 0x13},  {4, 23, 0x1C},  {9, 19, 0x19}, {10, 20, 0x1A},
                                   {12, 21, 0x1B}, {21, 6, 0x14},  {22, 7, 0x15},  {23, 8, 0x16}};

const TextKind* FindTextKind(int kind)
{
    for (const TextKind& k : kTextKinds)
        if (k.kind == kind) return &k;
    return nullptr;
}

struct StaveGeometry {
    int32_t top = 0, bottom = 0, middle = 0;
};

// All three values stay 0 when the staff has no valid stave record, so they carry meaning only
// where records exist.
StaveGeometry Geometry(const AttachmentCall& c)
{
    StaveGeometry g;
    const int32_t index = c.layout->tracks[c.track].staves[c.staff].staveRecord;
    if (c.records && c.records->staves && index >= 0 && index < c.records->staveCount) {
        const TStaveRecord& s = c.records->staves[index];
        g.top = s.top;
        g.bottom = s.bottom;
        g.middle = (s.top + s.bottom) / 2;
    }
    return g;
}

bool Emitting(const AttachmentCall& c) { return c.markList && c.markCount; }

// A measuring call is never full, because it writes no marks.
bool MarksFull(const AttachmentCall& c) { return Emitting(c) && *c.markCount >= kMaxAttachedMarks; }

// Turns a page pixel back into layout millimetres: the distance from the left margin is divided by
// the stave scale, the margin itself is not. With leftMargin 96, dpi 96 and staveSize 16 the scale
// is 2, so pixel 192 becomes (48 + 96) * 25.4 / 96 = 38.1.
double LayoutXOfPage(int32_t pageX)
{
    const double L = LayoutRun.leftMargin;
    const double scale = LayoutRun.staveSize * 0.75 / 6;
    if (scale == 0 || LayoutRun.dpi == 0) return 0;
    return ((pageX - L) / scale + L) * 25.4 / LayoutRun.dpi;
}

int32_t FreeSlot(const VoiceCursor& v)
{
    for (int32_t i = 0; i < kSlurSlots; ++i)
        if (!v.slurs[i].inUse) return i;
    return -1;
}

void Slur(const AttachmentCall& c, const uint8_t* item, int32_t position, const StaveGeometry& g)
{
    VoiceCursor& voice = c.layout->voice(c.track, c.staff, c.voice);
    // The length is split over two bytes, in steps of 8 and of 256: item[1] = 60 and item[2] = 3
    // give 480 + 768 = 1248, to which the event's own length is added.
    const int32_t remaining = item[1] * 8 + (item[2] & 0x3F) * 256 + EventLength(*c.event, false);
    // A clear top bit in item[4] puts the curve under the head, a set one above it.
    const bool below = !(item[4] & 0x80);
    const int32_t cx = (c.headLeft + c.headRight) / 2 + 3;
    float offsets[2] = {};
    const bool moved = FindCurveOffsets(c.curveOffsets, c.event->items, position, offsets);
    const double r = LayoutRatio();
    if (Emitting(c)) {
        const int32_t slot = FreeSlot(voice);
        // Both limits are tested before curveCount goes up, so a slur that finds no slot uses up
        // no curve record.
        if (slot < 0 || !c.records || c.records->curveCount >= kLayoutCurveLimit) return;
        const int32_t index = c.records->curveCount++;
        TCurveCandidate& curve = c.records->curves[index];
        curve.x1 = static_cast<int16_t>(cx);
        curve.y1 = static_cast<int16_t>(below ? c.headBottom + 2 : c.headTop - 2);
        curve.x2 = static_cast<int16_t>(RoundHalfAway(c.headRight + PxF(4)));
        curve.y2 = -1;
        curve.apexPosition = item[3];
        curve.apexHeight = item[4];
        // Stored offsets are millimetres from the stave's middle and replace the start height
        // taken from the head as well as the placeholder y2.
        if (moved) {
            curve.y1 = static_cast<int16_t>(g.middle + r * offsets[0] * LayoutRun.dpi / 25.4 + 0.5);
            curve.y2 = static_cast<int16_t>(g.middle + r * offsets[1] * LayoutRun.dpi / 25.4 + 0.5);
        }
        SlurSlot& s = voice.slurs[slot];
        s = SlurSlot{};
        s.inUse = true;
        s.remaining = remaining;
        s.record = c.recordIndex;
        // The count before AddLayoutMark is the place the slur's mark will get, so it has to be
        // read first.
        s.mark = *c.markCount;
        s.curve = index;
        AddLayoutMark(c.markList, c.markCount, 0xA3, index);
        return;
    }
    if (c.emit) return;   // the measuring call of an emitting pass takes no slot
    const int32_t slot = FreeSlot(voice);
    if (slot < 0) return;
    SlurSlot& s = voice.slurs[slot];
    s = SlurSlot{};
    s.inUse = true;
    s.remaining = remaining;
    // Without stored offsets the slur takes a slot but reserves no room.
    if (!moved) return;
    StaffLayout& staff = c.layout->tracks[c.track].staves[c.staff];
    const double half = LayoutRun.staveSize / 2;
    // Side -1 is above the stave and 1 below. Offsets run from the stave's middle, so half the
    // staveSize is taken off to leave only what reaches out.
    if (offsets[0] < 0) {
        s.clearance = AddClearance(staff, -1, cx, cx + 3,
                                   static_cast<int32_t>(PxF(0.3) - half + r * std::fabs(offsets[0]) * LayoutRun.dpi / 25.4));
        s.side = -1;
    }
    // When both ends reach out, both clearances are added but the slot remembers only this later
    // one.
    if (offsets[1] > 0) {
        s.clearance = AddClearance(staff, 1, cx, cx + 3,
                                   static_cast<int32_t>(PxF(0.3) - half + r * std::fabs(offsets[1]) * LayoutRun.dpi / 25.4 - 0.5));
        s.side = 1;
    }
}

void ClassSixMark(const AttachmentCall& c, int kind, const uint8_t* item, const StaveGeometry& g)
{
    const int value = item[3];
    // A code of 0 means there is nothing to draw. Kind 10 has codes for values 0 and 1, kind 12
    // for 0 to 4; kind 12 with value 2 gives 0xD5.
    int16_t code = 0;
    if (kind == 10 && value <= 1) code = static_cast<int16_t>(0xD0 + value);
    if (kind == 12 && value <= 4) code = static_cast<int16_t>(0xD3 + value);
    const int32_t x0 = c.headLeft, x1 = c.headLeft + Px(3.6);
    if (!Emitting(c)) {
        AddClearance(c.layout->tracks[c.track].staves[c.staff], -1, x0, x1, Px(2.4) + c.headTop);
        return;
    }
    if (code == 0) return;
    int32_t y0, y1;
    if (kind == 12) {
        // Page y grows downwards, so the smaller value is the higher edge and the mark clears both
        // head and stave.
        const int32_t base = std::min(c.headTop, g.top);
        y0 = base - Px(2.4);
        y1 = base - Px(1.6);
    } else {
        const int32_t base = std::max(c.headBottom, g.bottom);
        y0 = base + Px(7);
        y1 = base + Px(6.2);
    }
    AddLayoutMark(c.markList, c.markCount, code, -1, int16_t(x0), int16_t(x1), int16_t(y0), int16_t(y1));
}

// The clearance of a text or chord symbol at y (half-millimetres) over [x0, x1].
void TextClearance(const AttachmentCall& c, int32_t x0, int32_t x1, int32_t y, double aboveLess)
{
    // Dividing by 50.8 turns half-millimetres into pixels: y = 20 at 254 dpi is 100 pixels before
    // the ratio. Positive y lies above the middle, and 0 counts as below.
    const double r = LayoutRatio();
    const double half = LayoutRun.staveSize / 2;
    StaffLayout& staff = c.layout->tracks[c.track].staves[c.staff];
    if (y < 1) AddClearance(staff, 1, x0, x1, static_cast<int32_t>(r * std::abs(y) * LayoutRun.dpi / 50.8 - PxF(2) - half));
    else AddClearance(staff, -1, x0, x1, static_cast<int32_t>(r * y * LayoutRun.dpi / 50.8 - aboveLess - half));
}

template <class Record>
void FillText(Record& t, const std::u16string& text, uint8_t code, int32_t left, int32_t chars, int32_t baseline, int16_t style)
{
    t = Record{};
    // One unit is held back, so the cleared record always ends the text with a zero.
    const std::size_t n = std::min<std::size_t>(text.size(), sizeof t.text / sizeof t.text[0] - 1);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), t.text);
    t.kind = t.textClass = code;
    t.left = static_cast<int16_t>(left);
    // The right edge is an estimate of one Px unit a character, not the measured width.
    t.right = static_cast<int16_t>(left + Px(chars));
    t.baseline = t.bottom = static_cast<int16_t>(baseline);
    t.top = static_cast<int16_t>(baseline - Px(2));
    t.style = style;
}

double Text(const AttachmentCall& c, int kind, const uint8_t* item, int32_t length, int32_t header, int32_t lower,
            int32_t upper, bool hasUpper, const StaveGeometry& g)
{
    const TextKind* k = FindTextKind(kind);
    // Two bytes hold x and y; kind 12 has a style byte after them, so its text starts one byte
    // later.
    const int32_t fixed = 2 + (kind == 12 ? 1 : 0);
    if (!k || length < header + fixed) return 0;
    int32_t x = SignedMagnitude(item[header]);
    int32_t y = SignedMagnitude(item[header + 1]);
    const int16_t style = kind == 12 ? item[header + 2] : 0;
    const std::u16string text = AttachmentText(item + header + fixed, length - header - fixed, LayoutRun.streamVersion);
    const int32_t chars = static_cast<int32_t>(text.size());
    // The item's x is in half-millimetres from the head's left edge, and lower keeps it from
    // starting before the left bound.
    x = std::max(x, lower);
    const double r = LayoutRatio();
    const int32_t yLimit = r == 0 ? 0 : static_cast<int32_t>(7 * LayoutRun.staveSize / r);
    // The limit is 7 * staveSize / r, so staveSize 8 with ratio 2 allows -28 to 28. A ratio of 0
    // allows only 0, which avoids the division.
    y = std::clamp(y, -yLimit, yLimit);
    double overhang = 0;
    if (kind == 1) {
        x = std::max(x, 0);
        const int32_t width = MeasureLayoutText(text.c_str(), k->code);
        // What the text reaches past the head, in millimetres. Width 60, head from 100 to 112, 254
        // dpi and x = 4 give 48 pixels = 4.8, plus 2 for the shift: 6.8.
        overhang = (width + c.headLeft - c.headRight) * 25.4 / LayoutRun.dpi + x / 2.0;
    } else if (hasUpper) {
        // Only an emitting call bounds x on the right, and it does so after the lower bound, so
        // upper wins if the two cross.
        x = std::min(x, upper);
    }
    const int32_t left = RoundHalfAway(PxF(x / 2.0)) + c.headLeft;
    if (!Emitting(c)) {
        TextClearance(c, left, left + Px(chars), y, PxF(0.5));
        return overhang;
    }
    // Positive y moves the text up, hence the subtraction from the middle.
    const int32_t baseline = g.middle - RoundHalfAway(r * PxF(y / 2.0));
    LayoutRecords* rec = c.records;
    if (!rec) return overhang;
    if (chars < kShortTextUnits) {
        if (rec->textCount >= kLayoutTextLimit) return overhang;
        const int32_t index = rec->textCount++;
        FillText(rec->texts[index], text, k->code, left, chars, baseline, style);
        AddLayoutMark(c.markList, c.markCount, k->mark, index);
    } else {
        if (rec->longTextCount >= kLayoutLongTextLimit) return overhang;
        const int32_t index = rec->longTextCount++;
        FillText(rec->longTexts[index], text, k->code, static_cast<int32_t>(PxF(x / 2.0) - 0.5) + c.headLeft, chars,
                 baseline, style);
        // Long texts have their own table; adding 4096 to the index lets a mark tell them from
        // short ones.
        AddLayoutMark(c.markList, c.markCount, k->mark, 4096 + index);
    }
    return overhang;
}

double ChordSymbol(const AttachmentCall& c, const uint8_t* item, int32_t length, int32_t header, int32_t lower,
                   const StaveGeometry& g)
{
    if (length < header + 7) return 0;
    int32_t x = std::max(SignedMagnitude(item[header]), lower);
    const int32_t y = SignedMagnitude(item[header + 1]);
    const uint8_t f = item[header + 2], p = item[header + 3], q = item[header + 4];
    const uint8_t c0 = item[header + 5], c1 = item[header + 6];
    std::u16string name;
    double overhang = 0;
    if (f & 2) {
        // The two bytes pack three numbers of 5, 6 and 5 bits, lowest first: c0 = 0x65 and c1 =
        // 0x0A give 5, 19 and 1.
        name = chordCodeToText(c0 & 0x1F, (c0 >> 5) | ((c1 & 7) << 3), c1 >> 3);
        const int32_t width = MeasureLayoutText(name.c_str(), TextTypeChordSymbol);
        // Only a named symbol asks for room on the right; x may be negative here, and the caller
        // raises a negative result to 0.
        overhang = (width + c.headLeft - c.headRight) * 25.4 / LayoutRun.dpi + x / 2.0;
    }
    const int32_t x0 = RoundHalfAway(PxF(x / 2.0) + c.headLeft), x1 = x0 + Px(10);
    if (!Emitting(c)) {
        TextClearance(c, x0, x1, y, 0);
        return overhang;
    }
    if (!c.records || c.records->chordCount >= kLayoutChordLimit) return overhang;
    const int32_t index = c.records->chordCount++;
    TChordDiagram& d = c.records->chords[index];
    d = TChordDiagram{};
    // Bit 0 of f says whether a start fret is given, in bits 2 to 5; 0xFF stands for none.
    d.startFret = (f & 1) ? static_cast<uint8_t>((f >> 2) & 0xF) : 0xFF;
    // Six 3-bit values run on from bit 6 of f through p and q, low bits first. With f = 0x8D and p
    // = 1 the first string gets 2 + 4 = 6, while the start fret reads 3.
    const uint8_t strings[6] = {uint8_t((f >> 6) | ((p & 1) << 2)), uint8_t((p >> 1) & 7), uint8_t((p >> 4) & 7),
                                uint8_t((p >> 7) | ((q & 3) << 1)), uint8_t((q >> 2) & 7), uint8_t(q >> 5)};
    std::copy(strings, strings + 6, d.strings);
    const std::size_t n = std::min<std::size_t>(name.size(), 15);
    std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n), d.name);
    d.left = static_cast<int16_t>(x0);
    d.right = static_cast<int16_t>(x1);
    d.bottom = static_cast<int16_t>(g.middle - RoundHalfAway(LayoutRatio() * PxF(y / 2.0)));
    d.top = static_cast<int16_t>(d.bottom - Px(10));
    AddLayoutMark(c.markList, c.markCount, 0xB0, index);
    return overhang;
}

void DigitColumn(const AttachmentCall& c, const uint8_t* item, int32_t length, const StaveGeometry& g)
{
    int digits[10];
    int count = 0;
    // Each byte holds two digits, low half first, and zeros are dropped: 0x21 and 0x03 give 1, 2,
    // 3. The length test keeps short items from being read past their end.
    for (int i = 0; i < 10 && 3 + i / 2 < length; ++i) {
        const int d = (i & 1) ? item[3 + i / 2] >> 4 : item[3 + i / 2] & 15;
        if (d) digits[count++] = d;
    }
    if (!Emitting(c)) {
        AddClearance(c.layout->tracks[c.track].staves[c.staff], -1, c.headLeft, c.headLeft + Px(3.6),
                     Px(count * 2.4 + 2.2) + c.headTop);
        return;
    }
    // The digits stand one above the other from the column's top down.
    const int32_t top = static_cast<int32_t>(std::min(g.top, c.headTop) - PxF(count * 2.4 + 2.2));
    // Each digit takes a mark of its own, while the caller checks for space only once an item, so
    // the limit is tested here again.
    for (int i = 0; i < count && !MarksFull(c); ++i) {
        if (!c.records || c.records->textCount >= kLayoutTextLimit) return;
        const int32_t index = c.records->textCount++;
        TTextItem& t = c.records->texts[index];
        t = TTextItem{};
        t.text[0] = static_cast<TCHAR>(u'0' + digits[i] % 10);
        t.kind = t.textClass = 16;
        t.left = static_cast<int16_t>(c.headLeft);
        t.right = static_cast<int16_t>(c.headLeft + Px(3.6));
        t.top = static_cast<int16_t>(top + i * Px(2.4));
        t.baseline = t.bottom = static_cast<int16_t>(t.top + Px(2.4));
        AddLayoutMark(c.markList, c.markCount, 0x1F, index);
    }
}

void Hairpin(const AttachmentCall& c, int kind, const uint8_t* item, int32_t length, int32_t header, const StaveGeometry& g)
{
    if (length < header + 7) return;
    const uint8_t* p = item + header;
    // The low byte is signed, so 1 and 0xF0 make 256 - 16 = 240 half-millimetres, or 120 mm. The
    // top bit of p[0] turns the whole value negative.
    const int32_t startMagnitude = (p[0] & 0x7F) * 256 + static_cast<int8_t>(p[1]);
    const int32_t startX = (p[0] & 0x80) ? -startMagnitude : startMagnitude;
    const int32_t startY = SignedMagnitude(p[2]);
    const int32_t lineLength = p[3] * 256 + static_cast<int8_t>(p[4]);
    const int32_t endY = SignedMagnitude(p[5]);
    const int32_t opening = static_cast<int8_t>(p[6]);
    const double r = LayoutRatio();
    const int32_t x0 = RoundHalfAway(PxF(startX / 2.0)) + c.headLeft;
    // The right end is cut at the line's end, so a long hairpin does not run past the system.
    const int32_t x1 = std::min(x0 + RoundHalfAway(PxF(lineLength / 2.0)), static_cast<int32_t>(PageXUnrounded(c.lineEndLimit + 0.5)));
    StaffLayout& staff = c.layout->tracks[c.track].staves[c.staff];
    if (!Emitting(c)) {
        const int32_t height = static_cast<int32_t>(r * std::abs(startY) * LayoutRun.dpi / 50.8 - PxF(1.9) - LayoutRun.staveSize / 2);
        // Unlike in Text, a negative y lies above the middle here, which is why the sides are
        // swapped.
        AddClearance(staff, startY < 0 ? -1 : 1, x0, x1, height);
        return;
    }
    if (!c.records || c.records->lineCount >= kLayoutLineLimit) return;
    const int32_t index = c.records->lineCount++;
    TLineCandidate& line = c.records->lines[index];
    line = TLineCandidate{};
    line.x1 = static_cast<int16_t>(x0);
    line.y1 = static_cast<int16_t>(g.middle + RoundHalfAway(r * PxF(startY / 2.0)));
    line.x2 = static_cast<int16_t>(x1);
    line.y2 = static_cast<int16_t>(g.middle + RoundHalfAway(r * PxF(endY / 2.0)));
    line.referenceY = g.middle;
    line.opening = static_cast<uint8_t>(RoundHalfAway(r * PxF(opening / 2.0)));
    line.flags = 1;
    // The new line is the last record, so a lastLine that is not before it points to no earlier
    // line and is ignored.
    if (staff.lastLine >= 0 && staff.lastLine < c.records->lineCount - 1) {
        TLineCandidate& last = c.records->lines[staff.lastLine];
        const int lastSide = last.y2 - g.middle;
        const bool sameSide = (lastSide < 0 && endY < 0) || (lastSide > 0 && endY > 0);
        // An earlier hairpin on the same side that would touch this one is shortened to end 1.5
        // units before it. An end exactly on the middle belongs to neither side.
        if (sameSide && x0 - PxF(1.5) <= last.x2) last.x2 = static_cast<int16_t>(x0 - PxF(1.5));
    }
    // Set only after the trimming above, which still needs the previous index.
    staff.lastLine = index;
    AddLayoutMark(c.markList, c.markCount, static_cast<int16_t>(kind == 18 ? 0xA0 : 0xA1), index);
}

} // namespace

// The function stays in force for later calls; passing null brings back the renderer's measuring.
void SetLayoutTextMeasure(LayoutTextMeasure measure) { TextMeasure = measure; }

int32_t MeasureLayoutText(const TCHAR* text, int32_t textType)
{
    if (TextMeasure) return TextMeasure(text, textType);
    // The renderer measures in points (device pixels at the output scale); the layout places in
    // pixels of the page's resolution.
    const double scale = DrawingOutputScale() > 0 ? DrawingOutputScale() : 1.0;
    const int width = MeasureTextRun(text, GetTextTypeFont(textType, false), false);
    // A width of 24 at output scale 2 is 12 points, which makes 50 pixels at 300 dpi.
    return static_cast<int32_t>(std::lround(width / scale * LayoutRun.dpi / 72.0));
}

// Streams before version 3 hold one Mac Roman byte a character, later ones two bytes, low byte
// first; an odd last byte is dropped. The text ends at its first zero, so 41 00 42 00 00 00 gives
// "AB".
std::u16string AttachmentText(const uint8_t* text, int32_t bytes, int32_t streamVersion)
{
    std::u16string out;
    if (bytes <= 0) return out;
    if (streamVersion < 3) {
        out = MacRomanToWide(reinterpret_cast<const char*>(text), static_cast<std::size_t>(bytes));
    } else {
        for (int32_t i = 0; i + 1 < bytes; i += 2) out += static_cast<char16_t>(text[i] | (text[i + 1] << 8));
    }
    const std::size_t end = out.find(u'\0');
    if (end != std::u16string::npos) out.resize(end);
    if (out.size() > 255) out.resize(255);   // no text record holds more
    return out;
}

// Entries match by the address of the item buffer, not its contents, so the table goes stale once
// an event's items move. Without a match out is left unchanged.
bool FindCurveOffsets(const CurveOffsetTable* table, const uint8_t* itemAddress, int32_t itemPosition, float out[2])
{
    if (!table) return false;
    for (const CurveOffsetEntry& e : *table)
        if (e.items == itemAddress && e.position == itemPosition) {
            out[0] = e.startOffset;
            out[1] = e.endOffset;
            return true;
        }
    return false;
}

double PlaceEventAttachments(const AttachmentCall& c)
{
    if (!c.event || !c.layout || c.track >= kMaxTracks || c.staff >= kLayoutStaves || c.voice >= kLayoutVoices) return 0;
    const CTrackEvent& e = *c.event;
    if (!e.items || e.itemsLength == 0) return 0;
    StaffLayout& staff = c.layout->tracks[c.track].staves[c.staff];
    const StaveGeometry g = Geometry(c);
    const double anchorX = LayoutXOfPage(c.headLeft);
    // Both bounds are half-millimetres from the head's left edge. A leftBound of 40 with the head
    // at 45 gives -10.5, cut to -10, so text may start 5 mm to the left.
    const int32_t lower = static_cast<int32_t>(2 * (c.leftBound - anchorX) - 0.5);
    const bool hasUpper = Emitting(c);
    // The right limit counts from the bar's start and keeps 2 mm free: limit 30, bar start 50 and
    // head at 45 give 66, or 33 mm.
    const int32_t upper = static_cast<int32_t>(2 * (c.rightLimit + c.layout->barStart() - anchorX - 2) + 0.5);
    const int32_t version = LayoutRun.streamVersion;
    // Bytes before an item's own data: two in streams before version 3, three from then on.
    const int32_t header = version < 3 ? 2 : 3;
    double overhang = 0;
    const int32_t total = static_cast<int32_t>(e.itemsLength);
    for (int32_t pos = std::max(c.startOffset, 0); pos < total;) {
        if (MarksFull(c)) break;
        const int32_t length = StreamItemLengthWithinForVersion(e.items, total, pos, version);
        if (length <= 0) break;   // an item that runs past the buffer ends the walk
        const uint8_t* item = e.items + pos;
        // The low three bits are the class and the bits above them the kind: 0x0E is class 6, kind
        // 1, a slur, and 0x97 is class 7, kind 18, a hairpin.
        const int itemClass = item[0] & 7;
        // Slur reads up to item[4], so shorter items of this class are skipped.
        if (itemClass == 6 && length >= 5) {
            const int kind = (item[0] >> 3) & 0x0F;
            if (kind == 1) Slur(c, item, pos, g);
            else if (kind == 10 || kind == 12) ClassSixMark(c, kind, item, g);
        } else if (itemClass == 7) {
            // In mode 2 a suppressed staff stops at its first class 7 item, and later slurs are
            // not reached either; slurs before it are already placed. Mode 0 lifts the
            // suppression.
            if (c.mode == 2 && staff.suppressed) return 0;
            if (c.mode == 0) staff.suppressed = false;
            const int kind = item[0] >> 3;
            if (kind == 14) overhang = std::max(overhang, ChordSymbol(c, item, length, header, lower, g));
            else if (kind == 15) DigitColumn(c, item, length, g);
            else if (kind == 18 || kind == 19) Hairpin(c, kind, item, length, header, g);
            else if (kind < 24) overhang = std::max(overhang, Text(c, kind, item, length, header, lower, upper, hasUpper, g));
        }
        pos += length;
    }
    // Overhangs are combined by maximum, not added up, because the attachments share the same
    // stretch after the head.
    return std::max(overhang, 0.0);
}
