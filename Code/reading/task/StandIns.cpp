// Stand-ins for the reading task's stages until their subsystems install the real ones: a stage
// left out is skipped. The mean stave height is plain arithmetic on the stave table and is done here, and the
// stave numbering goes to the base staves.
#include "reading/task/ReadingTask.h"

#include "reading/interpretation/BaseStaves.h"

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

// Each stave gets the number of the base stave it continues, named from the page's texts.
void NumberBaseStaves(ReadingPageContext& page)
{
    if (!page.staves || !page.staveCount)
        return;
    ReadingWorkArrays* a = page.arrays;
    const bool texts = a && a->texts.size() >= kShortTextItemLimit * sizeof(TTextItem) &&
                       a->longTexts.size() >= kLongTextItemLimit * sizeof(TLongTextItem);
    SetUpBaseStaves(texts ? reinterpret_cast<TTextItem*>(a->texts.data()) : nullptr, texts ? a->textCount : 0,
                    texts ? reinterpret_cast<TLongTextItem*>(a->longTexts.data()) : nullptr,
                    texts ? a->longTextCount : 0, page.staves, *page.staveCount,
                    !page.request || page.request->scorePages == 0);
}

}  // namespace

ReadingStageHooks StandInReadingStages()
{
    ReadingStageHooks hooks;
    hooks.meanStaveHeight = MeanFiveLineHeight;
    hooks.setUpBaseStaves = NumberBaseStaves;
    return hooks;
}
