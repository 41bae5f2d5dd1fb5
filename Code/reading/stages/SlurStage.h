// The slurs, ties and hairpins stage of a stave group: the engine's slurs and hairpins, the
// program's own tracing of the stave strip (or, for handwritten music, the handwriting results),
// then the pairing of hairpin lines and the attachment of curves to notes.
#pragma once

#include "reading/task/StaveGroupPass.h"

#include <cstdint>

// The work a seed may take before the rest of the stave row is left: pixels probed by its traces,
// about 5 centiseconds of the stage on an ordinary machine (it probes some 90 million pixels a second).
constexpr int64_t kSlowSeedProbes = 4500000;

// The pairing of hairpin lines and the attachment of curves to notes, installed by the
// interpretation; left null, nothing is done.
struct SlurAttachmentServices {
    void (*pairLineCandidates)(StaveGroup& group, int32_t firstLine, int32_t firstOwnLine, int32_t h) = nullptr;
    void (*classifyCurveCandidates)(StaveGroup& group, int32_t firstCurve, int32_t staveInGroup, double halfSpace) = nullptr;
};
SlurAttachmentServices& SlurAttachmentHooks();

struct SlurStageSettings {
    bool readSlurs = true;       // "Read slurs, hairpins and ties"
    int32_t resolution = 300;    // of the page, dots per inch
    int64_t slowSeedProbes = kSlowSeedProbes;
};
// The page step W and the half step h of a resolution.
int32_t SlurPageStep(int32_t resolution);
int32_t SlurHalfStep(int32_t resolution);

// Always true: the stage never stops the page.
bool FindSlursTiesHairpins(StaveGroup& group, const SlurStageSettings& settings);
// Takes from the heads of stave k of the group the flags (and the code-149 marks) that an engine
// slur runs through.
void RemoveFlagsCrossedByEngineSlurs(StaveGroup& group, int32_t k);
// What the last run traced: seeds, and seeds that left their row as slow.
struct SlurTraceCounts {
    int32_t seeds = 0, slowSeeds = 0, skippedStaves = 0;
    int64_t probes = 0;          // pixels the seeds' traces probed
};
const SlurTraceCounts& LastSlurTraceCounts();

// Installs the stage into the stave-group pass; false when the pass has no step of its name.
bool InstallSlurStage();
