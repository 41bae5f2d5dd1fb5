// The layout of a 12-staff, 64-bar score: staves written as stave streams (quarters, eighths,
// a dotted rhythm, a chord and a bar of rest per staff in turn), turned into tracks, then laid
// out onto A4 pages: the page search alone, and the whole layout emitted into the score.
#include "platform/Folders.h"
#include "platform/Tasks.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/PageData.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"
#include "tracks/ColumnAlignment.h"
#include "tracks/HandwritingHooks.h"
#include "tracks/ScoreConversion.h"
#include "tracks/ScoreFromTracks.h"
#include "tracks/ScoreToTracks.h"
#include "tracks/TrackModel.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

constexpr int kStaves = 12;
constexpr int kBars = 64;

using Bytes = std::vector<uint8_t>;

void Append(Bytes& s, std::initializer_list<uint8_t> b) { s.insert(s.end(), b.begin(), b.end()); }
void Note(Bytes& s, int exponent, int step, int heads = 1)
{
    Append(s, {static_cast<uint8_t>(heads << 3 | 4), static_cast<uint8_t>(exponent << 2), 0, 0, 0});
    for (int h = 0; h < heads; ++h) s.push_back(static_cast<uint8_t>(step + 2 * h));
}

Bytes Staff(int k)
{
    Bytes s = {0x01, 0x00, static_cast<uint8_t>(4 << 3 | 3), 5};
    for (int b = 0; b < kBars; ++b) {
        switch ((b + k) % 5) {
        case 0:
            for (int q = 0; q < 4; ++q) Note(s, 5, 12 + (q + b) % 9);
            break;
        case 1:
            for (int q = 0; q < 8; ++q) Note(s, 4, 11 + (q * 3 + k) % 10);
            break;
        case 2:
            Note(s, 6, 14);
            Note(s, 5, 16, 3);
            Note(s, 5, 13);
            break;
        case 3:
            Append(s, {static_cast<uint8_t>(1 << 4 | 8 | 5), 0});   // a bar of rest
            break;
        default:
            Note(s, 7, 15, 2);
            break;
        }
        s.push_back(b + 1 == kBars ? 0x38 : 0x00);
    }
    return s;
}

struct Scratch {
    std::filesystem::path folder;
    std::vector<Bytes> staves;
    std::vector<int32_t> codes = std::vector<int32_t>(kBarLineSlots, 0);
    Scratch()
    {
        char pattern[] = "/tmp/vt-bench-layout-XXXXXX";
        folder = mkdtemp(pattern);
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
        SetUpFolders();
        std::filesystem::create_directories(folder);
        SetMainTask();
        CreateHandwritingLocks();
        ResetHandwritingHooks();
        StartTrackModel();
        for (int k = 0; k < kStaves; ++k) staves.push_back(Staff(k));
        std::vector<uint8_t*> streams(kStaves + 1, nullptr);
        std::vector<int32_t> lengths(kStaves + 1, 0);
        std::vector<RescoreRow> rows(kStaves);
        for (int k = 0; k < kStaves; ++k) {
            streams[k + 1] = staves[k].data();
            lengths[k + 1] = static_cast<int32_t>(staves[k].size());
            rows[k].stave = k + 1;
            rows[k].chosenVoices = 1;
        }
        auto page = std::make_unique<PageData>();
        page->staffCount = kStaves + 1;
        page->resolution = 300;
        int32_t bar = 0;
        convertScoreToTracks(streams.data(), lengths.data(), rows.data(), kStaves, codes.data(), bar, nullptr, page.get(),
                             false, 0, 5, false, false, false);
    }
    ~Scratch()
    {
        ResetAllTracks(TrackModel, true);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

Scratch& Model()
{
    static Scratch scratch;
    return scratch;
}

void ResetScore()
{
    ResetStreamTable(ReadingStreamTable);
    ResetStreamTable(StaveStreamTable);
    ResetScoreStreamState();
    ResetScorePages();
    ResetFileFormatVersion();
    ScoreModified = false;
}

// The search of every page (systems tried, justified and the most even variant kept), without
// emitting: the part of the layout that runs the system pass many times.
void BM_LayoutPageSearch(benchmark::State& run)
{
    Scratch& model = Model();
    TrackModel.sharedStaffArray = 1;
    LayoutRun.itemMode = true;
    LayoutRun.dpi = 300;
    LayoutRun.staveSize = 4.5;   // twelve staves of 6 mm do not fit A4: the try that succeeds
    LayoutRun.referenceStaveSize = 0;
    auto state = std::make_unique<LayoutState>();
    std::vector<uint32_t> skipped(kVoiceTableSize, 0);
    LayoutPageMetrics page;
    page.staveSize = LayoutRun.staveSize;
    page.totalStaves = kStaves;
    const double lineWidth = LayoutLineWidth(page.pageWidth, page.margins, page.staveSize);
    int pages = 0;
    for (auto _ : run) {
        *state = LayoutState{};
        CountLayoutStaves(*state);
        StartLayoutState(*state, skipped.data(), model.codes.data(), true);
        bool pickup = false;
        pages = 0;
        for (int p = 0; p < 40; ++p) {
            LaidOutPage chosen;
            if (!LayoutPages(*state, pickup, page, lineWidth, p, chosen)) break;
            ++pages;
            if (chosen.ended) break;
        }
        benchmark::DoNotOptimize(pages);
    }
    run.counters["pages"] = pages;
}
BENCHMARK(BM_LayoutPageSearch)->Unit(benchmark::kMillisecond);

// The whole layout from the tracks into pages of the score, each iteration on an empty score.
void BM_MakeScoreFromTracks(benchmark::State& run)
{
    Scratch& model = Model();
    for (auto _ : run) {
        run.PauseTiming();
        ResetScore();
        run.ResumeTiming();
        makeScoreFromTracks(1, nullptr, true, nullptr, model.codes.data(), nullptr, nullptr, false);
    }
    run.counters["pages"] = ScorePageCount;
    ResetScore();
}
BENCHMARK(BM_MakeScoreFromTracks)->Unit(benchmark::kMillisecond);

} // namespace
