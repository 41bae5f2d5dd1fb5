// Writing and reading a project of 64 tracks of 5,000 notes each, every note with one event that
// carries a short item stream and a source box.
#include "platform/Folders.h"
#include "platform/TChar.h"
#include "platform/Tasks.h"
#include "tracks/HandwritingHooks.h"
#include "tracks/ProjectFile.h"
#include "tracks/TrackModel.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Times saving and loading a large project through one file in a temporary folder. Scratch sets up
// the folders and the global TrackModel and removes both contents at the end; FillModel builds the
// same 320,000 notes for either benchmark. The write benchmark saves that model repeatedly, while
// the read benchmark saves it once untimed and then loads the file repeatedly.
constexpr uint32_t kTracks = 64;
constexpr uint32_t kNotes = 5000;

struct Scratch {
    std::filesystem::path folder;
    std::u16string project;
    Scratch()
    {
        // A writable array, since mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/vt-bench-tracks-XXXXXX";
        folder = mkdtemp(pattern);
        // Set before SetUpFolders, so that the data folder is already redirected when the folders
        // are chosen.
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
        SetUpFolders();
        const std::string path = (folder / "bench.zxh").string();
        // Widens byte by byte, which is correct only because this path is plain ASCII.
        project.assign(path.begin(), path.end());
        CreateHandwritingLocks();
        ResetHandwritingHooks();
        StartTrackModel();
    }
    ~Scratch()
    {
        ResetAllTracks(TrackModel, true);
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

void FillModel()
{
    ResetAllTracks(TrackModel, true);
    for (uint32_t t = 0; t < kTracks; ++t) {
        XHAddTrack(t, 1, true, false, -1);
        // The notes must exist before the loop below indexes them.
        XHSetNumNotes(t, 0, kNotes);
        CTrackStaff& staff = TrackModel.tracks[t].staves[0];
        for (uint32_t i = 0; i < kNotes; ++i) {
            CTrackNote& n = staff.notes[i];
            // Notes follow one another without a gap, each one unit long, with pitches cycling
            // from 48 to 83.
            n.a0 = static_cast<float>(i);
            n.a1 = n.a0 + 1;
            n.pitchEntryCount = 1;
            n.pitchEntry.pitch = static_cast<float>(48 + i % 36);
            n.mainEventCount = 1;
            n.extraEventCount = 0;
            n.b3 = -1;
            CTrackEvent& e = n.mainEvents;
            e.durationExponent = 5;
            e.tupletNormal = e.tupletActual = 1;
            // Four notes to a bar: notes 0 to 3 fall in bar 0, and the last, 4999, in bar 1249.
            e.barIndex = static_cast<int32_t>(i / 4);
            e.itemsLength = 6;
            // Each event gets heap blocks of its own, shared with no other, and itemsLength has to
            // match the size allocated here.
            e.items = static_cast<uint8_t*>(std::malloc(6));
            const uint8_t items[6] = {0x0C, 0, 0, 0, 0, uint8_t(i % 31)};
            std::memcpy(e.items, items, 6);
            e.boxCount = 1;
            e.boxes = static_cast<CTrackBox*>(std::calloc(1, sizeof(CTrackBox)));
        }
    }
}

void BM_WriteProject(benchmark::State& state)
{
    Scratch scratch;
    FillModel();
    for (auto _ : state)
        if (!writeProjectFile(scratch.project.c_str(), false)) state.SkipWithError("not written");
    // Every pass writes the same model to the same path, so the final file size times the
    // iterations is the total written.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(scratch.folder / "bench.zxh")));
}
BENCHMARK(BM_WriteProject)->Unit(benchmark::kMillisecond);

void BM_ReadProject(benchmark::State& state)
{
    Scratch scratch;
    FillModel();
    if (!writeProjectFile(scratch.project.c_str(), false)) state.SkipWithError("not written");
    // Success is 0 here, unlike the writer's true. The model is not emptied between passes, so
    // whatever the reader does with tracks already loaded is timed too.
    for (auto _ : state)
        if (readProjectFile(scratch.project.c_str(), false, false, nullptr) != 0) state.SkipWithError("not read");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(scratch.folder / "bench.zxh")));
}
BENCHMARK(BM_ReadProject)->Unit(benchmark::kMillisecond);

} // namespace
