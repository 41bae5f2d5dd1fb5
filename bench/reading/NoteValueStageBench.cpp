// The note-value stage on a drawn A4 page at 300 dpi: ten five-line staves (lines erased, as the
// stage sees them) of 20-pixel spaces, each one stave group holding 32 black heads with up and
// down stems: beamed in pairs and fours, flagged, and plain. Timed per stave group and per page.
#include "DrawnPage.h"

#include "reading/interpretation/CandidatePairTests.h"
#include "reading/stages/NoteValueStage.h"
#include "reading/interpretation/StaffGeometry.h"

#include "pages/SmallHelpers.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Draws a page of heads, stems, beams and flags along with the matching note candidates, then
// times the note-value stage on it. ValuePage keeps the bitmap, the stave records and one
// candidate list per stave, built once and left unchanged. Read copies a stave's list into a work
// array, runs the stage and adds up the counts it leaves. Prepare has to run before Read, as it
// sets up the scale and slant tables outside the timing.
constexpr int32_t kStaves = 10, kHeads = 32, kGap = 20;

struct ValuePage {
    DrawnPage page{2480, 3508};
    TStaveRecord staves[kStaves];
    std::vector<std::vector<TNoteCandidate>> groups;

    ValuePage()
    {
        for (int32_t n = 0; n < kStaves; ++n) {
            TStaveRecord& r = staves[n];
            // Stave 9 has its top at 250 + 9 * 320 = 3130 and its bottom at 3210, inside the 3508
            // rows.
            r.left = 150, r.right = 2330, r.top = int16_t(250 + n * 320), r.bottom = int16_t(r.top + 4 * kGap);
            r.thickness = 2, r.systemIndex = 1, r.system = int16_t(n);
            // The middle and right heights equal the top, which makes the stave level.
            r.midX = 1240, r.midY = r.rightY = r.top;
            std::vector<TNoteCandidate> notes;
            for (int32_t k = 0; k < kHeads; ++k) {
                // Stem direction changes every four heads: 0 to 3 up, 4 to 7 down, and so on.
                const bool down = (k / 4) % 2 == 1;
                const int32_t left = 250 + k * 62, top = r.top + 30 + (k % 3) * 10;
                page.box(left, top, left + 24, top + 18);
                TNoteCandidate c{};
                c.left = int16_t(left), c.right = int16_t(left + 24), c.top = int16_t(top), c.bottom = int16_t(top + 18);
                // Must agree with the drawn height: each 10 pixels down is half a space, so
                // offsets 30, 40 and 50 give positions 16, 15 and 14.
                c.position = int16_t(16 - (k % 3));
                c.headCode = 5;
                c.confidence = 80;
                c.spaceHeight = kGap;
                const int32_t slot = down ? 2 : 1;
                c.stemLength[slot] = 3;
                c.stemOffset[slot] = int16_t(25 + 256 * 4);
                notes.push_back(c);
                // A down stem starts at the head's left edge; an up stem at left + 22 is 2 wide
                // and so ends flush with the right edge.
                const int32_t x = down ? left : left + 22;
                const int32_t y0 = down ? top + 9 : top - 70, y1 = down ? top + 88 : top + 9;
                page.box(x, y0, x + 2, y1);
                // Top row of a 10-pixel beam at the stem's free end, so for a down stem the beam
                // stays within the stem's length.
                const int32_t end = down ? y1 - 10 : y0;
                // A beam is 64 wide: the 62-pixel head spacing plus the next stem's 2. In each
                // eight, head 0 is joined to 1, and heads 4, 5 and 6 each reach to the next, which
                // links 4 to 7. Head 2 gets a flag of 26 one-pixel columns, sloping 37 pixels in
                // all, and head 3 stays plain.
                if (k % 8 < 2 && k % 2 == 0)   // pairs
                    page.box(x, end, x + 64, end + 10);
                else if (k % 8 >= 4 && k % 8 < 7)   // fours, two beams
                    page.box(x, end, x + 64, end + 10), page.box(x, down ? end - 16 : end + 16, x + 64, (down ? end - 16 : end + 16) + 10);
                else if (k % 8 == 2)
                    for (int32_t q = 0; q < 26; ++q)
                        page.box(x + q, end + q * 3 / 2 * (down ? -1 : 1), x + q + 1, end + q * 3 / 2 * (down ? -1 : 1) + 6);
            }
            groups.push_back(notes);
        }
    }
};

ValuePage& Page()
{
    static std::unique_ptr<ValuePage> page = std::make_unique<ValuePage>();
    return *page;
}

int32_t Read(ValuePage& p, int32_t first, int32_t last)
{
    const BitImage image{p.page.bytes(), p.page.wordsLess1, p.page.width, p.page.height};
    std::vector<TNoteCandidate> notes(kNoteCandidateSlots);
    std::vector<TRecognisedSymbol> symbols(16);
    int32_t heads = 0;
    for (int32_t n = first; n <= last; ++n) {
        // The stage works on the array it is given, so it gets a copy and every pass starts from
        // the same candidates.
        std::copy(p.groups[size_t(n)].begin(), p.groups[size_t(n)].end(), notes.begin());
        // count goes in as the number of heads and is read back after the call.
        int32_t count = kHeads, symbolCount = 0;
        FindNoteValues(image, p.staves, kStaves, notes.data(), &count, symbols.data(), &symbolCount, n);
        heads += count;
    }
    return heads;
}

void Prepare()
{
    ResetInterpretationScale();
    InitSlantTables();
    PollReadCancel(0);
}

void BM_NoteValueStagePerStaveGroup(benchmark::State& state)
{
    ValuePage& p = Page();
    Prepare();
    int32_t heads = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(heads = Read(p, 4, 4));
    // The total of the last pass, so a change in what the stage keeps shows beside the time.
    state.counters["heads"] = double(heads);
}
BENCHMARK(BM_NoteValueStagePerStaveGroup)->Unit(benchmark::kMillisecond);

void BM_NoteValueStagePerPage(benchmark::State& state)
{
    ValuePage& p = Page();
    Prepare();
    int32_t heads = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(heads = Read(p, 0, kStaves - 1));
    state.counters["heads"] = double(heads);
}
BENCHMARK(BM_NoteValueStagePerPage)->Unit(benchmark::kMillisecond);

}  // namespace
