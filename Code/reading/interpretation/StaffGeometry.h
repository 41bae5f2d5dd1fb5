// Where the lines and steps of a stave lie, how large its line gap is, where it sits in its system,
// and the per-thread scale of the stave and page being worked on.
#pragma once

#include "reading/task/StaveRecord.h"

#include <cstdint>

struct PageData;

// A 1-bit image as the interpretation reads it: pixel x of a row in bit x & 7 of byte x / 8, a set
// bit is ink.
struct BitImageView {
    const uint8_t* bytes = nullptr;
    int64_t rowBytes = 0;
    int32_t width = 0, height = 0;
    bool empty() const { return !bytes || width <= 0 || height <= 0 || rowBytes <= 0; }
    bool ink(int32_t x, int32_t y) const
    {
        return x >= 0 && y >= 0 && x < width && y < height && ((bytes[rowBytes * y + (x >> 3)] >> (x & 7)) & 1);
    }
};

// The scale of the stave being worked on, the page metrics and the mode flags. Each thread that
// interprets (the reading task, the main thread, the handwriting worker) has its own, so that one
// never overwrites another's.
struct InterpretationScale {
    int32_t StaffUnit = 1;
    float StaffUnitExact = 1.0f;
    int32_t StaffHalfUnit = 1;
    double PixelScale254 = 0, PixelScale127 = 0, PixelScale508 = 0;
    int32_t NormalStaffMinHeight[7] = {};
    // The page's staff heights in tenths of a millimetre as last computed (0 = not set); only the
    // main thread hands them to the score.
    int32_t pageStaffHeight = 0, pageLargestStaffHeight = 0;
    bool TrackLayoutActive = false;
    bool HandwritingBarActive = false;
    bool HandwrittenMusicActive = false;
    // The handwriting bar image while HandwritingBarActive is set.
    int32_t barImageWidth = 0, barImageHeight = 0, barImageResolution = 0;
    // The image of ReadingPageData, which holds no sprite of its own while a page is read.
    BitImageView readImage;
};
InterpretationScale& Interpretation();
void ResetInterpretationScale();

int32_t RoundHalfAwayFromZero(double v);

// Line positions relative to the stave's top-line y, at page column x.
float GetStaffLineY(const TStaveRecord* staves, int32_t n, int32_t j, int32_t x);
int32_t GetStaffLineYRounded(const TStaveRecord* staves, int32_t n, int32_t j, int32_t x);
int32_t GetStaffTopLineY(const TStaveRecord* staves, int32_t n, int32_t x);

// Absolute page rows of staff steps: step 4 (extended: 11) is the top line, each step down half a
// line gap.
int32_t GetStaffStepY(const TStaveRecord* staves, int32_t count, int32_t n, int32_t x, int32_t s);
int32_t GetStaffStepYExtended(const TStaveRecord* staves, int32_t count, int32_t n, int32_t x, int32_t s);

double GetStaffSpaceHeight(const TStaveRecord* staves, int32_t count, int32_t n);
int32_t GetStaffSpaceHeightRounded(const TStaveRecord* staves, int32_t count, int32_t n);
double GetPageStaffSpaceHeight(const StaffEntry* entries, int32_t count, int32_t n);

int32_t GetStaffIndexInSystem(const TStaveRecord* staves, int32_t count, int32_t n);
int32_t FindStaffInSystem(const TStaveRecord* staves, int32_t count, int32_t first, int32_t k);
int32_t CountSystemStaves(const TStaveRecord* staves, int32_t end, int32_t first);
int32_t CountNonTabStavesToSystemEnd(const TStaveRecord* staves, int32_t count, int32_t n);

// Sets StaffUnit, StaffUnitExact and StaffHalfUnit for stave n; answers StaffHalfUnit.
int32_t SetStaffScaleMetrics(const TStaveRecord* staves, int32_t n);

// The page being read (the handwriting bar while HandwritingBarActive is set).
int32_t GetPageResolution();
int32_t GetReadImageWidth();
int32_t GetReadImageHeight();
int32_t GetReadBaseStaffCount();
int32_t GetReadRectangleLeft(int32_t i);
int32_t GetReadRectangleRight(int32_t i);

// Whether line positions are laid evenly instead of along the traced shapes.
bool StaffLinesEvenlySpaced();
