/*
 * Passes questions about the page's words on to the callbacks of the installed text reader. The
 * two line counts answer 0 when their callback is absent, while the other functions need theirs
 * and check for it before calling.
 */
#include "Quenz/EngineAbort.h"
#include "Quenz/TextReaderLink.h"

namespace quenz {
namespace {
const EngineTextReader& Reader() { return GetEngineTextReader(); }
}  // namespace

int32_t GetLyricLineCount() { return Reader().lyricLineCount ? Reader().lyricLineCount() : 0; }
int32_t GetTextLineCount() { return Reader().textLineCount ? Reader().textLineCount() : 0; }
int32_t GetLyricLineWordCount(int32_t line) {
  // Without a line count callback the count is 0, so every line index fails here before the word
  // count callback is reached.
  QZ_CHECK(line >= 0 && line < GetLyricLineCount() && Reader().lyricLineWordCount);
  return Reader().lyricLineWordCount(line);
}
int32_t GetTextLineWordCount(int32_t line) {
  QZ_CHECK(line >= 0 && line < GetTextLineCount() && Reader().textLineWordCount);
  return Reader().textLineWordCount(line);
}
// A word the reader cannot name (none installed) stops the engine, as a word off its line does.
Box GetLyricWordBox(int32_t wordId) {
  // The word id goes to the reader as it is; its line and word parts are not checked here.
  QZ_CHECK(Reader().lyricWordBox != nullptr);
  return Reader().lyricWordBox(wordId);
}
Box GetTextWordBox(int32_t wordId) {
  QZ_CHECK(Reader().textWordBox != nullptr);
  return Reader().textWordBox(wordId);
}
void MarkLyricWordUnused(int32_t wordId) {
  QZ_CHECK(Reader().markLyricWordUnused != nullptr);
  Reader().markLyricWordUnused(wordId);
}
void MarkTextWordUnused(int32_t wordId) {
  QZ_CHECK(Reader().markTextWordUnused != nullptr);
  Reader().markTextWordUnused(wordId);
}

int32_t GetLyricWordCost(int32_t wordId) {
  QZ_CHECK(Reader().lyricWordCost != nullptr);
  return Reader().lyricWordCost(wordId);
}
int32_t GetTextWordCost(int32_t wordId) {
  QZ_CHECK(Reader().textWordCost != nullptr);
  return Reader().textWordCost(wordId);
}

}  // namespace quenz
