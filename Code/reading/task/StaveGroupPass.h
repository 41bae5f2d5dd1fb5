// The stave-group pass: once per system of the page being read, the group-level stages run in a
// fixed order with the clean-up steps that settle clashes between heads, stems, marks and symbols,
// and the group is handed to the emission into the reading stave streams.
#pragma once

#include "reading/stages/CurveLineCandidates.h"
#include "reading/stages/NoteCandidate.h"
#include "reading/stages/RecognisedSymbol.h"
#include "reading/task/StaveRecord.h"
#include "text/TextItems.h"
#include "text/BitImage.h"

#include <cstdint>

// Everything the pass and its steps work on; counts by address.
struct StaveGroup {
    BitImage pageImage, workImage;
    TStaveRecord* staves = nullptr;
    int32_t* staveCount = nullptr;
    TNoteCandidate* notes = nullptr;
    int32_t* noteCount = nullptr;
    TRecognisedSymbol* symbols = nullptr;
    int32_t* symbolCount = nullptr;
    TCurveCandidate* curves = nullptr;
    int32_t* curveCount = nullptr;
    TLineCandidate* lines = nullptr;
    int32_t* lineCount = nullptr;
    TTextItem* texts = nullptr;
    int32_t* textCount = nullptr;
    TLongTextItem* longTexts = nullptr;
    int32_t* longTextCount = nullptr;
    TTextItem* frameTexts = nullptr;
    int32_t* frameTextCount = nullptr;
    int32_t first = 0;              // the group's first stave
    bool handwriting = false;       // the page goes to the handwriting engine
    bool readArticulation = true;   // "Read articulation"
    bool readSlurs = true;          // "Read slurs, hairpins and ties"
    bool firstPageOfNewScore = false;
};

// One step of the pass. A step left without run answers true; only the stages' answers can end
// the pass. The program's start-up installs every step and fails when one is left empty
// (StaveGroupStepLeftEmpty), so only the tests of single stages run the pass with gaps.
struct StaveGroupStep {
    const char* name;
    bool (*run)(StaveGroup& group);
    bool canFail;
};
constexpr int32_t kStaveGroupStepCount = 28;
// The program-wide table, in the order the steps run; each subsystem installs its own entries.
StaveGroupStep* StaveGroupSteps();
// The table as built in: the pass's own steps and articulation installed, the rest empty.
void ResetStaveGroupSteps();
// Installs run as the step of that name; false when there is none.
bool InstallStaveGroupStep(const char* name, bool (*run)(StaveGroup& group));
// The first step of the table without a run, or null when every step has one.
const char* StaveGroupStepLeftEmpty();

// What the pass's own steps ask of later subsystems; left null: 0, or nothing done.
struct StaveGroupServices {
    // How well a head of the own scan is backed by heads that can share its stem.
    int32_t (*chordContextScore)(const StaveGroup& group, int32_t index) = nullptr;
    void (*readTempoText)(StaveGroup& group, int32_t textIndex) = nullptr;
    void (*clearScannedPageMode)() = nullptr;
};
StaveGroupServices& StaveGroupHooks();

// The pass; false ends the page (the counts are then left as they are).
bool FinishStaveGroup(StaveGroup& group);

// The pass's own clean-up steps.
void DropHeadsSharedByStaves(StaveGroup& group, bool stemTest);
void DropBarLinesAlongHeads(StaveGroup& group);
void DropRestsOverHeads(StaveGroup& group);
void DropSmallHeadsInSymbols(StaveGroup& group);
void ResolveObjectConflicts(StaveGroup& group);
void DropCurvesOutsideMusic(StaveGroup& group);
void AddDefaultTempoText(StaveGroup& group);
// Not called by the pass: drops the notes from staff number limit on and those staves' symbols
// other than clefs, keys, time signatures and bar lines.
void DropStavesFrom(StaveGroup& group, int32_t limit);

// The object kinds of the conflict resolution and their boxes (left -0x10000 when none).
enum ConflictKind : int32_t { ConflictSymbol = 1, ConflictHead = 2, ConflictStem = 3, ConflictNone = 4,
                              ConflictMark = 6 };
struct ObjectBox { int32_t left, right, top, bottom; };
ObjectBox GetObjectExtent(const StaveGroup& group, int32_t kind, int32_t index);
int32_t ConflictStrength(const StaveGroup& group, int32_t kind, int32_t index);
bool ObjectsConflict(const StaveGroup& group, int32_t kindA, int32_t a, int32_t kindB, int32_t b);

// Installs the big-symbol stage and the pass into the reading task.
void InstallStaveGroupPass();
