#pragma once
// The text types dialog's back-end: the twelve text types it switches, the names of the recognition
// languages and the pop-up list of the installed ones, sorted by name.

#include "platform/TChar.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr int OcrLanguageCount = 138;

// The text types that have a check box, in the dialog's order.
constexpr int TextTypesWithBox[12] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 12, 13, 15};

// The name of a language number 0-137, nullptr outside.
const char* OcrLanguageName(int language);

struct LanguageEntry {
    std::u16string name;   // at most 64 characters
    std::int32_t language = 0;
};
// The installed languages (one flag per language number) sorted by name with the fixed collation.
std::vector<LanguageEntry> BuildLanguageList(const std::uint8_t installed[OcrLanguageCount]);
// The item to select for the reading language, -1 when it is not in the list.
int LanguageItemOf(const std::vector<LanguageEntry>& list, std::int32_t language);
// A choice in the pop-up: the reading language becomes the item's number when the index is valid.
void ChooseLanguageItem(const std::vector<LanguageEntry>& list, int index, std::int32_t& language);

// The installed-language flags: set for each language whose Tesseract data file is in the folder.
extern std::uint8_t InstalledOcrLanguages[OcrLanguageCount];
void FindInstalledOcrLanguages(const std::string& tessdataFolder, std::uint8_t installed[OcrLanguageCount]);
// The folder Tesseract reads its data from: $TESSDATA_PREFIX, else the Debian package's folder.
std::string DefaultTessdataFolder();
