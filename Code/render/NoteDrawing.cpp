// Note and chord items of the staff walk: column, heads with seconds, ledger lines, staggered
// accidentals and dots, stems, flags or the beam queue, the articulations above and below, the
// item's box and the cursor's advance; TAB staves show fret numbers on string lines.
#include "StaffWalkState.h"
#include "ScoreTexts.h"
#include "ScoreTextDrawing.h"

#include "GlyphTable.h"
#include "ScoreCoordinates.h"
#include "ScorePrimitives.h"
#include "ScoreView.h"
#include "SymbolGlyphs.h"
#include "platform/DrawContext.h"
#include "platform/WideFormat.h"
#include "score/ItemTests.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

SelectedNotePitchGridRecord SelectedNotePitchGrid;

namespace {
constexpr const char* AccidentalGlyph[8] = {nullptr, "natural", "sharp", "flat", "dsharp", "dflat", "natsharp",
                                            "natflat"};
constexpr const char* FlagDown[6] = {nullptr, "flagd1", "flagd2", "flagd3", "flagd4", "flagd5"};
constexpr const char* FlagUp[6] = {nullptr, "flagu1", "flagu2", "flagu3", "flagu4", "flagu5"};

struct Head {
    int p = 0;
    int acc = 0;
    double y = 0;
    bool displaced = false;
};

// Page-down extents of what a note draws.
struct Extent {
    double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
    void x(double v) { left = std::min(left, v), right = std::max(right, v); }
    void y(double v) { top = std::min(top, v), bottom = std::max(bottom, v); }
};

double positive(double a, double m) { return m <= 0 ? 0 : a - m * std::floor(a / m); }

bool rhythmShown(const StaffWalkState& w)
{
    return !w.g.tab || PrintGuitarTabRhythm || (!IsPrintPass() && !w.call->performanceMode);
}

int pickTabRhythmColour(const StaffWalkState& w, int itemColour, int currentColour)
{
    if (w.g.tab && !PrintGuitarTabRhythm) {
        SetDrawColourIndex(itemColour);
        return itemColour;
    }
    return currentColour;
}

struct NoteFields {
    int n, d, dots, voice, artCode, artBits, shape;
    bool cue, grace, stemDown, beamed, newGroup;
};

// The articulations of one note, stacked outwards from its extent (page-down y).
struct ArticulationPlacer {
    StaffWalkState& w;
    const NoteFields& f;
    double x0;
    int T;
    bool shared;
    BeamSlot* queue;   // the slot the note's stem went into, null when it was not queued
    Extent& box;
    double top, bottom;

    void emit(bool above, const char* name, double x, double y, int value)
    {
        box.y(y - w.g.h);
        box.y(y + w.g.h);
        if (queue && above == !f.stemDown) {
            if (queue->artCount < BeamSlotCapacity) {
                queue->artX[queue->artCount] = static_cast<std::int32_t>(x);
                queue->artY[queue->artCount] = static_cast<std::int32_t>(-y);
                queue->artValue[queue->artCount] = value;
                ++queue->artCount;
            }
            return;
        }
        PlotGlyphIfVisible(name, 0, -1, x, -y);
    }
    void above(const char* name, double x, double at, double step, int value)
    {
        emit(true, name, x, top - at, value);
        top -= step;
    }
    void below(const char* name, double x, double at, double step, int value)
    {
        emit(false, name, x, bottom + at, value);
        bottom += step;
    }
    // A staccato dot or a tenuto moved into the space next to the note.
    void inSpace(bool up, const char* name, double x, double at, double step, int value)
    {
        const StaffGeometry& g = w.g;
        const double s = g.tab ? g.lineSpacing : g.s, h = s / 2;
        if (up) {
            if (top > T) {
                const double t = f.stemDown ? top : std::min(top, T + 3 * s);
                top = t - positive(t + h - T, s);
            }
            above(name, x, at, step, value);
        } else {
            const double limit = T + g.lines * s;
            if (bottom < limit) bottom = bottom + positive(limit - h - bottom, s);
            below(name, x, at, step, value);
        }
    }

    void place()
    {
        const StaffGeometry& g = w.g;
        const bool upper = f.voice == 0 || f.voice == 2;
        const int B = T + (g.lines - 1) * g.lineSpacing;
        if (!f.stemDown && upper && f.d < 5) top += 5 * f.d - 20 + (f.beamed ? 2 * g.h : 0);
        if (f.stemDown && !upper && f.d < 5) bottom -= 5 * f.d - 20 + (f.beamed ? 2 * g.h : 0);
        const bool side = (f.stemDown && upper) || (!f.stemDown && (f.voice == 2 || (f.voice == 0 && shared)));
        const bool bowOrSign = f.artBits & (8 | 16 | 32 | 64);
        const double xa = g.tab ? x0 - 3 : x0, xo = xa - 3;
        if (f.artCode == 6) {
            if (bowOrSign || side) {
                top = std::min<double>(T + 2, top);
                above("staccatissu", xa, 8, 8, 6 << 8);
            } else {
                if (!f.stemDown || f.voice == 3 || (f.voice == 1 && shared)) bottom = std::max<double>(bottom, B + 3);
                below("staccatissd", xa, 3, 10, 6 << 8);
            }
        }
        if (f.artCode == 5) inSpace(side, "dot", xa, side ? 6 : 0, 5, 5 << 8);
        if (f.artBits & 4) inSpace(side, "tenuto", xo, side ? 6 : 1, 6, 4);
        if (f.artCode == 1 || f.artCode == 5 || f.artCode == 6 || f.artBits) {
            if (side || bowOrSign || f.artCode == 1) top = std::min<double>(top, T + 2);
            if (!upper || (f.stemDown && shared)) bottom = std::max<double>(bottom, B + 3);
        }
        if (f.artBits & 1) {
            if (side) above("accent", xo, 5, 8, 1);
            else below("accent", xo, 4, 8, 1);
        }
        if (f.artBits & 2) {
            if (upper) above("marcatou", xo, 5, 8, 2);
            else below("marcatod", xo, 4, 8, 2);
        }
        if (f.artBits & 32) above("harmonic", xo, 5, 8, 32);
        if (f.artBits & 64) above("plus", xo, 5, 10, 64);
        if (f.artBits & 8) above("upbow", xo, 5, 14, 8);
        if (f.artBits & 16) above("downbow", xo, 5, 12, 16);
        if (f.artCode == 1) {
            if (upper) above("fermatau", xo, 5, 10, 1 << 8);
            else below("fermatad", xo, 8, 11, 1 << 8);
        }
    }
};

}

int VoiceColourOf(const StaffWalkState& w, int voice, int item)
{
    const StaffWalkCall& call = *w.call;
    int colour = w.currentColour;
    if (w.selected) colour = ShowVoiceNumbers ? 56 + voice : 56;
    else if (ShowVoiceNumbers && colour == 7 && !call.performanceMode) colour = 60 + voice;
    if ((call.handwriting || call.performanceMode) && !IsPrintPass() && w.page && item >= 0 &&
        item < w.page->rectangleCount && w.page->rectangleValues[item] == -1.0f)
        colour = call.allRowsFull ? 11 : 54;
    return colour;
}

namespace {

// The fret number of a TAB head in the tablature preset, centred on its string line over a gap
// blanked in the ground colour.
void drawFret(const StaffWalkState& w, int fret, int string, double stemX, int T, int colour, Extent& box)
{
    const StaffGeometry& g = w.g;
    const double y = T + (g.lines - 1 - string) * g.lineSpacing;
    TCHAR text[16];
    formatWide(text, 16, u"%d", fret);
    const TCHAR* face = u"";
    int size = 9, style = 0;
    GetTextFontPreset(face, size, style, TablatureTextPreset);
    const double scale = GetOutputScale() * std::max(0.01, GetCurrentZoom());
    const double width = MeasureTextRun(text, TablatureTextPreset, true) / scale;
    const double left = stemX + 3 - width / 2;
    box.x(left - 1);
    box.x(left + width + 1);
    box.y(y - size / 2.0);
    box.y(y + size / 2.0);
    if (MeasuringPass) return;
    const bool plainGround = (w.page && w.page->rectangleCount == 0) || IsPrintPass();
    SetScoreTextColour(plainGround ? ColourTriple{0xFFFF, 0xFFFF, 0xFFFF} : w.call->groundColour);
    FillScoreBox(left - 1, -(y - size / 2.0), width + 2, -size);
    SetDrawColourIndex(colour);
    DrawScoreText(text, colour, TablatureTextPreset, nullptr, true, false, left, -(y + size / 3.0), true, -1);
}
}

bool NextItemSharesColumn(const std::uint8_t* stream, std::int32_t end, std::int32_t position)
{
    if (!stream || position < 0 || position >= end) return false;
    const int first = StreamItemLengthWithin(stream, end, position);
    if (first <= 0) return false;
    if ((stream[position] & 7) == ItemClassNote && first > 1 && (stream[position + 1] & 1)) return true;
    for (std::int32_t at = position + first; at < end;) {
        const int length = StreamItemLengthWithin(stream, end, at);
        if (length <= 0) return false;
        const std::uint8_t b = stream[at];
        if ((b & 7) == ItemClassRest) return (b & 0x80) && !(b & 0x08);
        if ((b & 7) == ItemClassNote) return length > 1 && (stream[at + 1] & 1);
        at += length;
    }
    return false;
}

bool IsItemDimmed(int dimKey, const PageData* page, int itemIndex)
{
    if (dimKey == -2 || !page || itemIndex < 0 || itemIndex >= page->rectangleCount) return false;
    return page->rectangleValues[itemIndex] == -2.0f;
}

void FlushAllBeams(StaffWalkState& w)
{
    if (!w.beams) return;
    bool dimmedFirst = false;
    for (const BeamSlot& slot : w.beams->slots)
        if (slot.count > 0) dimmedFirst = dimmedFirst || IsItemDimmed(w.call->dimKey, w.page, slot.item[0]);
    const int colour = dimmedFirst || !w.editedRow ? w.rowShade : 7;
    for (BeamSlot& slot : w.beams->slots) FlushBeamSlot(slot, colour, false);
}

void DrawNoteItem(StaffWalkState& w, const std::uint8_t* item, std::int32_t offset)
{
    const StaffGeometry& g = w.g;
    NoteFields f{};
    f.n = item[0] >> 3;
    const std::uint8_t b1 = item[1], b2 = item[2], b3 = item[3], b4 = item[4];
    f.d = (b1 >> 2) & 15;
    f.dots = b1 >> 6;
    f.artCode = b2 >> 5;
    f.artBits = b3 & 0x7F;
    f.cue = b3 & 0x80;
    f.shape = b4 & 3;
    f.grace = b4 & 4;
    f.voice = (b4 >> 3) & 3;
    f.stemDown = (b4 & 0x20) && f.d < 7;
    f.beamed = f.d <= 4 && (b4 & 0x40);
    f.newGroup = b4 & 0x80;
    const int staffChange = (b2 >> 3) & 3;
    const int boxStaff = w.boxStaff;
    if (f.n == 0) {
        const int x = int(std::lround(w.cursor));
        AddScreenItemBox(x, x + 2, w.top, w.top + g.height, w.row, boxStaff, offset);
        return;
    }

    Head heads[MaxChordHeads];
    bool anyAccidental = false;
    int low = 31, high = 0;
    for (int i = 0; i < f.n; ++i) {
        heads[i].p = item[5 + i] & 31;
        heads[i].acc = item[5 + i] >> 5;
        anyAccidental = anyAccidental || heads[i].acc;
        low = std::min(low, heads[i].p);
        high = std::max(high, heads[i].p);
    }
    if (anyAccidental) w.cursor += 8;
    // An invisible note (staff change 3) keeps its place and its box on the page but leaves no ink
    // on paper; on screen it stays drawn so that it can still be found and edited.
    const bool unprinted = staffChange == 3 && IsPrintPass();
    const bool measuring = MeasuringPass;

    int T = w.top;
    if (staffChange == 1 && w.row > 0 && w.row - 1 < StaffRowTableSize)
        T = StaffRowTables.middle[w.row - 1] - StaffRowTables.height[w.row - 1] / 2;
    else if (staffChange == 2 && w.row >= 0 && w.row + 1 < StaffRowTableSize && StaffRowTables.middle[w.row + 1] > 0)
        T = StaffRowTables.middle[w.row + 1] - StaffRowTables.height[w.row + 1] / 2;
    if (f.cue) SetCueSize(true);

    const double c8 = ScaleForStaffAndCue(8), k = ScaleForStaffAndCue(4);
    bool hasSecond = false, secondHigh = false, secondLow = false;
    if (!g.tab)
        for (int i = 1; i < f.n; ++i)
            if (std::abs(heads[i].p - heads[i - 1].p) <= 1) {
                hasSecond = true;
                if (g.lines == 5 && std::max(heads[i].p, heads[i - 1].p) >= 22) secondHigh = true;
                if (g.lines == 5 && std::min(heads[i].p, heads[i - 1].p) <= 10) secondLow = true;
            }
    double x = w.cursor, extraAdvance = 0;
    const bool joinsPrevious = (b1 & 1) && w.havePreviousNote;
    if (joinsPrevious) {
        JoinSimultaneous(w, item);
        x = w.previousNoteX;
        if (high >= w.previousLow - 1 && low <= w.previousHigh + 1) {
            if (f.stemDown) x += 8;
            else x -= 6, extraAdvance = 12;
        }
    }
    // On a page laid out here (no placement table) a note whose words would run into the previous
    // note's words moves right until they stand apart.
    if (!(b1 & 1) && w.page && w.page->rectangleCount <= 0 && !w.call->handwriting) {
        double lyricLeft = 0, lyricWidth = 0;
        if (FollowingLyricExtent(w, offset, lyricLeft, lyricWidth)) {
            constexpr double LyricGap = 6;
            const double needed = w.lyricRight + LyricGap - lyricLeft;
            if (x < needed) x = w.cursor = needed;
        }
    }
    // Where the main heads begin, right of x (see the head placement below).
    const double headOffset = (g.tab ? 6 : 5) + (f.stemDown ? (hasSecond ? 8 : 0) + k : (f.n == 1 ? -1 : 0) - k);
    if (!joinsPrevious) x = w.cursor = AlignWithSimultaneous(w, item, x, headOffset);
    const std::int32_t thisItem = w.itemIndex;
    x = PlaceItemColumn(w, item, x);
    if (!g.tab && w.page && thisItem >= 0 && thisItem < std::min<int>(w.page->rectangleCount, PageRectangleLimit)) {
        // A read note's stored box begins where its leftmost head, or its accidental, stood on the
        // page. Drawn at that x as a column, a stem-down note's heads (right of its stem) and an
        // accidental's note (right of the sign) landed a head or a sign further right, on the next
        // note; the column is taken back so that the drawing begins where the reading saw it.
        const std::int32_t* entry = w.page->rectangles[thisItem];
        const double storedWidth = (entry[1] - entry[0]) * OutputScoreSpacing.horizontal / 100.0;
        double leftmost = headOffset - (f.stemDown && hasSecond ? 2 * k : 0);
        // The box holds the sign only when the reading kept one for it: then it is wider than the heads.
        if (anyAccidental && storedWidth > (hasSecond ? 4 * k : 2 * k) + ScaleForStaffAndCue(4))
            leftmost -= ScaleForStaffAndCue(9);
        if (entry[0] >= 0) x -= leftmost;
    }
    const double column = x;

    // The next note keeps clear of a stem-down chord's heads right of the stem.
    if (f.stemDown && hasSecond) x += 8, extraAdvance += 8;
    if (f.n == 1 && !f.stemDown) x -= 1;
    const double x0 = x + 5 + (g.tab ? 1 : 0);
    const double stemX = x0 + k;
    const double headLeft = f.stemDown ? x0 + k : x0 - k;
    bool anyDisplaced = false;
    if (hasSecond) {
        if (!f.stemDown) {
            for (int i = 1; i < f.n; ++i)
                heads[i].displaced = std::abs(heads[i].p - heads[i - 1].p) <= 1 && !heads[i - 1].displaced;
        } else {
            for (int i = f.n - 2; i >= 0; --i)
                heads[i].displaced = std::abs(heads[i].p - heads[i + 1].p) <= 1 && !heads[i + 1].displaced;
        }
        for (int i = 0; i < f.n; ++i) anyDisplaced = anyDisplaced || heads[i].displaced;
    }

    const int headColour = VoiceColourOf(w, f.voice, thisItem);
    // Of a partly selected chord only the selected heads (and their accidentals) show it.
    auto colourOfHead = [&](int i) {
        return w.headsPartlySelected && i < NoteSelectionFlagCount && NoteSelectionFlags[i] ? 56 + f.voice : headColour;
    };
    int stemColour = w.dimmed ? 3 : (w.editedRow ? 7 : w.rowShade);
    if (g.tab) stemColour = pickTabRhythmColour(w, w.itemColour, stemColour);
    const bool rhythm = rhythmShown(w);

    // A group ends at a crotchet or longer, an unbeamed note or a note that starts a new group.
    BeamSlot* slot = w.beams ? &w.beams->slots[f.voice + (f.grace ? 4 : 0)] : nullptr;
    if (slot && slot->count > 0 && (f.d >= 5 || !f.beamed || f.newGroup)) {
        bool dimmedFirst = false;
        for (const BeamSlot& s : w.beams->slots)
            if (s.count > 0) dimmedFirst = dimmedFirst || IsItemDimmed(w.call->dimKey, w.page, s.item[0]);
        if (rhythm) FlushBeamSlot(*slot, dimmedFirst || !w.editedRow ? w.rowShade : 7, false);
        slot->count = 0;
    }
    if (unprinted) MeasuringPass = true;   // after the flush: the group before it still prints

    const char* headName = nullptr;
    if (f.shape == 1) headName = "xhead";
    else if (f.shape == 0) headName = f.d == 8 ? "bhead" : f.d == 7 ? "sbhead" : f.d == 6 ? "mhead" : "chead";
    const bool whole = f.shape == 0 && f.d >= 7;
    const bool selected = w.selected;
    if (selected) SelectedNotePitchGrid = SelectedNotePitchGridRecord{};

    Extent box;
    double headRight = -1e9, headsLeft = 1e9;
    bool ledgerDrawn[32] = {};
    for (int i = 0; i < f.n; ++i) {
        Head& head = heads[i];
        head.y = T + (g.lines + 15 - head.p) * g.h;
        if (g.tab) {
            if (f.shape == 1) {
                SetDrawColourIndex(colourOfHead(i));
                const double y = T + (g.lines - 1 - head.acc) * g.lineSpacing;
                PlotGlyphIfVisible("xhead", 1, -1, stemX + 4, -y);
                box.x(stemX - 4), box.x(stemX + 4), box.y(y - g.h), box.y(y + g.h);
            } else if (f.shape == 0) {
                drawFret(w, head.p, head.acc, stemX, T, colourOfHead(i), box);
            }
            head.y = T + (g.lines - 1 - head.acc) * g.lineSpacing;
            continue;
        }
        if (g.lines == 5) {
            auto ledger = [&](int q, bool longer) {
                if (q < 0 || q > 31 || ledgerDrawn[q]) return;
                ledgerDrawn[q] = true;
                double lx = headLeft - ScaleForStaffAndCue(2);
                double length = ScaleForStaffAndCue(12) + GetOnePixelLength();
                if (longer) {
                    length += c8;
                    if (f.stemDown) lx -= c8;
                }
                const double ly = T + (g.lines + 15 - q) * g.h;
                SetDrawColourIndex(stemColour);
                DrawScoreLineRel(lx, -ly, length, 0, 0.4);
                box.x(lx), box.x(lx + length);
            };
            for (int q = 22; q <= head.p; q += 2) ledger(q, secondHigh);
            for (int q = 10; q >= head.p; q -= 2) ledger(q, secondLow);
        }
        if (headName) {
            double gx;
            if (whole) gx = stemX - ScaleForStaffAndCue(8.3);
            else gx = stemX + (head.displaced ? (f.stemDown ? -c8 : c8) : 0);
            const bool secondForm = !whole && !f.stemDown;
            SetDrawColourIndex(colourOfHead(i));
            PlotGlyphIfVisible(headName, secondForm ? 1 : 0, -1, gx, -head.y);
            const double width = whole ? ScaleForStaffAndCue(f.d == 8 ? 14 : 10) : c8;
            const double left = secondForm ? gx - width : gx;
            box.x(left), box.x(left + width);
            headRight = std::max(headRight, left + width);
            headsLeft = std::min(headsLeft, left);
            if (selected && head.p < 32) SelectedNotePitchGrid.headX[head.p] = left - 2;
        }
        // A head's extent runs from its y one space down (the stored box is moved up by h), so
        // that marks stacked on the extent stand clear of the head on both sides.
        box.y(head.y), box.y(head.y + 2 * g.h);
    }

    // Accidentals, walking from the last stored head back: close ones alternate between two columns.
    if (!g.tab) {
        int previous = -1, previousColumn = 0;
        for (int i = f.n - 1; i >= 0; --i) {
            const int a = heads[i].acc;
            if (!a) continue;
            int col = 0;
            if (previous >= 0 && heads[previous].p - heads[i].p <= 4 && heads[previous].p >= heads[i].p)
                col = 1 - previousColumn;
            const int w0 = previous >= 0 ? GetAccidentalWidth(heads[previous].acc) : GetAccidentalWidth(a);
            double stagger = col == 1 ? w0 : 0;
            if (f.stemDown || anyDisplaced) {
                bool near = false;
                for (int j = 0; j < f.n; ++j)
                    if (j != i && std::abs(heads[j].p - heads[i].p) <= 1 && (j < i || heads[j].acc)) near = true;
                if (near) stagger += w0;
            }
            double ax = headLeft - ScaleForStaffAndCue(9) - ScaleForStaffAndCue(stagger);
            if (a == 1 || a == 3) ax += 1;
            if (a >= 5) ax -= 4;
            SetDrawColourIndex(colourOfHead(i));
            PlotGlyphIfVisible(AccidentalGlyph[a], 0, -1, ax, -heads[i].y);
            box.x(ax);
            previous = i;
            previousColumn = col;
        }
    }

    // Dots, in the space above a head on a line.
    if (f.dots > 0 && rhythm && !g.tab) {
        const int gap = headName && f.d == 8 ? ScaleIntForStaffAndCue(4) : headName && f.d == 7 ? ScaleIntForStaffAndCue(2) : 0;
        double dx = x0 + 7 + ScaleIntForCueSize(int(std::floor(3 * g.h))) + gap + (anyDisplaced && !f.stemDown ? c8 : 0);
        // That x lies just past a stem-down head (right of its stem) but two spaces past a head left
        // of the stem or without one, where a read page's spacing keeps the next note: the dot was
        // drawn under the next head. Dots stand as close to every head as to a stem-down one.
        if (headRight > -1e9) dx = std::min(dx, headRight + ScaleForStaffAndCue(4));
        SetDrawColourIndex(headColour);
        for (int i = 0; i < f.n; ++i) {
            const int q = (g.lines == 5 && heads[i].p % 2 == 0) ? heads[i].p + 1 : heads[i].p;
            const double yd = T + (g.lines + 15 - q) * g.h;
            for (int j = 0; j < f.dots; ++j) PlotGlyphIfVisible("dot", 0, -1, dx + j * (g.h + 1), -yd);
        }
    }

    // Stem, then flags or the beam queue.
    BeamSlot* queued = nullptr;
    double headTop = 1e9, headBottom = -1e9;
    for (int i = 0; i < f.n; ++i) headTop = std::min(headTop, heads[i].y), headBottom = std::max(headBottom, heads[i].y);
    if (f.d <= 6 && rhythm) {
        const double h = g.h;
        double length;
        if (f.d >= 4) length = ScaleForCueSize(f.beamed ? 5 * h : 7 * h);
        else if (f.d == 3) length = std::floor((f.beamed ? 5 : 7) * h + 0.5);
        else {
            const int a = f.beamed ? 20 - 4 * f.d : 5 * (5 - f.d);
            const int b = int(std::floor((f.beamed ? 3 : 5) * h));
            length = ScaleIntForCueSize(ScaleIntForSmallStaff(a)) + b;
        }
        double start, end;
        const double tabGap = g.tab ? ScaleForSmallStaff(5) : 0;
        if (!f.stemDown) {
            start = g.tab ? headTop - tabGap : headBottom;
            end = (g.tab ? start : headTop) - length;
            if (g.lines == 5) end = std::min<double>(end, T + 2 * g.s);
        } else {
            start = g.tab ? headBottom + tabGap : headTop;
            end = (g.tab ? start : headBottom) + length;
            if (g.lines == 5) end = std::max<double>(end, T + 2 * g.s);
        }
        SetDrawColourIndex(stemColour);
        DrawScoreLine(stemX, -start, stemX, -end, 0.4);
        box.x(stemX), box.y(start), box.y(end);
        const int flags = 5 - f.d;
        // Its stem must not join a beam drawn later, when the note's own drawing is over.
        if (f.d <= 4 && f.beamed && slot && slot->count < BeamSlotCapacity && !unprinted) {
            const int at = slot->count++;
            slot->x[at] = stemX;
            slot->y[at] = -end;
            slot->beams[at] = flags;
            slot->colour[at] = w.dimmed || g.tab ? 3 : stemColour;
            slot->item[at] = thisItem;
            slot->skip[at] = 0;
            slot->down[at] = f.stemDown;
            slot->newGroup = f.newGroup;
            queued = slot;
        } else if (f.d <= 4 && flags >= 1 && flags <= 5) {
            if (f.stemDown) PlotGlyphIfVisible(FlagDown[flags], 0, -1, stemX, -(end + ScaleForStaffAndCue(1)));
            else PlotGlyphIfVisible(FlagUp[flags], 0, -1, stemX, -(end + ScaleForStaffAndCue(15)));
            box.x(stemX + c8);
        }
    }

    // Articulations in the note's colour.
    SetDrawColourIndex(headColour);
    const bool shared = NextItemSharesColumn(w.stream, w.streamEnd, offset) || w.call->handwriting;
    // Marks stand over the head: a stem-down head lies right of its stem.
    const double markColumn = f.stemDown && !g.tab ? x0 + 2 * k : x0;
    ArticulationPlacer placer{w, f, markColumn, T, shared, queued, box, box.top, box.bottom};
    placer.place();

    if (selected) {
        SelectedNotePitchGrid.valid = true;
        for (int m = 20, i = 0; m >= -11; --m, ++i) SelectedNotePitchGrid.positionY[i] = T + g.s - 4 + m * g.h;
        const double bonus = f.d == 8 ? 5 : f.d == 7 ? 3 : 0;
        SelectedNotePitchGrid.columnX[0] = x - 2;
        SelectedNotePitchGrid.columnX[1] = x - 3;
        SelectedNotePitchGrid.columnX[2] = x + 2 * g.h + 2 + bonus;
    }

    if (box.left > box.right) box.x(x), box.x(x + 10);
    DrawPendingFingering(w, box.left, box.right);
    AddScreenItemBox(int(std::floor(box.left)), int(std::ceil(box.right + f.dots * (g.h + 2))),
                     int(std::floor(box.top - g.h)), int(std::ceil(box.bottom - g.h)), w.row, boxStaff, offset);

    MeasuringPass = measuring;   // a slur or line that ends here is its own item and still prints

    NoteAnchor anchor;
    anchor.voice = f.voice;
    anchor.value = DottedTimeValue(f.d, f.dots);
    anchor.d = f.d;
    anchor.grace = f.grace;
    anchor.stemDown = f.stemDown;
    // The column the note was drawn at: on a read page the stored one, which the cursor (still
    // where the walk had come to) does not follow until the note's advance below.
    anchor.column = column;
    anchor.headsLeft = headsLeft < 1e9 ? headsLeft : column;
    anchor.boxLeft = box.left;
    anchor.boxRight = box.right;
    anchor.firstHeadY = heads[0].y;
    anchor.lastHeadY = heads[f.n - 1].y;
    anchor.headCount = f.n;
    anchor.item = item;
    anchor.offset = offset;
    AdvanceSpannersAtNote(w, anchor);

    w.cursor = column + 3 * g.s + f.dots * (g.h + 1) + extraAdvance;
    w.havePreviousNote = true;
    w.previousNoteX = column;
    w.textColumn = column;
    w.previousLow = low;
    w.previousHigh = high;
    w.noteBeforeRest = true;
    if (f.cue) SetCueSize(false);
}
