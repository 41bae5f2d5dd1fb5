// A ten-page piano score written into handwriting: two staves of ten pages, four systems a page
// and four bars of quarter notes a system, every item boxed on its page, walked into one part of
// synthetic ink and tidied (beams, placing, slurs) as the command does.
#include <benchmark/benchmark.h>

#include "handwriting/HandwritingScoreFile.h"
#include "handwriting/InkBeamsAndSlurs.h"
#include "handwriting/MainScoreWriter.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkParts.h"
#include "handwriting/input/InkSymbolPresets.h"
#include "input/PresetTestSupport.h"
#include "platform/Tasks.h"
#include "render/StaffWalk.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"
#include "tracks/HandwritingHooks.h"

#include <memory>
#include <vector>

namespace {

// PianoScore encodes two staves as byte streams and notes for every item its stream offset and its
// box on the page. The benchmark hands the streams to writeStaffStreams, which can ask for the
// item list through the installed drawnItems service, and then tidies the ink. The list is global
// because that service is a lambda without captures. It must be cleared before a PianoScore is
// built, since the constructor fills it.
constexpr int kPages = 10, kSystems = 4, kBars = 4, kNotes = 4;

// Entry n belongs to rectangle n of the page: item() adds to both together, starting from an empty
// list and a rectangle count of zero.
std::vector<DrawnItemEntry> Drawn;

// The page keeps raw pointers to data and lengths, and data points into the streams, so the object
// has to stay in place and its streams unchanged while the page is in use.
struct PianoScore {
    std::unique_ptr<PageData> page = std::make_unique<PageData>();
    // Indexed by staff number: 1 and 2 are filled, 0 stays empty.
    std::vector<uint8_t> streams[3];
    uint8_t* data[68] = {};
    int32_t lengths[68] = {};

    // Boxes the item that begins at the stream's present end. With no bytes given, the caller must
    // append the item's bytes directly afterwards, or the recorded offset points at something
    // else.
    void item(int staff, std::initializer_list<uint8_t> bytes, int column)
    {
        std::vector<uint8_t>& s = streams[staff];
        const int32_t n = page->rectangleCount++;
        // For example, column 3 on staff 2 gives a box from 50 to 60 across and from 215 to 225
        // down. Columns restart with each system, so systems and pages reuse the same boxes.
        const int32_t left = column * 30 - 40, y = 100 * staff;
        page->rectangles[n][0] = left, page->rectangles[n][1] = left + 10;
        page->rectangles[n][2] = y + 15, page->rectangles[n][3] = y + 25;
        Drawn.push_back(DrawnItemEntry{0, 0, 0, 0, staff, static_cast<int32_t>(s.size()), 0});
        s.insert(s.end(), bytes);
    }
    PianoScore()
    {
        page->resolution = 127;
        page->staffCount = 3;
        for (int staff = 1; staff <= 2; ++staff) {
            page->staves[staff].top = static_cast<int16_t>(100 * staff);
            page->staves[staff].bottom = static_cast<int16_t>(100 * staff + 40);
            page->staffNames[staff][0] = staff == 1 ? u'P' : 0;
            uint8_t record[16];
            // The record depends on the staff alone, so it is encoded once and copied into all 40
            // systems.
            const int recordLength = EncodeStaffRecord(40, 100 * staff, FileFormatVersion, record);
            for (int p = 0; p < kPages; ++p) {
                for (int sys = 0; sys < kSystems; ++sys) {
                    int column = 0;
                    item(staff, {}, column++);
                    streams[staff].insert(streams[staff].end(), record, record + recordLength);
                    // These two items stand in the very first system only, which moves its notes
                    // from column 1 to column 3. The shift binds before the or: the first byte is
                    // 9 on staff 1 and 49 on staff 2, and the second item starts with 35.
                    if (p == 0 && sys == 0) {
                        item(staff, {uint8_t(1 | (staff == 1 ? 1 : 6) << 3), 0}, column++);
                        item(staff, {uint8_t(3 | 4 << 3), 5}, column++);
                    }
                    for (int b = 0; b < kBars; ++b) {
                        for (int n = 0; n < kNotes; ++n) {
                            NoteItem note;
                            note.durationCode = 4;
                            note.beamed = true;
                            // True for notes 0 and 2, which splits each bar into two beamed pairs.
                            note.beamStart = n % 2 == 0;
                            note.heads[0] = MakeHead(12 + n, 0);
                            uint8_t bytes[16];
                            const int length = EncodeNote(note, bytes);
                            // The encoded length is known only at run time, so the item is boxed
                            // empty first and its bytes follow.
                            item(staff, {}, column++);
                            streams[staff].insert(streams[staff].end(), bytes, bytes + length);
                        }
                        item(staff, {0}, column++);
                    }
                    // Break and end markers go straight into the stream, without a box or a list
                    // entry.
                    streams[staff].push_back(SystemBreakItem);
                }
                streams[staff].push_back(PageBreakItem);
            }
            streams[staff].push_back(EndOfStreamItem);
        }
        // Pointers are taken only after both streams are complete, because a growing vector may
        // move its bytes.
        for (int s = 0; s < 3; ++s) {
            data[s] = streams[s].empty() ? nullptr : streams[s].data();
            lengths[s] = static_cast<int32_t>(streams[s].size());
        }
        page->streamData = data;
        page->streamLengths = lengths;
    }
};

void BM_WriteTenPageScoreIntoHandwriting(benchmark::State& state)
{
    CreateHandwritingLocks();
    installHandwritingTrackHooks();
    Drawn.clear();
    PianoScore score;
    ScoreServices services;
    services.drawnItems = [](int32_t* count) {
        *count = static_cast<int32_t>(Drawn.size());
        return Drawn.data();
    };
    InstallScoreServices(services);
    UseBuiltInTemplateList(kPresetTemplateCount);
    for (auto _ : state) {
        state.PauseTiming();
        // Without this each pass would start with the ink of the pass before, and the counts below
        // would not describe a single writing.
        resetInkParts();
        ScorePageCount = kPages;
        CurrentScorePage = 1;
        state.ResumeTiming();
        writeStaffStreams(score.page.get(), nullptr, false, false, false, false);
        tidyBarInk(nullptr, 0);
        benchmark::DoNotOptimize(inkPartCount());
    }
    int32_t bars = 0, strokes = 0, heads = 0;
    // The walk covers part 0 as the last pass left it. A stroke counts as a head when its first
    // item has kind 1; itemCount is tested first, so a stroke without items is not read.
    for (CInkBar* b = inkPartCount() ? partAt(0)->firstBar : nullptr; b; b = b->next, ++bars)
        for (CInkStroke* s = b->firstStroke; s; s = s->next)
            ++strokes, heads += s->itemCount && s->items[0]->kind == 1;
    state.counters["bars"] = bars;
    state.counters["strokes"] = strokes;
    state.counters["heads"] = heads;
    resetInkParts();
    freePredefinedSymbols();
    InstallScoreServices(ScoreServices{});
}
BENCHMARK(BM_WriteTenPageScoreIntoHandwriting)->Unit(benchmark::kMillisecond);

} // namespace
