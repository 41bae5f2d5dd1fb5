/*
 * Looks for chord grids in the strip above each staff and turns the good ones into diagram
 * records. The outline tracer proposes boxes, a size test thins them out, and ReadChordFrame
 * decides by looking for five fret lines, from which all other positions in the grid are measured.
 * Only after a successful decode are heads, texts, curves and lines touched, and the heads go
 * before the owner is chosen, so that a head read from the grid cannot own it. The owner's mark
 * stores the index its diagram is about to get, so the diagram must be appended last.
 */
#include "reading/stages/GuitarChordFrames.h"

#include "reading/stages/DigitTemplateMatcher.h"
#include "reading/stages/MarkShapeTests.h"
#include "reading/interpretation/PageStaffMetrics.h"
#include "reading/interpretation/ReadingOptions.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/task/StaveGroupPass.h"
#include "reading/stages/SymbolCodes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Sizes the outline array and is also given to the tracer as its box limit; the two must stay
// equal.
constexpr int32_t kFrameOutlineLimit = 128;

// A fret line candidate; left and right are the first and last ink columns, both inclusive.
struct FretLine {
    int32_t row, left, right;
};

// The longest run along row y from x: each next column must hold ink within tolerance rows of y;
// it ends after more than gap columns without. Answers its length and right end.
int32_t RunFrom(const BitImage& im, int32_t x, int32_t y, int32_t right, int32_t top, int32_t bottom,
                int32_t tolerance, int32_t gap, int32_t* end)
{
    // Column x is taken as ink without a test, so the caller must start on an ink pixel. Bridged
    // gaps count in the length: with a gap of 2, ink in columns 10, 11 and 14 gives 5. Empty
    // columns at the end do not, since last moves only on ink.
    int32_t last = x, empty = 0;
    for (int32_t c = x + 1; c < right; ++c) {
        bool ink = false;
        // The window stays centred on y and does not follow the ink, so a slanting stroke is lost
        // once it leaves the tolerance.
        for (int32_t r = std::max(top, y - tolerance); r <= std::min(bottom - 1, y + tolerance) && !ink; ++r)
            ink = im.ink(c, r);
        if (ink) {
            last = c;
            empty = 0;
        } else if (++empty > gap) {
            break;
        }
    }
    *end = last;
    return last - x + 1;
}

// The right and bottom edges are exclusive; an empty or reversed box gives 0.
int32_t InkInBox(const BitImage& im, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    int32_t n = 0;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            n += im.ink(x, y);
    return n;
}

// Edges are inclusive here, so boxes that share only an edge row or column also meet.
bool Reaches(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return left <= x2 && right >= x1 && top <= y2 && bottom >= y1;
}

// Gives the diagram the first chord symbol in list order that fits, not the closest one. The text
// is then dropped, so that no later diagram can take it, and the diagram's box grows to cover it.
template <class Text> bool TakeName(Text* texts, int32_t count, int32_t x1, int32_t y1, int32_t T, int32_t dpi,
                                    TChordDiagram& d, bool shortOnly)
{
    for (int32_t i = 0; i < count; ++i) {
        Text& t = texts[i];
        if (t.textClass != TextTypeChordSymbol || t.left > d.right || t.right < x1)
            continue;
        const int32_t b = t.bottom, top = t.top;
        // The lower quarter of the text may reach into the grid, with T to spare, and its bottom
        // may lie at most a quarter inch above it. A text in rows 100 to 120 is tested with 115
        // against y1 + T and with 120 against y1 - dpi / 4.
        if (!(b - (b - top) / 4 <= y1 + T && b >= y1 - dpi / 4))
            continue;
        int32_t length = 0;
        // The array size bounds the search, so a text that fills its array without a terminator is
        // still measured correctly.
        while (length < int32_t(sizeof t.text / sizeof t.text[0]) && t.text[length])
            ++length;
        // With shortOnly a text of 16 characters is passed over; without it the text is taken and
        // cut to 15.
        if (shortOnly && length > 15)
            continue;
        // The record holds 15 characters and its terminator.
        const int32_t copied = std::min(length, 15);
        std::memcpy(d.name, t.text, size_t(copied) * sizeof(TCHAR));
        d.name[copied] = 0;
        d.left = int16_t(std::min<int32_t>(d.left, t.left));
        d.top = int16_t(std::min<int32_t>(d.top, t.top));
        d.right = int16_t(std::max<int32_t>(d.right, t.right));
        d.bottom = int16_t(std::max<int32_t>(d.bottom, t.bottom));
        t.textClass = TextTypeDropped;
        return copied > 0;
    }
    return false;
}

}  // namespace

float InkDensity(const BitImage& image, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return 0;
    return float(InkInBox(image, x, y, x + width, y + height)) / float(width * height);
}

// Asks for ink in at least two corners and for at least two nearly empty edge middles; the centre
// is not looked at. In a 12 by 12 box a corner is 3 by 3, so one ink pixel (0.11) is enough, while
// an edge middle has 6 pixels and stays clear with one (0.17) but not with two (0.33).
bool IsXShape(const BitImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    const int32_t w = right - left, h = bottom - top;
    if (w <= 0 || h <= 0)
        return false;
    const int32_t cw = std::max(1, w / 4), ch = std::max(1, h / 4);
    int32_t corners = 0;
    for (int32_t x : {left, right - cw})
        for (int32_t y : {top, bottom - ch})
            corners += InkDensity(image, x, y, cw, ch) > 0.1f;
    if (corners < 2)
        return false;
    const int32_t sideW = std::max(1, w / 6), sideH = std::max(1, h / 4);
    const int32_t endW = std::max(1, w / 4), endH = std::max(1, h / 6);
    const int32_t midY = top + (h - sideH) / 2, midX = left + (w - endW) / 2;
    int32_t clear = 0;
    clear += InkDensity(image, left, midY, sideW, sideH) < 0.2f;
    clear += InkDensity(image, right - sideW, midY, sideW, sideH) < 0.2f;
    clear += InkDensity(image, midX, top, endW, endH) < 0.2f;
    clear += InkDensity(image, midX, bottom - endH, endW, endH) < 0.2f;
    return clear >= 2;
}

// The box in d must be set beforehand and is not changed. A string value is 0 for no finding, 1 to
// 4 for the fret space of a dot counted from the top, and 7 for a muted string. After a false
// answer some strings may already be filled, so the record must not be used.
bool ReadChordFrame(StageContext& run, const BitImage& image, TChordDiagram* d)
{
    d->startFret = 0;
    std::memset(d->strings, 0, sizeof d->strings);
    const int32_t x1 = d->left, y1 = d->top, x2 = d->right, y2 = d->bottom;
    const int32_t dpi = run.dpi, T = Interpretation().StaffUnit, T2 = Interpretation().StaffHalfUnit;
    // For a box 100 wide at 300 dpi a fret line must be longer than min(75, 60) = 60 pixels, and
    // rows within min(12, 6) = 6 of a line already found belong to that line.
    const int32_t Lmin = std::min(3 * (x2 - x1) / 4, dpi / 5), r = std::min((x2 - x1) / 8, dpi / 50);
    const int32_t gap = std::max(T2, (x2 - x1) / 10);

    // 1. The five fret lines, longest first.
    FretLine lines[5];
    int32_t found = 0;
    // Each pass searches the whole box again for the longest run. Without the nearness test the
    // rows of one thick line would be taken as several fret lines.
    while (found < 5) {
        FretLine best{0, 0, 0};
        int32_t bestLength = 0;
        for (int32_t y = y1; y <= y2; ++y) {
            bool near = false;
            for (int32_t k = 0; k < found && !near; ++k)
                near = std::abs(lines[k].row - y) <= r;
            if (near)
                continue;
            for (int32_t x = x1; x <= x2; ++x) {
                if (!image.ink(x, y))
                    continue;
                int32_t end = x;
                // A worn copy breaks its thin fret lines into dashes: a gap of less than half the
                // space between two strings still leaves one line (half a staff unit, as for the
                // rows, loses them), where a row of a fret space crosses only the strings. A row
                // through finger dots side by side may run as far, but never as far as the lines.
                const int32_t length = RunFrom(image, x, y, x2 + 1, y1, y2 + 1, T2, gap, &end);
                // The strict comparison keeps the topmost row among runs of equal length.
                if (length > bestLength) {
                    bestLength = length;
                    best = {y, x, end};
                }
                x = std::max(x, end);   // a later start inside this run is shorter
            }
        }
        if (bestLength <= Lmin)
            break;
        lines[found++] = best;
    }
    if (found < 5)
        return false;

    // 2. The strings.
    std::sort(lines, lines + 5, [](const FretLine& a, const FretLine& b) { return a.row < b.row; });
    // The lines were found by length; the fret spaces below need them from top to bottom.
    int32_t lefts[5], rights[5];
    for (int32_t k = 0; k < 5; ++k)
        lefts[k] = lines[k].left, rights[k] = lines[k].right;
    const int32_t L = MeanOfLargestCluster(lefts, 5, r), R = MeanOfLargestCluster(rights, 5, r);
    // Six strings have five spaces between them. L = 100 and R = 150 give s = 10, with strings at
    // 100, 110 and so on up to 150.
    const int32_t s = (R - L) / 5;
    if (s < 1)
        return false;   // no room between strings: not a grid
    const int32_t y0 = lines[0].row;

    for (int32_t k = 0; k < 6; ++k) {
        // The band reaches half a space to both sides: for the string at 100 it covers columns 95
        // to 105, with bandRight one past.
        const int32_t x = L + k * s, bandLeft = x - s / 2, bandRight = x + s / 2 + 1;
        // 3. Finger dots: the fullest fret space.
        double fill[4];
        int32_t middleMax[4];
        for (int32_t j = 0; j < 4; ++j) {
            const int32_t top = lines[j].row + 1, bottom = lines[j + 1].row;
            const int32_t rows = std::max(1, bottom - top);
            fill[j] = double(InkInBox(image, bandLeft, top, bandRight, bottom)) / double(rows * (bandRight - bandLeft));
            middleMax[j] = 0;
            // This gap is the height of one fret space and hides the outer one. For lines at rows
            // 40 and 70 the rows 50 to 60 are examined, away from the ink of the fret lines.
            const int32_t gap = lines[j + 1].row - lines[j].row;
            for (int32_t y = lines[j].row + gap / 3; y <= lines[j].row + 2 * gap / 3; ++y)
                middleMax[j] = std::max(middleMax[j], InkInBox(image, bandLeft, y, bandRight, y + 1));
        }
        // On equal fill the upper space stays the candidate.
        int32_t candidate = 0;
        for (int32_t j = 1; j < 4; ++j)
            if (fill[j] > fill[candidate])
                candidate = j;
        int32_t fullOthers = 0;
        for (int32_t j = 0; j < 4; ++j)
            fullOthers += j != candidate && fill[j] > 0.5;
        // One dot fills one space. Two further spaces more than half full mean solid ink along the
        // string, and the whole box is refused.
        if (fullOthers >= 2)
            return false;
        // The string alone also leaves ink in each row, so a dot must be wider than a third of the
        // string spacing: with s = 12, more than 4 of the band's 13 pixels. A string with a dot is
        // not searched for an "x".
        if (middleMax[candidate] > s / 3) {
            d->strings[k] = uint8_t(candidate + 1);
            continue;
        }
        // 4. A muted string: an "x" over it.
        ComponentBox boxes[kComponentBoxLimit];
        // The area ends above the top fret line, which keeps the grid's own ink out.
        const int32_t n = FindComponentBoxes(run, image, boxes, x - s, y0 - 2 * s, x + s, y0 - 1);
        for (int32_t i = 0; i < n; ++i) {
            const ComponentBox& b = boxes[i];
            const int32_t w = b.right - b.left, h = b.bottom - b.top;
            const double ratio = double(h) / double(w);
            if (w > 2 * T && h > 2 * T && ratio >= 0.6 && ratio <= 1.66 && IsXShape(image, b.left, b.top, b.right, b.bottom)) {
                d->strings[k] = 7;
                break;
            }
        }
    }

    // 5. The start fret beside the top space.
    ComponentBox boxes[kComponentBoxLimit];
    const int32_t n = FindComponentBoxes(run, image, boxes, R + T2, y0 - s, R + 6 * s, y0 + 2 * s);
    // The digits must come from left to right, as the first one taken becomes the tens when a
    // second follows.
    std::sort(boxes, boxes + n, [](const ComponentBox& a, const ComponentBox& b) { return a.left < b.left; });
    char text[3] = {};
    int32_t length = 0;
    for (int32_t i = 0; i < n && length < 2; ++i) {
        const ComponentBox& b = boxes[i];
        const int32_t w = b.right - b.left, h = b.bottom - b.top;
        if (h <= 2 * T || double(h) / double(w) < 0.4)
            continue;
        char out[2] = {};
        if (BestDigitMatch(image, b.left, b.top, b.right, b.bottom, out, false, false) != 100)
            continue;
        // A first digit of 2 to 9 stands alone, while 0 or 1 waits for a second one below 6. So
        // "1" and "2" give 12, "1" and "7" give 1, and the result never exceeds 15.
        if (length == 0) {
            if (out[0] < '0' || out[0] > '9')
                continue;
            text[length++] = out[0];
            if (out[0] >= '2')
                break;
        } else {
            if (out[0] < '6')
                text[length++] = out[0];
            break;
        }
    }
    int32_t value = 0;
    // The second character was tested only against an upper bound, so the loop stops at anything
    // that is not a digit.
    for (int32_t i = 0; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + (text[i] - '0');
    if (length > 0)
        d->startFret = uint8_t(value);
    return true;
}

// Examines baseStaffCount - 1 staves from firstStave on: with 3 base staves, the first two. The
// lists are changed in place, and candidates move when heads are removed, so indexes into them
// taken before the call no longer hold.
bool ReadGuitarFrames(StageContext& run, const BitImage& image, const TStaveRecord* staves, int32_t staveCount,
                      GuitarFrameLists& l, int32_t firstStave, bool readFrames, int32_t baseStaffCount)
{
    if (!readFrames || baseStaffCount <= 1 || firstStave < 0 || firstStave >= staveCount)
        return true;
    const int32_t dpi = run.dpi, T = Interpretation().StaffUnit;
    TraceBox outlines[kFrameOutlineLimit];
    for (int32_t i = 0; i < baseStaffCount - 1; ++i) {
        const int32_t si = firstStave + i;
        // The first stave that does not fit ends the search; later ones are not tried.
        if (si >= staveCount || staves[si].system != staves[firstStave].system || staves[si].kind != 0 ||
            staves[si].lineCount != 5)
            break;
        const TStaveRecord& st = staves[si];
        const int32_t G = GetStaffSpaceHeightRounded(staves, staveCount, si);
        const int32_t left = std::max<int32_t>(1, st.left), right = std::min<int32_t>(st.right, image.width - 1);
        // The strip starts two thirds of an inch above the staff, 200 rows at 300 dpi.
        int32_t top = st.top - (2 * dpi) / 3;
        if (si >= 2)
            top = std::max<int32_t>(top, staves[si - 1].bottom + dpi / 20);
        top = std::max(top, 1);
        const int32_t bottom = std::min<int32_t>(std::max({st.top, st.midY, st.rightY}) - 2, image.height - 1);
        if (G <= 0 || bottom - top < 4 * G)
            continue;

        TraceContext& t = run.trace;
        if (!t.moveTable)
            t.moveTable = TraceMoveTable();
        // The trace context is reused from stave to stave, so its area, limits and count are all
        // set again before the tracer runs.
        t.left = left, t.top = top, t.right = right, t.bottom = bottom;
        t.boxCount = 0;
        t.exclusions = nullptr;
        t.exclusionCount = 0;
        t.minWidth = 3 * G, t.minHeight = 2 * G;
        t.maxWidth = 6 * G + 2, t.maxHeight = 6 * G + 2;
        // A worn copy's frayed outer strings let the walk into the grid's cells through their gaps:
        // round the outside (at most 24 G) and every cell of the four fret spaces by five strings
        // (20 of about 4 G each). A bound of 36 G finds only clean grids.
        t.maxSteps = 104 * G;
        t.maxBoxes = kFrameOutlineLimit;
        t.boxes = outlines;
        t.dpi = dpi;
        TracePixelOutline(t, run.directions, image);
        // ReadChordFrame passes the same run on, so the count is copied and the loop does not
        // depend on the trace context.
        const int32_t traced = t.boxCount;
        for (int32_t b = 0; b < traced; ++b) {
            const int32_t x1 = outlines[b].left(), x2 = outlines[b].right();
            const int32_t y1 = outlines[b].top(), y2 = outlines[b].bottom();
            const int32_t w = x2 - x1, h = y2 - y1;
            if (w - 2 < 3 * G || w - 2 > 6 * G || h - 2 < 2 * G || h - 2 > 6 * G)
                continue;
            // A grid may be at most 1.3 times as high as wide, 78 for a width of 60. A box at the
            // strip's top or bottom edge may be cut off and is refused.
            if (h * 10 > w * 13 || y1 <= top || y2 >= bottom || w > dpi / 2 || h > dpi / 2)
                continue;
            TChordDiagram d{};
            d.left = int16_t(x1), d.top = int16_t(y1), d.right = int16_t(x2), d.bottom = int16_t(y2);
            if (!ReadChordFrame(run, image, &d))
                continue;

            // Heads read out of the grid's ink.
            int32_t kept = 0;
            // Compacts the list in place and keeps its order.
            for (int32_t k = 0; k < *l.candidateCount; ++k) {
                const TNoteCandidate& c = l.candidates[k];
                const bool inGrid = c.staffNumber == i && c.doubt <= kLastCountingDoubt && c.left < x2 &&
                                    c.right > x1 && c.top < y2;
                if (!inGrid)
                    l.candidates[kept++] = c;
            }
            *l.candidateCount = kept;
            auto dropTexts = [&](auto* texts, int32_t count) {
                for (int32_t k = 0; k < count; ++k) {
                    auto& tx = texts[k];
                    // Chord symbols stay because TakeName needs them below, and a text more than
                    // twice as wide as the grid is more than the grid's ink.
                    if (tx.textClass != TextTypeChordSymbol && tx.right - tx.left <= 2 * w &&
                        Reaches(tx.left, tx.top, tx.right, tx.bottom, x1, y1 - h / 5, x2, y2))
                        tx.textClass = TextTypeDropped;
                }
            };
            dropTexts(l.texts, l.textCount ? *l.textCount : 0);
            dropTexts(l.longTexts, l.longTextCount ? *l.longTextCount : 0);
            for (int32_t k = 0; l.curves && k < *l.curveCount; ++k) {
                TCurveCandidate& c = l.curves[k];
                if (!IsDroppedCurve(c) && Reaches(std::min(c.x1, c.x2), std::min(c.y1, c.y2), std::max(c.x1, c.x2),
                                                  std::max(c.y1, c.y2), x1, y1 - h / 5, x2, y2))
                    c.apexPosition = kDroppedCurve;
            }
            for (int32_t k = 0; l.lines && k < *l.lineCount; ++k) {
                TLineCandidate& c = l.lines[k];
                if ((c.flags & kLineConsumed) && Reaches(std::min(c.x1, c.x2), std::min(c.y1, c.y2),
                                                         std::max(c.x1, c.x2), std::max(c.y1, c.y2), x1, y1 - h / 5, x2, y2))
                    c.flags &= uint8_t(~kLineConsumed);
            }
            // With the list full, the grid's ink is still taken back here and for the boxes that
            // follow; only the record is left out.
            if (*l.diagramCount >= kMaxChordDiagrams)
                continue;

            // The note or rest the diagram belongs to.
            int32_t note = -1, noteStaff = 0, noteReach = 0;
            for (int32_t k = 0; k < *l.candidateCount; ++k) {
                const TNoteCandidate& c = l.candidates[k];
                // A candidate with ten marks is passed over, so the index written below never
                // exceeds 9.
                if (c.doubt > kLastCountingDoubt || c.markCount > 9 || c.right < x1)
                    continue;
                const int32_t sd = std::abs(c.staffNumber - i), reach = c.right - x1;
                // Staff distance decides first, then the right edge nearest to the grid's left
                // edge. Of two heads on one staff ending 5 and 40 pixels after x1, the first wins.
                if (note < 0 || sd < noteStaff || (sd == noteStaff && reach < noteReach))
                    note = k, noteStaff = sd, noteReach = reach;
            }
            int32_t rest = -1;
            for (int32_t k = 0; l.symbols && k < *l.symbolCount; ++k) {
                const TRecognisedSymbol& s = l.symbols[k];
                if (!SymbolCode::IsRest(s.code) || s.doubt > kLastCountingDoubt || s.markCount > 9 || s.xRight < x1)
                    continue;
                const int32_t sd = std::abs(s.staffNumber - i), reach = s.xRight - x1;
                // Rests compete with the distances the chosen note left behind, so a rest is set
                // only when it is strictly nearer, and it then takes the mark.
                if ((note < 0 && rest < 0) || sd < noteStaff || (sd == noteStaff && reach < noteReach))
                    rest = k, noteStaff = sd, noteReach = reach;
            }
            if (note < 0 && rest < 0)
                continue;
            TAttachedMark m{};
            // The mark keeps the bare grid's box, while TakeName may widen the one in d.
            m.left = int16_t(x1), m.right = int16_t(x2), m.top = int16_t(y1), m.bottom = int16_t(y2);
            m.code = kChordDiagramMark;
            m.staffNumber = int16_t(i);
            m.work = *l.diagramCount;
            if (rest >= 0)
                l.symbols[rest].marks[l.symbols[rest].markCount++] = m;
            else
                l.candidates[note].marks[l.candidates[note].markCount++] = m;

            if (!TakeName(l.texts, l.textCount ? *l.textCount : 0, x1, y1, T, dpi, d, false))
                TakeName(l.longTexts, l.longTextCount ? *l.longTextCount : 0, x1, y1, T, dpi, d, true);
            l.diagrams[(*l.diagramCount)++] = d;
        }
    }
    return true;
}

// Each thread has its own list. The next group's step empties it, so results must be used before
// that.
StaveGroupDiagramList& StaveGroupDiagrams()
{
    static thread_local StaveGroupDiagramList list;
    return list;
}

bool InstallGuitarFrames()
{
    return InstallStaveGroupStep("ReadGuitarFrames", [](StaveGroup& g) {
        // Kept between groups so that the tracer's move table is built once per thread; the
        // resolution is set anew each time.
        static thread_local StageContext run;
        run.dpi = GetPageResolution();
        StaveGroupDiagramList& list = StaveGroupDiagrams();
        list.count = 0;   // the list belongs to one group
        // Filled by position, so the order must follow the fields of GuitarFrameLists; two swapped
        // counts would still compile.
        GuitarFrameLists l{g.notes, g.noteCount, g.symbols, g.symbolCount, g.texts, g.textCount, g.longTexts,
                           g.longTextCount, g.curves, g.curveCount, g.lines, g.lineCount, list.items, &list.count};
        return ReadGuitarFrames(run, g.pageImage, g.staves, *g.staveCount, l, g.first, ReadOptions().readGuitarFrames,
                                GetReadBaseStaffCount());
    });
}
