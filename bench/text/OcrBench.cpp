// The OCR of the texts of a 300 dpi page: the generated two-system text page (29 text lines) read
// from its pieces to its text items through the recogniser, English only.
#include "text/OcrLanguages.h"
#include "text/PageTextDriver.h"
#include "text/TextNotices.h"

#include <QImage>
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Load turns the test image into a packed one-bit page and adds its staves from fixed coordinates.
// The benchmark first makes sure that the move table, the image and the English data are there,
// and skips with a message if one is missing. Each iteration then runs Findchars and
// RecognisePageText, in that order, over the same bitmap and staves. The item lists are allocated
// once and reused.
struct PageOfTexts {
    int32_t width = 0, height = 0, words = 0;
    std::vector<uint8_t> bits;
    std::vector<StaffEntry> staves;

    bool Load()
    {
        QImage image(QString::fromStdString(std::string(VT_RESOURCE_DIR) + "/../testdata/reading/text/textsystems-300.png"));
        if (image.isNull())
            return false;
        // One byte per pixel lets the loop below index a scan line by x.
        image = image.convertToFormat(QImage::Format_Grayscale8);
        width = image.width(), height = image.height(), words = (width + 31) / 32;
        bits.assign(size_t(words) * 4 * size_t(height), 0);
        // Pixels darker than 128 become set bits, lowest bit leftmost: x = 13 sets bit 5 of byte 1
        // in its row. Rows are padded to whole 32-bit words.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (image.constScanLine(y)[x] < 128)
                    bits[size_t(y) * size_t(words) * 4 + size_t(x >> 3)] |= uint8_t(1u << (x & 7));
        // The page's staves, as its truth file lists them.
        for (auto [left, top, system] : {std::tuple{376, 375, 0}, {376, 602, 0}, {258, 976, 1}, {258, 1237, 1}}) {
            // Each staff is 85 pixels high, so the first runs from 375 to 460, and all four share
            // the right edge.
            StaffEntry s;
            s.left = int16_t(left), s.right = 1914, s.top = int16_t(top), s.bottom = int16_t(top + 85);
            s.system = int16_t(system), s.controlY = s.top, s.controlThird = s.top;
            staves.push_back(s);
        }
        return true;
    }
};

void BM_OcrOfAPage(benchmark::State& state)
{
    std::ifstream table(std::string(VT_RESOURCE_DIR) + "/otable", std::ios::binary);
    const std::vector<uint8_t> moves((std::istreambuf_iterator<char>(table)), std::istreambuf_iterator<char>());
    PageOfTexts page;
    // A table file that cannot be opened yields no bytes, so the size test catches that as well as
    // a wrong length, before the image is loaded.
    if (moves.size() != size_t(kMoveTableBytes) || !page.Load()) {
        state.SkipWithError("the move table or the text test page was not made");
        return;
    }
    SetTraceMoveTable(moves.data());
    if (!RefreshInstalledOcrLanguages()->at(kOcrEnglish)) {
        state.SkipWithError("no English data for the text recogniser");
        return;
    }
    SetTextNoticeHook([](const char*) {});
    std::vector<TTextItem> shorts(kShortTextItemLimit);
    std::vector<TLongTextItem> longs(kLongTextItemLimit);
    int32_t items = 0;
    for (auto _ : state) {
        // Both counts restart at 0, so an iteration does not add to the previous one's items.
        int32_t shortCount = 0, longCount = 0;
        const TextPageInput input{page.bits.data(), page.words - 1, 300, page.width, page.height, nullptr};
        Findchars(input, page.staves.data(), int32_t(page.staves.size()));
        PageTextRun run;
        run.page = OcrPageInput{page.bits.data(), nullptr, page.words - 1, 0, page.width, page.height, 300};
        run.staves = page.staves.data();
        run.staveCount = int32_t(page.staves.size());
        run.items = TextItemLists{shorts.data(), &shortCount, longs.data(), &longCount};
        RecognisePageText(run);
        items = shortCount + longCount;
    }
    state.counters["items"] = items;
}
BENCHMARK(BM_OcrOfAPage)->Unit(benchmark::kMillisecond);

}  // namespace
