// What the recognition stages ask of the engine's result score and of the handwriting results for
// one stave: objects in a box, slurs crossing a box, the stave's own symbols. The interpretation
// installs the answers; left null, the engine has nothing there.
#pragma once

#include "reading/RecognisedSymbol.h"
#include "reading/StaveRecord.h"

#include <cstdint>

struct StageEngineQueries {
    // -1 when no engine object of the stave's system overlaps the box, else a column of the first.
    int32_t (*objectInBox)(const TStaveRecord* staves, int32_t staveCount, int32_t stave, int32_t left, int32_t top,
                           int32_t right, int32_t bottom, int32_t flags, int32_t extent) = nullptr;
    bool (*slurCrossesBox)(int32_t system, int32_t left, int32_t top, int32_t right, int32_t bottom) = nullptr;
    // The engine's clefs, time signatures, rests and bar lines of the stave.
    bool (*addStaveSymbols)(const TStaveRecord* staves, int32_t staveInSystem, TRecognisedSymbol* symbols,
                            int32_t* count, int32_t staffNumber, int32_t stave) = nullptr;
    // The handwriting engine's symbols of the stave; answers the conversion's success.
    bool (*addHandwrittenSymbols)(const TStaveRecord* staves, int32_t staveCount, int32_t system,
                                  int32_t staveInSystem, TRecognisedSymbol* symbols, int32_t* count,
                                  int32_t staffNumber, int32_t stave) = nullptr;
};
StageEngineQueries& EngineQueries();

inline int32_t EngineObjectInBox(const TStaveRecord* staves, int32_t count, int32_t stave, int32_t left, int32_t top,
                                 int32_t right, int32_t bottom, int32_t flags, int32_t extent)
{
    auto q = EngineQueries().objectInBox;
    return q ? q(staves, count, stave, left, top, right, bottom, flags, extent) : -1;
}
