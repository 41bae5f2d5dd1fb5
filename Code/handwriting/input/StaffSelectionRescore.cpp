#include "handwriting/input/StaffSelectionRescore.h"

#include "handwriting/HandwritingViewGeometry.h"
#include "pages/OutputHousekeeping.h"
#include "pages/PageStore.h"
#include "platform/DialogIcons.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/ScorePages.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"
#include "tracks/ScoreConversion.h"
#include "tracks/ScoreFromTracks.h"
#include "tracks/ScoreToTracks.h"
#include "tracks/TrackModel.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace {
bool (*SaveRescoreUndoStep)() = nullptr;
}

void setRescoreUndoStep(bool (*saveUndoStep)()) { SaveRescoreUndoStep = saveUndoStep; }

int32_t filterStaffVoices(int32_t stave, int32_t position, uint8_t chosenVoices)
{
    AttachPageStreamTables();
    if (stave <= 0 || stave >= UsedStreamSlots || position < 0) return 0;
    uint8_t* data = StaveStreamTable.data[stave];
    int32_t& length = StaveStreamTable.lengths[stave];
    if (!data || length <= 0) return 0;
    int32_t taken = 0;
    for (;;) {
        // The walk starts again at each removal, as the items behind it have moved up.
        int32_t found = -1, size = 0;
        for (StreamWalk w(data, length, position, stave); w.More(); w.Next())
            if ((w.First() & 7) == ItemClassNote && !(chosenVoices & (1 << ((w.Item()[4] >> 3) & 3)))) {
                found = w.Offset();
                size = w.ItemLength();
                break;
            }
        if (found < 0 || size <= 0 || found + size > length) return taken;
        std::memmove(data + found, data + found + size, static_cast<size_t>(length - found - size));
        length -= size;
        position = found;
        ++taken;
    }
}

bool rescoreWithStaffSelection(const RescoreRow* rows, int32_t rowCount, const float* pageSize, bool portrait)
{
    if (!closeHandwritingScore()) return false;
    if (!rows || rowCount <= 0) return false;
    // The new score holds the rows with a chosen voice, in row order.
    std::vector<const RescoreRow*> kept;
    for (int32_t r = 0; r < rowCount && r < RescoreRowCapacity; ++r)
        if (rows[r].chosenVoices != 0) kept.push_back(&rows[r]);
    if (kept.empty()) return false;

    // The kept staves' names, by the track each becomes (one per kept row, in row order, after
    // any the model holds): the tracks carry none, and the new staves were laid out unnamed (a
    // voice above a piano came out without its name, in the piano's brace).
    // Their line counts and tablature marks go the same way: without them every stave came out
    // with five lines, a one-line percussion stave or a tablature stave among them.
    std::unique_ptr<TCHAR[][kTrackNameUnits]> names(new TCHAR[kMaxTracks][kTrackNameUnits]());
    std::vector<int32_t> lineCounts(kMaxTracks, 5);
    std::vector<uint8_t> tablature(kMaxTracks, 0);
    for (uint32_t t = 0; t < TrackModel.trackCount && t < kMaxTracks; ++t)
        std::copy_n(TrackModel.tracks[t].name, kTrackNameUnits - 1, names[t]);
    for (size_t k = 0; k < kept.size(); ++k) {
        const size_t track = TrackModel.trackCount + k;
        const int32_t stave = kept[k]->stave;
        if (track >= kMaxTracks || stave < 0) continue;
        if (stave < PageStaffEntries)
            std::copy_n(OutputPageData.staffNames[stave], std::min<size_t>(StaffNameLength, kTrackNameUnits) - 1,
                        names[track]);
        if (stave < static_cast<int32_t>(std::size(StaffLineCount)) && StaffLineCount[stave] >= 1)
            lineCounts[track] = StaffLineCount[stave];
        if (stave < static_cast<int32_t>(std::size(StaffIsTab))) tablature[track] = StaffIsTab[stave] != 0;
    }

    BeginBusy();
    if (SaveRescoreUndoStep) SaveRescoreUndoStep();
    AutoSaveScore(true, false);
    AttachPageStreamTables();
    std::vector<int32_t> codes(kBarLineSlots, 0);
    int32_t bar = 0;
    SavedScoreSource source;
    convertScoreToTracks(StaveStreamTable.data, StaveStreamTable.lengths, rows, rowCount, codes.data(), bar, &source,
                         &OutputPageData, false, 0, 5, false, false, false);
    EndBusy();
    // Nothing to lay out is refused before the score goes below: refused by the layout, after
    // this emptying, the score was lost.
    if (!TracksHoldMusic()) {
        ResetAllTracks(false, false);
        return false;
    }
    // The score goes before the layout, after the question about unsaved changes. Asked by the
    // layout, a Cancel left the score standing but the voice filter below went on to take notes
    // out of it. The pages it was read from stay read: the new score is made from them.
    if (!DiscardScore("MGS_XHunsavedl", false, true, true)) {
        ResetAllTracks(false, false);
        return false;
    }
    LayoutPageSetup setup;
    setup.items = source.firstStream.data();
    setup.length = static_cast<int32_t>(source.firstStream.size());
    setup.width = source.pageWidth;
    setup.height = source.pageHeight;
    setup.top = source.top;
    setup.bottom = source.bottom;
    LayoutStaffAttributes attributes;
    attributes.lineCounts = lineCounts.data();
    attributes.tablature = tablature.data();
    attributes.names = names.get();
    if (!makeScoreFromTracks(1, pageSize, portrait, &attributes, codes.data(),
                             source.firstStream.empty() ? nullptr : &setup, nullptr, false)) {
        // The layout has said why; when no try fitted it put the score saved above back, and the
        // voice filter would take the left-out voices out of that score. The dialog stays open.
        ResetAllTracks(false, false);
        return false;
    }

    // The layout carried only the chosen voices, so the filter is a guard here. The new score's
    // staves are the kept rows only: a row's stave is its place among them (counted
    // over every row, a stave left out above would send the filter to the wrong stave).
    for (size_t k = 0; k < kept.size(); ++k)
        if (kept[k]->chosenVoices != kept[k]->availableVoices)
            filterStaffVoices(static_cast<int32_t>(k) + 1, 0, kept[k]->chosenVoices);

    ResetAllTracks(false, false);
    // No scanned page is current any more, as after a score is opened: the new score's pages are
    // laid out, none is read from a scan, and the page the old score was read from is a page of
    // no score now.
    PageStore.CurrentPageIndex = -1;
    // Emptying the score closed the output window: the new score is shown in it again, or it
    // could be neither seen nor saved. It is shown from its first page, as a score opened is: the
    // layout leaves the last page it laid out current.
    if (!ShowPage(1, false, true, false) && IsRealWindowHandle(OutputWindow))
        QueueWindowRedraw(OutputWindow);
    return true;
}
