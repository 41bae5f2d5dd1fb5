/*
 * Turns the stems found for a group's heads into decided note values, in one fixed sequence.
 * RunStage unpacks the stave group and hands it to FindNoteValues, which measures both sides of
 * every usable stem end into records that run parallel to the candidate list. The passes after
 * that prune stems and erase marks with the help of those records until DecideNoteValues settles
 * each head, and the remaining passes work on the decided heads alone. Candidates and symbols are
 * edited in place, so each step sees what the earlier ones left and their order matters.
 */
#include "reading/stages/NoteValueStage.h"

#include "reading/stages/BeamLineErasing.h"
#include "reading/interpretation/CandidateChecks.h"
#include "reading/stages/NoteValueDecision.h"
#include "reading/task/ReadingTask.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/task/StaveGroupPass.h"
#include "reading/stages/StemArbitration.h"
#include "reading/stages/StemEndLines.h"

#include "pages/SmallHelpers.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

// The four record arrays and the scan area, freed on every way out. Only the entries of the
// candidates present are cleared: the ones beyond are written before they are read (an inserted
// copy takes its original's entries).
struct StageMemory {
    // One array per stem direction, indexed like the candidate list. The pointers in arrays only
    // borrow from these, so they hold no longer than this object lives.
    std::unique_ptr<TStemEndRecord[]> records[4];
    std::unique_ptr<TStemScanArea> area;
    StemEndArrays arrays;
    // False when an allocation fails; whatever was already allocated is still freed with the
    // object.
    bool make(int32_t count)
    {
        try {
            for (int32_t d = 0; d < 4; ++d) {
                records[d].reset(new TStemEndRecord[kNoteCandidateSlots]);
                std::memset(static_cast<void*>(records[d].get()), 0,
                            sizeof(TStemEndRecord) * size_t(std::clamp(count, 0, kNoteCandidateSlots)));
                arrays.dir[d] = records[d].get();
            }
            area = std::make_unique<TStemScanArea>();
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
};

// Brings doubts of 128 and more down by 256, so 200 becomes -56 while 127 stays as it is.
void Unhide(TNoteCandidate* candidates, int32_t count, TRecognisedSymbol* symbols, int32_t symbolCount)
{
    for (int32_t i = 0; i < count; ++i)
        if (candidates[i].doubt >= 128)
            candidates[i].doubt = int16_t(candidates[i].doubt - 256);
    for (int32_t i = 0; i < symbolCount; ++i)
        if (symbols[i].doubt >= 128)
            symbols[i].doubt = int16_t(symbols[i].doubt - 256);
}

bool RunStage(StaveGroup& g)
{
    // A handwritten group counts as finished, not as failed.
    if (g.handwriting)
        return true;
    return FindNoteValues(g.workImage, g.staves, *g.staveCount, g.notes, g.noteCount, g.symbols, g.symbolCount,
                          g.first, &g.pageImage);
}

}  // namespace

bool FindNoteValues(const BitImage& image, const TStaveRecord* staves, int32_t staveCount, TNoteCandidate* candidates,
                    int32_t* candidateCount, TRecognisedSymbol* symbols, int32_t* symbolCount, int32_t groupStave,
                    const BitImage* page)
{
    if (Interpretation().HandwrittenMusicActive)
        return true;
    // A reference to the caller's count: steps that take candidateCount change it, and the later
    // calls passing count see the new value.
    int32_t& count = *candidateCount;
    // The producers keep the list within its room; a count outside it is nothing this stage can read.
    if (count < 0 || count > kMaxNoteCandidates)
        return true;
    ResolveChordStems(candidates, count, staves, staveCount, groupStave);
    RunStemsOnThroughChords(candidates, count, staves, staveCount, groupStave);
    StageMemory memory;
    // The two chord passes above have already edited the candidates when this fails.
    if (!memory.make(count)) {
        if (auto show = ReadingReports().showMessage)
            show("MGS_memtask");
        return false;
    }
    const StemEndArrays& arrays = memory.arrays;
    TStemScanArea& area = *memory.area;
    for (int32_t i = 0; i < count; ++i) {
        if (!PollReadCancel(1))
            return false;
        TNoteCandidate& c = candidates[i];
        if (!IsMeasuredKind(c.headCode))
            continue;
        const int32_t n = FindStaffInSystem(staves, staveCount, groupStave, c.staffNumber);
        // A head without a staff is left unmeasured; its records stay zero from make.
        if (n < 0 || n >= staveCount)
            continue;
        SetStaffScaleMetrics(staves, n);
        const float h = float(GetStaffSpaceHeight(staves, staveCount, n) / 2);
        for (int32_t dir = 1; dir <= 4; ++dir) {
            TStemEndRecord& rec = arrays.of(dir)[i];
            // Cleared before the length test, so a direction without a stem reads as having no
            // lines on either side.
            rec.side[0].lineCount = rec.side[1].lineCount = 0;
            if (c.stemLength[dir - 1] < 1)
                continue;
            const int32_t x = StemXOfDirection(c, dir, Interpretation().StaffUnit);
            const int32_t length = StemLengthPixels(c.stemLength[dir - 1], h);
            // Directions 1 and 2 run up, 3 and 4 down; the length of direction 3, for example, is
            // stemLength[2].
            const auto measure = dir <= 2 ? MeasureStemUp : MeasureStemDown;
            for (int32_t side = 0; side < 2; ++side) {
                // The scan area is shared by all measurements, so its lines are read out before
                // the next side is measured.
                measure(image, candidates, count, i, staves, staveCount, n, area, side, length, x, page);
                if (ReadStopFlag)
                    return false;
                ReadStemEndLines(area, side, rec, c, h);
            }
        }
    }
    DropUnmatchedShortLines(staves, staveCount, groupStave, candidates, count, arrays);
    TrimStemsAtNeighbourStaves(candidates, count, staves, staveCount, groupStave);
    ReviewOpenHeads(candidates, count);
    // Resolved a second time because trimming and the open-head review come after the first.
    ResolveChordStems(candidates, count, staves, staveCount, groupStave);
    for (int32_t i = 0; i < count; ++i)
        if (candidates[i].confidence == 99)
            candidates[i].confidence = 100;
    DropWeakStems(candidates, count, staves, staveCount, groupStave);
    DropStemsAtBarSymbols(candidates, count, symbols, *symbolCount, staves, staveCount, groupStave);
    // Runs before Unhide, on the doubts as they still stand; the second round below runs on the
    // lowered ones.
    for (int32_t dir = 1; dir <= 4; ++dir)
        EraseMarksOnStemLines(staves, staveCount, candidates, candidateCount, symbols, symbolCount, arrays, dir,
                              groupStave, false);
    ShortenStemsThroughChords(candidates, count, staves, staveCount, groupStave);
    ClampOpposedStems(candidates, count);
    KeepStrongestStem(candidates, count);
    ChooseChordStemDirection(candidates, count, staves, staveCount, groupStave);
    Unhide(candidates, count, symbols, *symbolCount);
    for (int32_t dir = 1; dir <= 4; ++dir)
        EraseMarksOnStemLines(staves, staveCount, candidates, candidateCount, symbols, symbolCount, arrays, dir,
                              groupStave, true);
    DropOpenHeadStemsThroughHeads(candidates, count, staves, staveCount, groupStave);
    // The last reader of the stem-end records. It may insert candidates, so the passes below work
    // with the updated count.
    DecideNoteValues(candidates, candidateCount, arrays, staves, staveCount, groupStave);
    OpenTheHeavyChordsOpenHeads(candidates, count, staves, staveCount, groupStave);
    UnifyChordHeadKinds(candidates, count, staves, staveCount, groupStave);
    RemoveOpenHeadsOnStems(candidates, candidateCount, staves, staveCount, groupStave, false);
    CheckNoteCandidates(candidates, candidateCount, staves, staveCount, groupStave);
    RemoveOpenHeadsOnStems(candidates, candidateCount, staves, staveCount, groupStave, true);
    FlipStemsInClusters(candidates, count);
    // Repeated since heads may have been removed and stems flipped after the first call.
    UnifyChordHeadKinds(candidates, count, staves, staveCount, groupStave);
    DropOwnHeadsAtEngineStemEnds(candidates, count);
    MarkCrossingStems(candidates, count);
    // Reached only after a full run; skipped, cancelled and failed runs return earlier.
    PostReadProgress(-1);
    return true;
}

bool InstallNoteValueStage() { return InstallStaveGroupStep("FindNoteValues", RunStage); }
