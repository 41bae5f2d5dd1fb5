// What the pass loop works with: the per-kind construct vectors of a parse, the construct stages in
// their fixed order (each an entry that answers true until its stage is built; a test may put a
// stage of its own in), and the facade's three callbacks.
#pragma once
#include "engine/ConstructKinds.h"

#include <cstdint>
#include <functional>

class TParseDispatcher;

using THNPProgressCallback = void (*)(int32_t, int32_t);
using THNPPollCallback = int32_t (*)(int32_t);
using THNPSymbolCallback = int32_t (*)(int32_t code, const void* record, const void* same);

// Constructs of the passes by value; capacities are set once, so none ever moves.
struct TConstructStore
{
    TConstructVector<TBeamGroupConstruct> beamGroups{4000};
    TConstructVector<TBeamConstruct> beams{4000};
    TConstructVector<TStemConstruct> stems{4000};
    TConstructVector<THeadConstruct> heads{13000};
    TConstructVector<TAccidentalConstruct> accidentals{3000};
    TConstructVector<TClefConstruct> clefs{200};
    TConstructVector<TKeySignatureConstruct> keySignatures{300};
    TConstructVector<TDotConstruct> dots{2000};
    TConstructVector<TRestConstruct> rests{2000};
    TConstructVector<TTailedRestConstruct> tailedRests{2000};
    TConstructVector<TBarlineConstruct> barlines{2000};
    TConstructVector<TArcConstruct> arcs{2000};
    TConstructVector<TEnvelopeConstruct> envelopes{1000};
    TConstructVector<THairpinConstruct> hairpins{1000};
    TConstructVector<TArticulationConstruct> articulations{600};
    TConstructVector<TTailConstruct> tails{4000};

    // Every vector but the articulations', in the order the pass resets destroy them.
    void DestroyPassConstructs();
};

enum TParseStage : int
{
    kStageBeamPass,
    kStageStemsFromLines,
    kStageBarlines,
    kStageStemlessHeads,
    kStageAccidentals,
    kStageTailedRests,
    kStageBlockRests,
    kStageArcsAndHairpins,
    kStageRests,
    kStageClefs,
    kStageKeySignatures,
    kStageCount
};

// One run of a construct stage: the search code it installs, and the progress span it reports in
// (the beam pass reports through its span; the other stages run at one point of the pass).
struct TStageRun
{
    uint32_t code;
    int32_t progressFrom, progressTo;
};
using TParseStageEntry = bool (*)(TParseDispatcher&, const TStageRun&);
// The program's stage in that place of the order; null while the stage is not built, and such a
// stage answers true.
TParseStageEntry ProgramStage(TParseStage stage);

// Stages put in for a test. A filled entry runs in the stage's place with the stage's search code;
// an empty one leaves the program's stage there, unless `onlyTheseStages` leaves every program
// stage out (an empty entry then answers true).
struct TParseStageHooks
{
    std::function<bool(TParseDispatcher&, TParseStage, uint32_t code)> stages[kStageCount];
    bool onlyTheseStages = false;
    // The statistics pass's question whether the pen estimate has settled; empty accepts.
    std::function<bool(TParseDispatcher&, int round)> acceptPenEstimate;
};
TParseStageHooks& ParseStageHooks();

// Search codes of the stages: bit 1 own the regions, bit 3 store, bit 5 learn.
inline constexpr uint32_t kSearchLearn = 32, kSearchOwnStoreLearn = 42, kSearchOwnStore = 10, kSearchStore = 8;
// Option bits of the parameter block's first word that switch stages.
inline constexpr uint64_t kOptionKeySignatures = 1ull << 1, kOptionBarlines = 1ull << 3,
                          kOptionClefBits = (1ull << 5) | (1ull << 6) | (1ull << 7);
// The statistics pass asks its question at most this often, then takes its last estimate.
inline constexpr int kMaxStatisticsRounds = 4;
