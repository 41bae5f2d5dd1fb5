// Attachment of the result score's symbols to its chords: slur ends (with the parts a system
// break cuts apart, and which slurs are ties), lyric syllables, dynamics and hairpins, flow
// controls, floating symbols and texts, found by their columns after the bars are timed.
#pragma once
#include <cstdint>

#include "Mscript.h"

namespace quenz {

// The chord kinds a symbol may attach to.
enum ChordKind : int32_t {
  KindLyric = 0,
  KindText = 1,
  KindDynamic = 2,
  KindFlowControl = 3,
  KindFloatingSymbol = 4,
  KindSlur = 5,
  KindAny = 6,
  KindLyricSplit = 7,
};

struct ChordRef {
  int32_t bar = -1, item = -1;
};

void AttachSymbolsToChords(MscriptScore& score);
bool ChordQualifies(const MscriptChord& chord, int32_t kind);
ChordRef FindNearestChord(const MscriptStave& stave, int32_t column, int32_t kind);
ChordRef FindChordAtOrRight(const MscriptStave& stave, int32_t column, int32_t kind);
// Slurs of one system, telling the callback of every slur whose attachment or tie flag changed.
using SlurChangeCallback = void (*)(int32_t page, int32_t system, int32_t slur);
void AttachSlursOfSystem(MscriptScore& score, int32_t page, int32_t system, SlurChangeCallback changed);

}  // namespace quenz
