// What the engine calls of its text reader, which lives in a library above the engine and
// installs itself at start-up; without it the engine reads no texts.
#pragma once
#include <cstdint>

#include "Geometry.h"

namespace quenz {

enum class TextReaderRelease {
  BadWords,
  CandidateLists,
  Cuts,
  TextLines,
  Lattice,
  PositionScale,
  LineReader,
  PathSegmenter,
  FullTables,  // FreeTextReader: only in a full release
  Spelling,
  LetterReferences,
  UserDictionary,
};

struct EngineTextReader {
  const char* (*initTextReader)(const char* language) = nullptr;  // an engine error key or null
  void (*findTextRegions)(bool findLyrics, bool findTexts) = nullptr;
  void (*release)(TextReaderRelease what) = nullptr;
  // The words of the page's lyric lines and other text lines (a word id is line x 1000 + word);
  // boxes are two corners packed with the row in the high half.
  int32_t (*lyricLineCount)() = nullptr;
  int32_t (*textLineCount)() = nullptr;
  int32_t (*lyricLineWordCount)(int32_t line) = nullptr;
  int32_t (*textLineWordCount)(int32_t line) = nullptr;
  Box (*lyricWordBox)(int32_t wordId) = nullptr;
  Box (*textWordBox)(int32_t wordId) = nullptr;
  void (*markLyricWordUnused)(int32_t wordId) = nullptr;
  void (*markTextWordUnused)(int32_t wordId) = nullptr;
  int32_t (*lyricWordCost)(int32_t wordId) = nullptr;
  int32_t (*textWordCost)(int32_t wordId) = nullptr;
};
void InstallEngineTextReader(const EngineTextReader& reader);
const EngineTextReader& GetEngineTextReader();

// The page's words through the installed reader: without one there are no lines and no words.
inline int32_t MakeTextWordId(int32_t line, int32_t word) { return line * 1000 + word; }
int32_t GetLyricLineCount();
int32_t GetTextLineCount();
int32_t GetLyricLineWordCount(int32_t line);
int32_t GetTextLineWordCount(int32_t line);
Box GetLyricWordBox(int32_t wordId);
Box GetTextWordBox(int32_t wordId);
void MarkLyricWordUnused(int32_t wordId);
void MarkTextWordUnused(int32_t wordId);
int32_t GetLyricWordCost(int32_t wordId);
int32_t GetTextWordCost(int32_t wordId);

}  // namespace quenz
