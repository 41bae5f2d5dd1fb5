/*
 * Appends marks to a note candidate's list, taking their boxes and costs from calls installed
 * beforehand. AddNoteCandidateMark picks the key by the code, asks the installed sources for box
 * and cost, turns the cost into a grade and fills the next free mark. A source that is not
 * installed is passed over, leaving a zero box, cost or confidence.
 */
#include "score/CandidateMarks.h"

#include <algorithm>
#include <limits>

namespace {

NoteCandidateMarkSources Sources;

int16_t CutTo16(int32_t v)
{
    // Keeps the low 16 bits instead of clamping: 70000 becomes 4464.
    return int16_t(uint16_t(uint32_t(v) & 0xFFFFu));
}

} // namespace

void InstallNoteCandidateMarkSources(const NoteCandidateMarkSources& sources)
{
    Sources = sources;
}

const NoteCandidateMarkSources& InstalledNoteCandidateMarkSources() { return Sources; }

bool AddNoteCandidateMark(int code, NoteCandidateMarkList* candidates, int candidateIndex,
                          const NoteCandidateChord& chord, int noteIndex)
{
    if (!candidates || candidateIndex < 0)
        return false;
    NoteCandidateMarkList& list = candidates[candidateIndex];
    const int n = list.markCount;
    if (n > NoteCandidateMarkCapacity - 1 || n < 0)
        return false;
    // The lowest int32 has 16 zero bits at its end, so a side that no source fills is stored as 0.
    int32_t box[4] = {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min(),
                      std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()};
    int32_t cost = 0;
    if (code >= 128 && code <= 134) {
        if (!chord.noteKeys || noteIndex < 0 || noteIndex >= chord.noteCount)
            return false;
        const uint64_t* pair = chord.noteKeys[noteIndex];
        // Bit 31 of the second key decides: set, the first key stands alone; clear, both keys are
        // measured as one group.
        if (int32_t(uint32_t(pair[1] & 0xFFFFFFFFu)) < 0) {
            if (Sources.objectImageBox)
                Sources.objectImageBox(pair[0], box);
            cost = Sources.objectCost ? Sources.objectCost(pair[0]) : 0;
        } else {
            if (Sources.symbolGroupImageBox)
                Sources.symbolGroupImageBox(pair, 2, box);
            cost = Sources.symbolGroupCost ? Sources.symbolGroupCost(pair, 2) : 0;
        }
    } else if (code >= 0x90 && code <= 0x9F) {
        // The chord's list holds one key per mark, taken in the order the marks are added.
        if (!chord.markKeys || n >= chord.markCount)
            return false;
        if (Sources.objectImageBox)
            Sources.objectImageBox(chord.markKeys[n], box);
        cost = Sources.objectCost ? Sources.objectCost(chord.markKeys[n]) : 0;
    } else {
        return false;
    }
    const int32_t confidence = Sources.costToConfidence ? Sources.costToConfidence(cost) : 0;
    // The grade is capped at 5 but has no lower bound: confidence 92 gives 3, 80 gives 5 and 100
    // gives -5.
    const int32_t grade = 95 - confidence < 5 ? 95 - confidence : 5;
    NoteCandidateMark& mark = list.marks[n];
    mark.left = CutTo16(box[0]);
    mark.top = CutTo16(box[1]);
    mark.right = CutTo16(box[2]);
    mark.bottom = CutTo16(box[3]);
    mark.code = int16_t(code);
    mark.grade = int16_t(grade);
    // Copied now, so the list's staff index must be set before its marks are added.
    mark.staffIndex = list.staffIndex;
    mark.value = 0;
    mark.confidence = 100;
    // Counted last, after the refusals above, so a refused mark leaves the list as it was.
    list.markCount = int16_t(n + 1);
    return true;
}
