// Guitar chord frames: the small grids of strings and frets printed over the staves are found in
// the page image, decoded into chord diagram records (dots, muted strings, start fret, name) and tied
// to the nearest note or rest; what other stages read out of the grid's ink is taken back.
#pragma once

#include "reading/stages/ChordDiagram.h"
#include "reading/stages/CurveLineCandidates.h"
#include "reading/stages/NoteCandidate.h"
#include "reading/stages/RecognisedSymbol.h"
#include "reading/stages/StageContext.h"
#include "reading/task/StaveRecord.h"
#include "text/BitImage.h"
#include "text/TextItems.h"

#include <cstdint>

constexpr int16_t kChordDiagramMark = 176;

// The lists one call works on; counts by address.
struct GuitarFrameLists {
    TNoteCandidate* candidates = nullptr;
    int32_t* candidateCount = nullptr;
    TRecognisedSymbol* symbols = nullptr;
    int32_t* symbolCount = nullptr;
    TTextItem* texts = nullptr;
    int32_t* textCount = nullptr;
    TLongTextItem* longTexts = nullptr;
    int32_t* longTextCount = nullptr;
    TCurveCandidate* curves = nullptr;
    int32_t* curveCount = nullptr;
    TLineCandidate* lines = nullptr;
    int32_t* lineCount = nullptr;
    TChordDiagram* diagrams = nullptr;   // room for kMaxChordDiagrams
    int32_t* diagramCount = nullptr;
};

// Always true. readFrames is the "Read guitar frames" setting, baseStaffCount the page's.
bool ReadGuitarFrames(StageContext& run, const BitImage& image, const TStaveRecord* staves, int32_t staveCount,
                      GuitarFrameLists& lists, int32_t firstStave, bool readFrames, int32_t baseStaffCount);
// Decodes the grid inside the diagram's box into its start fret and string values; false when the
// box holds no chord frame.
bool ReadChordFrame(StageContext& run, const BitImage& image, TChordDiagram* diagram);
// The cross test of a small component (right and bottom one past).
bool IsXShape(const BitImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom);
// The share of ink pixels in a box; 0 for an empty box.
float InkDensity(const BitImage& image, int32_t x, int32_t y, int32_t width, int32_t height);

// The diagram list of the stave group being read (per thread), filled by the frame step.
struct StaveGroupDiagramList {
    TChordDiagram items[kMaxChordDiagrams];
    int32_t count = 0;
};
StaveGroupDiagramList& StaveGroupDiagrams();
// Installs the frame reader as its stave-group step; false when the pass has no step of its name.
bool InstallGuitarFrames();
