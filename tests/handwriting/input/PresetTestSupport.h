// The preset template list made of the built-in shapes alone, for the tests of what is written
// from the templates: bars of no part, at the standard staff spacing from the staff top 225.
#pragma once

#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkSymbolPresets.h"

inline void UseBuiltInTemplateList(int32_t bars)
{
    CInkBar* first = nullptr;
    CInkBar* last = nullptr;
    for (int32_t i = 0; i < bars; ++i) {
        CInkBar* bar = insertBar(nullptr, false, -1, false, false);
        bar->prev = last;
        (last ? last->next : first) = bar;
        last = bar;
    }
    fillBuiltInTemplates(first, 37.5, 225);
    setPresetTemplateList(first, 75);
}
