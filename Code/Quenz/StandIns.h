// Engine stages the pipelines call that are not built yet: each does nothing (or finds nothing)
// until its own file replaces it, so that the pipelines run end to end.
#pragma once
#include <cstdint>

#include "EngineDriver.h"
#include "Geometry.h"
#include "Lnheadpt.h"
#include "Mocgkey.h"

namespace quenz {

// Symbol finders and their clean-ups.
void FindBeams();
void FindStems();
void FindSlurs();
void FindBrackets();
void BuildBarsAndChords();
void ReleaseBarsAndChords();
void ReleaseBeams();
void ReleaseSlurs();
void FreeStems();
void ReleaseBrackets();
void FreeSegmentLattice();

// The outlines of the finders not built yet: each leaves the outline empty.
struct EraseOutline;
int32_t GetStemEraseOutline(int32_t stem, EraseOutline* outline);
void GetSlurOutline(int32_t slur, EraseOutline* outline);

// Stem, beam and slur tables until their finders land: filled only through AddStem, AddBeam and
// AddSlur (which register the ends), read through the accessors the finders will offer. Points
// are packed with the column in the high half; widths and thicknesses in 1/1024 pixel.
int32_t AddStem(PackedPoint top, PackedPoint bottom, int32_t width, int32_t cost);
int32_t GetStemCount();
PackedPoint GetStemTopEnd(int32_t i);
PackedPoint GetStemBottomEnd(int32_t i);
int32_t GetStemWidth(int32_t i);
int32_t GetStemCost(int32_t i);
void RemoveStemEndPoints(int32_t i);
int32_t AddBeam(PackedPoint left, PackedPoint right, int32_t thickness, int32_t cost);
int32_t GetBeamCount();
PackedPoint GetBeamLeftEnd(int32_t i);
PackedPoint GetBeamRightEnd(int32_t i);
int32_t GetBeamThickness(int32_t i);
int32_t GetBeamCost(int32_t i);
void RemoveBeamEndPoints(int32_t i);
// A slur here is straight from end to end.
int32_t AddSlur(PackedPoint left, PackedPoint right, int32_t cost);
int32_t GetSlurCount();
PackedPoint GetSlurLeftEnd(int32_t i);
PackedPoint GetSlurRightEnd(int32_t i);
int32_t GetSlurCost(int32_t i);
// The slur's row at a column of its own; another column stops the engine.
int32_t GetSlurRowAt(int32_t i, int32_t column);
void RemoveSlurEndPoints(int32_t i);

// Classification, object graph and result score.
void ResolveAmbiguities(int32_t mode);
void ResolveAmbiguitiesTrial();
void ClassifySeparateSymbols();
void RunAmbiguityPass(int32_t mode);
void RecheckAmbiguities();
void FinishAmbiguities();
void ReleaseAmbiguityTables();
void ReleaseClassifier();
void ReleaseSymbolAtoms();
void ReleaseSymbolWorkBitmap();

// The engine's own writers and the post-processing before them: each answers success (a null
// key) and writes nothing.
struct MscriptScore;
void FreeNiffBuffer();
const char* TidyEngineScore(MscriptScore& score);
void TimeBarsAndVoices(MscriptScore& score, bool flag);
void AttachMarksToNotes(MscriptScore& score);
void TotalDurations(MscriptScore& score);
const char* WriteEngineNiff(MscriptScore& score, const char* path);
const char* WriteEngineMusicXml(MscriptScore& score, const char* path);
const char* WriteEngineMusicXml11(MscriptScore& score, const char* path);
const char* WriteEngineMidi(MscriptScore& score, const char* path, int32_t flag, const void* extra);

// What the result score reads of the slur and hairpin finders beyond the tables above: the stand-in
// slurs have no bend and no side.
int32_t GetSlurRadius(int32_t i);
uint8_t GetSlurSide(int32_t i);

}  // namespace quenz
