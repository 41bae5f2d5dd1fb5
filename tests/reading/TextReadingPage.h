// The reading state the score-text tests start from and leave behind: every text kind read, an empty
// page of the given size at 300 dpi, no word lists.
#pragma once

#include "reading/interpretation/ReadingOptions.h"
#include "reading/interpretation/RegionTextChecks.h"
#include "score/PageData.h"

inline void StartTextReadingPage(int32_t width, int32_t height)
{
    ResetReadingOptions();
    for (bool& on : ReadOptions().readTextTypes)
        on = true;
    ReadingPageData = PageData{};
    ReadingPageData.resolution = 300;
    ReadingPageData.imageWidth = width;
    ReadingPageData.imageHeight = height;
    TextWordLists() = ScoreTextWordLists{};
}

inline void EndTextReadingPage()
{
    ResetReadingOptions();
    ReadingPageData = PageData{};
    TextWordLists() = ScoreTextWordLists{};
}
