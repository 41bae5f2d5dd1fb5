// Writing one stave group (a system of the page being read) into the reading stave streams: per
// staff its system record, its clefs, keys, time signatures, bar lines, rests and chords in page
// order with the slurs, hairpins, tuplets, marks, fingerings, chord diagrams and texts they carry,
// each item with its entry in the page's rectangle table, and a system break in every stream slot.
#pragma once

#include "reading/stages/ChordDiagram.h"
#include "reading/stages/CurveLineCandidates.h"
#include "reading/stages/NoteCandidate.h"
#include "reading/stages/RecognisedSymbol.h"
#include "reading/task/StaveRecord.h"
#include "text/TextItems.h"

#include <cstdint>

// The records of one group. The writer marks what it writes (symbols and heads get doubt 10, texts
// class 255) and frees nothing. Curve and line counts bound the links of marks; a link or a staff
// outside its table is passed over.
struct StaveGroupRecords {
    TRecognisedSymbol* symbols = nullptr;
    int32_t symbolCount = 0;
    TNoteCandidate* notes = nullptr;
    int32_t noteCount = 0;
    const TCurveCandidate* curves = nullptr;
    int32_t curveCount = 0;
    const TLineCandidate* lines = nullptr;
    int32_t lineCount = 0;
    TTextItem* texts = nullptr;
    int32_t textCount = 0;
    TLongTextItem* longTexts = nullptr;
    int32_t longTextCount = 0;
    const TChordDiagram* frames = nullptr;
    int32_t frameCount = 0;
    const TStaveRecord* staves = nullptr;
    int32_t firstStave = 0;
    int32_t staveCount = 0;
    bool handwriting = false;   // chord boxes leave out the boxes of attached marks
};

// False when a stream cannot grow ("MGS_memtask" reported); what was appended stays.
bool EmitStaveGroupStreams(StaveGroupRecords& group);

// The numerator and denominator code of the time signature in force before the group: the last
// one of the score's and the reading streams that stands in the latest system (on a tie the lower
// staff's); -1, -1 when there is none.
void TimeSignatureInForce(int slotCount, int& numerator, int& denominatorCode);

// Installs the writer as the stave-group pass's last stage; false when the pass has no step of its name.
bool InstallStaveGroupEmission();
