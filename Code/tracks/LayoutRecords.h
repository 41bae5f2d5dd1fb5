// The records one laid-out system becomes, the same the reading stages make for a stave group,
// with their limits; and the page units of the layout: page x of a layout x, millimetres in pixels.
#pragma once

#include "reading/stages/ChordDiagram.h"
#include "reading/stages/CurveLineCandidates.h"
#include "reading/stages/NoteCandidate.h"
#include "reading/stages/RecognisedSymbol.h"
#include "reading/interpretation/StaveGroupEmission.h"
#include "reading/task/StaveRecord.h"
#include "text/TextItems.h"
#include "tracks/LayoutState.h"

#include <cmath>
#include <cstdint>

constexpr int32_t kLayoutNoteLimit = 4096;
constexpr int32_t kLayoutSymbolLimit = 1024;   // no symbol is made once this many exist
constexpr int32_t kLayoutCurveLimit = 512;
constexpr int32_t kLayoutLineLimit = 768;
constexpr int32_t kLayoutTextLimit = 1280;
constexpr int32_t kLayoutLongTextLimit = 256;
constexpr int32_t kLayoutChordLimit = 128;

// Where the layout's own values go in the records the stave-group writer reads.
//   TNoteCandidate: voice in stageWord1, the display value (-1 drawn hidden, 0) in stageWord2, the
//   note item's three extra bits in noteForm, the placement (-1 above, 1 below) in staffSideHint.
//   TRecognisedSymbol: voice in variant, the caller's symbol byte in templateFlag, the display value
//   in variantWeight, the kind word in reserved and as the steps it spans (topStep its low half,
//   bottomStep its high half), the first flag byte in tagged, the last (a time signature's display
//   flag, which the writer takes as its style) in holdsTime, the stave's top y in refY and its
//   line spacing in gap.
struct LayoutRecords {
    TNoteCandidate* notes = nullptr;
    int32_t noteCount = 0;
    TRecognisedSymbol* symbols = nullptr;
    int32_t symbolCount = 0;
    TCurveCandidate* curves = nullptr;
    int32_t curveCount = 0;
    TLineCandidate* lines = nullptr;
    int32_t lineCount = 0;
    TTextItem* texts = nullptr;
    int32_t textCount = 0;
    TLongTextItem* longTexts = nullptr;
    int32_t longTextCount = 0;
    TChordDiagram* chords = nullptr;
    int32_t chordCount = 0;
    const TStaveRecord* staves = nullptr;
    int32_t staveCount = 0;
};
// The same records as the stave-group writer takes them.
StaveGroupRecords AsStaveGroupRecords(LayoutRecords& records);

// The width of a text in page pixels (at the layout's resolution) in the font of its text type
// (the type code a text item keeps). By default the renderer measures; tests install a fixed advance.
typedef int32_t (*LayoutTextMeasure)(const TCHAR* text, int32_t textType);
void SetLayoutTextMeasure(LayoutTextMeasure measure);   // null: the renderer again
int32_t MeasureLayoutText(const TCHAR* text, int32_t textType);

// The stave of a laid-out staff in the record set: its top, bottom and line spacing in pixels;
// zeros when the set holds no such stave.
struct Stave {
    int32_t top = 0, bottom = 0, spacing = 0;
};
Stave StaveOf(const LayoutRecords* records, const StaffLayout& staff);

// ---- Units ------------------------------------------------------------------------------------------
inline double LayoutRatio()
{
    return LayoutRun.referenceStaveSize == 0 ? 1.0 : LayoutRun.staveSize / LayoutRun.referenceStaveSize;
}
inline int32_t PageX(double x)
{
    const double L = LayoutRun.leftMargin;
    return static_cast<int32_t>(((x * LayoutRun.dpi / 25.4) - L) * (LayoutRun.staveSize * 0.75 / 6) + L + 0.5);
}
inline double PageXUnrounded(double x)
{
    const double L = LayoutRun.leftMargin;
    return ((x * LayoutRun.dpi / 25.4) - L) * (LayoutRun.staveSize * 0.75 / 6) + L;
}
inline int32_t Px(double mm) { return static_cast<int32_t>(mm * LayoutRun.dpi / 25.4 + 0.5); }
inline double PxF(double mm) { return mm * LayoutRun.dpi / 25.4; }
inline int32_t RoundHalfAway(double v) { return static_cast<int32_t>(std::lround(v)); }
// A signed-magnitude byte: bit 7 the sign.
inline int32_t SignedMagnitude(uint8_t b) { return (b & 0x80) ? -(b & 0x7F) : (b & 0x7F); }

// A clearance over [xStart, xEnd] of the height, on the staff's upper (-1) or lower (1) list; the
// entry's index, or -1 when the list is full or the height not above 0.
int32_t AddClearance(StaffLayout& staff, int side, int32_t xStart, int32_t xEnd, int32_t height);
// A mark on a record's list; false when the list holds ten.
bool AddLayoutMark(TAttachedMark* marks, int16_t* count, int16_t code, int32_t value, int16_t x0 = 0, int16_t x1 = 0,
                   int16_t y0 = 0, int16_t y1 = 0);
