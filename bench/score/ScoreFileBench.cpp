// The score file's encoding on every save, backup and undo step, for scores of 10 and 50 pages as
// a read leaves them: per page two staves of six systems (about 1,600 stream bytes a staff, as a
// read keyboard page has) and a page data file of twelve traced staves and 600 symbol boxes
// (about 136 kilobytes, as the read page's file has; the line shapes are most of it).
//   BM_EncodeScoreFile  the bytes of a backup-form file, with the reader's check of them
//   BM_ScoreFileCheck   that check alone (the encoding without it is the difference)
//   BM_UndoStep         the whole undo step of an edit: encoding and writing its file
#include "platform/FileLayer.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/PageData.h"
#include "score/PageDataFile.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"
#include "score/StaveStreams.h"
#include "score/StreamChecker.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kStaves = 2, kSystems = 6, kBars = 5, kNotesPerBar = 8;
constexpr int kTracedStaves = 12, kBoxes = 600;

std::string LibraryFolder;

void LibraryPath(TCHAR* out, const TCHAR* name)
{
    std::u16string path(LibraryFolder.begin(), LibraryFolder.end());
    path += u"/";
    path += name;
    std::copy(path.begin(), path.end(), out);
    out[path.size()] = 0;
}

void Put(std::vector<uint8_t>& stream, const NoteItem& note)
{
    uint8_t out[64];
    const int n = EncodeNote(note, out);
    stream.insert(stream.end(), out, out + n);
}

std::vector<uint8_t> StaffStream(int pages, int staff)
{
    std::vector<uint8_t> s = {uint8_t(1 | (staff == 1 ? 0 : 3) << 3), 0, 0x32, 0x1B, 0x20};   // clef, key, 4/4
    for (int p = 0; p < pages; ++p) {
        for (int system = 0; system < kSystems; ++system) {
            for (int bar = 0; bar < kBars; ++bar) {
                for (int n = 0; n < kNotesPerBar; ++n) {
                    NoteItem note;
                    note.durationCode = 4;
                    note.beamed = true;
                    note.beamStart = n % 4 == 0;
                    note.headCount = n % 3 == 0 ? 2 : 1;
                    note.heads[0] = MakeHead(8 + (bar + n + p) % 12, 0);
                    note.heads[1] = MakeHead(12 + (bar + n) % 8, n % 5 == 0 ? 1 : 0);
                    Put(s, note);
                }
                s.push_back(0x00);   // bar line
            }
            if (system + 1 < kSystems)
                s.push_back(SystemBreakItem);
        }
        s.push_back(p + 1 < pages ? PageBreakItem : EndOfStreamItem);
    }
    return s;
}

std::vector<uint8_t> TextStream(int pages)
{
    std::vector<uint8_t> s;
    for (int p = 0; p + 1 < pages; ++p)
        s.push_back(PageBreakItem);
    s.push_back(EndOfStreamItem);
    return s;
}

// The data file of one read page: traced staves with their line shapes and the symbol boxes.
std::vector<uint8_t> PageDataOfARead(int page)
{
    static PageData data;
    StaffEntry staves[kTracedStaves];
    for (int s = 0; s < kTracedStaves; ++s) {
        staves[s] = StaffEntry{100, int16_t(200 + 270 * s), 2300, int16_t(280 + 270 * s), int16_t(s / 2), int16_t(s % 2),
                               5, 20, 0, 0, 0, 0, 20.0, -1, -1};
        data.shapesValid[s] = 1;
        for (int l = 0; l < 5; ++l)
            for (int c = 0; c < StaffShapeSamples; ++c)
                data.lineShapes[s][l][c] = int16_t(200 + 270 * s + 20 * l + (c + page) % 3);
    }
    data.rectangleCount = kBoxes;
    for (int r = 0; r < kBoxes; ++r) {
        data.rectangles[r][0] = 100 + 3 * r;
        data.rectangles[r][1] = 120 + 3 * r;
        data.rectangles[r][2] = 200 + r;
        data.rectangles[r][3] = 230 + r;
        data.rectangleValues[r] = 0.5f;
    }
    data.pageWidth = 2480;
    data.pageHeight = 3508;
    return EncodePageDataFile(data, staves, kTracedStaves, 70 + page, 0, 0);
}

struct LargeScore {
    explicit LargeScore(int pages)
    {
        char pattern[] = "/tmp/vt-bench-score-XXXXXX";
        LibraryFolder = mkdtemp(pattern);
        ScoreServices services;
        services.libraryPath = LibraryPath;
        InstallScoreServices(services);
        ResetScoreStreamState();
        ResetScorePages();
        ResetFileFormatVersion();
        for (int s = 0; s <= kStaves; ++s) {
            const std::vector<uint8_t> bytes = s == 0 ? TextStream(pages) : StaffStream(pages, s);
            FreeScoreStream(s);
            StaveStreamTable.lengths[s] = 0;
            AppendToScoreStream(s, bytes.data(), int32_t(bytes.size()));
        }
        OutputPageData.staffCount = kStaves + 1;
        std::u16string(u"Right hand").copy(OutputPageData.staffNames[1], 10);
        std::u16string(u"Left hand").copy(OutputPageData.staffNames[2], 9);
        StaffIsTextStaff[0] = 1;
        StaffLineCount[0] = 0;
        StaffLineCount[1] = StaffLineCount[2] = 5;
        if (!BuildPageIndex() || ScorePageCount != pages || !CheckScoreStreams().empty())
            std::abort();
        ScorePageWidth = OutputPageData.pageWidth = 2480;
        ScorePageHeight = OutputPageData.pageHeight = 3508;
        ScoreStaffHeight = 80;
        ScoreStaffWidth = 1800;
        for (int p = 0; p < pages; ++p) {
            ScorePageTable[p] = ScorePageEntry{uint16_t(p + 1), 300, 1000 + p};
            SavedPageKeys[p] = 1000 + p;
            LayoutStamp[p] = 70 + p;
            TCHAR path[kFilePathUnits];
            if (!PageDataFilePath(path, uint16_t(p + 1), true, true) ||
                !WriteWorkingFile(path, PageDataOfARead(p), kFileTypeData))
                std::abort();
        }
        std::filesystem::create_directories(LibraryFolder + "/Undo");
    }
    ~LargeScore()
    {
        for (int s = 0; s <= kStaves; ++s) {
            FreeScoreStream(s);
            StaveStreamTable.lengths[s] = 0;
        }
        ResetScoreStreamState();
        ResetScorePages();
        InstallScoreServices(ScoreServices{});
        std::error_code ec;
        std::filesystem::remove_all(LibraryFolder, ec);
    }
};

void BM_EncodeScoreFile(benchmark::State& state)
{
    LargeScore score(int(state.range(0)));
    std::size_t size = 0;
    for (auto _ : state) {
        // A new buffer each time, as every save starts with one.
        std::vector<uint8_t> bytes;
        const char* key = nullptr;
        if (!EncodeScoreFile(CurrentFileFormatVersion, true, bytes, &key))
            state.SkipWithError("not encoded");
        benchmark::DoNotOptimize(bytes.data());
        size = bytes.size();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_EncodeScoreFile)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_ScoreFileCheck(benchmark::State& state)
{
    LargeScore score(int(state.range(0)));
    std::vector<uint8_t> bytes;
    const char* key = nullptr;
    if (!EncodeScoreFile(CurrentFileFormatVersion, true, bytes, &key))
        std::abort();
    for (auto _ : state)
        if (!ScoreFileAcceptable(bytes.data(), bytes.size(), true))
            state.SkipWithError("refused");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ScoreFileCheck)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_UndoStep(benchmark::State& state)
{
    LargeScore score(int(state.range(0)));
    TCHAR path[kFilePathUnits];
    LibraryPath(path, u"Undo/Undo0000");
    // As the undo ring writes its steps.
    for (auto _ : state)
        if (!WriteScoreFile(path, true, 0, true, true, true))
            state.SkipWithError("not written");
}
BENCHMARK(BM_UndoStep)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

} // namespace
