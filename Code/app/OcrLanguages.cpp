/*
 * Takes a snapshot of the recognition's flags, so readers see no change between two looks.
 */
#include "app/OcrLanguages.h"

#include <algorithm>

std::uint8_t OcrLanguageInstalled[kOcrLanguages] = {};

void FindInstalledOcrLanguages()
{
    const auto flags = RefreshInstalledOcrLanguages();
    std::copy(flags->begin(), flags->end(), OcrLanguageInstalled);
}
