// What the result score reads of the engine's other tables when it places slurs, texts and marks
// and answers queries by object key: the fixed-size symbol list, the slur, hairpin, stem and beam
// finders, and the text reader's lines and words. The engine's own tables are bound by default;
// the text reader, a library above the engine, installs its part; tests install synthetic tables.
#pragma once
#include <cstdint>

#include "Geometry.h"
#include "TextReaderLink.h"

namespace quenz {

struct ResultScoreSources {
  // The fixed-size symbol list (indices; boxes packed row high).
  int32_t (*GetFixedSizeSymbolCount)() = nullptr;
  int32_t (*ListFixedSizeSymbols)(bool (*predicate)(int32_t), int32_t** out) = nullptr;
  bool (*IsLiveDynamicSymbol)(int32_t) = nullptr;
  bool (*IsLiveFlowControlSymbol)(int32_t) = nullptr;
  bool (*IsLiveFloatingSymbol)(int32_t) = nullptr;
  bool (*IsLiveAccidentalSymbol)(int32_t) = nullptr;
  int32_t (*GetFixedSizeSymbolClass)(int32_t) = nullptr;
  Box (*GetFixedSizeSymbolBox)(int32_t) = nullptr;
  int32_t (*GetFixedSizeSymbolCost)(int32_t) = nullptr;

  // Finders (points packed column high).
  PackedPoint (*GetSlurLeftEnd)(int32_t) = nullptr;
  PackedPoint (*GetSlurRightEnd)(int32_t) = nullptr;
  int32_t (*GetSlurRadius)(int32_t) = nullptr;
  uint8_t (*GetSlurSide)(int32_t) = nullptr;
  int32_t (*GetSlurCost)(int32_t) = nullptr;
  int32_t (*GetHairpinCount)() = nullptr;
  int32_t (*GetHairpinTopRow)(int32_t) = nullptr;
  int32_t (*GetHairpinBottomRow)(int32_t) = nullptr;
  int32_t (*GetHairpinLeftColumn)(int32_t) = nullptr;
  int32_t (*GetHairpinRightColumn)(int32_t) = nullptr;
  int32_t (*GetHairpinKind)(int32_t) = nullptr;
  int32_t (*GetStemCount)() = nullptr;
  PackedPoint (*GetStemTopEnd)(int32_t) = nullptr;
  PackedPoint (*GetStemBottomEnd)(int32_t) = nullptr;
  int32_t (*GetStemCost)(int32_t) = nullptr;
  int32_t (*GetBeamCost)(int32_t) = nullptr;

  // The text reader: lines by index, words by id (line x 1000 + word). Without a reader, no lines.
  int32_t (*GetLyricLineCount)() = nullptr;
  PackedPoint (*GetLyricLineTopLeft)(int32_t) = nullptr;  // column high
  PackedPoint (*GetLyricLineBottomRight)(int32_t) = nullptr;
  int32_t (*GetLyricLineHeight)(int32_t) = nullptr;  // 1/1024 pixel
  int32_t (*GetLyricLineStyle)(int32_t) = nullptr;
  int32_t (*GetLyricLineWordCount)(int32_t) = nullptr;
  const char* (*GetLyricWordText)(int32_t) = nullptr;
  Box (*GetLyricWordBox)(int32_t) = nullptr;  // row high
  int32_t (*GetLyricWordMiddleColumn)(int32_t) = nullptr;
  bool (*IsSeparatorChar)(int32_t) = nullptr;
  int32_t (*GetTextLineCount)() = nullptr;
  PackedPoint (*GetTextLineTopLeft)(int32_t) = nullptr;  // column high
  PackedPoint (*GetTextLineBottomRight)(int32_t) = nullptr;
  int32_t (*GetTextLineHeight)(int32_t) = nullptr;
  int32_t (*GetTextLineStyle)(int32_t) = nullptr;
  int32_t (*GetTextLineType)(int32_t) = nullptr;
  int32_t (*GetTextLineWordCount)(int32_t) = nullptr;
  const char* (*GetTextWordText)(int32_t) = nullptr;
  Box (*GetTextWordBox)(int32_t) = nullptr;  // row high
};

// The engine's own tables, no text reader.
ResultScoreSources DefaultResultScoreSources();
void InstallResultScoreSources(const ResultScoreSources& sources);
// Only the text reader's part (the rest stays as it is).
void InstallResultScoreTextSources(const ResultScoreSources& sources);
const ResultScoreSources& GetResultScoreSources();
void ResetResultScoreSources();

}  // namespace quenz
