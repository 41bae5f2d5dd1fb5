// The user dictionary: words one after another in a word block, a sorted offset block over them.
#include "text/Userdict.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "Quenz/EngineAbort.h"
#include "Quenz/Heapmem.h"
#include "Quenz/config.h"
#include "platform/Folders.h"
#include "platform/TChar.h"
#include "text/Spell.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kWordBlockStep = 12000;
// Counted in entries of 4 bytes, while the word step above is in bytes.
constexpr int32_t kOffsetBlockStep = 6000;
constexpr int32_t kOffsetShrinkSlack = 1500;

// The words lie end to end, each with its closing 0, and offsets[i] is the byte where entry i
// starts. The sorted order lives in the offsets, so sorting and deleting leave the text where it
// is. length counts the bytes in use, and a null words pointer means nothing is loaded.
struct UserDict {
  char* words = nullptr;
  int32_t* offsets = nullptr;
  int32_t count = 0;
  int32_t length = 0;
  int32_t wordCapacity = 0;
  int32_t offsetCapacity = 0;
};
UserDict gDict;

// The pointer holds until the word block is next resized or rewritten.
const char* Entry(int32_t i) { return gDict.words + gDict.offsets[i]; }

// Orders by folded bytes taken as unsigned, so codes above 127 do not come out negative. 0 means
// the same word in any case form.
int CompareFolded(const char* a, const char* b) {
  for (;; ++a, ++b) {
    uint8_t x = FoldCase(uint8_t(*a)), y = FoldCase(uint8_t(*b));
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

bool IsWordOrNumberChar(char c) { return (GetSymbolTypes(uint8_t(c)) & (kSymMustBeWord | kSymMustBeNumber)) != 0; }

// Makes room for one more word before it is written: 31 characters and the closing 0 need 32
// bytes. A 12000-byte block grows once length reaches 11968. Each capacity is raised after its
// resize succeeds, so it still matches the block on failure.
bool GrowUserDict() {
  if (gDict.length + 32 >= gDict.wordCapacity) {
    if (!quenz::HeapResizeArray(gDict.words, 1, gDict.wordCapacity, gDict.wordCapacity + kWordBlockStep)) return false;
    gDict.wordCapacity += kWordBlockStep;
  }
  if (gDict.count + 1 >= gDict.offsetCapacity) {
    if (!quenz::HeapResizeArray(gDict.offsets, 4, gDict.offsetCapacity, gDict.offsetCapacity + kOffsetBlockStep))
      return false;
    gDict.offsetCapacity += kOffsetBlockStep;
  }
  return true;
}

// checkKnown: skip a word the (sorted) dictionary already holds in any case form. Reading a whole
// file leaves it out: the list is unsorted until the file is read, and exact doubles go afterwards.
const char* InsertUserDictWord(const char* word, bool& added, bool checkKnown) {
  added = false;
  int32_t n = int32_t(std::strlen(word));
  // Trims from both ends up to the first character that can belong to a word or number; marks
  // inside the word stay.
  int32_t first = 0, last = n - 1;
  while (first < n && !IsWordOrNumberChar(word[first])) ++first;
  while (last >= first && !IsWordOrNumberChar(word[last])) --last;
  if (last < first) return nullptr;  // nothing of a word in it
  char trimmed[kUserDictWordChars + 1];
  int32_t length = std::min(last - first + 1, kUserDictWordChars);
  std::memcpy(trimmed, word + first, size_t(length));
  trimmed[length] = 0;
  if (checkKnown && UserDictContains(trimmed)) return nullptr;
  if (!GrowUserDict()) return "Xmemudic";
  // The new entry goes at the end, out of order, so SortUserDict must run before the next search.
  gDict.offsets[gDict.count] = gDict.length;
  std::memcpy(gDict.words + gDict.length, trimmed, size_t(length) + 1);
  gDict.length += length + 1;
  gDict.count += 1;
  added = true;
  return nullptr;
}

// The sort is stable, so the case forms of a word keep the order they had.
void SortUserDict() {
  std::stable_sort(gDict.offsets, gDict.offsets + gDict.count,
                   [](int32_t a, int32_t b) { return CompareFolded(gDict.words + a, gDict.words + b) < 0; });
}

// Rewrites the words in offset order, dropping one that equals the last kept word byte for byte;
// different case forms stay. It works from copies because the new text is written over the old. If
// a copy cannot be had, it returns false with the dictionary unchanged.
bool CompactUserDict() {
  char* oldWords = nullptr;
  int32_t* oldOffsets = nullptr;
  if (!quenz::HeapBlockAlloc(oldWords, std::max(gDict.length, 1), "oldudictwords")) return false;
  if (!quenz::HeapBlockAlloc(oldOffsets, std::max(gDict.count, 1) * 4, "oldudictoffs")) {
    quenz::HeapBlockFree(oldWords);
    return false;
  }
  std::memcpy(oldWords, gDict.words, size_t(gDict.length));
  std::memcpy(oldOffsets, gDict.offsets, size_t(gDict.count) * 4);
  int32_t oldCount = gDict.count;
  gDict.count = gDict.length = 0;
  const char* previous = nullptr;
  for (int32_t i = 0; i < oldCount; ++i) {
    const char* w = oldWords + oldOffsets[i];
    if (previous && std::strcmp(previous, w) == 0) continue;
    int32_t n = int32_t(std::strlen(w));
    gDict.offsets[gDict.count++] = gDict.length;
    std::memcpy(gDict.words + gDict.length, w, size_t(n) + 1);
    gDict.length += n + 1;
    previous = w;
  }
  quenz::HeapBlockFree(oldWords);
  quenz::HeapBlockFree(oldOffsets);
  // Gives back spare room but never enlarges: with 20000 bytes used of 36000 the block shrinks to
  // 32000, and with 5000 used of 12000 it stays. If a shrink fails, the old capacity stands and
  // the result is still true.
  int32_t wordCapacity = std::min(gDict.length + kWordBlockStep, gDict.wordCapacity);
  int32_t offsetCapacity = std::min(gDict.offsetCapacity, gDict.count + kOffsetShrinkSlack);
  if (wordCapacity < gDict.wordCapacity &&
      quenz::HeapResizeArray(gDict.words, 1, gDict.wordCapacity, wordCapacity))
    gDict.wordCapacity = wordCapacity;
  if (offsetCapacity < gDict.offsetCapacity &&
      quenz::HeapResizeArray(gDict.offsets, 4, gDict.offsetCapacity, offsetCapacity))
    gDict.offsetCapacity = offsetCapacity;
  return true;
}

std::string ShippedDictPath() { return quenz::GetUserDictPath(); }

// Copies the shipped list to the user's copy through a new file renamed into place.
void SeedUserCopy(const std::string& copy) {
  std::string shipped = ShippedDictPath();
  std::error_code ec;
  // Seeding reports nothing: without a copy, LoadUserDict falls back to the shipped list.
  if (shipped.empty() || !fs::exists(shipped, ec)) return;
  fs::create_directories(fs::path(copy).parent_path(), ec);
  std::string temporary = copy + ".new";
  // Overwriting lets a temporary file left by an interrupted run be replaced.
  if (!fs::copy_file(shipped, temporary, fs::copy_options::overwrite_existing, ec)) return;
  fs::rename(temporary, copy, ec);
  if (ec) fs::remove(temporary, ec);
}

}  // namespace

const char* GetUserDictCopyPath() {
  // The string is rebuilt on each call, so the returned pointer holds until the next one; callers
  // that keep the path copy it.
  static std::string path;
  TCHAR folder[kFolderPathUnits];
  GetApplicationSupportFolder(folder);
  path = WideToUtf8(folder) + "/Tolvereth/Quenz/User/dict.txt";
  return path.c_str();
}

// Needs size of at least 1, as the closing 0 is written in any case. Longer text is cut to size -
// 1 characters.
void FoldCaseString(const char* text, char* out, int32_t size) {
  int32_t i = 0;
  for (; text[i] && i < size - 1; ++i) out[i] = char(FoldCase(uint8_t(text[i])));
  out[i] = 0;
}

int32_t CommonPrefixLength(const char* a, const char* b) {
  int32_t n = 0;
  while (a[n] && b[n] && FoldCase(uint8_t(a[n])) == FoldCase(uint8_t(b[n]))) ++n;
  return n;
}

namespace {
// Gets both blocks or neither, so a non-null words pointer can stand for a usable dictionary.
bool AllocateUserDict() {
  if (!quenz::HeapBlockAlloc(gDict.words, kWordBlockStep, "userdictwords")) return false;
  if (!quenz::HeapBlockAlloc(gDict.offsets, kOffsetBlockStep * 4, "userdictoffsets")) {
    quenz::HeapBlockFree(gDict.words);
    return false;
  }
  gDict.wordCapacity = kWordBlockStep;
  gDict.offsetCapacity = kOffsetBlockStep;
  return true;
}
}  // namespace

const char* LoadUserDict() {
  FreeUserDict();
  if (!AllocateUserDict()) return "Xudicinit";
  std::string copy = GetUserDictCopyPath();
  std::error_code ec;
  if (!fs::exists(copy, ec)) SeedUserCopy(copy);
  FILE* file = std::fopen(copy.c_str(), "r");
  // Reached when no copy could be made or opened; the shipped list is then read directly.
  if (!file) file = quenz::OpenFileIfNamed(ShippedDictPath().c_str(), "r");
  if (!file) return nullptr;  // no list anywhere: an empty dictionary
  const char* result = ReadUserDictWords(file);
  std::fclose(file);
  return result;
}

const char* LoadUserDictFrom(const char* path) {
  // Unlike LoadUserDict this keeps what is loaded, so the file's words are merged into the present
  // list.
  if (!gDict.words && !AllocateUserDict()) return "Xudicinit";
  FILE* file = quenz::OpenFileIfNamed(path, "r");
  if (!file) return "Xudicfile";
  const char* result = ReadUserDictWords(file);
  std::fclose(file);
  return result;
}

const char* ReadUserDictWords(FILE* file) {
  char word[kUserDictWordChars + 1];
  // The width 31 leaves room in the buffer for the closing 0 and must change together with
  // kUserDictWordChars.
  while (quenz::ScanFileValue(file, " %31s", word) == 1) {
    bool added = false;
    if (const char* key = InsertUserDictWord(word, added, false)) return key;
  }
  // The loop ends alike on a read error and at the end of the file; the error flag tells them
  // apart.
  if (std::ferror(file)) return "Xudicfile";
  SortUserDict();
  return CompactUserDict() ? nullptr : "Xudicfile";
}

// A null key with added false means the word was known in some case form or held nothing of a
// word.
const char* AddUserDictWord(const char* word, bool& added) {
  added = false;
  if (!gDict.words) return "Xmemudic";
  const char* key = InsertUserDictWord(word, added, true);
  if (added) SortUserDict();
  return key;
}

// Takes out the offset alone; the text stays in the word block until a later compaction. The match
// ignores case, so the form removed is whichever the search lands on. The result is 0 whether or
// not the word was found.
int32_t DeleteUserDictWord(const char* word) {
  int32_t i = FindUserDictWord(word, false);
  if (i >= 0) {
    std::memmove(gDict.offsets + i, gDict.offsets + i + 1, size_t(gDict.count - i - 1) * 4);
    gDict.count -= 1;
  }
  return 0;
}

const char* SaveUserDict() {
  // Nothing loaded is not an empty list: saving it would wipe the user's words.
  if (!gDict.words) return "Xsavudict";
  std::string copy = GetUserDictCopyPath();
  std::error_code ec;
  fs::create_directories(fs::path(copy).parent_path(), ec);
  std::string temporary = copy + ".new";
  FILE* file = std::fopen(temporary.c_str(), "w");
  if (!file) return "Xsavudict";
  bool ok = true;
  for (int32_t i = 0; i < gDict.count && ok; ++i) ok = std::fputs(Entry(i), file) >= 0 && std::fputc('\n', file) != EOF;
  // Buffered writes may fail as late as the flush or close, so both results count. Each call
  // stands before && ok so that it runs even after an earlier failure.
  ok = std::fflush(file) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  if (ok) {
    fs::rename(temporary, copy, ec);
    ok = !ec;
  }
  if (!ok) {
    fs::remove(temporary, ec);
    return "Xsavudict";
  }
  return nullptr;
}

void FreeUserDict() {
  quenz::HeapBlockFree(gDict.words);
  quenz::HeapBlockFree(gDict.offsets);
  gDict = UserDict();
}

int32_t GetUserDictCount() { return gDict.count; }

void GetUserDictWord(char* dst, int32_t size, int32_t i) {
  if (size <= 0) return;
  dst[0] = 0;
  if (i < 0 || i >= gDict.count) return;
  std::strncpy(dst, Entry(i), size_t(size - 1));
  // strncpy leaves no closing 0 when the word fills the space.
  dst[size - 1] = 0;
}

// Binary search over the folded order; -1 when nothing matches. With nearest, the last entry
// probed lies beside the place the word would take, so it and its two neighbours are compared by
// common prefix, and a tie keeps the earlier choice. For "cow" in "can", "cone", "dog" the search
// ends on "dog" (prefix 0), and "cone" (prefix 2) is returned. An empty list gives -1 either way.
int32_t FindUserDictWord(const char* word, bool nearest) {
  int32_t lo = 0, hi = gDict.count - 1, middle = -1;
  while (lo <= hi) {
    middle = (lo + hi) / 2;
    int d = CompareFolded(word, Entry(middle));
    if (d == 0) return middle;
    if (d < 0) hi = middle - 1;
    else lo = middle + 1;
  }
  if (!nearest || middle < 0) return -1;
  int32_t best = middle;
  int32_t p = CommonPrefixLength(word, Entry(middle));
  if (middle > 0) {
    int32_t before = CommonPrefixLength(word, Entry(middle - 1));
    if (before > p) {
      best = middle - 1;
      p = before;
    }
  }
  if (middle + 1 < gDict.count && CommonPrefixLength(word, Entry(middle + 1)) > p) best = middle + 1;
  return best;
}

bool UserDictContains(const char* word) { return FindUserDictWord(word, false) >= 0; }

bool IsInUserDict(const char* word, int32_t shape) {
  int32_t i = FindUserDictWord(word, false);
  if (i < 0) return false;
  QZ_CHECK(shape <= 4);
  if (shape == 2) return true;
  // The case forms of a word sit side by side in the sorted list and the search lands on any of
  // them: each is tried.
  while (i > 0 && CompareFolded(word, Entry(i - 1)) == 0) --i;
  for (; i < gDict.count && CompareFolded(word, Entry(i)) == 0; ++i) {
    // Shape 1 leaves the first letter's case open: "Paris" matches a listed "paris" but not
    // "PARIS". The remaining shapes need an exact match. word + 1 stays inside the text because
    // listed words have at least one character.
    if (shape == 1 ? std::strcmp(word + 1, Entry(i) + 1) == 0 : std::strcmp(word, Entry(i)) == 0) return true;
  }
  return false;
}
