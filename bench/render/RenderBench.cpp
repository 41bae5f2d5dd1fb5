// Times typesetting one full page of a four-staff score (six systems of 24 notes a staff): the
// staff walk as a measuring pass and as a drawing pass, and the whole page drawing with its layout
// passes, into a device layer that only counts its calls.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "render/GlyphTable.h"
#include "render/PageDrawing.h"
#include "render/ScoreDrawingLayer.h"
#include "render/ScorePrimitives.h"
#include "render/StaffWalk.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"

namespace {

// A synthetic page is encoded once into per-staff streams, and the drawing layer is replaced by
// functions that add to a counter, so the timing covers the layout work without real drawing.
// typesetPage runs the staff walk directly, with MeasuringPass choosing the kind of pass. The
// output page benchmark instead lends the same kind of streams to OutputPageData and goes through
// DrawScorePage. Both restore the drawing layer when they finish.
constexpr int kStaves = 4, kSystems = 6, kNotes = 24;
// Not reset between iterations or benchmarks, so the reported counter is a running total and not
// the calls for one page.
long deviceCalls = 0;

// The page record points into this object's own arrays, so an object must stay where it was built.
// Stream 0 is left empty and gets a null pointer with length 0; the staves are 1 to 4.
struct FourStaffPage {
    // The braces make five empty streams: an int does not convert implicitly to an inner vector,
    // so the size constructor is chosen.
    std::vector<std::vector<std::uint8_t>> streams{kStaves + 1};
    std::uint8_t* data[68] = {};
    std::int32_t lengths[68] = {};
    PageData* page = new PageData;
    FourStaffPage()
    {
        for (int s = 1; s <= kStaves; ++s) {
            StaffLineCount[s] = 5;
            auto& out = streams[s];
            for (int sys = 0; sys < kSystems; ++sys) {
                std::uint8_t buffer[64];
                // Staves sit 80 apart and systems 400 apart: staff 3 of the second system is at
                // 100 + 400 + 160 = 660.
                int n = EncodeStaffRecord(40, 100 + sys * 400 + (s - 1) * 80, FileFormatVersion, buffer);
                out.insert(out.end(), buffer, buffer + n);
                for (int i = 0; i < kNotes; ++i) {
                    NoteItem note;
                    // Duration codes cycle through 4, 5 and 6 and head positions through 12 to 20,
                    // so note 10 has code 5 and position 13.
                    note.durationCode = static_cast<std::uint8_t>(4 + i % 3);
                    note.heads[0] = MakeHead(12 + i % 9, 0);
                    n = EncodeNote(note, buffer);
                    out.insert(out.end(), buffer, buffer + n);
                }
                out.push_back(SystemBreakItem);
            }
            out.push_back(EndOfStreamItem);
        }
        // The addresses are taken only once the streams are complete, because an insertion can
        // move a vector's storage.
        for (int s = 0; s <= kStaves; ++s) {
            data[s] = streams[s].empty() ? nullptr : streams[s].data();
            lengths[s] = static_cast<std::int32_t>(streams[s].size());
        }
        page->streamData = data;
        page->streamLengths = lengths;
        page->staffCount = kStaves + 1;
        page->pageWidth = 1200;
    }
};

void countingLayer()
{
    ScoreDrawingLayer& l = ScoreDrawing();
    l.MoveTo = [](int, int) { ++deviceCalls; };
    l.LineTo = [](int, int, int, int, int) { ++deviceCalls; };
    l.LineBy = [](int, int, int, int, int) { ++deviceCalls; };
    l.DottedLineBy = [](int, int, int, int, int) { ++deviceCalls; };
    l.RectOutline = [](int, int, int, int, int) { ++deviceCalls; };
    l.DottedRect = [](int, int, int, int, int) { ++deviceCalls; };
    l.FilledRect = [](int, int, int, int) { ++deviceCalls; };
    l.Circle = [](int, int, int, int) { ++deviceCalls; };
    l.Disc = [](int, int, int, int) { ++deviceCalls; };
    l.CurvedBand = [](int, int, int, int, int, int, int) { ++deviceCalls; };
    l.SetPaletteColour = [](int) { ++deviceCalls; };
    l.FilledQuad = [](float, float, float, float, float, float, float, float) { ++deviceCalls; };
    l.FilledPolygon = [](const float*, int) { ++deviceCalls; };
    l.PaintString = [](int, int, const char16_t*) { ++deviceCalls; };
}

void typesetPage(benchmark::State& state, bool measuring)
{
    // Static, so the page is built once although the library may call this function several times,
    // and the measuring and drawing benchmarks share it.
    static FourStaffPage page;
    BuildGlyphTable();
    countingLayer();
    std::int32_t names = 0;
    bool changed = false;
    StaffWalkCall call;
    call.page = page.page;
    call.nameCount = &names;
    call.namesChanged = &changed;
    for (auto _ : state) {
        // The walk gets this count by address, so it is zeroed to give each pass the same start.
        names = 0;
        MeasuringPass = measuring;
        benchmark::DoNotOptimize(DrawScoreStaves(call));
    }
    // The flag is global; left set, it would turn later drawing into measuring.
    MeasuringPass = false;
    state.counters["device_calls"] = static_cast<double>(deviceCalls);
    ResetScoreDrawingLayer();
}

void BM_MeasurePage(benchmark::State& state) { typesetPage(state, true); }
void BM_DrawPage(benchmark::State& state) { typesetPage(state, false); }
BENCHMARK(BM_MeasurePage);
BENCHMARK(BM_DrawPage);

// The whole page drawing of the output page: its layout passes (a first pass that only lays out,
// then the drawing pass), the published layout tables and the staff names.
void BM_TypesetOutputPage(benchmark::State& state)
{
    static FourStaffPage page;
    BuildGlyphTable();
    countingLayer();
    // OutputPageData borrows the static page's arrays, which therefore stay valid after this
    // function returns.
    OutputPageData.streamData = page.page->streamData;
    OutputPageData.streamLengths = page.page->streamLengths;
    OutputPageData.staffCount = page.page->staffCount;
    OutputPageData.pageWidth = page.page->pageWidth;
    OutputPageData.pageHeight = 2600;
    ScorePageCount = 1;
    CurrentScorePage = 1;
    for (auto _ : state) DrawScorePage(0, 0, nullptr, nullptr, false, nullptr);
    state.counters["device_calls"] = static_cast<double>(deviceCalls);
    state.counters["passes"] = ScorePageLayoutPasses;
    ResetScoreDrawingLayer();
}
BENCHMARK(BM_TypesetOutputPage);

}
