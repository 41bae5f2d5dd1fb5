// What the engine calls of its text reader, which lives in a library above the engine and
// installs itself at start-up; without it the engine reads no texts.
#pragma once
#include <cstdint>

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
};
void InstallEngineTextReader(const EngineTextReader& reader);
const EngineTextReader& GetEngineTextReader();

}  // namespace quenz
