// Times one edit of a dense output page: a time signature put into every staff of a page of ten
// staves and eight systems (about 3,400 drawn items, laid out by the renderer's measuring pass,
// with a box per item but the breaks as a read page has them). Each staff's insertion point is
// searched through the drawn items and their boxes. Every iteration starts from the same page;
// only the edit itself is timed (and, under callgrind, collected: toggle on StoreEditRecord).
#include <benchmark/benchmark.h>

#include "StreamBuilder.h"
#include "render/GlyphTable.h"
#include "render/OutputLayout.h"
#include "score/EditRecords.h"
#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/PageData.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int kStaves = 10, kSystems = 8, kBars = 8, kNotesPerBar = 4;

std::vector<std::vector<std::uint8_t>> DensePage()
{
    std::vector<std::vector<std::uint8_t>> streams(kStaves + 1);
    StreamBuilder texts;
    for (int system = 0; system < kSystems; ++system) texts.SystemBreak();
    texts.EndOfStream();
    streams[0] = texts.bytes;
    for (int staff = 1; staff <= kStaves; ++staff) {
        StreamBuilder b;
        for (int system = 0; system < kSystems; ++system) {
            b.StaffRecord(40, 100 + 40 * (staff - 1) + 440 * system);
            for (int bar = 0; bar < kBars; ++bar) {
                for (int n = 0; n < kNotesPerBar; ++n) b.Note({10 + (bar + n + staff) % 12});
                b.Bar();
            }
            b.SystemBreak();
        }
        b.EndOfStream();
        streams[staff] = b.bytes;
    }
    return streams;
}

// The page as the program holds it after reading: streams, page index, the measured layout and
// one rectangle per drawn item that is not a break.
void LoadPage(const std::vector<std::vector<std::uint8_t>>& streams)
{
    for (int s = 0; s <= kStaves; ++s) {
        FreeScoreStream(s);
        StaveStreamTable.lengths[s] = 0;
        AppendToScoreStream(s, streams[s].data(), std::int32_t(streams[s].size()));
    }
    AttachPageStreamTables();
    OutputPageData.staffCount = kStaves + 1;
    OutputPageData.pageWidth = 1200;
    OutputPageData.pageHeight = 4000;
    OutputPageData.rectangleCount = 0;
    BuildPageIndex();
    CurrentScorePage = 1;
    InstalledOutputPageLayout.measurePage();
    std::int16_t placed = 0;
    for (int i = 0; i < DrawnItemCount() && placed < PageRectangleLimit; ++i) {
        const DrawnItemEntry& e = *DrawnItemAt(i);
        if (!DrawnItemHasPlacement(e)) continue;
        const std::int32_t box[4] = {e.left, e.right, e.top, e.bottom};
        std::memcpy(OutputPageData.rectangles[placed], box, sizeof box);
        OutputPageData.rectangleValues[placed] = 0;
        ++placed;
    }
    OutputPageData.rectangleCount = placed;
}

void BM_TimeSignatureIntoEveryStaff(benchmark::State& state)
{
    BuildGlyphTable();
    InstallRendererPageLayout();
    const auto streams = DensePage();
    const std::uint8_t time[2] = {std::uint8_t((3 << 3) | 3), 2};
    std::int64_t items = 0;
    for (auto _ : state) {
        state.PauseTiming();
        LoadPage(streams);
        items = DrawnItemCount();
        // The last system's fourth bar line of the first staff, picked.
        PickedItemIndex = -1;
        int bars = 0;
        for (int i = DrawnItemCount() - 1; i >= 0 && PickedItemIndex < 0; --i) {
            const DrawnItemEntry& e = *DrawnItemAt(i);
            if (e.staff == 1 && StaveStreamTable.data[1][e.offset] == 0 && ++bars == kBars - 3) PickedItemIndex = i;
        }
        PrepareEditRecord(false);
        EditRecord = EditRecordBuffers.ForClass(time[0]);
        std::memcpy(EditRecord, time, sizeof time);
        state.ResumeTiming();
        StoreEditRecord(false, 0, 0, 0, 0);
    }
    state.counters["drawn_items"] = double(items);
    state.counters["after_edit"] = double(DrawnItemCount());
}
BENCHMARK(BM_TimeSignatureIntoEveryStaff)->Iterations(3)->Unit(benchmark::kMicrosecond);

}
