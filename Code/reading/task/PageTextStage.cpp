/*
 * Reads the texts of a page from its 1-bit image once the staves are known. The stage copies the
 * request's settings into the shared text settings, converts the stave records, lets Findchars
 * collect the ink and then has RecognisePageText fill the task's text arrays. Findchars must come
 * first, and a false from either ends the page.
 */
#include "reading/task/PageTextStage.h"

#include "reading/task/PageReadingCoordinator.h"
#include "reading/interpretation/ReadingOptions.h"
#include "text/TextItems.h"

#include "text/PageTextDriver.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int32_t kLyricsTextType = 12;

// The work arrays are raw storage viewed as text items further down, so a larger item type or
// limit must fail at compile time.
static_assert(kShortTextItemLimit * sizeof(TTextItem) <= 1296 * 128, "the task's short text array");
static_assert(kLongTextItemLimit * sizeof(TLongTextItem) <= 272 * 512, "the task's long text array");

void ProgressStep() { PostReadProgress(-1); }

}  // namespace

bool ReadPageTextStage(ReadingPageContext& page)
{
    // Missing input returns true, because false would end the page; it simply goes on without
    // texts.
    if (!page.request || !page.image || !page.staves || !page.staveCount || !page.arrays)
        return true;
    ReadTextSetting = page.request->readText;
    OcrLanguageSetting = page.request->languageCode;
    ReadLyricsSetting = ReadOptions().readTextTypes[kLyricsTextType];
    if (!ReadTextSetting)
        return true;
    ReadingPageImage& image = *page.image;
    ReadingWorkArrays& arrays = *page.arrays;
    if (image.words.empty() || arrays.texts.size() < kShortTextItemLimit * sizeof(TTextItem) ||
        arrays.longTexts.size() < kLongTextItemLimit * sizeof(TLongTextItem))
        return true;
    const int32_t count = std::clamp(*page.staveCount, 0, int32_t(kStaveRecordSlots));
    // At least one entry is allocated, so the pointer handed on is valid even with no staves; the
    // count passed with it stays 0.
    std::vector<StaffEntry> staves(size_t(std::max(count, 1)));
    for (int32_t i = 0; i < count; ++i)
        StaveRecordToEntry(page.staves[i], &staves[size_t(i)]);

    const auto* bits = reinterpret_cast<const uint8_t*>(image.words.data());
    const TextPageInput input{bits, image.wordsLess1, image.dpi, image.width, image.height, ProgressStep};
    if (!Findchars(input, staves.data(), count))
        return false;
    // The 8-bit companion is not handed over: the OCR reads the 1-bit page the engine read.
    PageTextRun run;
    run.page = OcrPageInput{bits, nullptr, image.wordsLess1, 0, image.width, image.height, image.dpi};
    run.staves = staves.data();
    run.staveCount = count;
    // The lists point straight into the task's arrays and their counters, so results need no
    // copying back.
    run.items = TextItemLists{reinterpret_cast<TTextItem*>(arrays.texts.data()), &arrays.textCount,
                              reinterpret_cast<TLongTextItem*>(arrays.longTexts.data()), &arrays.longTextCount};
    run.progress = ProgressStep;
    return RecognisePageText(run);
}

void InstallPageTextReading()
{
    ReadingStages().readPageText = ReadPageTextStage;
    CoordinatorHooks().beginReadingRun = BeginTextReadingRun;
}
