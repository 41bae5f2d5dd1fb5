/*
 * Keeps one process-wide table of function pointers through which the placement code reads
 * symbols, slurs, hairpins, stems and text. The table starts with the engine's own functions bound
 * and the text entries null. A full install replaces the whole table and a text install overwrites
 * just the text entries, so when both are used the full one has to come first. Readers fetch the
 * table by reference at the start of a step and call through it.
 */
#include "Quenz/ResultSources.h"

#include "Quenz/Fxdszsym.h"
#include "Quenz/StandIns.h"
#include "Quenz/findhpin.h"

namespace quenz {
namespace {

// Filled by a function call during static initialisation, so initialisers in other source files
// must not rely on it yet.
ResultScoreSources gSources = DefaultResultScoreSources();

}  // namespace

// Text members keep their null initialisers, which PlaceLyricLines and PlaceTextLines take as zero
// lines. GetHairpinKind is bound to a yes/no function: nonzero means crescendo.
ResultScoreSources DefaultResultScoreSources() {
  ResultScoreSources s;
  s.GetFixedSizeSymbolCount = &quenz::GetFixedSizeSymbolCount;
  s.ListFixedSizeSymbols = &quenz::ListFixedSizeSymbols;
  s.IsLiveDynamicSymbol = &quenz::IsLiveDynamicSymbol;
  s.IsLiveFlowControlSymbol = &quenz::IsLiveFlowControlSymbol;
  s.IsLiveFloatingSymbol = &quenz::IsLiveFloatingSymbol;
  s.IsLiveAccidentalSymbol = &quenz::IsLiveAccidentalSymbol;
  s.GetFixedSizeSymbolClass = &quenz::GetFixedSizeSymbolClass;
  s.GetFixedSizeSymbolBox = &quenz::GetFixedSizeSymbolBox;
  s.GetFixedSizeSymbolCost = &quenz::GetFixedSizeSymbolCost;
  s.GetSlurLeftEnd = &quenz::GetSlurLeftEnd;
  s.GetSlurRightEnd = &quenz::GetSlurRightEnd;
  s.GetSlurRadius = &quenz::GetSlurRadius;
  s.GetSlurSide = &quenz::GetSlurSide;
  s.GetSlurCost = &quenz::GetSlurCost;
  s.GetHairpinCount = &quenz::GetHairpinCount;
  s.GetHairpinTopRow = &quenz::GetHairpinTop;
  s.GetHairpinBottomRow = &quenz::GetHairpinBottom;
  s.GetHairpinLeftColumn = &quenz::GetHairpinLeft;
  s.GetHairpinRightColumn = &quenz::GetHairpinRight;
  s.GetHairpinKind = &quenz::IsHairpinCrescendo;
  s.GetStemCount = &quenz::GetStemCount;
  s.GetStemTopEnd = &quenz::GetStemTopEnd;
  s.GetStemBottomEnd = &quenz::GetStemBottomEnd;
  s.GetStemCost = &quenz::GetStemCost;
  s.GetBeamCost = &quenz::GetBeamCost;
  return s;
}

void InstallResultScoreSources(const ResultScoreSources& sources) { gSources = sources; }

// Null members are copied too, so passing a default table detaches the reader. A text member added
// to the struct must also be copied here.
void InstallResultScoreTextSources(const ResultScoreSources& t) {
  ResultScoreSources& s = gSources;
  s.GetLyricLineCount = t.GetLyricLineCount;
  s.GetLyricLineTopLeft = t.GetLyricLineTopLeft;
  s.GetLyricLineBottomRight = t.GetLyricLineBottomRight;
  s.GetLyricLineHeight = t.GetLyricLineHeight;
  s.GetLyricLineStyle = t.GetLyricLineStyle;
  s.GetLyricLineWordCount = t.GetLyricLineWordCount;
  s.GetLyricWordText = t.GetLyricWordText;
  s.GetLyricWordBox = t.GetLyricWordBox;
  s.GetLyricWordMiddleColumn = t.GetLyricWordMiddleColumn;
  s.IsSeparatorChar = t.IsSeparatorChar;
  s.GetTextLineCount = t.GetTextLineCount;
  s.GetTextLineTopLeft = t.GetTextLineTopLeft;
  s.GetTextLineBottomRight = t.GetTextLineBottomRight;
  s.GetTextLineHeight = t.GetTextLineHeight;
  s.GetTextLineStyle = t.GetTextLineStyle;
  s.GetTextLineType = t.GetTextLineType;
  s.GetTextLineWordCount = t.GetTextLineWordCount;
  s.GetTextWordText = t.GetTextWordText;
  s.GetTextWordBox = t.GetTextWordBox;
}

const ResultScoreSources& GetResultScoreSources() { return gSources; }
// Also drops an installed text reader, because the defaults leave its members null.
void ResetResultScoreSources() { gSources = DefaultResultScoreSources(); }

}  // namespace quenz
