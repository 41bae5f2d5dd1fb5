/*
 * Holds the engine's settings in one shared record and derives data paths from it. The record gets
 * its defaults during static initialisation; setters then overwrite it in place, and the getters
 * for the language, formats and root return pointers into it, so a held pointer sees later
 * changes. Path getters join the current data root with fixed names on each call, so the root has
 * to be set before a path is asked for. The readers at the end keep no state beyond the stream
 * they are given.
 */
#include "Quenz/config.h"

#include <cstring>
#include <initializer_list>

#include "Quenz/EngineAbort.h"
#include "Quenz/Heapmem.h"

namespace quenz {
namespace {

// The allowed table is indexed by a character's byte value and holds '#' for accepted and '-' for
// refused.
struct ConfigState {
  char language[32];
  char outputFormats[32];
  uint8_t allowed[256];
  char dataRoot[kEnginePathBytes];
};
ConfigState gConfig;

// Null becomes an empty string and longer input is cut to bytes - 1 characters. The last byte is
// set by hand because strncpy leaves no terminator when the source fills its count.
void CopyBounded(char* out, const char* in, size_t bytes) {
  std::strncpy(out, in ? in : "", bytes - 1);
  out[bytes - 1] = 0;
}

// Constructing the one static instance fills gConfig before main runs; until then the record is
// all zeros and no character counts as allowed.
struct ConfigInit {
  ConfigInit() { ResetEngineConfig(); }
};
ConfigInit gConfigInit;

const char* kLanguages[] = {"Danish", "Dutch", "English", "French", "German", "Italian", "Latin", "Spanish"};

// Builds root / folder / file in the getter's own buffer, one join per level.
const char* RootPath(char* out, const char* folder, const char* file) {
  char level[kEnginePathBytes];
  if (!folder) {
    JoinDataPath(out, file, gConfig.dataRoot);
    return out;
  }
  JoinDataPath(level, folder, gConfig.dataRoot);
  // An empty level means the first join failed. Joining on regardless would treat it as an empty
  // base and give "/file".
  if (!level[0]) {
    out[0] = 0;
    return out;
  }
  JoinDataPath(out, file, level);
  return out;
}

const char* RootPath3(char* out, const char* folder, const char* sub, const char* file) {
  char a[kEnginePathBytes], b[kEnginePathBytes];
  JoinDataPath(a, folder, gConfig.dataRoot);
  if (a[0]) JoinDataPath(b, sub, a); else b[0] = 0;
  // The buffer usually belongs to a static getter, so it is cleared to keep an earlier call's path
  // from being returned.
  if (b[0]) JoinDataPath(out, file, b); else std::memset(out, 0, kEnginePathBytes);
  return out;
}

bool IsSeparator(int c, bool lineOnly) {
  if (lineOnly) return c >= 10 && c <= 13;
  return (c >= 9 && c <= 13) || c == 32;
}

// Skips leading separators, then stores characters up to the next separator, end of file or a full
// buffer, and returns the stored length. Zero means the file held no further token.
int32_t ReadToken(FILE* file, char* buffer, int32_t size, bool lineOnly) {
  QZ_CHECK(file && buffer && size >= 1);
  // An int keeps EOF distinct from the byte 0xFF.
  int c;
  do c = std::fgetc(file);
  while (c != EOF && IsSeparator(c, lineOnly));
  int32_t n = 0;
  while (c != EOF && !IsSeparator(c, lineOnly)) {
    if (n >= size - 1) break;  // the character at which the buffer is full is not stored
    buffer[n++] = char(c);
    c = std::fgetc(file);
  }
  // The separator that ended the token goes back to the stream, so the next reader still sees it.
  // After ReadWord takes the last word of a line, the line end is still unread.
  if (c != EOF && IsSeparator(c, lineOnly)) std::ungetc(c, file);
  buffer[n] = 0;
  return n;
}

}  // namespace

void ResetEngineConfig() {
  CopyBounded(gConfig.language, "English", sizeof gConfig.language);
  CopyBounded(gConfig.outputFormats, "MRO", sizeof gConfig.outputFormats);
  std::memset(gConfig.allowed, '-', sizeof gConfig.allowed);
  // Printable ASCII starts out allowed except for %, <, > and ^, which AllowTextChar can still
  // add.
  for (int c = 33; c <= 125; ++c)
    if (c != 37 && c != 60 && c != 62 && c != 94) gConfig.allowed[c] = '#';
  for (int c : {135, 136, 144, 145, 148, 149, 150, 158, 159}) gConfig.allowed[c] = '#';
  std::memset(gConfig.dataRoot, 0, sizeof gConfig.dataRoot);
}

void AllowTextChar(int32_t code) {
  int32_t c = code & 0xFF;
  QZ_CHECK(!(code >= 0 && code <= 32) && code != 126 && code != 127 && code != 160);
  if (code >= 128 && code <= 159) {
    bool ok = false;
    for (int a : {135, 136, 143, 144, 145, 148, 149, 158, 159}) ok = ok || code == a;
    QZ_CHECK(ok);
  }
  gConfig.allowed[c] = '#';
}

// The mask lets a sign-extended char work as an index: -28 looks up entry 228.
bool IsTextCharAllowed(int32_t code) { return gConfig.allowed[code & 0xFF] == '#'; }

void SetReadingLanguage(const char* language, const char* allowedCharacters) {
  // Characters add to those already allowed; only ResetEngineConfig takes them away. Reading
  // through unsigned char passes codes above 127 as positive values.
  if (allowedCharacters)
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(allowedCharacters); *p; ++p)
      AllowTextChar(*p);
  QZ_CHECK(language != nullptr);
  bool known = false;
  // The match is exact and case-sensitive, so "english" fails the check below.
  for (const char* l : kLanguages) known = known || std::strcmp(l, language) == 0;
  QZ_CHECK(known);
  CopyBounded(gConfig.language, language, sizeof gConfig.language);
}

const char* GetReadingLanguage() { return gConfig.language; }
void SetOutputFormats(const char* list) { CopyBounded(gConfig.outputFormats, list, sizeof gConfig.outputFormats); }
const char* GetOutputFormats() { return gConfig.outputFormats; }

const char* GetImagePathName() { return "unknown"; }
const char* GetErrorFilePath() { return ""; }
bool IsFailureHookOn() { return false; }
bool IsFailureNotifyOn() { return false; }
bool GetKeepRawScore() { return false; }
bool GetFindLyrics() { return true; }
bool GetFindTexts() { return true; }
int32_t GetLyricStaveChoice() { return 0; }
int32_t GetTextStaveChoice() { return 0; }
int32_t GetImageResolution() { return 300; }
bool GetTimingFlag1() { return true; }
bool GetTimingFlag2() { return true; }
bool GetTimingFlag3() { return true; }
bool GetWriterTimingPass() { return true; }
bool GetNiffFlag1() { return true; }
bool GetNiffFlag2() { return true; }
bool GetNiffPlainFlats() { return false; }
bool GetMxmlSystemBreaks() { return true; }
bool GetMxmlPageBreaks() { return false; }
int32_t GetMidiTempo() { return 120; }
int32_t GetMidiVelocity() { return 64; }
// While this is false the MIDI writer leaves repeated sections unexpanded.
bool GetMidiFlag1() { return false; }
bool GetMidiFlag2() { return true; }
bool GetMidiFlag3() { return false; }
int32_t GetSpareSetting1() { return 0; }
int32_t GetSpareSetting2() { return 0; }
int32_t GetSpareSetting3() { return 4; }

// The result buffer must hold kEnginePathBytes and must not overlap name or base, because it is
// cleared before they are read. Base and name together may have at most 261 characters, which
// makes a path of 262 with the slash.
void JoinDataPath(char* result, const char* name, const char* base) {
  std::memset(result, 0, kEnginePathBytes);
  if (!name || !base) return;
  size_t b = std::strlen(base), n = std::strlen(name);
  if (b + n + 2 > 263) return;
  std::memcpy(result, base, b);
  result[b] = '/';
  std::memcpy(result + b + 1, name, n);
}

int32_t SetEngineDataRoot(const char* path) {
  CopyBounded(gConfig.dataRoot, path, sizeof gConfig.dataRoot);
  return 0;
}
const char* GetEngineDataRootPath() { return gConfig.dataRoot; }

// Each getter owns a static buffer that is rebuilt on every call, so a returned pointer stays
// valid but its text follows a changed root at the next call.
#define QZ_PATH_GETTER(name, folder, file) \
  const char* name() {                     \
    static char buffer[kEnginePathBytes];  \
    return RootPath(buffer, folder, file); \
  }
QZ_PATH_GETTER(GetTextRefsPath, "Learned", "Text")
QZ_PATH_GETTER(GetUserDictPath, "User", "dict.txt")
QZ_PATH_GETTER(GetMagangsPath, "DataTabs", "magangs")
QZ_PATH_GETTER(GetVdisttabPath, "DataTabs", "vdisttab")
QZ_PATH_GETTER(GetTagMessagesPath, nullptr, "TagMsgs.txt")
QZ_PATH_GETTER(GetScrapFolder, nullptr, "Scrap")
QZ_PATH_GETTER(GetScrapInputImagePath, "Scrap", "OMRin.bmp")
QZ_PATH_GETTER(GetScrapOutputPath, "Scrap", "OMRout.mro")
QZ_PATH_GETTER(GetScrapConfigPath, "Scrap", "OMRcfg.ini")
QZ_PATH_GETTER(GetScrapScanPath, "Scrap", "Scan.bmp")
QZ_PATH_GETTER(GetEngineExePath, nullptr, "quenz.exe")
QZ_PATH_GETTER(GetOldEngineExePath, nullptr, "ostravel.exe")
QZ_PATH_GETTER(GetSymbolMapsPath, nullptr, "symbmaps.tis")
QZ_PATH_GETTER(GetManualPath, "Manual", "ostravel.hlp")
QZ_PATH_GETTER(GetUserChoicesPath, "User", "choices.txt")
#undef QZ_PATH_GETTER

const char* GetMusicRefsPath(bool old) {
  static char buffer[kEnginePathBytes];
  return RootPath(buffer, "Learned", old ? "fssOLD" : "fssSTD");
}
const char* GetHeadRefsPath(bool old) {
  static char buffer[kEnginePathBytes];
  return RootPath(buffer, "Learned", old ? "nhOLD" : "nhSTD");
}
const char* GetLangDataPath(const char* language) {
  // One buffer serves all languages: a second call replaces the path returned by the first.
  static char buffer[kEnginePathBytes];
  return RootPath3(buffer, "Langs", language, "langdata.txt");
}
const char* GetSyllablePath(const char* language) {
  static char buffer[kEnginePathBytes];
  return RootPath3(buffer, "Langs", language, "sylngram.bin");
}

// The caller owns the block and releases it with FreePath. It has the full path size whatever the
// length of the text; a null or overlong path gives null.
char* DupPath(const char* path) {
  if (!path || std::strlen(path) > 263) return nullptr;
  char* block = nullptr;
  QZ_ALLOC(HeapAllocZeroed(block, kEnginePathBytes));
  std::strcpy(block, path);
  return block;
}
void FreePath(char*& block) { HeapFree(block); }

FILE* OpenFileIfNamed(const char* path, const char* mode) {
  if (!path) return nullptr;
  return std::fopen(path, mode);
}
int RemoveFileIfNamed(const char* path) { return path ? std::remove(path) : 1; }

// Cuts the caller's string in place, turning "a/b/c.txt" into "a/b". Null means success; a string
// without a slash is left unchanged and an error name is returned.
const char* CutPathAtLastSlash(char* path) {
  char* slash = path ? std::strrchr(path, '/') : nullptr;
  if (!slash) return "Xgfpinit";
  *slash = 0;
  return nullptr;
}

// Puts the lowest byte first: 0x10 0x27 0 0 reads as 10000. A byte missing at end of file counts
// as 0xFF, so an exhausted file reads as -1.
int32_t ReadInt32LE(FILE* file) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(std::fgetc(file) & 0xFF) << (8 * i);
  return int32_t(v);
}

int32_t ReadWord(FILE* file, char* buffer, int32_t size) { return ReadToken(file, buffer, size, false); }
int32_t ReadToLineEnd(FILE* file, char* buffer, int32_t size) { return ReadToken(file, buffer, size, true); }

}  // namespace quenz
