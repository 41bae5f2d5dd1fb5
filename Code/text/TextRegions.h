// The engine's text lines of a page: groups of text-sized components read as lines, the lyric
// lines under the staves and every other line of words, kept in two tables until the next page
// and read by the engine's later steps through word ids (line x 1000 + word).
#pragma once
#include <cstdint>
#include <vector>

#include "text/LineReader.h"

// The engine's packed points and boxes (its geometry header defines them; callers that build or
// read a box include it).
namespace quenz {
using PackedPoint = int64_t;
struct Box;
}  // namespace quenz

namespace enginetext {

struct TextWordRecord {
  int32_t left, top, right, bottom;
  int32_t score;
  char text[32];
};

struct TextLineRecord {
  quenz::PackedPoint start;  // column high, row low
  quenz::PackedPoint end;
  int32_t letterHeight;
  int32_t style;
  uint8_t kind;  // 0 text, 1 chord symbol, 2 lyric line
  int32_t wordCount;
  TextWordRecord* words;
};

enum : uint8_t { kTextLineOrdinary = 0, kTextLineChord = 1, kTextLineLyric = 2 };

void FindTextRegions(bool wantLyrics, bool wantTexts);
void FreeTextRegions();

int32_t GetLyricLineCount();
int32_t GetTextLineCount();
quenz::PackedPoint GetLyricLineStart(int32_t i);
quenz::PackedPoint GetTextLineStart(int32_t i);
quenz::PackedPoint GetLyricLineEnd(int32_t i);
quenz::PackedPoint GetTextLineEnd(int32_t i);
int32_t GetLyricLineTextSize(int32_t i);
int32_t GetTextLineTextSize(int32_t i);
int32_t GetLyricLineStyle(int32_t i);
int32_t GetTextLineStyle(int32_t i);
uint8_t GetTextLineKind(int32_t i);
int32_t GetLyricLineWordCount(int32_t i);
int32_t GetTextLineWordCount(int32_t i);
const char* GetLyricWordText(int32_t id);
const char* GetTextWordText(int32_t id);
int32_t GetLyricWordCentreX(int32_t id);
int32_t GetTextWordCentreX(int32_t id);
quenz::Box GetLyricWordBox(int32_t id);  // (top, left) and (bottom, right), row high
quenz::Box GetTextWordBox(int32_t id);
int32_t GetLyricWordScore(int32_t id);
int32_t GetTextWordScore(int32_t id);
void EraseLyricWordText(int32_t id);
void EraseTextWordText(int32_t id);

inline int32_t MakeTextWordId(int32_t line, int32_t word) { return line * 1000 + word; }
inline void SplitTextWordId(int32_t id, int32_t& line, int32_t& word) {
  line = id / 1000;
  word = id % 1000;
}
inline int32_t GetWordIdLine(int32_t id) { return id / 1000; }

// Reader codes to plain text (sharp, flat, quotes, ligatures), cut to 31 characters.
void ConvertEngineText(const char* in, char out[32]);

// Puts the text regions behind the engine's text-reader link.
void InstallEngineTextRegions();

// Shared with the lyric lines at baseline rows.
struct CandidateLine {
  int32_t top = 0, left = 0, letterHeight = 0;
  std::vector<ReadLineWord> words;
};
int32_t H(int32_t hundredths);
quenz::Box DeskewBoxRows(quenz::Box box);
quenz::Box ReskewBoxRows(quenz::Box box);
bool IsTextSizedComponent(quenz::Box box);
CandidateLine ReadComponentsAsLine(const std::vector<int32_t>& members, uint8_t mode);
void FillLineRecord(TextLineRecord& record, const CandidateLine& line, uint8_t kind);
void LineBaselineEnds(const CandidateLine& line, quenz::PackedPoint& start, quenz::PackedPoint& end);
int32_t SkewCorrectedPageRows();
// The tables the lyric lines fill.
std::vector<uint8_t>& ComponentUsedFlags();
void AllocateLyricTable(int32_t capacity);
bool AppendLyricLine(const TextLineRecord& record);  // copies the words; false when full
bool AppendTextLine(const TextLineRecord& record);
TextLineRecord& LyricLineAt(int32_t i);
void FreeLineRecord(TextLineRecord& record);

}  // namespace enginetext
