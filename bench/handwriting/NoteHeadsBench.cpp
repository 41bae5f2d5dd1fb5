// Notes through the engine's facade with the pass loop's stages: generated ink bars of eight
// dotted quarters and of two beamed groups of four, and 300 dpi pages of twelve staves of stemmed
// heads, unbeamed or beamed in fours.
#include <benchmark/benchmark.h>

#include "InkBarGenerator.h"

#include "engine/EngineFacade.h"
#include "engine/LabelBitmap.h"
#include "engine/ResultRecords.h"
#include "reading/task/StaveRecord.h"

#include <memory>
#include <vector>

namespace {

// Two generated bars of four quarter notes side by side make the eight notes.
struct EightNotes
{
    std::vector<strokes::Stroke> strokes;
    TStaveRecord stave{};
    // Room for both bars; the joined stave's right edge is set to this too.
    int32_t width = 2 * inkbars::Bar::kWidth;
};

// Generates the two halves with seeds 7 and 8 and joins them into one bar. The stave kept is that
// of the second half, stretched to the full width.
EightNotes MakeEightNotes(inkbars::Kind kind)
{
    EightNotes e;
    for (int half = 0; half < 2; ++half)
    {
        inkbars::Bar b = inkbars::MakeBar(kind, uint64_t(7 + half), true);
        e.stave = b.stave;
        for (strokes::Stroke s : b.strokes)
        {
            // Elements 1 and 3 are the horizontal edges. The first half moves by 0, the second by
            // one bar width; the mask needs no change, as its size stays the same.
            s.record.rect[1] += half * inkbars::Bar::kWidth, s.record.rect[3] += half * inkbars::Bar::kWidth;
            // Renumbered across both halves, so that a stroke's index is its place in the joined
            // list.
            s.record.strokeIndex = int32_t(e.strokes.size());
            e.strokes.push_back(std::move(s));
        }
    }
    e.stave.right = int16_t(e.width);
    return e;
}

// Both bars are built on the first call, which ReadInkBar makes before its timed loop, so
// generation is not measured. The returned reference stays valid between benchmarks.
const EightNotes& InkBar(bool beamed)
{
    static const EightNotes dotted = MakeEightNotes(inkbars::Kind::DottedQuarter);
    static const EightNotes groups = MakeEightNotes(inkbars::Kind::Beamed8);
    return beamed ? groups : dotted;
}

// Asks each staff for chord 0, 1, 2 and so on until the engine refuses, and counts the answers. It
// has to run between the parse and HNPFree. Sixteen staves cover the single ink stave and the
// twelve of a page.
int32_t ReadChords()
{
    auto chord = std::make_unique<THNPChord>();
    int32_t n = 0;
    for (int16_t staff = 0; staff < 16; ++staff)
        for (int16_t k = 0; HNPGetResult(kHNPChords, staff, k, chord.get()); ++k) ++n;
    return n;
}

// Each pass goes through the engine's whole life, from HNPCreate to HNPFree, so set-up and reading
// the chords are timed along with the parse. Return values are not checked; the chords counter
// shows whether anything was read.
void ReadInkBar(benchmark::State& state, bool beamed)
{
    const EightNotes& bar = InkBar(beamed);
    int32_t chords = 0;
    for (auto _ : state)
    {
        HNPCreate();
        THNPParameterBlock block;
        block.options = kHNPInkInput;
        // No image is passed: with the ink option the strokes added below are the input.
        HNPSetup(nullptr, nullptr, bar.width, inkbars::Bar::kHeight, block);
        for (const strokes::Stroke& s : bar.strokes)
        {
            // The shared bar is const, so the mask pointer is set in a copy of the record. It
            // points into the static bar, which outlives the pass.
            TStrokeRecord r = s.record;
            r.mask = s.mask.data();
            HNPAddStroke(r);
        }
        HNPPrepareParse(&bar.stave, nullptr, 1);
        HNPRunParse(nullptr, nullptr, nullptr, nullptr);
        chords = ReadChords();
        HNPFree();
    }
    state.counters["chords"] = chords;
    // The hooks are global; they are put back to their defaults for the benchmark that runs next.
    ParseStageHooks() = TParseStageHooks{};
}

void BM_InkBarOfEightNotesThroughTheFacade(benchmark::State& state) { ReadInkBar(state, false); }
BENCHMARK(BM_InkBarOfEightNotesThroughTheFacade)->Unit(benchmark::kMillisecond);

void BM_InkBarOfTwoBeamedGroupsThroughTheFacade(benchmark::State& state) { ReadInkBar(state, true); }
BENCHMARK(BM_InkBarOfTwoBeamedGroupsThroughTheFacade)->Unit(benchmark::kMillisecond);

// A 1-bit A4 page at 300 dpi: twelve staves whose lines the stave table gives, a stemmed solid head
// every 60 pixels, stems up beside the lower heads and down beside the upper ones.
constexpr int32_t kPageWidth = 2480, kPageHeight = 3508, kPageGap = 24, kPageStaves = 12;

// The entries of staves and shapes pair up by index, and the engine is given one count for both.
struct Page
{
    std::vector<uint8_t> bits;
    std::vector<TStaveRecord> staves;
    std::vector<TStaffLineShapes> shapes;
};

// With `beamed`, every four heads of a staff take one side and a beam joins their stems' ends.
Page MakeNotesPage(bool beamed)
{
    Page p;
    const size_t rowBytes = OneBitRowBytes(kPageWidth);
    p.bits.assign(rowBytes * kPageHeight, 0);
    // Points off the page are dropped, so the shapes below need no clipping. The leftmost pixel is
    // the lowest bit: x = 10 sets bit 2 of byte 1.
    auto ink = [&](int32_t x, int32_t y) {
        if (x >= 0 && y >= 0 && x < kPageWidth && y < kPageHeight)
            p.bits[size_t(y) * rowBytes + size_t(x / 8)] |= uint8_t(1u << (x % 8));
    };
    // A linear congruential generator whose product wraps at 64 bits. The upper bits are used
    // because the low ones repeat after short periods. Each head takes one draw in either mode, so
    // the plain and the beamed page have their heads in the same places.
    uint64_t state = 4242;
    auto next = [&](uint32_t n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return uint32_t(state >> 33) % n;
    };
    for (int32_t s = 0; s < kPageStaves; ++s)
    {
        const int32_t top = 200 + s * 270;
        TStaveRecord r;
        r.left = 100, r.right = kPageWidth - 100, r.top = int16_t(top), r.bottom = int16_t(top + 4 * kPageGap);
        r.thickness = 3, r.system = int16_t(s);
        p.staves.push_back(r);
        TStaffLineShapes shapes;
        for (int l = 0; l < kStaffShapeLines; ++l)
            for (int j = 0; j < kStaffShapeSamples; ++j) shapes.lines[l][j] = int16_t(l * kPageGap);
        p.shapes.push_back(shapes);
        bool up = true;
        int32_t n = 0, beamY = 0, beamStart = 0;
        for (int32_t x = 200; x < kPageWidth - 200; x += 60, ++n)
        {
            // Step 0 puts the head on the bottom line, at top + 96, and each step raises it by 12
            // pixels, so step 8 is the top line.
            const int32_t step = int32_t(next(9)), cy = top + 4 * kPageGap - step * kPageGap / 2;
            // An ellipse with radii 14 and 10, its equation multiplied out to stay in integers.
            for (int32_t dy = -10; dy <= 10; ++dy)
                for (int32_t dx = -14; dx <= 14; ++dx)
                    if (dx * dx * 100 + dy * dy * 196 <= 14 * 14 * 100) ink(x + dx, cy + dy);
            // In beamed mode the first head of four decides and the other three keep its side, as
            // they share one beam.
            if (!beamed || n % 4 == 0) up = step < 4;
            // The three-pixel stem covers x + 12 to x + 14 or x - 14 to x - 12, inside the head's
            // outer columns, so stem and head touch.
            const int32_t sx = up ? x + 12 : x - 14;
            // The beam lies 72 pixels above the top line or below the bottom one, beyond every
            // possible head, so all four stems can reach it.
            if (beamed && n % 4 == 0) beamY = up ? top - 3 * kPageGap : top + 7 * kPageGap, beamStart = sx;
            // The smaller y comes first in every case, as the drawing loop needs. Unbeamed stems
            // are 80 pixels long.
            const int32_t from = beamed ? (up ? beamY : cy) : (up ? cy - 80 : cy);
            const int32_t to = beamed ? (up ? cy : beamY) : (up ? cy : cy + 80);
            for (int32_t y = from; y < to; ++y)
                for (int32_t t = 0; t < 3; ++t) ink(sx + t, y);
            // Drawn at the fourth head, when the last stem's place is known: 183 columns wide and
            // 12 rows thick, growing towards the heads. A staff has 35 heads, so eight groups get
            // a beam and the last three heads have stems alone.
            if (beamed && n % 4 == 3)
                for (int32_t bx = beamStart; bx < sx + 3; ++bx)
                    for (int32_t t = 0; t < kPageGap / 2; ++t) ink(bx, up ? beamY + t : beamY - t);
        }
    }
    return p;
}

const Page& NotesPage(bool beamed)
{
    static const Page plain = MakeNotesPage(false);
    static const Page groups = MakeNotesPage(true);
    return beamed ? groups : plain;
}

void ReadNotesPage(benchmark::State& state, bool beamed)
{
    const Page& page = NotesPage(beamed);
    int32_t chords = 0;
    for (auto _ : state)
    {
        HNPCreate();
        // Unlike the ink bars, the page goes in as an image with a default parameter block, and no
        // strokes are added.
        HNPSetup(page.bits.data(), nullptr, kPageWidth, kPageHeight, THNPParameterBlock());
        HNPPrepareParse(page.staves.data(), page.shapes.data(), int32_t(page.staves.size()));
        HNPRunParse(nullptr, nullptr, nullptr, nullptr);
        chords = ReadChords();
        HNPFree();
    }
    state.counters["chords"] = chords;
    ParseStageHooks() = TParseStageHooks{};
}

void BM_PageOfStemmedHeadsThroughTheFacade(benchmark::State& state) { ReadNotesPage(state, false); }
BENCHMARK(BM_PageOfStemmedHeadsThroughTheFacade)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PageOfBeamedGroupsThroughTheFacade(benchmark::State& state) { ReadNotesPage(state, true); }
BENCHMARK(BM_PageOfBeamedGroupsThroughTheFacade)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
