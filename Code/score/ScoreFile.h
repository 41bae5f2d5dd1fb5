// The score file (.opt): the staves with their attributes, names and streams, the page skeleton,
// the per-page tables and a copy of every page's data file, in format versions 1 to 5. Reading
// parses and checks the whole file before the score in memory is replaced.
#pragma once

#include "platform/TChar.h"

#include <cstdint>
#include <string>
#include <vector>

// The staff count a score file can hold; the reader refuses more and the writer refuses to save
// more, so every saved score opens again.
constexpr int MaxScoreFileStaves = 63;

// Settings that choose older versions for other targets (both 0: the current version).
extern double TargetVersionForOlderRelease;
extern double TargetVersionForNotationProgram;
// The setting "Print guitar tab rhythm".
extern bool PrintGuitarTabRhythm;
// The open document: its path, its name and the recent documents (newest first, at most five).
extern std::u16string CurrentDocumentPath;
extern std::u16string OutputDocumentName;
extern std::vector<std::u16string> RecentDocuments;

struct ScoreFileStaff {
    uint32_t attributes = 0;   // StaffAttributeWord
    std::u16string name;
    std::vector<uint8_t> stream;
};
struct ScoreFilePage {
    uint16_t id = 0;
    int16_t resolution = 0;
    int32_t key = -1;
    std::vector<uint8_t> data;   // the page's data file, empty when none was stored
};
// A score file as read, before anything of it is used.
struct ParsedScoreFile {
    bool backup = false;
    int version = 0;
    int32_t pageWidth = 0, pageHeight = 0, staffHeight = 0, staffWidth = 0;
    std::vector<ScoreFileStaff> staves;
    std::vector<uint8_t> skeleton;
    std::vector<int32_t> savedKeys, stamps;   // from version 2
    int32_t filePageCount = 0;
    std::vector<ScoreFilePage> pages;          // one per score page of the skeleton
};

// Parses and checks a whole file: magic ("Backup" when backup, else "Zizuvevo"), version 1-5, staff
// count, every length against the bytes left, every stream walkable and ending with its end mark,
// every slot (the skeleton in the unused ones) with the same pages and systems, at most 400 pages.
// On failure the message key to report ("ER_badopt", "ER_toomanystaves", "ER_badoptdata").
bool ParseScoreFile(const uint8_t* data, std::size_t size, bool backup, ParsedScoreFile& out, const char** errorKey);
// Whether ParseScoreFile accepts the bytes, by the same checks, without keeping what it reads: the
// check of every save's bytes before they replace a file.
bool ScoreFileAcceptable(const uint8_t* data, std::size_t size, bool backup);

bool ReadScoreFile(const TCHAR* path, bool replace, bool backup);
bool WriteScoreFile(const TCHAR* path, bool quiet, int targetKind, bool asBackup, bool noPageSave, bool skipRhythmCheck);
// The bytes WriteScoreFile stores for the score in memory, in the given version; false (with the
// message key) when the score cannot be stored, or when ParseScoreFile would refuse the bytes.
bool EncodeScoreFile(int version, bool asBackup, std::vector<uint8_t>& out, const char** errorKey);
int PickWriteVersion(int targetKind);
void TitleFromFileName(std::u16string& title, const TCHAR* path);

// The staff attribute word of a staff as the given version stores it, and its reading back.
uint32_t StaffAttributeWordOf(int staff, int version);
void SetStaffAttributesFromWord(int staff, uint32_t word);

// Re-codes one item (its bytes in memory, in the score's layout) for a file of the given version,
// halving its coordinates; and the reverse doubling of a text item's coordinates after reading.
void EncodeItemForVersion(const uint8_t* item, int length, int version, int memoryVersion, uint8_t* out);
void DoubleTextCoordinates(uint8_t* item, int length, int version);
