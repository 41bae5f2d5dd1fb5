// The appendage stage of a stave group: accidentals in front of every notehead candidate of the
// group's five-line staves, the clean-up of what the new accidentals explain, then the augmentation
// dots behind the heads (AugmentationDots.h). Removing one attached mark is RemoveAttachedMark of
// NoteCandidate.h.
#pragma once

#include "reading/stages/NoteCandidate.h"
#include "reading/stages/RecognisedSymbol.h"
#include "reading/task/StaveRecord.h"
#include "text/BitImage.h"

#include <cstdint>
#include <functional>

// Mark codes of the accidentals (the stave stream's accidental codes 1-7 plus 127) and of dots.
constexpr int16_t kMarkNatural = 128, kMarkSharp = 129, kMarkFlat = 130, kMarkDoubleSharp = 131;
constexpr int16_t kMarkDoubleFlat = 132, kMarkNaturalSharp = 133, kMarkNaturalFlat = 134;
constexpr int16_t kMarkOneDot = 32;   // 31 + dot count, at most 34
inline bool IsAccidentalMark(int32_t code) { return code >= 128 && code <= 134; }

// The accidental templates are the 8 x 8 set of "Xxxdata" (ClassifierData.h): records 48, 56, 64 ...
// of classes 128-131 take part; a set of 48 records or fewer matches nothing.
constexpr int32_t kFirstAccidentalRecord = 48;
// Records whose header byte 1 holds this variant in bits 4-7 are cue signs, engraved larger than
// a cue head's scan square: only the scans of cue heads compare them.
constexpr int32_t kCueSignVariant = 3;

// Gives the other record of a head two voices share (one box, stems opposed) the accidental that
// the search linked to one of them, when it has none.
void ShareAccidentalsOfSharedHeads(TNoteCandidate* candidates, int32_t count);
// False only when the reading was stopped (what was found so far stays); a handwritten-music page
// is left alone.
bool FindAppenditures(const BitImage& image, const TStaveRecord* staves, int32_t staveCount,
                      TNoteCandidate* candidates, int32_t* candidateCount, TRecognisedSymbol* symbols,
                      int32_t* symbolCount, int32_t firstStave);

// What both passes of one candidate look at.
struct AppendageLists {
    const BitImage& image_;
    const TStaveRecord* staves_;
    int32_t staveCount_;
    TNoteCandidate* candidates_;
    int32_t count_;
    const TRecognisedSymbol* symbols_;
    int32_t symbolCount_;
};

// Both passes: visit(candidate, stave) for each counting candidate of a five-line stave in list
// order, the stave's scale set first; false (at once) when the reading was stopped.
bool ForEachFiveLineHead(const TStaveRecord* staves, int32_t staveCount, const TNoteCandidate* candidates,
                         int32_t candidateCount, int32_t firstStave, const std::function<void(int32_t, int32_t)>& visit);

// Pass A over the candidates: at most one accidental mark each. False when stopped.
bool FindAccidentals(const BitImage& image, const TStaveRecord* staves, int32_t staveCount,
                     TNoteCandidate* candidates, int32_t candidateCount, const TRecognisedSymbol* symbols,
                     int32_t symbolCount, int32_t firstStave);

// The clean-up steps, all over candidates with a doubt of at most 5 (same staff: equal staff number).
void DropDistantAccidentals(TNoteCandidate* candidates, int32_t count);
void SplitSharedCompoundAccidentals(TNoteCandidate* candidates, int32_t count);
void DropDoubledAccidentals(TNoteCandidate* candidates, int32_t count);
// As DropDoubledAccidentals, for the accidentals of the pairs that one leaves (a sure head among
// the two): a sign in a chord's columns belongs to one head. lost[i] is set for each head that
// loses one.
void DropAccidentalsGivenToTwoHeads(TNoteCandidate* candidates, int32_t count, uint8_t* lost);
void DropRestsUnderAccidentals(const TNoteCandidate* candidates, int32_t count, TRecognisedSymbol* symbols,
                               int32_t* symbolCount);
void DropStemmedNotesAtAccidentals(TNoteCandidate* candidates, int32_t* count, double halfGap);
void DropMarksUnderSymbols(TNoteCandidate* candidates, int32_t count, const TRecognisedSymbol* symbols,
                           int32_t symbolCount);
// Removes the own scan's unconfident heads in the column before an engine head whose accidental came
// without a box of its own: they are read from the sign's strokes.
void DropHeadsInBoxlessEngineSigns(TNoteCandidate* candidates, int32_t* count);
// Removes the unconfident candidates that an accidental mark covers and the cue or white heads in
// the dot zone of a dotted head.
void DropNotesCoveredByMarks(TNoteCandidate* candidates, int32_t* count);

// Narrows the accidental window [left, right] of candidate c by its neighbours on the staff.
void LimitAccidentalWindow(int32_t* left, int32_t* right, const TNoteCandidate* candidates, int32_t count,
                           int32_t c, double halfGap);
// Whether a symbol, a head or an accidental or articulation mark of the staff lies in the box. With
// `signSquares` an accidental mark occupies only the rows within a quarter space of its head's
// line, where the sign's body lies: the signs of a chord stand in columns, each box reaching over
// its neighbours' lines, and a box blocking all of them would hide their signs.
bool IsAppendageBoxOccupied(int32_t xFrom, int32_t xTo, int32_t yFrom, int32_t yTo, int32_t staffNumber,
                            const TStaveRecord* staves, int32_t staveCount, int32_t stave, int32_t stepToIgnore,
                            const TNoteCandidate* candidates, int32_t candidateCount,
                            const TRecognisedSymbol* symbols, int32_t symbolCount, bool signSquares = false);

// Installs the stage and the chord dot step into the stave-group pass;
// false when the pass has no step of its name.
bool InstallAppendageStage();
