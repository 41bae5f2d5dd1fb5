// The OCR languages: our map from a language number of the settings to the recogniser's language
// code, the data folder its files are read from, and which languages are installed (their data
// file is present). The installed flags are rebuilt into a new table and swapped in whole, so the
// reading task never reads a table half refreshed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

constexpr int kOcrLanguages = 138;
constexpr int kOcrEnglish = 0;
using OcrLanguageFlags = std::array<std::uint8_t, kOcrLanguages>;

// The recogniser's code of a language number ("eng" for 0), nullptr for a language it has none for.
const char* OcrLanguageCode(int language);

// The data folder looked in: the one set for tests, else the recogniser's own prefix variable, else
// the first of the system's data folders that exists; empty when there is none.
std::string OcrDataFolder();
// A folder to use instead of the search (tests); empty restores the search.
void SetOcrDataFolder(const std::string& folder);

// The code and the path of the language's data file; false for a language without a code or when
// there is no data folder.
bool GetOcrLanguageFiles(int language, std::string& code, std::string& dataFile);

// Looks at the data folder again and swaps the new flags in; answers them.
std::shared_ptr<const OcrLanguageFlags> RefreshInstalledOcrLanguages();
// The flags as last refreshed (all clear before the first look).
std::shared_ptr<const OcrLanguageFlags> InstalledOcrLanguageFlags();
bool OcrLanguageIsInstalled(int language);
