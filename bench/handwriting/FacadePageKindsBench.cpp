// Typeset pages through the facade as the reading task hands a scanned page over, their stave lines
// removed, every stage on: the time of a page's parse, and the share of the truth's accidentals,
// clefs, key signatures, slurs and ties, hairpins and marks its records give right. Two finder
// pages, and two made test pages of accidentals and marks (TIFF, which Qt's reader here does not
// read: ImageMagick copies them as PNG first; without it those cases say so).
#include <benchmark/benchmark.h>

#include "PageKindsFacade.h"
#include "ScannedPage.h"

#include "engine/EngineFacade.h"
#include "engine/ParsePasses.h"
#include "reading/task/StaveRecord.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string kKindTruths = std::string(VT_FIXTURES_DIR) + "/reading/truth/";

// The options the reading task hands the engine with a page.
constexpr uint64_t kTaskOptions = 2046;

struct PreparedPage
{
    scanned::PageRows work;  // the page without its stave lines
    std::vector<TStaveRecord> staves;
    std::vector<TStaffLineShapes> shapes;
    pagekinds::Truth truth;
};

// A made page's path as PNG: ImageMagick's copy of its TIFF in the temporary folder; empty without
// the tool or the page.
std::string MadePagePng(const std::string& name)
{
    const std::string tool = scanned::ImageMagick(), tif = std::string(VT_MADE_PAGES_DIR) + "/" + name + ".tif";
    const char* tmp = std::getenv("TMPDIR");
    const std::string png = std::string(tmp && *tmp ? tmp : "/tmp") + "/vt-bench-" + name + ".png";
    if (tool.empty() || std::system((tool + " '" + tif + "' '" + png + "' > /dev/null 2>&1").c_str()) != 0) return {};
    return png;
}

PreparedPage Prepare(const std::string& name, bool made)
{
    PreparedPage p;
    const std::string path = made ? MadePagePng(name) : scanned::kPages + name + ".png";
    if (path.empty()) return p;
    const scanned::PageRows page = scanned::ReadPage(path);
    TStaveRecord records[kStaveRecordSlots];
    int32_t count = 0;
    if (page.width == 0 || !scanned::FindStaves(page, records, count)) return p;
    p.work = scanned::WithoutStaveLines(page, records, count);
    p.staves.assign(records, records + count);
    const auto* shapes = reinterpret_cast<const TStaffLineShapes*>(&OutputPageData.lineShapes[0]);
    p.shapes.assign(shapes, shapes + count);
    p.truth = pagekinds::ReadTruth(kKindTruths + name + ".truth");
    return p;
}

const PreparedPage& PageNamed(const std::string& name)
{
    static const PreparedPage marks = Prepare("marks-300", false), keys = Prepare("pianokeys-300", false);
    static const PreparedPage appendages = Prepare("appendages-300", true), articulation = Prepare("articulation-300", true);
    return name == "marks-300" ? marks : name == "pianokeys-300" ? keys : name == "appendages-300" ? appendages : articulation;
}

void ReadKindsPage(benchmark::State& state, const char* name)
{
    const PreparedPage& page = PageNamed(name);
    if (page.work.width == 0)
    {
        state.SkipWithError("the page was not made or ImageMagick is missing, or its staves were not found");
        return;
    }
    pagekinds::Records read;
    for (auto _ : state)
    {
        HNPCreate();
        THNPParameterBlock block;
        block.options = kTaskOptions;
        HNPSetup(page.work.bytes.data(), nullptr, page.work.width, page.work.height, block);
        HNPPrepareParse(page.staves.data(), page.shapes.data(), int32_t(page.staves.size()));
        HNPRunParse(nullptr, nullptr, nullptr, nullptr);
        read = pagekinds::CollectRecords(int32_t(page.staves.size()));
        HNPFree();
    }
    // The only page with keys, pianokeys-300, is in D major.
    const pagekinds::Shares s = pagekinds::Measure(page.truth, read, [](const pagekinds::Mark&) { return true; }, false);
    auto counter = [&](const char* kind, const pagekinds::Share& share) {
        if (share.all) state.counters[kind] = share.Percent();
    };
    counter("accidentals %", s.accidentals), counter("clefs %", s.clefs), counter("keys %", s.keys);
    counter("arcs %", s.arcs), counter("hairpins %", s.hairpins), counter("marks %", s.marks);
    state.counters["chords"] = double(read.chords.size());
    ParseStageHooks() = TParseStageHooks{};
}

void BM_FinderPageOfSlursTiesAndHairpinsThroughTheFacade(benchmark::State& state) { ReadKindsPage(state, "marks-300"); }
BENCHMARK(BM_FinderPageOfSlursTiesAndHairpinsThroughTheFacade)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FinderPageOfKeysAndChordsThroughTheFacade(benchmark::State& state) { ReadKindsPage(state, "pianokeys-300"); }
BENCHMARK(BM_FinderPageOfKeysAndChordsThroughTheFacade)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PageOfAccidentalsThroughTheFacade(benchmark::State& state) { ReadKindsPage(state, "appendages-300"); }
BENCHMARK(BM_PageOfAccidentalsThroughTheFacade)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PageOfArticulationMarksThroughTheFacade(benchmark::State& state) { ReadKindsPage(state, "articulation-300"); }
BENCHMARK(BM_PageOfArticulationMarksThroughTheFacade)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
