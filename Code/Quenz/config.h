// The engine's configuration getters (language, allowed text characters, output formats, fixed
// switches), its data paths under the data root, and the small readers of its data files.
#pragma once
#include <cstdint>
#include <cstdio>

namespace quenz {

constexpr int kEnginePathBytes = 264;

void SetReadingLanguage(const char* language, const char* allowedCharacters);
const char* GetReadingLanguage();
void AllowTextChar(int32_t code);
bool IsTextCharAllowed(int32_t code);
void SetOutputFormats(const char* list);
const char* GetOutputFormats();
// Back to the values the process starts with (the tests' reset).
void ResetEngineConfig();

const char* GetImagePathName();
const char* GetErrorFilePath();
bool IsFailureHookOn();
bool IsFailureNotifyOn();
bool GetKeepRawScore();
bool GetFindLyrics();
bool GetFindTexts();
int32_t GetLyricStaveChoice();
int32_t GetTextStaveChoice();
int32_t GetImageResolution();
bool GetTimingFlag1();
bool GetTimingFlag2();
bool GetTimingFlag3();
bool GetWriterTimingPass();
bool GetNiffFlag1();
bool GetNiffFlag2();
bool GetNiffPlainFlats();
bool GetMxmlSystemBreaks();
bool GetMxmlPageBreaks();
int32_t GetMidiTempo();
int32_t GetMidiVelocity();
bool GetMidiFlag1();
bool GetMidiFlag2();
bool GetMidiFlag3();
int32_t GetSpareSetting1();
int32_t GetSpareSetting2();
int32_t GetSpareSetting3();

// Paths: each getter answers its own 264-byte buffer, empty when the path would not fit.
void JoinDataPath(char* result, const char* name, const char* base);
int32_t SetEngineDataRoot(const char* path);
const char* GetEngineDataRootPath();
const char* GetMusicRefsPath(bool old);
const char* GetHeadRefsPath(bool old);
const char* GetTextRefsPath();
const char* GetLangDataPath(const char* language);
const char* GetSyllablePath(const char* language);
const char* GetUserDictPath();
const char* GetMagangsPath();
const char* GetVdisttabPath();
const char* GetTagMessagesPath();
const char* GetScrapFolder();
const char* GetScrapInputImagePath();
const char* GetScrapOutputPath();
const char* GetScrapConfigPath();
const char* GetScrapScanPath();
const char* GetEngineExePath();
const char* GetOldEngineExePath();
const char* GetSymbolMapsPath();
const char* GetManualPath();
const char* GetUserChoicesPath();

char* DupPath(const char* path);
void FreePath(char*& block);
FILE* OpenFileIfNamed(const char* path, const char* mode);
int RemoveFileIfNamed(const char* path);
const char* CutPathAtLastSlash(char* path);

int32_t ReadInt32LE(FILE* file);
int32_t ReadWord(FILE* file, char* buffer, int32_t size);
int32_t ReadToLineEnd(FILE* file, char* buffer, int32_t size);
// One scanf-style read of a single target.
template <class T>
int ScanFileValue(FILE* file, const char* format, T* target) {
  return std::fscanf(file, format, target);
}
template <class T>
int ScanFileField(FILE* file, const char* format, T* target) {
  return std::fscanf(file, format, target);
}

}  // namespace quenz
