// Which recognition languages are installed, as start-up and the text-types dialog read them: one
// flag per language number, copied from the text recognition's table when it is refreshed.
#pragma once

#include "text/OcrLanguages.h"

#include <cstdint>

// 1 when the language's data file is present; kept until the next look.
extern std::uint8_t OcrLanguageInstalled[kOcrLanguages];

// Refreshes the text recognition's table and copies it here.
void FindInstalledOcrLanguages();
