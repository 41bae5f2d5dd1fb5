// The handwriting rows typeset by the score renderer: the scales that relate the rows' units to the
// renderer's, the renderer's row tables kept intact around a typeset drawing, and a typeset page
// whose staff table is a part's staff row and whose streams are written from the notation records
// of its bars. Main thread; the bars are read under HandScoreLock, which the callers take.
#pragma once

#include <cstdint>

struct CInkBar;
struct PageData;

// The scale set the renderer and the synthetic ink read after layoutHandwritingParts.
struct TypesetScaleSet {
    double unitScale = 0, halfUnitScale = 0, fifthUnitScale = 0;
    double glyphScale = 0, rowScale = 0;
    int32_t areaWidth = 1, areaHeight = 1, firstAreaHeight = 0;
    double percentScale = 0, pointScale = 0;
};
TypesetScaleSet& TypesetScales();

// Nothing without parts. In the strip modes the zoom follows the area's height first.
void layoutHandwritingParts();
// The renderer's row tables (rows, names, geometry, hidden staves, system boxes) saved and put back.
void saveTypesetState();
void restoreTypesetState();

// The program's typeset page, its streams sized for one row.
PageData& TypesetPage();
// The page set up for a part's row (bar null) or for one bar (no offset, no width); the stream of
// staff k is firstStaff + k, as is its staff-table entry. Gives the percentage scale / 100.
double setUpTypesetPage(PageData& page, int32_t part, int32_t firstStaff, const CInkBar* bar);
void writeStaffStreamHeader(PageData& page, int32_t firstStaff, int32_t staff);
void appendBarNotationToStream(const CInkBar* bar, int32_t x, int32_t firstStaff, int32_t staff, PageData& page);
void readClefAndKeyOfBar(const CInkBar* bar, int32_t staff, int32_t* clef, int32_t* key);
void endStaffStream(PageData& page, int32_t firstStaff, int32_t staff);

// One bar's notation as a one-bar typeset page, laid out as in the Overlaid - Typeset mode; null
// when the bar has no notation to show.
PageData* typesetBarPage(CInkBar* bar, int32_t part, bool replaceAll);

// A part's row of the strip under the ink typeset by the renderer into the view box (top, left,
// bottom, right), its bars where the ink's bars stand at the rows' scroll; bars left of the view
// carry only their clef and key. False when the part has no bars to show.
bool drawPartStripRow(int32_t part, int32_t top, int32_t left, int32_t bottom, int32_t right);
