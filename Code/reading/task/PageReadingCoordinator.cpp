/*
 * Decides where a page goes in the score and which page is read next, working on the shared page
 * records, the current page index and the state of the reading run. ReadPageIntoScoreAt clears the
 * old score page if needed, stores the target position in the upper 16 bits of the record's flags,
 * moves the record to the front and calls ReadNextPage. That function starts a read when none is
 * active, and otherwise just sets or clears ReadStopFlag. Score pages and records are matched by
 * page key, so renumbering and reports survive a reordered list.
 */
#include "reading/task/PageReadingCoordinator.h"

#include "pages/PageStore.h"
#include "pages/StaveEditing.h"
#include "pages/SmallHelpers.h"
#include "pages/StandIns.h"
#include "reading/task/ReadingEvents.h"
#include "reading/task/HookCalls.h"
#include "reading/task/ReadingTask.h"

#include <algorithm>
#include <string>
#include <utility>

namespace {

CoordinatorServices gHooks;

int32_t ScorePages() { return PageStoreHooks.scorePageCount ? PageStoreHooks.scorePageCount() : 0; }
int32_t ScoreKey(int32_t i) { return PageStoreHooks.scorePageKey ? PageStoreHooks.scorePageKey(i) : 0; }
int32_t CurrentScorePageNumber() { return gHooks.currentScorePage ? gHooks.currentScorePage() : 0; }
void SetCurrentScorePageNumber(int32_t n)
{
    if (gHooks.setCurrentScorePage)
        gHooks.setCurrentScorePage(n);
}
CPageRecord& Rec(int32_t i) { return PageStore.records[i]; }

// The current score page goes first: the whole score when it is its only page. False when the
// page stays (the score refuses to delete page 1 while a run reads another page).
bool RemoveCurrentScorePage(int32_t* c)
{
    // The outcome is judged by the page count before and after, because the delete hooks return
    // nothing. An empty score therefore gives false: its count cannot fall.
    const int32_t before = ScorePages();
    if (before <= 1) {
        CallHook(gHooks.clearOutputScore);
        return ScorePages() < before;
    }
    if (gHooks.deleteCurrentScorePage)
        gHooks.deleteCurrentScorePage(c);
    if (ScorePages() >= before)
        return false;
    // Deleting the last page leaves the current number past the end, for example 4 in a score of
    // 3, so the new last page is shown.
    if (CurrentScorePageNumber() > ScorePages())
        CallHook(gHooks.showPage, ScorePages());
    return true;
}

}  // namespace

CoordinatorServices& CoordinatorHooks() { return gHooks; }

bool PageBelongsToScore(int32_t index)
{
    return Rec(index).scorePageNumber >= 0 || (gHooks.isPageInScore && gHooks.isPageInScore(index));
}

// The result counts from 0 while score positions count from 1, so callers add 1. If two score
// pages share the key, the first is returned.
int32_t GetScorePageOfPage(int32_t index)
{
    if (index == -1)
        index = PageStore.CurrentPageIndex;
    if (index < 0 || index >= PageStore.PageCount)
        return -1;
    const int32_t pages = ScorePages();
    for (int32_t i = 0; i < pages; ++i)
        if (ScoreKey(i) == Rec(index).pageKey)
            return i;
    return -1;
}

bool AnyPageSelectedForReading()
{
    for (int32_t i = 0; i < PageStore.PageCount; ++i)
        if (PageBelongsToScore(i) && (Rec(i).flags & kPageSelectedForReading))
            return true;
    return false;
}

void RenumberReadPages()
{
    const int32_t pages = ScorePages();
    for (int32_t s = 0; s < pages; ++s) {
        const int32_t key = ScoreKey(s);
        for (int32_t i = 0; i < PageStore.PageCount; ++i) {
            CPageRecord& r = Rec(i);
            if (!PageBelongsToScore(i) || r.readState < 2 || r.pageKey != key)
                continue;
            // The sign is kept, since a negative number marks a record that has to be found in the
            // score by other means. The complement keeps even the first page negative: s = 0 gives
            // -1 or 1, s = 2 gives -3 or 3.
            r.scorePageNumber = int16_t(r.scorePageNumber < 0 ? ~s : s + 1);
        }
    }
}

void MovePageToFront(int32_t index)
{
    if (index <= 0 || index >= PageStore.PageCount)
        return;
    std::rotate(PageStore.records, PageStore.records + index, PageStore.records + index + 1);
    // Records before index slide up one place, and those behind it stay. With index 2, old 0, 1, 2
    // become 1, 2, 0, and -1 stays -1. Both indices must follow, or they would point at a
    // different page.
    auto follow = [index](int32_t i) { return i == index ? 0 : (i >= 0 && i < index ? i + 1 : i); };
    PageStore.CurrentPageIndex = follow(PageStore.CurrentPageIndex);
    if (ReadingActive)
        ReadingRun.ReadingPageIndex = follow(ReadingRun.ReadingPageIndex);
}

void ReadPageIntoScoreAt(int32_t position, bool silent)
{
    int32_t c = PageStore.CurrentPageIndex;
    if (c < 0 || c >= PageStore.PageCount)
        return;
    // Refused before anything of the page or the score changes while a stave search has the engine.
    if (StaveSearchRunning()) {
        CallHook(gHooks.reportMessage, "ER_noreadinfindstaves");
        return;
    }
    const int32_t pages = ScorePages();
    if (ReadingActive) {
        // During a run, an unread page meant for the end of the score is merely marked and left in
        // its place in the list; the score itself is not touched.
        if (position == pages + 1 && Rec(c).readState <= 1) {
            Rec(c).flags |= kPageSelectedForReading;
            CallHook(gHooks.writePageIndex);
            ReadNextPage();
            CallHook(gHooks.writePageData);
            CallHook(gHooks.redrawPageList);
            return;
        }
        if (c == ReadingRun.ReadingPageIndex)
            return;
    }
    CallHook(gHooks.writePageData);
    CallHook(gHooks.closeScannedWindow);
    const int32_t r = GetScorePageOfPage(c);
    int32_t b;
    const int32_t current = CurrentScorePageNumber();
    const bool ownPlace = r >= 0 && position == r + 1;
    if (r < 0 || (ownPlace && position == current)) {
        if (position == pages + 1) {
            b = position;
            const int32_t stored = int32_t(Rec(c).flags >> 16);
            // A stored placement can only pull the page forward: with 5 score pages, position 6
            // and a stored 3 the page goes to 3, while a stored 9 leaves 6.
            if ((Rec(c).flags & kPagePlacementStored) && stored < b)
                b = stored;
        } else if (position == current) {
            if (!RemoveCurrentScorePage(&c))
                return;
            b = position;
        } else {
            b = position < current ? position + 1 : position;
        }
    } else {
        // The page is in the score already: its old score page goes, or the score would hold the
        // page twice, and the page is read back into that place. Placing it where it already is
        // (before or after its neighbour, or a rescan read again) needs no question.
        if (!ownPlace && !silent && !(gHooks.askReplace && gHooks.askReplace(r + 1)))
            return;
        SetCurrentScorePageNumber(r + 1);
        // The removal works on the current score page, so the page's old place was made current
        // first. If the score refuses, the former current page is restored and the record stays
        // unchanged. The hook gets the address of c, so the record is looked up only afterwards.
        if (!RemoveCurrentScorePage(&c)) {
            SetCurrentScorePageNumber(current);
            return;
        }
        b = r + 1;
    }
    CPageRecord& rec = Rec(c);
    rec.readState = 0;
    // Zero is not negative, so the record counts as part of the score and ReadNextPage will not
    // pass it over.
    rec.scorePageNumber = 0;
    // For position 3 the new part is 0x30081: the place in the upper half, bit 0 and the
    // stored-placement flag. The mask drops the accuracy warning and the pending report, which
    // would make ReadNextPage skip the page. After the move below, rec refers to a different
    // record, so all writes to it come first.
    rec.flags = (uint32_t(b) << 16) + 0x81u + (rec.flags & 0xFF46u);
    MovePageToFront(c);
    CallHook(gHooks.updatePageManagerEntry, 0);
    if (!ReadingActive)
        CallHook(gHooks.beginReadingRun);
    ReadNextPage();
    CallHook(gHooks.closeScannedWindow);
    CallHook(gHooks.refreshOutputAfterPlacement);
}

// Starts at most one page, the first eligible one in list order, which is why a newly placed page
// is moved to the front. If the page being read has lost its selection, the run is asked to stop
// before any other page is considered.
void ReadNextPage()
{
    if (ReadingActive) {
        const int32_t reading = ReadingRun.ReadingPageIndex;
        if (reading >= 0 && reading < PageStore.PageCount && !(Rec(reading).flags & kPageSelectedForReading)) {
            ReadStopFlag = true;
            return;
        }
    }
    for (int32_t i = 0; i < PageStore.PageCount; ++i) {
        CPageRecord& r = Rec(i);
        if (!PageBelongsToScore(i))
            continue;
        if (gHooks.isHandwrittenPage && gHooks.isHandwrittenPage(i))
            continue;
        if (!(r.flags & kPageSelectedForReading))
            continue;
        if (ReadingActive) {
            // Only the first eligible page counts here. If it lies before the page being read, it
            // takes precedence and the run must stop; if it is that page or a later one, an
            // earlier stop request is withdrawn.
            if (i < ReadingRun.ReadingPageIndex)
                ReadStopFlag = true;
            else if (ReadStopFlag)
                ReadStopFlag = false;
            return;
        }
        if (r.flags & kPageReportPending) {
            const int32_t pages = ScorePages();
            int32_t p = pages + 1;
            if (r.flags & kPagePlacementStored)
                p = std::min(int32_t(r.flags >> 16), pages + 1);
            // A page whose report is still waiting is not read again; it loses bit 0 and keeps a
            // place no further than one past the end. With 4 score pages, a stored 9 becomes 5,
            // and so does a missing placement.
            r.flags = (r.flags & 0x9F7Eu) + kPagePlacementStored + (uint32_t(p) << 16);
            continue;
        }
        if ((r.flags & kPageFromScoreManager) && ScorePages() > 0)
            CallHook(gHooks.syncScorePages, i);
        const bool started = gHooks.startReadingPage ? gHooks.startReadingPage(i) : StartReadingPage(i, 1);
        if (!started)
            r.flags &= 0xDF7Eu;
        return;
    }
}

void ShowPageReadReport(int32_t index)
{
    if (index < 0 || index >= PageStore.PageCount)
        return;
    CPageRecord& r = Rec(index);
    if (r.flags & kPageReportPending) {
        // Bits 8 to 11 hold the report's code: flags 0x0420 give code 4. Code 0 is a real report,
        // so the pending flag has to be tested first.
        switch ((r.flags >> 8) & 0xF) {
        case 0:
            CallHook(gHooks.reportMessage,
                 (gHooks.readHandwritten && gHooks.readHandwritten()) ? "ER_nohnpstaves" : "ER_nostaves");
            break;
        case 1:
            CallHook(gHooks.showBadStavesDialog);
            break;
        case 4:
            CallHook(gHooks.reportMessage, "ER_no5linestaves");
            break;
        case 5: {
            char text[512] = {};
            if (gHooks.staveReport && !gHooks.staveReport(text, int32_t(sizeof text)))
                CallHook(gHooks.reportErrorText, static_cast<const char*>(text));
            break;
        }
        default:
            break;
        }
    }
    r.flags &= ~0xF20u;
    CallHook(gHooks.redrawPageList);
}

void ShowScorePageReadReport(int32_t scorePage)
{
    if (scorePage < 1 || scorePage > ScorePages())
        return;
    const int32_t key = ScoreKey(scorePage - 1);
    for (int32_t i = 0; i < PageStore.PageCount; ++i) {
        CPageRecord& r = Rec(i);
        if (!PageBelongsToScore(i) || r.pageKey != key)
            continue;
        const bool handwritten = gHooks.isHandwrittenPage && gHooks.isHandwrittenPage(i);
        if (gHooks.showAccuracyWarning && gHooks.showAccuracyWarning() && (r.flags & kPageAccuracyWarning) &&
            !handwritten)
            CallHook(gHooks.showAccuracyDialog);
        // Cleared even when the dialog was suppressed, so the warning does not come up later for
        // the same reading.
        r.flags &= ~kPageAccuracyWarning;
        CallHook(gHooks.redrawPageList);
        ShowPageReadReport(i);
        return;
    }
}

void PruneExpiredPages()
{
    if (!gHooks.currentTimeSeconds || !gHooks.deletePageRecord)
        return;
    const int64_t today = gHooks.currentTimeSeconds() / 86400;
    for (int32_t i = 0; i < PageStore.PageCount;) {
        const CPageRecord& r = Rec(i);
        // Ages are compared in whole days: a page removed on day 100 stays through day 107 and
        // expires on day 108. Above the record limit age is ignored, and the count is tested anew
        // for each record, so deletion by number ends once the limit is reached.
        const bool expired = PageStore.PageCount > kPruneRecordLimit || r.removedAt / 86400 + 7 < today;
        if (r.scorePageNumber < 0 && expired) {
            const int32_t before = PageStore.PageCount;
            gHooks.deletePageRecord(i);
            if (PageStore.PageCount < before)
                continue;  // the same index holds the next record
        }
        ++i;
    }
}

void InstallPageReadingCoordinator()
{
    PageStoreHooks.scorePageOfPage = GetScorePageOfPage;
    PageStoreHooks.readingPageIndex = [] { return ReadingActive ? ReadingRun.ReadingPageIndex.load() : -1; };
    PageStoreHooks.pruneExpiredPages = PruneExpiredPages;
    PageStoreHooks.readPageIntoScoreAt = [](int32_t index, int32_t position, bool noQuestion) {
        if (index >= 0 && index < PageStore.PageCount)
            PageStore.CurrentPageIndex = index;
        ReadPageIntoScoreAt(position, noQuestion);
    };
}
