// The OCR set-up of one run: the language (the chosen one, English in its place when it is not
// installed), English as a second language where the two mix, the characters of the language,
// and the reading task's kit started for them (again only when they changed since its last run).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The OCR language of the settings as the reading task hands it over; outside 0 to 137 it means
// English.
extern int32_t OcrLanguageSetting;

enum class OcrStatus { Read, NotRead, NoLanguage, KitFailed };

struct OcrContext {
    int32_t language = 0;
    int32_t languageCount = 0;
    std::string languages;   // the recogniser's codes, "deu+eng"
    std::unique_ptr<char16_t[]> characters;
};

// True when the kit is ready; otherwise status says why (with its notice shown once per run) and
// nothing is to be read.
bool InitOcrContext(OcrContext& context, OcrStatus& status);
// Whether English may be read beside the language (the same script).
bool OcrLanguageMixesWithEnglish(int32_t language);
// Kept for the end of a run: the kit stays started for the next page of the reading task.
bool UnloadOcrKit();
