#include "engine/ReadingHook.h"

#include "engine/EngineFacade.h"
#include "engine/LabelBitmap.h"
#include "pages/SmallHelpers.h"
#include "reading/task/ReadingTask.h"
#include "reading/task/StaveRecord.h"

#include <cstring>
#include <vector>

namespace {

// Everything the page sends is a scanned five-line page in 4/4 with every stage switched on.
THNPParameterBlock PageParameters()
{
    THNPParameterBlock block;
    block.options = 2046;
    block.timeSigNumerator = 4;
    block.timeSigDenominator = 4;
    for (THNPStaffEntry& e : block.staffEntries) e.clefCode = 1, e.secondCode = 0;
    return block;
}

void Progress(int32_t value, int32_t) { PostHandwritingProgress(value); }

int32_t Poll(int32_t poll) { return PollReadCancel(poll); }

}  // namespace

int32_t RunHandwritingEngineOnPage(ReadingPageContext& page)
{
    if (!HNPCreate()) return 1;
    const ReadingPageImage* image = page.image;
    const int32_t count = page.staveCount ? *page.staveCount : 0;
    if (!image || image->width <= 0 || image->height <= 0 || image->wordsLess1 < 0) return 2;
    // The engine reads the working image, the stave band with its staff lines taken out by the strip
    // preparation: on the page itself every symbol that touches a line is part of one region with
    // the whole staff. A context without a working image hands the page as it is.
    const std::vector<uint32_t>& words =
        page.workImage && !page.workImage->empty() ? *page.workImage : image->words;
    // The page's rows may be padded further than the engine's; repack them to its stride.
    const size_t stride = size_t(image->wordsLess1 + 1) * 4, row = OneBitRowBytes(image->width);
    if (stride < row || words.size() * 4 < stride * size_t(image->height)) return 2;
    std::vector<uint8_t> pixels(row * size_t(image->height));
    const auto* bytes = reinterpret_cast<const uint8_t*>(words.data());
    for (int32_t y = 0; y < image->height; ++y) std::memcpy(&pixels[row * size_t(y)], bytes + stride * size_t(y), row);
    if (!HNPSetup(pixels.data(), nullptr, image->width, image->height, PageParameters())) return 2;
    static_assert(sizeof(TStaffLineShapes) == sizeof(page.pageData->lineShapes[0]));
    const auto* shapes =
        page.pageData ? reinterpret_cast<const TStaffLineShapes*>(&page.pageData->lineShapes[0]) : nullptr;
    if (!HNPPrepareParse(page.staves, shapes, count)) return 3;
    // A stop is no failure: the task's stop flag ends the page.
    if (!HNPRunParse(nullptr, Progress, Poll, nullptr) && !ReadStopFlag) return 4;
    return 0;
}

void FreeHandwritingEngineOfPage()
{
    HNPClear();
    HNPFree();
}

void InstallHandwritingReading()
{
    ReadingStages().runHandwritingEngine = RunHandwritingEngineOnPage;
    ReadingStages().freeHandwritingEngine = FreeHandwritingEngineOfPage;
}
