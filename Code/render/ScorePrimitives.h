// Page-unit drawing primitives over the device drawing layer (silent in a measuring pass, at least
// one pixel on screen, boxes clipped to the visible part), colour by palette index, stroke widths
// for screen and print, the symbol sizes of small staves and cue notes, and saved bar-line points.
#pragma once

#include "platform/Colours.h"

#include <cstdint>

// Set while a page is laid out without drawing, and while pages are drawn for the printer.
extern bool MeasuringPass;
extern bool PrintPass;
bool IsPrintPass();
// A pass that reaches the drawing layer (not a measuring pass).
bool IsDrawingPass();

struct ScoreClipBounds {
    double xmin = -1e9, ymax = 1e9, xmax = 1e9, ymin = -1e9;
};
extern ScoreClipBounds VisibleBounds;
struct ViewRect {
    std::int32_t top = 0, left = 0, bottom = 0, right = 0;
};
void SetScoreClipBounds(const ViewRect& rect);
bool IsPointInClipBounds(int x, int y);

// Per-staff small-staff flags (from the staff attributes) and the current staff.
constexpr int SmallStaffFlagCount = 68;
extern std::uint8_t SmallStaffFlags[SmallStaffFlagCount];
void SetCurrentStaff(int stave, int staffIndex);
int CurrentStave();
int CurrentStaffIndex();
bool IsSmallStaff(int staffIndex);
void SetCueSize(bool flag);
bool IsCueSize();

double ScaleForSmallStaff(double x);
int ScaleIntForSmallStaff(int n);
double ScaleForCueSize(double x);
int ScaleIntForCueSize(int n);
double ScaleForStaffAndCue(double x);
int ScaleIntForStaffAndCue(int n);

double BaseStrokeThickness();
double BaseStrokeSpacing();
double GetStrokeThickness();
double GetStrokeSpacing();
double GetThinBarlineWidth();
double GetThickBarlineWidth();
int GetStaffHalfSpace(int staffIndex);
double GetOnePixelLength();
void EnsureVisibleLength(double& length);

int MapColourIndexForOutput(int index);
void SetDrawColourIndex(int index);
// The colour of shaded music: 3 (7 in the performance view) while "Shade unhighlighted music" is on
// and a staff row is being edited (CurrentStaffRow >= 0), else black.
int ShadeColourIndex(int performance);
extern bool ShadeUnhighlightedMusic;   // the view settings of these names
extern bool ShowVoiceNumbers;
extern bool ShowAttachment;
extern bool PrintGuitarTabRhythm;   // the score file keeps it (Code/score/ScoreFile.cpp)
void SetScoreTextColour(const ColourTriple& colour);

void FillScoreBox(double x, double y, double width, double height);
void FrameScoreBox(double x, double y, double width, double height);
void FrameDottedScoreBox(double x, double y, double width, double height);
void ScoreMoveTo(double x, double y);
void ScoreLineTo(int pen, double x, double y, double width);
void ScoreLineBy(int pen, double dx, double dy, double width);
void ScoreDottedLineBy(int pen, double dx, double dy, double width);
void DrawScoreCircle(double x, double y, double radius, double width);
void DrawScoreDisc(double x, double y, double radius);
// Text in the current font at a page point; y is given negated (the text layer runs downwards).
class DrawContext;
void PaintScoreString(DrawContext* context, const char16_t* text, double x, double y);
void FillScoreQuad(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4);
void DrawScoreCurvedBand(double x0, double y0, double xm, double ym, double x1, double y1, double thickness);
double DrawBarlineStroke(int restoreIndex, int performance, double x, double top1, double length1, double top2,
                         double length2, double width);

void ResetBarlinePoints();
void SaveBarlinePoint(double x, double y);
void GetSavedBarlinePoint(double& x, double& y);
int SavedBarlinePointCount();

struct ScorePoint {
    double x = 0, y = 0;
};
ScorePoint ZeroPoint();

// Back to the program's start: no passes, no staff, no cue size, no clip, no saved points.
void ResetScorePrimitives();
