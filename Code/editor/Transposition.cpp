#include "Transposition.h"
#include "LineAndSymbolCommands.h"
#include "UndoRing.h"
#include "export/ExportError.h"
#include "platform/Messages.h"
#include "platform/ShellBridges.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/OutputWindowState.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"
#include "score/Transposer.h"

#include <algorithm>

TransposeChoices TransposeChoice;

CInterval TransposeInterval(bool down, int32_t diatonicIndex, int32_t chromaticIndex)
{
    CInterval interval;
    if (down) interval.Set(-diatonicIndex, chromaticIndex - 1, 0);
    else interval.Set(diatonicIndex, 1 - chromaticIndex, 0);
    return interval;
}

void TransposeStaffItems(bool down, bool, int32_t staffIndex, int32_t diatonicIndex, int32_t chromaticIndex,
                         uint8_t flag)
{
    const int staff = staffIndex + 1;
    try {
        CTransposer transposer(TransposeInterval(down, diatonicIndex, chromaticIndex));
        const int slot = std::clamp(staff, 0, StreamSlotCount - 1);
        transposer.Start(StaveStreamTable.data[slot], staff);
        transposer.Transpose(flag != 0);
    } catch (const CNiffWriterError&) {
        reportMessage(nullptr, "ER_transpose");
        return;
    }
    QueueWindowRedraw(OutputWindow);
}

bool TransposeScore(int32_t instrumentItem, const TransposeChoices& choices)
{
    TransposeChoice = choices;
    const int32_t staves = std::max(OutputPageData.staffCount - 1, 0);
    const int32_t first = instrumentItem == 0 ? 0 : instrumentItem - 1;
    const int32_t last = instrumentItem == 0 ? staves - 1 : instrumentItem - 1;
    SaveUndoStep();
    const bool keys = choices.keySignatures != 0;
    for (int32_t s = first; s <= last; ++s) {
        if (s < 0 || s + 1 > staves) {
            SystemBeep();
            // The staves already transposed stay so: unsaved work as any other edit.
            if (s > first)
                MarkOutputScoreModified();
            return false;
        }
        if (!StaffIsTab[s + 1])
            ApplyInstrumentTransposition(choices.down, keys, s, choices.diatonicIndex, choices.chromaticIndex);
        TransposeStaffItems(choices.down, keys, s, choices.diatonicIndex, choices.chromaticIndex, 1);
    }
    UndoStepSaved = 0;
    // The transposer rewrites the staves' items in place, past the store that marks other edits.
    MarkOutputScoreModified();
    return true;
}
