// Stand-ins for the reading task's stages until their subsystems install the real ones: a stage
// left out is skipped. The two rules that are plain arithmetic on the stave table are done here.
#include "reading/ReadingTask.h"

#include <algorithm>

namespace {

int32_t MeanFiveLineHeight(const TStaveRecord* staves, int32_t count, int32_t dpi)
{
    if (dpi <= 0)
        return 0;
    int64_t sum = 0;
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (staves[i].kind != 0)
            continue;
        sum += int64_t(staves[i].bottom - staves[i].top) * 254 / dpi;
        ++n;
    }
    return n ? int32_t(std::min<int64_t>(sum / n, 255)) : 0;
}

// Staff numbers in the score counted from 1, in the order of the page.
void NumberStavesFromOne(ReadingPageContext& page)
{
    for (int32_t i = 0; i < *page.staveCount; ++i)
        page.staves[i].systemIndex = int16_t(i + 1);
}

}  // namespace

ReadingStageHooks StandInReadingStages()
{
    ReadingStageHooks hooks;
    hooks.meanStaveHeight = MeanFiveLineHeight;
    hooks.setUpBaseStaves = NumberStavesFromOne;
    return hooks;
}
