/*
 * Settles which languages a run reads with and gets the shared kit ready for them. InitOcrContext
 * falls back to English where needed, fills the context, and restarts the kit only when the data
 * folder or language codes differ from its last start. Status is written on failure only.
 */
#include "text/OcrContext.h"

#include "text/OcrCharacterSets.h"
#include "text/OcrKit.h"
#include "text/OcrLanguages.h"
#include "text/TextNotices.h"

#include <algorithm>

int32_t OcrLanguageSetting = 0;

bool OcrLanguageMixesWithEnglish(int32_t language)
{
    // Greek, Cyrillic, Hebrew, Arabic and the East Asian scripts do not share English's letters.
    static constexpr int32_t kOtherScripts[] = {14, 21, 26, 27, 28, 29, 30, 47, 48, 49, 50, 105, 126, 127, 134, 135};
    return std::find(std::begin(kOtherScripts), std::end(kOtherScripts), language) == std::end(kOtherScripts);
}

bool InitOcrContext(OcrContext& context, OcrStatus& status)
{
    int32_t language = OcrLanguageSetting;
    if (language < 0 || language >= kOcrLanguages)
        language = kOcrEnglish;
    // The installed flags are all clear until RefreshInstalledOcrLanguages has run, so without
    // that call this ends in NoLanguage.
    const bool english = OcrLanguageIsInstalled(kOcrEnglish);
    if (!OcrLanguageIsInstalled(language)) {
        if (!english) {
            ShowTextNoticeOnce(TextNotice::NoLanguage);
            status = OcrStatus::NoLanguage;
            return false;
        }
        ShowTextNoticeOnce(TextNotice::LanguageMissing);
        language = kOcrEnglish;
    }
    context.language = language;
    // The code cannot be null here, since only a language with a code can be flagged as installed.
    context.languages = OcrLanguageCode(language);
    context.languageCount = 1;
    if (language != kOcrEnglish && english && OcrLanguageMixesWithEnglish(language)) {
        context.languages += "+eng";
        context.languageCount = 2;
    }
    context.characters = MakeOcrCharacterSet(language);

    OcrKit& kit = ReadingOcrKit();
    const std::string folder = OcrDataFolder();
    // Must have the same form as the kit's Languages(), or every run would start the kit anew.
    const std::string wanted = folder + "|" + context.languages;
    if (!kit.Started() || kit.Languages() != wanted) {
        if (!kit.Start(folder, context.languages, context.characters.get())) {
            ShowTextNoticeOnce(TextNotice::KitFailed);
            status = OcrStatus::KitFailed;
            return false;
        }
    }
    return true;
}

bool UnloadOcrKit()
{
    return true;
}
