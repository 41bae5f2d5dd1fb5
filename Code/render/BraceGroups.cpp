/*
 * Finds which neighbouring staff rows share a brace by comparing their system, names, tablature,
 * line count and size, and draws the brace over each group. Rows must be queued from top to
 * bottom: a row that starts a group stores its top in the shared groupTop, and each later row of
 * the group queues a mark with that top and its own bottom. Drawing a mark also looks at the row
 * below it, so the row tables must already hold that row; only the mark of a group's last row
 * yields a brace.
 */
#include "BraceGroups.h"

#include "ScoreCoordinates.h"
#include "ScoreDrawingLayer.h"
#include "ScorePrimitives.h"
#include "StaffNames.h"
#include "StaffWalk.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
int groupTop = 0;
bool groupTopKnown = false;

// The rows laid out so far, and the row the walk is drawing.
bool rowExists(int row) { return row >= 0 && row <= StaffRowCount && row < StaffRowTableSize; }
int staffOf(int row) { return StaffRowTables.staff[row]; }

const TCHAR* nameOf(const PageData* page, int staff)
{
    static const TCHAR empty[1] = {0};
    if (!page || staff < 0 || staff >= PageStaffEntries) return empty;
    return page->staffNames[staff];
}
bool sameName(const TCHAR* a, const TCHAR* b)
{
    // A name that fills all StaffNameLength characters has no terminator, so reaching the end
    // without a difference counts as equal.
    for (int i = 0; i < StaffNameLength; ++i) {
        if (a[i] != b[i]) return false;
        if (!a[i]) return true;
    }
    return true;
}
int linesOf(int staff) { return staff >= 0 && staff < 68 ? StaffLineCount[staff] : 5; }
bool tabOf(int staff) { return staff >= 0 && staff < 72 && StaffIsTab[staff]; }

// Staff rows a and b of one system form part of one group; `namesAlone` lets equal names decide.
bool braced(int a, int b, const PageData* page, bool namesAlone)
{
    const int s1 = staffOf(a), s2 = staffOf(b);
    const TCHAR *n1 = nameOf(page, s1), *n2 = nameOf(page, s2);
    // With both names empty the look of the staves decides; if just one is empty, sameName below
    // says no.
    if (!n1[0] && !n2[0]) {
        if (tabOf(s1) != tabOf(s2)) return false;
        const int l1 = linesOf(s1), l2 = linesOf(s2);
        // Differing counts go together only up to three lines: a 1-line and a 3-line staff can
        // share a brace, 5 and 3 cannot.
        if (l1 != l2 && !(l1 <= 3 && l2 <= 3)) return false;
        return IsSmallStaff(s1) == IsSmallStaff(s2);
    }
    if (!sameName(n1, n2)) return false;
    if (namesAlone) return true;
    return tabOf(s1) == tabOf(s2) && linesOf(s1) == linesOf(s2);
}

long long roundHalfAway(double v) { return v >= 0 ? (long long)(v + 0.5) : (long long)(v - 0.5); }

struct Point {
    double x, y;
};
// A cubic Bezier as device points, one per 4 device pixels of height.
void bezier(std::vector<float>& out, Point p0, Point p1, Point p2, Point p3)
{
    out.push_back(float(p0.x)), out.push_back(float(p0.y));
    // A curve 42 pixels high gives 10 steps; under 4 pixels only the start point goes in, and the
    // next curve's start carries the outline on.
    const int steps = int(std::abs(int(p3.y - p0.y) / 4));
    if (steps == 0) return;
    const double s = 1.0 / steps;
    // Adding s repeatedly can land a hair above 1, and the 1.01 limit still lets that end point
    // in.
    for (double t = s; t <= 1.01; t += s) {
        const double u = 1 - t;
        const double x = u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x;
        const double y = u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y;
        out.push_back(float(roundHalfAway(x))), out.push_back(float(roundHalfAway(y)));
    }
}
}

bool IsSameSystemAsPrevious(int row, const PageData*)
{
    return row >= 1 && rowExists(row) && StaffRowTables.system[row] == StaffRowTables.system[row - 1];
}
bool IsSameSystemAsNext(int row, const PageData*)
{
    return row >= 0 && rowExists(row + 1) && StaffRowTables.system[row] == StaffRowTables.system[row + 1];
}
bool IsStaffBracedWithPrevious(int row, const PageData* page)
{
    return IsSameSystemAsPrevious(row, page) && braced(row - 1, row, page, false);
}
// Equal names are enough here, so this can say yes for a staff and its tablature where
// IsStaffBracedWithPrevious says no for the same pair.
bool IsStaffBracedWithNext(int row, const PageData* page)
{
    return IsSameSystemAsNext(row, page) && braced(row, row + 1, page, true);
}
bool IsStaffInBraceGroup(int row, const PageData* page)
{
    return IsStaffBracedWithPrevious(row, page) || IsStaffBracedWithPrevious(row + 1, page);
}
bool IsLastStaffOfBraceGroup(int row, const PageData* page)
{
    return IsStaffBracedWithPrevious(row, page) && !IsStaffBracedWithPrevious(row + 1, page);
}

void InitStaffGroupMark(StaffGroupMark& mark, int row, int top, bool known, bool second, std::int64_t textPreset,
                        double x, double bottom, std::int64_t word)
{
    mark = StaffGroupMark{row, top, x, bottom, known, second, textPreset, word};
}

void QueueStaffGroupMark(int row, int, std::int64_t textPreset, std::int64_t word, StaffGroupMarkQueue* queue,
                         const PageData* page, double x, double staffTop, double staffBottom)
{
    if (IsStaffBracedWithPrevious(row, page)) {
        if (!queue) return;
        StaffGroupMark mark;
        InitStaffGroupMark(mark, row, groupTop, groupTopKnown, false, textPreset, x, staffBottom, word);
        queue->push_back(mark);
        return;
    }
    groupTop = int(staffTop);
    groupTopKnown = true;
}

void DrawBrace(double x, double y, double height)
{
    if (MeasuringPass) return;
    static constexpr double dx[16] = {-10.32288, 6.24384, -18.624, 0, 0, -13.50912, 3.41712, -9.67872,
                                      3.41712,   -13.50912, 0,    0, -18.624, 6.24384, -10.32288, -10.32288};
    static constexpr double k[16] = {0.28615,  18.36198,  37.25142,  59, 58.18639, 37.62548, 15.50343, 0,
                                     -15.50343, -37.62548, -58.18639, -59, -37.25142, -18.36198, -0.28615, 0.28615};
    // Only the vertical offsets follow the height; dx is used as it stands, so a taller brace is
    // no wider.
    const double u = height / 260;
    Point p[16];
    for (int i = 0; i < 16; ++i) {
        p[i] = {double(ScoreToDeviceX(x + dx[i])), double(ScoreToDeviceY(y + k[i] * u))};
        if (i >= 4 && i <= 10) p[i].x += 1;   // the inner edge
    }
    std::vector<float> outline;
    // The curves run from the tip along the outer edge to one end, back along the inner edge in
    // two halves, and from the other end to the tip; point 15 repeats point 0's offsets to close
    // the shape.
    bezier(outline, p[0], p[1], p[2], p[3]);
    bezier(outline, p[4], p[5], p[6], p[7]);
    bezier(outline, p[7], p[8], p[9], p[10]);
    bezier(outline, p[11], p[12], p[13], p[14]);
    outline.push_back(float(p[15].x)), outline.push_back(float(p[15].y));
    ScoreDrawing().FilledPolygon(outline.data(), int(outline.size() / 2));
}

void DrawStaffGroupBrace(const StaffGroupMark& mark, const PageData* page, bool performance)
{
    if (MeasuringPass || !IsLastStaffOfBraceGroup(mark.firstRow, page)) return;
    const int colour = ShadeColourIndex(performance ? 1 : 0);
    SetDrawColourIndex(colour);
    const double span = mark.top - mark.bottom;
    // With top 100 and bottom 200 the span is -100, the middle -200 + 50 - 0.5 = -150.5 and the
    // height -221, which reaches about 50 each way. The negative height only swaps the two halves,
    // which mirror each other.
    DrawBrace(int(mark.x - 1), -mark.bottom - span / 2 - 0.5, 2.21 * span);
    if (mark.groupTopKnown)
        DrawStaffName(colour, int(mark.textPreset), mark.firstRow, page, performance, int(-mark.bottom - span / 2 - 4));
}

void ResetBraceGroups()
{
    groupTop = 0;
    groupTopKnown = false;
}
