/*
 * Turns drawing requests in page units into integer calls on the layer that ScoreDrawing()
 * supplies. The functions that draw return early while MeasuringPass is set, so layout code can
 * run the same calls silently; PrintPass selects the print stroke sizes and turns off the minimum
 * widths and the box clipping meant for the screen. Results depend on shared state that the caller
 * sets first: SetCurrentStaff and the staff flags for small staves, SetCueSize for cue notes,
 * SetScoreClipBounds for the visible part. Page y grows upwards in the box and line calls, so a
 * box that runs down from its top edge has a negative height.
 */
#include "ScorePrimitives.h"

#include "ScoreCoordinates.h"
#include "ScoreDrawingLayer.h"
#include "ScoreView.h"
#include "platform/DrawContext.h"
#include "platform/Fonts.h"
#include "score/OutputWindowState.h"

#include <algorithm>
#include <cstring>
#include <iterator>

// Both pass flags are plain globals. Code that sets one for a while must put the old value back,
// or later drawing stays silent or keeps the print sizes.
bool MeasuringPass = false;
bool PrintPass = false;
bool ShadeUnhighlightedMusic = false;
bool ShowVoiceNumbers = false;
bool ShowAttachment = false;
ScoreClipBounds VisibleBounds;
// Any non-zero byte marks a small staff; IsSmallStaff treats an index outside the table as a
// normal staff.
std::uint8_t SmallStaffFlags[SmallStaffFlagCount];

namespace {
int currentStave = 0;
int currentStaffIndex = 0;
bool cueSize = false;
constexpr int BarlinePointCapacity = 200;
double barlineX[BarlinePointCapacity];
double barlineY[BarlinePointCapacity];
int barlineCount = 0;

bool smallNow() { return IsSmallStaff(currentStaffIndex); }
double twoThirds(double x) { return (x + x) / 3; }
// Multiplies before dividing, and the division drops the fraction towards zero: 7 gives 14 / 3 =
// 4, where twoThirds gives 4.67.
int twoThirdsInt(int n) { return 2 * n / 3; }
}

bool IsPrintPass() { return PrintPass; }
bool IsDrawingPass() { return !MeasuringPass; }

// Converts the view rectangle to page units and widens it on all four sides, so that a symbol
// anchored just outside the view but reaching into it still counts as visible. The bounds run
// upwards, so rect.top gives ymax and rect.bottom gives ymin.
void SetScoreClipBounds(const ViewRect& rect)
{
    VisibleBounds.xmin = ViewToPageX(rect.left) - 25;
    VisibleBounds.xmax = ViewToPageX(rect.right) + 20;
    VisibleBounds.ymax = 17 - ViewToPageY(-rect.top);
    VisibleBounds.ymin = -42 - ViewToPageY(-rect.bottom);
}

bool IsPointInClipBounds(int x, int y)
{
    return x > VisibleBounds.xmin && y < VisibleBounds.ymax && x < VisibleBounds.xmax && y > VisibleBounds.ymin;
}

void SetCurrentStaff(int stave, int staffIndex)
{
    currentStave = stave;
    currentStaffIndex = staffIndex;
}
int CurrentStave() { return currentStave; }
int CurrentStaffIndex() { return currentStaffIndex; }
bool IsSmallStaff(int staffIndex)
{
    return staffIndex >= 0 && staffIndex < SmallStaffFlagCount && SmallStaffFlags[staffIndex] != 0;
}
void SetCueSize(bool flag) { cueSize = flag; }
bool IsCueSize() { return cueSize; }

double ScaleForSmallStaff(double x) { return smallNow() ? twoThirds(x) : x; }
int ScaleIntForSmallStaff(int n) { return smallNow() ? twoThirdsInt(n) : n; }
double ScaleForCueSize(double x) { return cueSize ? twoThirds(x) : x; }
int ScaleIntForCueSize(int n) { return cueSize ? twoThirdsInt(n) : n; }
double ScaleForStaffAndCue(double x) { return ScaleForCueSize(ScaleForSmallStaff(x)); }
// Each step truncates for itself: 10 on a small staff gives 6, and cue size then gives 4, while
// the floating version gives 4.44.
int ScaleIntForStaffAndCue(int n) { return ScaleIntForCueSize(ScaleIntForSmallStaff(n)); }

double BaseStrokeThickness() { return IsPrintPass() ? 2.38 : 2.0; }
double BaseStrokeSpacing() { return IsPrintPass() ? 3.53 : 4.0; }
// The stroke sizes shrink with the current staff, from 2.0 to about 1.33 on screen; the two
// bar-line widths below are the same on every staff.
double GetStrokeThickness() { return ScaleForSmallStaff(BaseStrokeThickness()); }
double GetStrokeSpacing() { return ScaleForSmallStaff(BaseStrokeSpacing()); }
double GetThinBarlineWidth() { return IsPrintPass() ? 0.71 : 1.0; }
double GetThickBarlineWidth() { return IsPrintPass() ? 3.5 : 4.0; }
// 4 is two thirds of 6, in step with ScaleIntForSmallStaff, but the staff is the argument and not
// the current one.
int GetStaffHalfSpace(int staffIndex) { return IsSmallStaff(staffIndex) ? 4 : 6; }

double GetOnePixelLength()
{
    const double s = IsPrintPass() ? GetOutputScale() : 1.0;
    // The factor just above 1 keeps rounding from leaving the length a trace under one pixel when
    // it is multiplied by the scale again.
    return 1.000000000000001 / (GetCurrentZoom() * s);
}

// Raises a length that covers less than one screen pixel to 1.01 pixels and keeps its sign: at
// zoom 0.5 a width of 1 becomes 2.02 and -1 becomes -2.02. Zero counts as positive and so becomes
// a visible stroke. Print lengths, and any length while the zoom is not positive, stay as they
// are.
void EnsureVisibleLength(double& length)
{
    if (IsPrintPass()) return;
    const double z = GetCurrentZoom();
    if (z <= 0) return;
    if (length >= 0 && length * z < 1)
        length = 1.01 / z;
    else if (length < 0 && length * z > -1)
        length = -1.01 / z;
}

// Indices 56 and 57 keep their own colours on screen only; in print they become 7, the black of
// ordinary music.
int MapColourIndexForOutput(int index)
{
    if (IsPrintPass() && (index == 56 || index == 57)) return 7;
    return index;
}
void SetDrawColourIndex(int index) { ScoreDrawing().SetPaletteColour(MapColourIndexForOutput(index)); }
// Music is shaded only around a highlighted row: with no row being edited nothing stands out,
// so nothing is greyed.
int ShadeColourIndex(int performance)
{
    return ShadeUnhighlightedMusic && CurrentStaffRow >= 0 ? 4 * performance + 3 : 7;
}

void SetScoreTextColour(const ColourTriple& colour)
{
    Wimp_SetDrawColour(colour);
    Font_SetColourTriple(&colour);
}

void FillScoreBox(double x, double y, double width, double height)
{
    if (MeasuringPass) return;
    EnsureVisibleLength(width);
    EnsureVisibleLength(height);
    ScoreDrawingLayer& layer = ScoreDrawing();
    if (IsPrintPass()) {
        layer.FilledRect(ScoreToDeviceX(x), ScoreToDeviceY(y), ScoreLengthToDevice(width), ScoreLengthToDevice(height));
        return;
    }
    // Cut to the visible part after the widths have been raised. With xmin at 0, a box at x -10
    // that is 50 wide becomes left 0 and width 40. The vertical cut takes y as the top edge and y
    // + height as the bottom, so it relies on a negative height.
    const double left = std::max(VisibleBounds.xmin, x);
    const double right = std::min(VisibleBounds.xmax, x + width);
    const double top = std::min(VisibleBounds.ymax, y);
    const double bottom = std::max(VisibleBounds.ymin, y + height);
    layer.FilledRect(ScoreToDeviceX(left), ScoreToDeviceY(top), ScoreLengthToDevice(right - left),
                     ScoreLengthToDevice(bottom - top));
}

// Unlike FillScoreBox, this neither raises the sizes nor clips them, and the line width handed to
// the layer is 1 at any zoom and in print.
void FrameScoreBox(double x, double y, double width, double height)
{
    if (MeasuringPass) return;
    ScoreDrawing().RectOutline(ScoreToDeviceX(x), ScoreToDeviceY(y), ScoreLengthToDevice(width),
                               ScoreLengthToDevice(height), 1);
}
void FrameDottedScoreBox(double x, double y, double width, double height)
{
    if (MeasuringPass) return;
    ScoreDrawing().DottedRect(ScoreToDeviceX(x), ScoreToDeviceY(y), ScoreLengthToDevice(width),
                              ScoreLengthToDevice(height), 1);
}
void ScoreMoveTo(double x, double y)
{
    if (MeasuringPass) return;
    ScoreDrawing().MoveTo(ScoreToDeviceX(x), ScoreToDeviceY(y));
}
void ScoreLineTo(int, double x, double y, double width)
{
    if (MeasuringPass) return;
    EnsureVisibleLength(width);
    ScoreDrawing().LineTo(ScoreToDeviceX(x), ScoreToDeviceY(y), ScoreLengthToDevice(width), 0, 2);
}
// dx and dy are distances, so they go through the length conversion; the point conversion would
// treat them as places on the page.
void ScoreLineBy(int, double dx, double dy, double width)
{
    if (MeasuringPass) return;
    EnsureVisibleLength(width);
    ScoreDrawing().LineBy(ScoreLengthToDevice(dx), ScoreLengthToDevice(dy), ScoreLengthToDevice(width), 0, 2);
}
void ScoreDottedLineBy(int, double dx, double dy, double width)
{
    if (MeasuringPass) return;
    EnsureVisibleLength(width);
    ScoreDrawing().DottedLineBy(ScoreLengthToDevice(dx), ScoreLengthToDevice(dy), ScoreLengthToDevice(width), 3, 2);
}
// Only the line width is raised to a pixel here; DrawScoreDisc raises the radius instead, since a
// disc has no outline to keep it visible.
void DrawScoreCircle(double x, double y, double radius, double width)
{
    if (MeasuringPass) return;
    EnsureVisibleLength(width);
    ScoreDrawing().Circle(ScoreToDeviceX(x), ScoreToDeviceY(y), ScoreLengthToDevice(radius), ScoreLengthToDevice(width));
}
void DrawScoreDisc(double x, double y, double radius)
{
    if (MeasuringPass) return;
    EnsureVisibleLength(radius);
    ScoreDrawing().Disc(ScoreToDeviceX(x), ScoreToDeviceY(y), ScoreLengthToDevice(radius), 0);
}
void DrawScoreCurvedBand(double x0, double y0, double xm, double ym, double x1, double y1, double thickness)
{
    if (MeasuringPass) return;
    EnsureVisibleLength(thickness);
    ScoreDrawing().CurvedBand(ScoreToDeviceX(x0), ScoreToDeviceY(y0), ScoreToDeviceX(xm), ScoreToDeviceY(ym),
                              ScoreToDeviceX(x1), ScoreToDeviceY(y1), ScoreLengthToDevice(thickness));
}

// y is negated for ScoreToDeviceY, which takes it running upwards, and the result is negated again
// for the text layer. A given context is current just for this call and the former one is put
// back; null paints in the context already current.
void PaintScoreString(DrawContext* context, const char16_t* text, double x, double y)
{
    if (MeasuringPass || !text) return;
    DrawContext* before = CurrentDrawContext;
    if (context) CurrentDrawContext = context;
    ScoreDrawing().PaintString(ScoreToDeviceX(x), -ScoreToDeviceY(-y), text);
    CurrentDrawContext = before;
}

void FillScoreQuad(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4)
{
    if (MeasuringPass) return;
    ScoreDrawing().FilledQuad(float(ScoreToDeviceX(x1)), float(ScoreToDeviceY(y1)), float(ScoreToDeviceX(x2)),
                              float(ScoreToDeviceY(y2)), float(ScoreToDeviceX(x3)), float(ScoreToDeviceY(y3)),
                              float(ScoreToDeviceX(x4)), float(ScoreToDeviceY(y4)));
}

// Tops and lengths count downwards, hence the negations. The part given by top1 and length1 is
// drawn in the shade colour and is left out when length1 is 0; the second part then takes whatever
// colour is in force. The answer is where a next stroke can start, 3 units past this one: x 100
// and width 1 at zoom 1 give 104. A measuring pass answers 0, so layout cannot use it.
double DrawBarlineStroke(int restoreIndex, int performance, double x, double top1, double length1, double top2,
                         double length2, double width)
{
    if (MeasuringPass) return 0;
    EnsureVisibleLength(width);
    if (length1 != 0) {
        SetDrawColourIndex(ShadeColourIndex(performance));
        FillScoreBox(x, -top1, width, -length1);
        SetDrawColourIndex(restoreIndex);
    }
    // Adding one pixel to the negative height makes this part one pixel shorter than length2.
    FillScoreBox(x, -top2, width, GetOnePixelLength() - length2);
    return x + 3 + width;
}

void ResetBarlinePoints() { barlineCount = 0; }
// The count stops at 199, the last index of the arrays, so writes stay in bounds: from the 200th
// point on, new points share that slot.
void SaveBarlinePoint(double x, double y)
{
    barlineX[barlineCount] = x;
    barlineY[barlineCount] = y;
    if (barlineCount <= 198) ++barlineCount;
}
void GetSavedBarlinePoint(double& x, double& y)
{
    x = barlineX[barlineCount];
    y = barlineY[barlineCount];
}
int SavedBarlinePointCount() { return barlineCount; }

ScorePoint ZeroPoint() { return {}; }

// PrintGuitarTabRhythm is the one switch that starts as true. The drawing layer is not touched;
// ResetScoreDrawingLayer is there for that.
void ResetScorePrimitives()
{
    MeasuringPass = false;
    PrintPass = false;
    ShadeUnhighlightedMusic = false;
    ShowVoiceNumbers = false;
    ShowAttachment = false;
    PrintGuitarTabRhythm = true;
    VisibleBounds = ScoreClipBounds{};
    std::memset(SmallStaffFlags, 0, sizeof SmallStaffFlags);
    currentStave = currentStaffIndex = 0;
    cueSize = false;
    barlineCount = 0;
    std::fill(std::begin(barlineX), std::end(barlineX), 0.0);
    std::fill(std::begin(barlineY), std::end(barlineY), 0.0);
}
