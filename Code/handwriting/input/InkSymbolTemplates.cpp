// The built-in template shapes. Every figure is drawn the way a hand would write it: a clef or a
// figure in one pen-down run where it can be, dots as single points, a thick line as three thin ones
// close together. Barlines and dots of two staves reach the lower staff, whose top lies 11 spacings
// below the upper one's.
#include "handwriting/input/InkSymbolTemplates.h"

namespace inktemplates {

// Only the x of a marker is compared, so its y carries nothing. Both marks lie far outside the few
// spacings a figure spans, so no drawn point can be taken for one.
constexpr TemplatePoint L{TemplateLiftMark, 0};
// Each list has to close with E: builtInTemplateLength walks on until it meets that x and has no
// other bound.
constexpr TemplatePoint E{TemplateEndMark, 0};

// The run starts on y 3, the G line of a five-line staff, curls round it, climbs to y -1.50 and
// comes down to the tail at 5.53. The same 29 points open GClefOctave, so a change of shape has to
// be made in both.
constexpr TemplatePoint GClef[] = {
    {2.10, 3.00}, {1.75, 2.70}, {1.80, 2.25}, {2.30, 2.00}, {2.90, 2.20}, {3.30, 2.75}, {3.36, 3.30},
    {3.05, 3.85}, {2.40, 4.10}, {1.60, 4.05}, {1.05, 3.65}, {0.83, 3.00}, {0.95, 2.30}, {1.45, 1.60},
    {2.05, 0.95}, {2.50, 0.30}, {2.70, -0.40}, {2.65, -1.05}, {2.35, -1.50}, {2.00, -1.30}, {1.80, -0.70},
    {1.80, 0.20}, {1.95, 1.50}, {2.15, 3.00}, {2.35, 4.40}, {2.35, 5.05}, {2.05, 5.45}, {1.60, 5.53},
    {1.30, 5.20}, E};
// The G clef with a small 8 under its tail.
constexpr TemplatePoint GClefOctave[] = {
    {2.10, 3.00}, {1.75, 2.70}, {1.80, 2.25}, {2.30, 2.00}, {2.90, 2.20}, {3.30, 2.75}, {3.36, 3.30},
    {3.05, 3.85}, {2.40, 4.10}, {1.60, 4.05}, {1.05, 3.65}, {0.83, 3.00}, {0.95, 2.30}, {1.45, 1.60},
    {2.05, 0.95}, {2.50, 0.30}, {2.70, -0.40}, {2.65, -1.05}, {2.35, -1.50}, {2.00, -1.30}, {1.80, -0.70},
    {1.80, 0.20}, {1.95, 1.50}, {2.15, 3.00}, {2.35, 4.40}, {2.35, 5.05}, {2.05, 5.45}, {1.60, 5.53},
    {1.30, 5.20}, L,
    {2.30, 6.40}, {2.00, 6.15}, {2.05, 5.85}, {2.30, 5.75}, {2.55, 5.85}, {2.60, 6.15}, {2.30, 6.40},
    {2.00, 6.70}, {2.05, 7.05}, {2.30, 7.17}, {2.55, 7.05}, {2.60, 6.70}, E};
// The dots sit at y 0.55 to 0.65 and 1.35 to 1.45, above and below the F line at y 1. Each is a
// run of two close points, unlike the one-point dots of the repeats.
constexpr TemplatePoint FClef[] = {
    {1.00, 1.10}, {0.90, 0.55}, {1.50, 0.11}, {2.05, 0.20}, {2.40, 0.60}, {2.50, 1.20}, {2.30, 1.95},
    {1.80, 2.60}, {1.20, 3.05}, {0.75, 3.25}, L, {3.20, 0.55}, {3.33, 0.65}, L, {3.20, 1.35}, {3.33, 1.45}, E};
// Two upright strokes, the cusp on the middle line, and the two bowls.
constexpr TemplatePoint CClef[] = {
    {0.88, 0.13}, {0.88, 3.95}, L, {1.25, 0.13}, {1.25, 3.95}, L, {1.25, 2.04}, {1.60, 2.04}, L,
    {1.60, 1.70}, {1.80, 1.90}, {2.00, 1.75}, {2.15, 1.30}, {2.30, 0.80}, {2.55, 0.40}, {2.90, 0.15},
    {3.30, 0.13}, {3.52, 0.35}, {3.56, 0.75}, {3.40, 1.05}, {3.10, 1.10}, {2.90, 0.95}, {2.85, 0.70}, L,
    {1.60, 2.38}, {1.80, 2.18}, {2.00, 2.33}, {2.15, 2.78}, {2.30, 3.28}, {2.55, 3.68}, {2.90, 3.93},
    {3.30, 3.95}, {3.52, 3.73}, {3.56, 3.33}, {3.40, 3.03}, {3.10, 2.98}, {2.90, 3.13}, {2.85, 3.38}, E};
constexpr TemplatePoint PercussionClef[] = {{0, 1}, {0, 3}, L, {1, 1}, {1, 3}, E};

// ---- Barlines of one staff
constexpr TemplatePoint Single1[] = {{0, 0}, {0, 4}, E};
constexpr TemplatePoint Double1[] = {{0, 0}, {0, 4}, L, {0.5, 0}, {0.5, 4}, E};
// The thick line is the three uprights at x 0, 0.12 and 0.25, the thin one stands at 0.85. The
// dots lie at y 1.5 and 2.5, in the spaces on either side of the middle line, with a lift between
// them so that no line joins them.
constexpr TemplatePoint StartRepeat1[] = {
    {0, 0}, {0, 4}, L, {0.12, 0}, {0.12, 4}, L, {0.25, 0}, {0.25, 4}, L, {0.85, 0}, {0.85, 4}, L,
    {1.45, 1.5}, L, {1.45, 2.5}, E};
constexpr TemplatePoint EndRepeat1[] = {
    {0, 1.5}, L, {0, 2.5}, L, {0.6, 0}, {0.6, 4}, L, {1.2, 0}, {1.2, 4}, L, {1.32, 0}, {1.32, 4}, L,
    {1.45, 0}, {1.45, 4}, E};
// Both repeats share one thick line, whose middle upright at 1.325 is half the width of 2.65. The
// thin lines at 0.6 and 2.05 lie evenly about it, as do the dots.
constexpr TemplatePoint BothRepeats1[] = {
    {0, 1.5}, L, {0, 2.5}, L, {0.6, 0}, {0.6, 4}, L, {1.2, 0}, {1.2, 4}, L, {1.325, 0}, {1.325, 4}, L,
    {1.45, 0}, {1.45, 4}, L, {2.05, 0}, {2.05, 4}, L, {2.65, 1.5}, L, {2.65, 2.5}, E};
// A barline with the bracket of the ending that begins after it, and the ending's number.
constexpr TemplatePoint Ending1One[] = {
    {0, 0}, {0, 4}, L, {0, -1.0}, {0, -2.0}, {2.5, -2.0}, L, {0.5, -1.8}, {0.7, -1.95}, {0.7, -1.1}, E};
// Barline and bracket match Ending1One, so only the figure differs. The top of this ink is the
// bracket's y of -2.0, not the staff top; placing it by its bounds has to allow for those two
// spacings.
constexpr TemplatePoint Ending2One[] = {
    {0, 0}, {0, 4}, L, {0, -1.0}, {0, -2.0}, {2.5, -2.0}, L, {0.45, -1.8}, {0.6, -1.95}, {0.85, -1.85},
    {0.8, -1.55}, {0.45, -1.1}, {0.9, -1.1}, E};

// ---- Barlines of two staves
constexpr TemplatePoint Single2[] = {{0, 0}, {0, 15}, E};
constexpr TemplatePoint Double2[] = {{0, 0}, {0, 15}, L, {0.5, 0}, {0.5, 15}, E};
// The lower pair of dots is the upper one moved down by 11: 1.5 and 2.5 become 12.5 and 13.5. The
// uprights end at 15, the lower staff's bottom line (11 + 4).
constexpr TemplatePoint StartRepeat2[] = {
    {0, 0}, {0, 15}, L, {0.12, 0}, {0.12, 15}, L, {0.25, 0}, {0.25, 15}, L, {0.85, 0}, {0.85, 15}, L,
    {1.45, 1.5}, L, {1.45, 2.5}, L, {1.45, 12.5}, L, {1.45, 13.5}, E};
constexpr TemplatePoint EndRepeat2[] = {
    {0, 1.5}, L, {0, 2.5}, L, {0, 12.5}, L, {0, 13.5}, L, {0.6, 0}, {0.6, 15}, L, {1.2, 0}, {1.2, 15}, L,
    {1.32, 0}, {1.32, 15}, L, {1.45, 0}, {1.45, 15}, E};
constexpr TemplatePoint BothRepeats2[] = {
    {0, 1.5}, L, {0, 2.5}, L, {0, 12.5}, L, {0, 13.5}, L, {0.6, 0}, {0.6, 15}, L, {1.2, 0}, {1.2, 15}, L,
    {1.325, 0}, {1.325, 15}, L, {1.45, 0}, {1.45, 15}, L, {2.05, 0}, {2.05, 15}, L, {2.65, 1.5}, L,
    {2.65, 2.5}, L, {2.65, 12.5}, L, {2.65, 13.5}, E};
constexpr TemplatePoint Ending1Two[] = {
    {0, 0}, {0, 15}, L, {0, -1.0}, {0, -2.0}, {2.5, -2.0}, L, {0.5, -1.8}, {0.7, -1.95}, {0.7, -1.1}, E};
// Only the barline grows from 4 to 15; bracket and figure stay above the upper staff, as in
// Ending2One.
constexpr TemplatePoint Ending2Two[] = {
    {0, 0}, {0, 15}, L, {0, -1.0}, {0, -2.0}, {2.5, -2.0}, L, {0.45, -1.8}, {0.6, -1.95}, {0.85, -1.85},
    {0.8, -1.55}, {0.45, -1.1}, {0.9, -1.1}, E};

// ---- Time signatures: the figures stand where the header writes them, between the staff's
// second and fourth lines; the writer moves them up or down.
constexpr TemplatePoint CommonTime[] = {
    {7.18, 1.62}, {7.30, 1.40}, {7.05, 1.18}, {6.60, 1.12}, {6.15, 1.25}, {5.88, 1.60}, {5.79, 2.04},
    {5.88, 2.50}, {6.15, 2.83}, {6.60, 2.96}, {7.05, 2.88}, {7.30, 2.62}, {7.25, 2.50}, E};
// The 13 points of CommonTime, then an upright from 0.60 to 3.50, which makes the bounds taller
// than those of the plain C.
constexpr TemplatePoint CutTime[] = {
    {7.18, 1.62}, {7.30, 1.40}, {7.05, 1.18}, {6.60, 1.12}, {6.15, 1.25}, {5.88, 1.60}, {5.79, 2.04},
    {5.88, 2.50}, {6.15, 2.83}, {6.60, 2.96}, {7.05, 2.88}, {7.30, 2.62}, {7.25, 2.50}, L, {6.55, 0.60},
    {6.55, 3.50}, E};
constexpr TemplatePoint Digit1[] = {{5.81, 1.55}, {6.40, 1.19}, {6.40, 3.00}, L, {6.13, 3.00}, {6.67, 3.00}, E};
constexpr TemplatePoint Digit2[] = {
    {5.85, 1.60}, {6.05, 1.28}, {6.35, 1.19}, {6.65, 1.30}, {6.75, 1.60}, {6.60, 1.98}, {6.20, 2.45},
    {5.82, 3.00}, {6.80, 3.00}, E};
constexpr TemplatePoint Digit3[] = {
    {5.85, 1.40}, {6.20, 1.19}, {6.55, 1.25}, {6.70, 1.55}, {6.55, 1.90}, {6.20, 2.05}, {6.60, 2.20},
    {6.75, 2.55}, {6.55, 2.90}, {6.20, 3.00}, {5.85, 2.85}, E};
// One run: up the stem, down the slant to the left, then across, so the crossbar passes the stem
// at x 6.50 and ends at 6.85.
constexpr TemplatePoint Digit4[] = {{6.50, 3.00}, {6.50, 1.19}, {5.82, 2.40}, {6.85, 2.40}, E};
constexpr TemplatePoint Digit5[] = {
    {6.70, 1.19}, {6.00, 1.19}, {5.92, 2.00}, {6.30, 1.88}, {6.65, 2.05}, {6.75, 2.45}, {6.60, 2.85},
    {6.25, 3.00}, {5.85, 2.85}, E};
constexpr TemplatePoint Digit6[] = {
    {6.65, 1.30}, {6.35, 1.19}, {6.00, 1.40}, {5.83, 1.95}, {5.85, 2.60}, {6.10, 2.95}, {6.40, 3.00},
    {6.70, 2.75}, {6.72, 2.35}, {6.45, 2.10}, {6.10, 2.15}, {5.88, 2.45}, E};
constexpr TemplatePoint Digit7[] = {{5.83, 1.19}, {6.78, 1.19}, {6.40, 1.90}, {6.18, 3.00}, E};
// The run begins at the waist, closes the upper loop there, and returns to the same point after
// the lower loop.
constexpr TemplatePoint Digit8[] = {
    {6.30, 2.05}, {5.95, 1.85}, {5.92, 1.45}, {6.30, 1.19}, {6.65, 1.45}, {6.62, 1.85}, {6.30, 2.05},
    {5.88, 2.30}, {5.85, 2.75}, {6.30, 3.00}, {6.72, 2.75}, {6.70, 2.30}, {6.30, 2.05}, E};
constexpr TemplatePoint Digit9[] = {
    {6.62, 1.75}, {6.40, 2.00}, {6.05, 2.00}, {5.85, 1.70}, {5.92, 1.35}, {6.25, 1.19}, {6.60, 1.30},
    {6.75, 1.75}, {6.68, 2.45}, {6.40, 2.90}, {6.05, 3.00}, {5.85, 2.85}, E};
// Zero comes after 9 in the table: a figure d from 1 to 9 is template 25 + d, so 4 is template 29,
// but 0 is template 35.
constexpr TemplatePoint Digit0[] = {
    {6.30, 1.19}, {5.95, 1.40}, {5.82, 2.10}, {5.95, 2.80}, {6.30, 3.00}, {6.65, 2.80}, {6.78, 2.10},
    {6.65, 1.40}, {6.30, 1.19}, E};

// ---- Accidentals of key signatures, centred on the staff's top line.
constexpr TemplatePoint Flat[] = {
    {8.25, -1.90}, {8.25, 0.50}, {8.60, 0.15}, {8.95, -0.15}, {9.00, -0.45}, {8.80, -0.60}, {8.50, -0.45},
    {8.25, -0.15}, E};
constexpr TemplatePoint Sharp[] = {
    {8.45, -1.20}, {8.45, 1.49}, L, {8.85, -1.41}, {8.85, 1.28}, L, {8.19, -0.25}, {9.15, -0.55}, L,
    {8.19, 0.55}, {9.15, 0.25}, E};
// Two runs, each an upright with one crossbar attached; the second is the first turned upside
// down, so the pair is even about y 0.
constexpr TemplatePoint Natural[] = {
    {8.30, -1.40}, {8.30, 0.70}, {8.90, 0.45}, L, {8.90, 1.40}, {8.90, -0.70}, {8.30, -0.45}, E};

// ---- Header dividers: a broken line with a tick at each end, over one staff and over two.
constexpr TemplatePoint Divider1[] = {
    {-0.5, -1.3}, {0.5, -1.3}, L, {0, -0.9}, {0, 1.2}, L, {0, 1.6}, L, {0, 2.4}, L, {0, 2.8}, {0, 4.9}, L,
    {-0.5, 5.3}, {0.5, 5.3}, E};
// The end ticks at -1.3 and 16.3 are even about 7.5, the middle of the two staves' span from 0 to
// 15.
constexpr TemplatePoint Divider2[] = {
    {-0.5, -1.3}, {0.5, -1.3}, L, {0, -0.9}, {0, 1.2}, L, {0, 2}, L, {0, 3}, L, {0, 4}, L, {0, 5}, L,
    {0, 6}, L, {0, 7}, L, {0, 8}, L, {0, 9}, L, {0, 10}, L, {0, 11}, L, {0, 12}, L, {0, 13}, L, {0, 14}, L,
    {0, 14.6}, {0, 15.9}, L, {-0.5, 16.3}, {0.5, 16.3}, E};

// Indexed by template - 1.
constexpr const TemplatePoint* Tables[50] = {
    GClef, GClefOctave, FClef, CClef, PercussionClef,
    Single1, Double1, StartRepeat1, EndRepeat1, BothRepeats1, Ending1One, Ending2One, nullptr, nullptr,
    Single2, Double2, StartRepeat2, EndRepeat2, BothRepeats2, Ending1Two, Ending2Two, nullptr, nullptr,
    CommonTime, CutTime, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9, Digit0,
    Flat, Sharp, Natural,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    Divider1, Divider2};

} // namespace inktemplates

bool isBuiltInTemplate(int32_t n)
{
    // The range test has to come first: n = 0 would shift by -1, and a shift that is negative or
    // past 63 is undefined.
    return n >= 1 && n <= 50 && ((BuiltInTemplateMask >> (n - 1)) & 1);
}

const TemplatePoint* builtInTemplatePoints(int32_t n)
{
    // Mask and table have to agree: a shape added to Tables stays out of reach until its bit is
    // set. Template 15 reads bit 14, which is set, and takes entry 14, Single2; template 13 reads
    // bit 12, which is clear, and gives null.
    return isBuiltInTemplate(n) ? inktemplates::Tables[n - 1] : nullptr;
}

int32_t builtInTemplateLength(int32_t n)
{
    const TemplatePoint* p = builtInTemplatePoints(n);
    int32_t count = 0;
    // A null list skips the loop and leaves 0. The exact comparison of doubles holds because the
    // mark is stored and tested from one constant. Double1 counts two points, a lift and two
    // points: 5.
    while (p && p[count].x != TemplateEndMark)
        ++count;
    return count;
}
