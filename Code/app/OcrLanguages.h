// Which recognition languages are installed: one flag per language number, set from the language
// files of the text recogniser's data folder.
#pragma once

#include <cstdint>
#include <string>

constexpr int kOcrLanguages = 138;
// 1 when the language's data file is present; kept until the next look.
extern std::uint8_t OcrLanguageInstalled[kOcrLanguages];

// The recogniser's code of a language number ("eng" for 0), nullptr for a language it has none for.
const char* OcrLanguageCode(int language);

// The data folder looked in: the one set for tests, else the recogniser's own prefix variable, else
// the first of the system's data folders that exists; empty when there is none.
std::string OcrDataFolder();
// A folder to use instead of the search (tests); empty restores the search.
void SetOcrDataFolder(const std::string& folder);

// Clears every flag and sets those whose "<code>.traineddata" file is in the data folder.
void FindInstalledOcrLanguages();
