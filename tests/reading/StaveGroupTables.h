// A stave group pointed at the candidate, symbol, curve and line tables of a test.
#pragma once

#include "reading/task/StaveGroupPass.h"

inline void PointStaveGroup(StaveGroup& g, TNoteCandidate* notes, int32_t* noteCount, TRecognisedSymbol* symbols,
                            int32_t* symbolCount, TCurveCandidate* curves, int32_t* curveCount, TLineCandidate* lines,
                            int32_t* lineCount)
{
    g.notes = notes;
    g.noteCount = noteCount;
    g.symbols = symbols;
    g.symbolCount = symbolCount;
    g.curves = curves;
    g.curveCount = curveCount;
    g.lines = lines;
    g.lineCount = lineCount;
}
