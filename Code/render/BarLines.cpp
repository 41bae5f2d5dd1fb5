// Bar-line items of the staff walk: aligned with the same bar line of the system's other staves,
// their strokes and repeat dots by kind, the coda gap, the box, the last bar line and the cursor.
#include "StaffWalkState.h"

#include "BraceGroups.h"
#include "ScoreTexts.h"
#include "GlyphTable.h"
#include "ScoreCoordinates.h"
#include "ScorePrimitives.h"
#include "ScoreView.h"
#include "score/PageData.h"

#include <algorithm>
#include <cmath>

double SnapXToViewPixel(double x) { return ViewToPageX(std::floor(PageToViewX(x) + 0.5)); }

namespace {
enum Element { Thin, Thick, Dots, SecondThin };
struct KindLayout {
    int elements[5];
    int count;
    double boxLeft, boxRight;   // relative to the bar line's x
    double lastBar;             // last-bar x, relative
    double advance;
    double endInset;            // how far before the staff's end it stands when it closes the system
};
// By bar-line kind; kinds without a layout draw nothing.
const KindLayout* layoutOf(int kind)
{
    static constexpr KindLayout single{{Thin}, 1, -2, 2, 1, 12, 0};
    static constexpr KindLayout startRepeat{{Thick, Thin, Dots}, 3, 0, 12, 10, 21, 14};
    static constexpr KindLayout endRepeat{{Dots, Thin, Thick}, 3, 0, 12, 10, 21, 11};
    static constexpr KindLayout bothRepeat{{Dots, Thin, Thick, Thin, Dots}, 5, 0, 20, 18, 29, 21};
    static constexpr KindLayout final{{Thin, Thick}, 2, 0, 10, 8, 19, 6};
    static constexpr KindLayout codaGap{{}, 0, -2, 2, 1, 16, 4.85};
    static constexpr KindLayout doubleBar{{Thin, SecondThin}, 2, 0, 2.5, 4.5, 15, 4.85};
    switch (kind) {
    case 0: return &single;
    case 2: return &startRepeat;
    case 3: return &endRepeat;
    case 4: return &bothRepeat;
    case 7: return &final;
    case 9: return &codaGap;
    case 1: case 6: case 8: return &doubleBar;
    default: return nullptr;
    }
}
}

double BarlineEndInset(int kind)
{
    const KindLayout* layout = layoutOf(kind);
    return layout ? layout->endInset : 0;
}

double JustifiedStaffEnd(const StaffWalkState& w)
{
    if (!JustifyingSystems || !w.page || w.page->rectangleCount > 0 || w.call->handwriting) return 0;
    return PageWidthInPageUnits(*w.page) - 40;
}

double DrawBarline(StaffWalkState& w, const std::uint8_t* item, std::int32_t offset, bool nextIsSystemBreak)
{
    const std::uint8_t b = item[0];
    if (b >= 0x80) return 0;
    const int kind = b >> 3;
    const KindLayout* layout = layoutOf(kind);
    if (!layout) return w.cursor;   // no box, no count
    const StaffGeometry& g = w.g;
    const int T = w.top, L = g.lineSpacing;
    double wanted = w.cursor;
    if (JustifiedStaffEnd(w) > 0) {
        // The bar line is the bar's last column: its room after the staves' last notes is shared
        // like theirs, so that a bar's end settles with its notes instead of a pass later.
        double fromOrigin = wanted - w.beatOrigin;
        AlignBeatColumn(fromOrigin, w.beatPrevious, w.beatPreviousOnset, w.system, w.column, BarEndOnset);
        wanted = w.beatOrigin + fromOrigin;
    }
    std::int32_t column = std::int32_t(std::lround(wanted));
    TrackColumnExtent(column, w.system, w.column, w.page);
    double x = PlaceItemColumn(w, item, column);
    w.lastBarKind = kind;
    // A staff braced with the one above takes that staff's bar-line x and runs up to its bottom.
    double joinTop = 0, joinLength = 0;
    if (IsStaffBracedWithPrevious(w.row, w.page) || (kind == 9 && IsSameSystemAsPrevious(w.row, w.page))) {
        double savedX = 0, savedY = 0;
        GetSavedBarlinePoint(savedX, savedY);
        if (savedX > 0 && savedY > 0 && savedY < T) {
            x = savedX;
            joinTop = savedY;
            joinLength = T - savedY;
        }
    }
    double top = T, length = g.height;
    if (g.lines == 1) top = T - 2 * L, length = 4 * L;
    x = SnapXToViewPixel(x);
    const bool placed = w.page && w.page->rectangleCount > 0;
    w.lastBarNaturalX = x;
    if (placed && nextIsSystemBreak) {
        const double end = w.staffLeft + w.staffLength;
        if (kind == 0) x = end;
        else if (x > end - layout->endInset - 16) x = end - layout->endInset;
    } else if (const double end = JustifiedStaffEnd(w); end > 0 && nextIsSystemBreak) {
        // A justified system's last bar line that has come near the end meets it exactly.
        if (std::abs(x - (end - layout->endInset)) <= 16) x = SnapXToViewPixel(end - layout->endInset);
    }
    if (kind == 9) {
        // The staff lines are blanked back to the previous bar line.
        if (!placed || w.editedRow || IsPrintPass()) SetDrawColourIndex(0);
        else SetScoreTextColour(w.call->groundColour);
        FillScoreBox(w.lastBarX - 0.1, -(T - 1), x - w.lastBarX + 0.1, -(g.height + 2));
        SetDrawColourIndex(w.currentColour);
        if (w.page && w.page->staffCount > 2 && !w.call->finalPass)
            DrawBarlineStroke(w.currentColour, w.call->performanceMode, x, 0, 0, top, length + 0.53, GetThinBarlineWidth());
    } else if (!w.call->finalPass) {
        double at = x;
        for (int i = 0; i < layout->count; ++i) {
            switch (layout->elements[i]) {
            case Thin:
            case SecondThin:
            case Thick: {
                const double width = layout->elements[i] == Thick ? GetThickBarlineWidth() : GetThinBarlineWidth();
                const double join = joinLength != 0 ? joinLength + GetOnePixelLength() : 0;
                const double next = DrawBarlineStroke(w.currentColour, w.call->performanceMode, at, joinTop, join, top,
                                                      length + 0.53, width);
                at = next - (i + 1 < layout->count && layout->elements[i + 1] == SecondThin ? 0.5 : 1);
                break;
            }
            case Dots:
                at = DrawRepeatDots(at, T + (g.lines == 2 ? g.height / 2.0 + 0.5 : 0), L / 2.0);
                break;
            }
        }
    }
    const int boxTop = g.lines <= 3 ? T + g.height - 2 * L : T;
    const int boxBottom = g.lines <= 3 ? T + g.height + 2 * L : T + g.height;
    AddScreenItemBox(int(std::floor(x + layout->boxLeft)), int(std::ceil(x + layout->boxRight)), boxTop, boxBottom,
                     w.row, w.boxStaff, offset);
    ContinueEndingBracket(w, x, kind);
    w.beatOnset = w.beatLength = 0;
    w.beatKnown = true;
    w.beatOrigin = x;
    w.beatPrevious = 0;
    w.beatPreviousOnset = -1;
    w.lastBarX = x + layout->lastBar;
    w.cursor = x + layout->advance;
    return x;
}
