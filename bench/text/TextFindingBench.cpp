// Text pieces, their filters and text lines on a 300 dpi A4 page of ten staves, each with a row
// of letter-sized blobs above it, a row of syllables below and an instrument name beside it.
#include "text/OutlineTracer.h"
#include "text/TextLines.h"
#include "text/TextPieceFilters.h"
#include "text/TextPieces.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Times the path from page bitmap to text lines on one synthetic page. A4Page draws the page
// straight into a bit buffer and records its staves, and MoveTable loads the table the tracer must
// have before the first pass. Each timed pass runs Findchars, extracts the pieces, filters them
// and groups what is left into lines, all in fixed buffers allocated once outside the loop.
struct A4Page {
    int32_t width = 2480, height = 3508, dpi = 300, words = (2480 + 31) / 32;
    std::vector<uint8_t> bits = std::vector<uint8_t>(size_t(words) * 4 * size_t(height), 0);
    std::vector<StaffEntry> staves;

    // Sets pixels with the lowest bit of each byte leftmost, in rows of 78 words or 312 bytes.
    // Nothing is clipped, so a rectangle must lie wholly on the page.
    void Fill(int32_t left, int32_t top, int32_t w, int32_t h)
    {
        for (int32_t y = top; y < top + h; ++y)
            for (int32_t x = left; x < left + w; ++x)
                bits[size_t(y) * size_t(words) * 4 + size_t(x >> 3)] |= uint8_t(1u << (x & 7));
    }

    A4Page()
    {
        for (int16_t i = 0; i < 10; ++i) {
            StaffEntry s;
            // The bottom is the first row of the fifth line: 4 spaces of 21 rows give 84.
            s.left = 300, s.right = 2300, s.top = int16_t(300 + 320 * i), s.bottom = int16_t(s.top + 84);
            s.system = i, s.controlY = s.top, s.controlThird = s.top;
            staves.push_back(s);
            for (int32_t line = 0; line < 5; ++line)
                Fill(s.left, s.top + 21 * line, s.right - s.left, 3);
            // Blobs share a top edge and cycle through three heights: x = 400 gives 13 % 3 = 1 and
            // so 38 rows, then 46, then 30. Even the tallest ends 34 rows above the stave.
            for (int32_t x = 400; x < 2200; x += 30)
                Fill(x, s.top - 80, 20, 30 + (x / 30) % 3 * 8);
            for (int32_t x = 400; x < 2200; x += 90)
                Fill(x, s.bottom + 40, 60, 35);
            Fill(120, s.top + 20, 25, 40), Fill(150, s.top + 20, 25, 40), Fill(180, s.top + 20, 25, 40);
        }
    }
    TextPageInput Input() const { return TextPageInput{bits.data(), words - 1, dpi, width, height, nullptr}; }
};

const std::vector<uint8_t>& MoveTable()
{
    // Read once and kept for the whole run, so the pointer given to the tracer stays valid. A file
    // that cannot be opened leaves the table empty, which the caller's size check catches.
    static const std::vector<uint8_t> table = [] {
        std::ifstream in(std::string(VT_RESOURCE_DIR) + "/otable", std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    return table;
}

void BM_TextPiecesFiltersAndLines(benchmark::State& state)
{
    if (MoveTable().size() != size_t(kMoveTableBytes)) {
        state.SkipWithError("the move table \"otable\" was not made");
        return;
    }
    SetTraceMoveTable(MoveTable().data());
    static const A4Page page;
    std::vector<TextPiece> pieces(kTextPieceCapacity);
    std::vector<TextLine> lines(kTextLineCapacity);
    int32_t found = 0, lineCount = 0;
    for (auto _ : state) {
        Findchars(page.Input(), page.staves.data(), int32_t(page.staves.size()));
        int32_t count = TextPiecesFromBlock(pieces.data());
        // Copied before the filters are given count, so the counter reports the pieces as
        // extracted.
        found = count;
        DropSparsePieces(page.Input(), pieces.data(), count);
        RemoveDotLeaders(pieces.data(), count, page.dpi);
        FindTextLines(pieces.data(), count, lines.data(), lineCount, page.staves.data(), int32_t(page.staves.size()),
                      TextPageSize{page.dpi, page.width});
        benchmark::DoNotOptimize(lines.data());
    }
    state.counters["pieces"] = found;
    state.counters["lines"] = lineCount;
}
BENCHMARK(BM_TextPiecesFiltersAndLines)->Unit(benchmark::kMillisecond);

}  // namespace
