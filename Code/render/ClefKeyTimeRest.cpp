// Clef, key-signature, time-signature and rest items of the staff walk, with the state they leave
// for later items: the clef in force, each staff's key and the time signature in force.
#include "StaffWalkState.h"

#include "GlyphTable.h"
#include "RhythmCheck.h"
#include "ScoreCoordinates.h"
#include "ScorePrimitives.h"
#include "ScoreTextDrawing.h"
#include "SymbolGlyphs.h"
#include "platform/WideFormat.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "score/PageData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
// Rows go by clef 0 to 7, columns by the order in which the signature's accidentals stand. Step 9
// lies at the staff's top and each step less lies g.h lower.
constexpr int SharpSteps[8][7] = {{7, 4, 8, 5, 9, 6, 10}, {9, 6, 10, 7, 4, 8, 5}, {4, 8, 5, 9, 6, 10, 7},
                                  {6, 3, 7, 4, 8, 5, 9},  {8, 5, 9, 6, 3, 7, 4},  {3, 7, 4, 8, 5, 9, 6},
                                  {5, 9, 6, 10, 7, 4, 8}, {7, 4, 8, 5, 2, 6, 3}};
constexpr int FlatSteps[8][7] = {{3, 6, 2, 5, 8, 4, 7}, {5, 8, 4, 7, 3, 6, 2}, {7, 10, 6, 9, 5, 8, 4},
                                 {9, 5, 8, 4, 7, 3, 6}, {4, 7, 3, 6, 2, 5, 1}, {6, 9, 5, 8, 4, 7, 3},
                                 {8, 4, 7, 3, 6, 2, 5}, {3, 6, 2, 5, 1, 4, 0}};
// Staff spaces from the top of the staff down to the clef's line, so 4 is the bottom line of a
// five-line staff.
constexpr int ClefLine[8] = {4, 3, 4, 3, 2, 1, 2, 1};
constexpr const char* RestGlyph[8] = {"shdsqrest", "hdsqrest", "dsqrest", "sqrest", "qrest", "crest", "mrest", "sbrest"};
constexpr int RestWidth[8] = {15, 14, 12, 10, 8, 7, 9, 9};
constexpr int RestDotGap[8] = {-4, -5, -7, -8, 0, 0, 2, 4};

int roundInt(double v) { return int(std::lround(v)); }
bool screenOutsidePerformance(const StaffWalkState& w) { return !IsPrintPass() && !w.call->performanceMode; }
}

// Turns a wished column into the final one. Without page rectangles x stays as it is and the item
// index is advanced here; with them MapItemColumnX gets the index and the column rounded to a
// whole unit. The hidden key and time signatures do not call this and advance the index
// themselves.
double PlaceItemColumn(StaffWalkState& w, const std::uint8_t* item, double x)
{
    if (w.page && w.page->rectangleCount > 0) {
        std::int32_t placed = std::int32_t(std::lround(x));
        MapItemColumnX(w.itemIndex, placed, item, w.previousItem, w.row, w.page);
        return placed;
    }
    ++w.itemIndex;
    return x;
}

namespace {
bool IsMultiBarRest(const std::uint8_t* item) { return (item[0] & 7) == ItemClassRest && (item[0] & 8); }
}

// Moves a note or rest towards the column other staves use for the same onset. The onset is the
// sum of the lengths before it: counted from 0, lengths 8, 4 and 4 begin at 0, 8 and 12.
double AlignWithSimultaneous(StaffWalkState& w, const std::uint8_t* item, double x, double headOffset)
{
    if (IsMultiBarRest(item)) return x;
    const std::int32_t length = RhythmItemDuration(item);
    if (length <= 0) return x;
    // The notes inside a tuplet last less than they are written for: the times after it are
    // not comparable with the other staves'.
    if (w.spanners)
        for (const TupletTracker& t : w.spanners->tuplets)
            if (t.remaining >= 0) w.beatKnown = false;
    // This comes before the early return below, so the onset keeps counting even when no column is
    // moved.
    w.beatOnset += w.beatLength;
    w.beatLength = length;
    if (!w.beatKnown || JustifiedStaffEnd(w) <= 0) return x;
    double head = x + headOffset - w.beatOrigin;
    AlignBeatColumn(head, w.beatPrevious, w.beatPreviousOnset, w.system, w.column, w.beatOnset);
    w.beatPrevious = head;
    w.beatPreviousOnset = w.beatOnset;
    return head - headOffset + w.beatOrigin;
}

// For an item that shares the previous column: the onset stays and the shortest length counts, so
// after lengths 8 and 4 the next item begins 4 later.
void JoinSimultaneous(StaffWalkState& w, const std::uint8_t* item)
{
    if (IsMultiBarRest(item)) return;
    const std::int32_t length = RhythmItemDuration(item);
    if (length > 0) w.beatLength = w.beatLength > 0 ? std::min(w.beatLength, length) : length;
}

bool DrawClefItem(StaffWalkState& w, const std::uint8_t* item, std::int32_t offset)
{
    const StaffGeometry& g = w.g;
    const int c = (item[0] >> 3) & 15;
    // Stored before the return for codes from 11 up, so a key signature that follows sees a code
    // above 7 and leaves out its sharps or flats but keeps their room.
    w.music->clef = c;
    const int T = w.top;
    if (c >= 11) {
        w.cursor += 28;
        return false;
    }
    const double x = PlaceItemColumn(w, item, w.cursor);
    // A clef more than six staff spaces in from the staff's left edge is drawn small, unless the
    // last bar line was of kind 9. The cue size set here must be switched off again at the end, or
    // later items would shrink too.
    const bool cue = x > w.staffLeft + 6 * g.s && w.lastBarKind != 9;
    if (cue) SetCueSize(true);
    const int bottomLine = T + (g.lines - 1) * g.lineSpacing * (g.lines < 4 ? 2 : 1);
    double top = T, bottom = bottomLine, right = x + 21;
    if (c == 8 || c == 9) {
        PlotGlyphIfVisible(c == 8 ? "tabs" : "tab", 0, -1, x, -bottomLine);
        right = x + ScaleIntForSmallStaff(c == 8 ? (cue ? 5 : 8) : (cue ? 8 : 12));
    } else if (c == 10) {
        // With fewer than four lines the lines lie two spacings apart, as in bottomLine, so
        // g.lines - 1 spacings reach the middle; five lines give 2.
        const int m = g.lines < 4 ? g.lines - 1 : g.lines / 2;
        const int middle = T + m * g.lineSpacing;
        const int width = 4 * g.s / 7;
        FillScoreRect(roundInt(x), -(middle - g.s), width, -2 * g.s);
        FillScoreRect(roundInt(x + 7.0 * g.s / 8), -(middle - g.s), width, -2 * g.s);
        top = middle - 2 * g.s;
        bottom = middle + 2 * g.s;
        right = x + ScaleIntForSmallStaff(cue ? 5 : 8);
    } else {
        const double y = T + ClefLine[c] * g.s;
        const double unit = ScaleForCueSize(g.s);
        // The glyph's reach above and below its line, in staff spaces.
        const double up = c <= 1 ? 4.8 : c >= 6 ? 1.1 : 2.0, down = c <= 1 ? 2.6 : c >= 6 ? 2.6 : 2.0;
        top = y - up * unit;
        bottom = y + down * unit;
        // The octave mark's points are reckoned from the glyph's body. The treble clef's lower
        // point already drops 1.55 spaces for its tail, so its body ends one staff space below
        // its line (the bottom line of an ordinary treble clef), not at the tail's end: from
        // there the mark would stand two spaces too low.
        const double bodyBottom = c <= 1 ? y + g.s : bottom;
        const ClefGlyphInfo info = GetClefGlyph(c, roundInt(x), roundInt(-top), roundInt(-bodyBottom), int(unit), cue);
        PlotGlyphIfVisible(info.name, 0, -1, x, -y);
        int extraX = 0, extraY = 0;
        DrawClefOctaveMark(item[1] & 7, extraX, extraY, cue, info.upperX, info.upperY, info.lowerX, info.lowerY);
        right = x + (cue ? 14 : 21) + extraX;
        top -= extraX ? 10 : 0;
        bottom += extraY;
    }
    AddScreenItemBox(roundInt(x), roundInt(right), roundInt(std::min<double>(top, T)), roundInt(std::max<double>(bottom, bottomLine)),
                     w.row, w.boxStaff, offset);
    if (cue) SetCueSize(false);
    w.cursor = x + 28;
    return true;
}

void DrawKeySignatureItem(StaffWalkState& w, const std::uint8_t* item, std::int32_t offset)
{
    const StaffGeometry& g = w.g;
    const int T = w.top;
    const bool sharps = item[0] & 0x08;
    const int k = (item[0] >> 4) & 7;
    const int staff = std::clamp(w.staff, 0, StaffRowTableSize - 1);
    // A hidden signature leaves only a narrow box at the cursor; the key in force and the cursor
    // stay as they are.
    if (item[0] & 0x80) {
        const int x = roundInt(w.cursor);
        AddScreenItemBox(x - 2, x + 2, T - 2 * g.s, T + 6 * g.s, w.row, w.boxStaff, offset);
        ++w.itemIndex;
        return;
    }
    const double x = PlaceItemColumn(w, item, w.cursor);
    const int clef = w.music->clef;
    const bool haveRow = clef >= 0 && clef <= 7;
    // Each accidental takes 7 units; the signature ends behind the last one's, and what follows
    // it (a time signature, the first note) starts 10 further on.
    double end = x;
    auto draw = [&](const char* name, const int (*steps)[7], int count) {
        for (int i = 0; i < count && i < 7; ++i) {
            if (haveRow) PlotGlyphIfVisible(name, 0, -1, x + 7 * i, -(T + (9 - steps[clef][i]) * g.h));
            end = x + 7 * (i + 1);
        }
    };
    if (k > 0) {
        draw(sharps ? "sharp" : "flat", sharps ? SharpSteps : FlatSteps, k);
        w.music->keyCount[staff] = std::int8_t(k);
        w.music->keySharps[staff] = sharps;
    } else {
        // A signature without accidentals cancels the one in force with as many naturals in the
        // same places, so the old state must be read before -1 replaces it. With nothing to
        // cancel, a single natural appears only on screen outside performance mode, or in
        // handwriting.
        const int inForce = w.music->keyCount[staff];
        if (inForce > 0) {
            draw("natural", w.music->keySharps[staff] ? SharpSteps : FlatSteps, inForce);
        } else if (screenOutsidePerformance(w) || w.call->handwriting) {
            SetDrawColourIndex(w.itemColour);
            PlotGlyphIfVisible("natural", 0, -1, x, -(T + 2 * g.s));
        }
        w.music->keyCount[staff] = -1;
    }
    AddScreenItemBox(roundInt(x), roundInt(std::max(end, x + 7)), T - 2 * g.s, T + 6 * g.s, w.row, w.boxStaff, offset);
    // Three sharps at x = 50 stand at 50, 57 and 64, end at 71 and put the cursor at 81.
    w.cursor = end + 10;
}

void DrawTimeSignatureItem(StaffWalkState& w, const std::uint8_t* item, std::int32_t offset)
{
    const StaffGeometry& g = w.g;
    const int T = w.top;
    const int N = item[0] >> 3, q = item[1] & 7, style = item[1];
    // Code 5 gives 1 << 2 = 4, code 6 gives 2 and code 0 gives 128.
    const int D = 1 << (7 - q);
    const int middle = T + g.height / 2;
    const int half = std::max(4 * g.s, g.height) / 2;
    // With the top bit set the signature is hidden: the one in force stays, the cursor does not
    // move and the box goes to negative x.
    if (!(style & 0x80)) {
        w.music->timeNumerator = N;
        w.music->timeDenominatorCode = q;
    } else {
        AddScreenItemBox(-100, -98, middle - half, middle + half, w.row, w.boxStaff, offset);
        ++w.itemIndex;
        return;
    }
    const double x = PlaceItemColumn(w, item, w.cursor);
    const bool shown = !(style & 0x08) || !IsPrintPass();
    const bool saved = MeasuringPass;
    // MeasuringPass is borrowed to keep the signs off paper while column, box and cursor are
    // worked out as usual; the saved value is put back below.
    if (!shown) MeasuringPass = true;
    if ((style & 0x08) && screenOutsidePerformance(w) && !w.selected) SetDrawColourIndex(w.itemColour);
    else if ((style & 0x40) && screenOutsidePerformance(w) && !w.selected) SetDrawColourIndex(11);
    else if (g.tab && !PrintGuitarTabRhythm) SetDrawColourIndex(w.itemColour);
    double cursor = x, boxEnd;
    // The two signs stand for 4/4 and 2/2 only. The flag also comes on other terms (the inference
    // writes it on the 2/4 it finds), and the cut-time sign would show such a 2/4 as 2/2: those
    // keep their numbers, as the exports write them.
    const bool common = N == 4 && q == 5, cut = N == 2 && q == 6;
    if ((style & 0x20) && (common || cut)) {
        PlotGlyphIfVisible(common ? "44" : "24", 0, -1, x, -middle);
        boxEnd = x + 11;
    } else {
        const int digitsN = N > 9 ? 2 : 1, digitsD = D >= 100 ? 3 : D >= 10 ? 2 : 1;
        // The shorter number moves 5 units, scaled for a small staff, per missing digit to stay
        // centred: in 12/8 the 8 moves, in 3/16 the 3.
        const double moveN = digitsN < digitsD ? ScaleForSmallStaff(5.0 * (digitsD - digitsN)) : 0;
        const double moveD = digitsD < digitsN ? ScaleForSmallStaff(5.0 * (digitsN - digitsD)) : 0;
        const int numberY = g.tab ? T + (g.lines - 1) * g.lineSpacing / 2 : middle;
        DrawTimeSigDigits(x + moveN, -numberY, N);
        DrawTimeSigDigits(x + moveD, -(numberY + 2 * g.s), D);
        if (N > 9 || D >= 10) cursor += 10;
        if (D >= 100) cursor += 10;
        boxEnd = cursor + 9;
        if (style & 0x10) {
            cursor += 13;
            PlotGlyphIfVisible("ts+", 0, -1, cursor, -(T + 2 * g.lineSpacing + 1));
            // The plus moves what follows by only 13 - 9 = 4 units, so 3/4 with a plus leaves the
            // cursor at x + 32.
            cursor -= 9;
            boxEnd += 9;
        }
    }
    MeasuringPass = saved;
    AddScreenItemBox(roundInt(x), roundInt(boxEnd), middle - half, middle + half, w.row, w.boxStaff, offset);
    w.cursor = cursor + 28;
}

void DrawRestItem(StaffWalkState& w, const std::uint8_t* item, std::int32_t offset)
{
    const StaffGeometry& g = w.g;
    const int T = w.top;
    const std::uint8_t b0 = item[0], b1 = item[1];
    const int voice = b1 >> 6;
    const bool lower = b1 & 0x40;
    const bool wasNote = w.noteBeforeRest;
    w.noteBeforeRest = false;
    if (b0 & 0x08) {   // multi-bar rest
        // The count has ten bits: 4 in the high half of b0 and 2 in the low six bits of b1 give 4
        // + 2 × 16 = 36.
        const int n = (b0 >> 4) + (b1 & 0x3F) * 16;
        const int ym = g.lines > 3 ? T + (g.lines / 2 - 1) * g.lineSpacing
                                   : T + (g.lines - std::max(g.lines / 2, 1) - 1) * g.lineSpacing;
        const double x = PlaceItemColumn(w, item, w.cursor);
        const int L = g.lineSpacing;
        double left = x;
        if (n >= 2) {
            // The bar fills the space back to the cursor or the last bar line, whichever is
            // further right, but is at least 8 wide.
            const double width = std::max(8.0, x - std::max(w.cursor, w.lastBarX));
            left = x - width;
            FillScoreBox(left, -ym, 1, -2 * L);
            FillScoreBox(left, -(ym + L - 2), width, -(2.0 * g.s / 3));
            FillScoreBox(x, -ym, 1, -2 * L);
            TCHAR count[16];
            formatWide(count, 16, u"%d", n);
            const int digits = int(TCharLength(count));
            const double lowered = g.lines <= 2 ? (3 - g.lines) * L - L / 3.0 : 0;
            // Each digit is reckoned as 10 wide, so 5 per digit is half the number's width.
            DrawScoreText(count, w.currentColour, GetTextTypeFont(TextMetronome, w.call->handwriting), nullptr, true,
                          false, (left + x) / 2 - 5 * digits, -(ym - L - 3 + lowered), true, -1);
            w.cursor += width / 2;
        } else {
            double at = x;
            for (int i = 0; i < n / 4; ++i, at += 7) PlotGlyphIfVisible("xrest", 0, -1, at, -ym);
            if (n & 2) PlotGlyphIfVisible("brest", 0, -1, at, -ym), at += 7;
            if (n & 1) PlotGlyphIfVisible("sbrest", 0, -1, at, -ym);
        }
        AddScreenItemBox(roundInt(left), roundInt(w.cursor + 1), ym, ym + 2 * L, w.row, w.boxStaff, offset);
        w.cursor += g.s;
        return;
    }
    const int r = (b0 >> 4) & 7;
    const int dots = b1 & 3;
    const bool sameColumn = b0 & 0x80;
    const bool hidden = b1 & 0x20;
    const bool saved = MeasuringPass;
    // A hidden rest shows only on screen, outside performance mode and handwriting, and in colour
    // 7 or 60 to 63. Otherwise its signs are held back, but its time, column and box still count.
    if (hidden) {
        const bool black = w.currentColour == 7 || (w.currentColour >= 60 && w.currentColour <= 63);
        if (IsPrintPass() || w.call->handwriting || w.call->performanceMode || !black) MeasuringPass = true;
        else SetDrawColourIndex(w.itemColour);
    } else {
        const int colour = VoiceColourOf(w, voice, w.itemIndex);
        SetDrawColourIndex(g.tab && !PrintGuitarTabRhythm ? w.itemColour : colour);
    }
    double o = 0;
    if (sameColumn && !g.tab && wasNote) {
        if (!lower) {
            // The rest moves clear of the note in its column. A previousHigh of 12 gives -1 space
            // and r = 5 takes off one more, so the rest stands two spaces above its usual place.
            o = (10 - w.previousHigh) / 2 * g.s;
            o -= r <= 1 ? 2 * g.s : r == 4 ? 0 : g.s;
        } else {
            o = (22 - w.previousLow) / 2 * g.s;
        }
    } else if (lower) {
        o = 2 * g.s;
    }
    double x = w.cursor;
    // Just one of the two calls runs, so a column shared with a note is counted into the onset
    // once.
    if (sameColumn && w.havePreviousNote) x = w.previousNoteX, JoinSimultaneous(w, item);
    else x = AlignWithSimultaneous(w, item, x, 0);
    x = PlaceItemColumn(w, item, x);
    double y;
    // Codes 0 to 5 are centred on the staff, while 6 stands on its line and 7 hangs from its line;
    // restTop and restBottom follow the same split.
    if (r <= 5) y = T + g.height / 2 + o;
    else if (r == 6) y = T + o + (g.lines == 2 ? 1 : g.lines > 3 ? g.lines / 2 : g.lines - 1) * g.lineSpacing;
    else y = T + o + (g.lines > 3 ? (g.lines / 2 - 1) * g.lineSpacing : 0);
    PlotGlyphIfVisible(RestGlyph[r], 0, -1, x, -y);
    const double after = x + (r <= 3 ? 2 * g.s : 0);
    const double dotsStart = after - 1 + std::floor(3 * g.h) + 2 + ScaleIntForStaffAndCue(RestDotGap[r]);
    for (int i = 0; i < dots; ++i) PlotGlyphIfVisible("dot", 0, -1, dotsStart + i * (g.h + 1), -(y - g.h));
    const double right = x + ScaleIntForSmallStaff(RestWidth[r]) + (dots ? dotsStart - x - RestWidth[r] + dots * (g.h + 1) : 0);
    const double restTop = r == 7 ? y : r == 6 ? y - g.s : y - 1.6 * g.s;
    const double restBottom = r == 7 ? y + g.s : r == 6 ? y : y + 1.6 * g.s;
    if (((b1 >> 2) & 7) == 1) PlotGlyphIfVisible("fermatau", 0, -1, (x + right) / 2 - 2, -(std::min<double>(restTop, T) - 3));
    MeasuringPass = saved;
    AddScreenItemBox(roundInt(x), roundInt(std::max(right, x + 2)), roundInt(restTop), roundInt(restBottom), w.row, w.boxStaff, offset);
    AdvanceSpannersAtRest(w, voice, DottedTimeValue(r, dots), x, y);
    w.textColumn = x;
    // A rest in an earlier note's column must not pull the cursor back, hence the larger of the
    // two.
    w.cursor = std::max(w.cursor, x) + 3 * g.s + (r <= 3 ? 2 * g.s : 0);
}
