#include "reading/task/EngineStages.h"

#include "reading/task/ReadingTask.h"
#include "reading/task/StaveRecord.h"

#include "Quenz/EngineDriver.h"
#include "Quenz/Onebpp.h"
#include "Quenz/Stavefind.h"
#include "Quenz/config.h"
#include "pages/SmallHelpers.h"
#include "score/PageData.h"
#include "text/OcrCharacterSets.h"

#include <algorithm>
#include <vector>

namespace {

bool StartEngine() { return quenz::EngineInit() == 0; }

// The engine reads its own copy of the page; a page it cannot take ends the read. The copy the
// stave finding made of the same pixels is taken as it is.
bool HandPageToEngine(ReadingPageContext& page)
{
    const ReadingPageImage* image = page.image;
    if (!image || image->words.empty() || image->width <= 0 || image->height <= 0) {
        quenz::DropKeptPage();
        return false;
    }
    if (quenz::TakeKeptPage(image->words.data(), image->width, image->height))
        return true;
    return quenz::SetPageBitmap(image->words.data(), image->width, image->height, 0) == nullptr;
}

// The program's staves as the engine takes them: left, right, the top line's row, line count and
// system of each, with the traced line shapes as offsets from that row. A stave whose shapes are
// not traced gets its lines laid evenly, so that the engine never sees lines piled on the top one.
void HandStavesToEngine(ReadingPageContext& page)
{
    if (!page.staves || !page.staveCount || !page.pageData || !page.image)
        return;
    const int32_t count = std::clamp(*page.staveCount, 0, int32_t(kMaxPageStaves));
    if (count == 0)
        return;
    const PageData& data = *page.pageData;
    const int32_t width = page.image->width;
    std::vector<quenz::GivenStave> given(size_t(count), quenz::GivenStave{});
    // Per stave its six lines of samples, in the engine's layout.
    constexpr size_t kStaveSamples = size_t(StaffShapeLines) * StaffShapeSamples;
    std::vector<int16_t> shapes(size_t(count) * kStaveSamples, 0);
    for (int32_t i = 0; i < count; ++i) {
        const TStaveRecord& r = page.staves[i];
        quenz::GivenStave& g = given[size_t(i)];
        // The engine stops on a stave that does not run left to right inside the page.
        const int32_t left = std::clamp<int32_t>(r.left, 0, width - 1);
        g.left = int16_t(left);
        g.right = int16_t(std::clamp<int32_t>(r.right, left + 1, width));
        g.baseRow = r.top;
        g.lineCount = int16_t(std::clamp<int32_t>(r.lineCount, 1, StaffShapeLines));
        g.system = r.system;
        const int32_t span = g.right - g.left;
        for (int32_t line = 0; line < StaffShapeLines; ++line)
            for (int32_t k = 0; k < StaffShapeSamples; ++k) {
                const int32_t x = g.left + int32_t(int64_t(k) * span / StaffShapeSamples);
                const int32_t offset = line < g.lineCount ? StaveLineOffset(r, i, line, x, data) : 0;
                shapes[size_t(i) * kStaveSamples + size_t(line) * StaffShapeSamples + size_t(k)] = int16_t(offset);
            }
    }
    // The task posts its own progress around this step; the engine's percentages would move the
    // page's bar back and forth.
    static_assert(sizeof(quenz::GivenLineShapes) == kStaveSamples * sizeof(int16_t));
    quenz::FindStavesInRegion(given.data(), reinterpret_cast<const quenz::GivenLineShapes*>(shapes.data()), count,
                              nullptr, PollReadCancel);
}

int32_t RecogniseWithEngine(ReadingPageContext&)
{
    return quenz::RecognisePage(PostReadProgress, PollReadCancel, 0.8f);
}

}  // namespace

std::string EngineLanguageCharacters(int32_t languageCode)
{
    std::string characters;
    const std::unique_ptr<char16_t[]> set = MakeOcrCharacterSet(languageCode);
    if (!set)
        return characters;
    for (int32_t i = 0; i < kOcrCharacterSetUnits && set[size_t(i)]; ++i)
        if (set[size_t(i)] >= 161 && set[size_t(i)] <= 255)
            characters.push_back(char(uint8_t(set[size_t(i)])));
    return characters;
}

void InstallEngineStages()
{
    ReadingStageHooks& stages = ReadingStages();
    stages.setReadingLanguage = quenz::SetReadingLanguage;
    stages.engineInit = StartEngine;
    stages.setPageBitmap = HandPageToEngine;
    stages.findStavesInRegion = HandStavesToEngine;
    stages.recognisePage = RecogniseWithEngine;
    stages.freePageBitmap = quenz::FreePageBitmap;
    stages.engineRelease = [] { quenz::EngineRelease(1); };
}
