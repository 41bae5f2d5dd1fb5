// Reading the result score: range-checked accessors by page, system, stave, bar and element, the
// queries by engine object key, and the chord, duration and bar-item helpers.
#pragma once
#include <cstdint>

#include "Mscript.h"

namespace quenz {

// A count whose indices lie out of range answers 0; a checked accessor stops the run instead.
MscriptScore* GetMscriptScore();
int32_t GetMscriptPageCount();
MscriptPage* GetMscriptPage(int32_t p);
int32_t GetMscriptSystemCount(int32_t p);
MscriptSystem* GetMscriptSystem(int32_t p, int32_t s);
int32_t GetMscriptSlurCount(int32_t p, int32_t s);
void GetMscriptSlur(MscriptSlur* out, int32_t p, int32_t s, int32_t i);
int32_t GetMscriptStaveCount(int32_t p, int32_t s);
MscriptStave* GetMscriptStave(int32_t p, int32_t s, int32_t k);
int32_t GetMscriptBarCount(int32_t p, int32_t s, int32_t k);
MscriptBar* GetMscriptBar(int32_t p, int32_t s, int32_t k, int32_t b);
// Every chord, clef or key signature of the bar in item order, in a buffer of the accessor that
// its next call overwrites.
const MscriptChord* GetMscriptBarChords(int32_t p, int32_t s, int32_t k, int32_t b, int32_t* count);
const MscriptClef* GetMscriptBarClefs(int32_t p, int32_t s, int32_t k, int32_t b, int32_t* count);
const MscriptKeySignature* GetMscriptBarKeySignatures(int32_t p, int32_t s, int32_t k, int32_t b, int32_t* count);
void GetMscriptBarTimeSignature(MscriptTimeSignature* out, int32_t p, int32_t s, int32_t k, int32_t b, bool* found);
void GetMscriptBarBarline(MscriptBarline* out, int32_t p, int32_t s, int32_t k, int32_t b, bool* found);
int32_t GetMscriptDynamicCount(int32_t p, int32_t s, int32_t k);
void GetMscriptDynamic(MscriptDynamic* out, int32_t p, int32_t s, int32_t k, int32_t i);
int32_t GetMscriptFlowControlCount(int32_t p, int32_t s, int32_t k);
void GetMscriptFlowControl(MscriptFlowControl* out, int32_t p, int32_t s, int32_t k, int32_t i);
int32_t GetMscriptFloatingSymbolCount(int32_t p, int32_t s, int32_t k);
void GetMscriptFloatingSymbol(MscriptFloatingSymbol* out, int32_t p, int32_t s, int32_t k, int32_t i);
int32_t GetMscriptLyricLineCount(int32_t p, int32_t s, int32_t k);
void GetMscriptLyricLine(MscriptLyricLine* out, int32_t p, int32_t s, int32_t k, int32_t i);
int32_t GetMscriptLyricElementCount(int32_t p, int32_t s, int32_t k, int32_t line);
void GetMscriptLyricElement(MscriptLyricElement* out, int32_t p, int32_t s, int32_t k, int32_t line, int32_t i);
int32_t GetMscriptTextCount(int32_t p, int32_t s, int32_t k);
void GetMscriptText(MscriptText* out, int32_t p, int32_t s, int32_t k, int32_t i);

// Object keys: number in the high, kind in the low 32 bits; boxes packed row high.
Box GetObjectImageBox(MocgKey key);
bool IsFixedSizeObjectKind(int32_t kind);
int32_t GetObjectCost(MocgKey key);
Box GetSymbolGroupImageBox(const MocgKey* keys, int32_t n);
int32_t GetSymbolGroupCost(const MocgKey* keys, int32_t n);

// Chords and bars.
int32_t GetChordHeadColumn(const MscriptChord& chord);
bool IsRestChord(const MscriptChord& chord);
bool IsGraceChord(const MscriptChord& chord);
int32_t GetChordOuterNoteOffset(const MscriptChord& chord);
Rational GetChordWrittenDuration(const MscriptChord& chord);
Rational GetChordDuration(const MscriptChord& chord);
Rational GetBarDuration(const MscriptBar* bar);
bool IsPlainBarline(const MscriptBar* bar);
int32_t GetBarItemColumn(const MscriptBarItem& item);
int32_t CompareBarItems(const MscriptBarItem& a, const MscriptBarItem& b);
void SortBarItems(MscriptBar& bar);
int32_t CompareLyricElements(const MscriptLyricElement& a, const MscriptLyricElement& b);
void SortLyricElements(MscriptLyricLine& line);
int32_t RenumberBeamIds(MscriptBar& bar);
void SortChordNotes(MscriptChord& chord);
int32_t StaveOffsetToFineUnits(int32_t offset);
int32_t FineUnitsToStaveOffset(int32_t value);

}  // namespace quenz
