/*
 * Turns pointer moves, clicks and drags in the page manager into changes to its page entries.
 * PageManagerPointerMove records what lies under the pointer (entry, group header, part, radio
 * button) in the shared PageManager state, and PageManagerClick then acts mostly on those recorded
 * fields, so a click relies on an earlier move. A drag sets dragMode, which makes both of them
 * return at once until PageEntryDragEnd clears it. Removing either negates an entry's score page
 * number, which can be undone, or deletes its record, and both ways finish in AfterRemoval.
 */
#include "pages/PageManagerMouse.h"

#include "pages/PageIndex.h"
#include "pages/PageManagerLayout.h"
#include "pages/PageManagerModel.h"
#include "pages/SmallHelpers.h"
#include "platform/Clocks.h"
#include "platform/Cursors.h"
#include "platform/Keys.h"
#include "platform/MouseClicks.h"
#include "platform/WindowClients.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "score/ScoreFile.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace {

template <class F, class... A> void Call(F f, A... a)
{
    if (f)
        f(a...);
}

PageManagerState& S() { return PageManager; }

// Compares exactly, so case matters here, unlike the comparison in ToggleScoreGroup.
bool SameGroupPath(int32_t i, const TCHAR* path)
{
    return std::u16string_view(GetEntryScorePath(i)) == std::u16string_view(path);
}

bool ReadingRunActive() { return ReadingActive.load(); }

bool Yes(const char* key) { return AskQuestionF(key) == 1; }

const char* SinglePageQuestion(int32_t k) { return GetEntryState(k) < 3 ? "MGS_delspage1" : "MGS_delspage2"; }
const char* PagesQuestion(int32_t k) { return GetEntryState(k) < 3 ? "MGS_delspages1" : "MGS_delspages2"; }

// A removed entry keeps its record and carries a negative page number. Going through abs makes a
// repeat harmless: 5 becomes -5, and -5 stays -5. Zero cannot carry the mark, which is why the
// callers delete an entry that has no page number instead.
void MarkRemoved(int32_t i)
{
    CPageRecord& r = GetPageEntry(i);
    r.scorePageNumber = int16_t(-std::abs(r.scorePageNumber));
    r.removedAt = CurrentTimeSeconds();
}

// The inverse of MarkRemoved: -5 becomes 5, and 5 stays 5. The removal time is left as it was.
void MarkRestored(int32_t i)
{
    CPageRecord& r = GetPageEntry(i);
    r.scorePageNumber = int16_t(std::abs(r.scorePageNumber));
}

// Deletes entry i from the page list; the reading run's index follows.
void DeleteEntry(int32_t i)
{
    const int32_t reading = PageManagerHooks().readingPageIndex ? PageManagerHooks().readingPageIndex() : -1;
    DeletePageRecord(i, 0);
    // With page 4 being read, deleting entry 2 moves the reading index to 3, while deleting entry
    // 5 leaves it at 4. An index of 0 is not lowered, so it never turns into -1, which means no
    // page.
    if (ReadingRunActive() && reading >= i && reading > 0 && PageManagerHooks().setReadingPageIndex)
        PageManagerHooks().setReadingPageIndex(reading - 1);
}

void DeleteSelectedShown()
{
    // After a deletion the next record sits at the same index, so i advances only past entries
    // that are kept. Advancing every time would skip the second of two adjacent selected entries.
    for (int32_t i = 0; i < PageEntryCount();) {
        if (IsEntrySelected(i) && IsEntryShown(i) && !IsEntryBeingRead(i)) {
            DeleteEntry(i);
            continue;
        }
        ++i;
    }
}

// Runs once the entries have changed. The index is written before the reading hook is called, and
// a window is redrawn only if its handle is valid.
void AfterRemoval()
{
    WritePageIndex();
    Call(PageManagerHooks().readNextPage);
    for (window_handle w : {OutputWindow, OutputImageWindow, DetailWindow, RhythmErrorWindow})
        if (IsWindowHandle(w))
            QueueWindowRedraw(w);
    LayoutPageManager();
}

bool IsUnread(int32_t i) { return !IsEntryRead(i); }

// Every shown selected entry that is not being read when several are selected, else entry k.
void ForSelectedOrOne(int32_t k, bool several, void (*act)(int32_t))
{
    // The single entry is acted on without the tests made in the loop below. That loop advances on
    // every pass, so act must not delete entries; DeleteSelectedShown has its own loop for that.
    if (!several) {
        act(k);
        return;
    }
    for (int32_t i = 0; i < PageEntryCount(); ++i)
        if (IsEntrySelected(i) && IsEntryShown(i) && !IsEntryBeingRead(i))
            act(i);
}

} // namespace

void ClickSelectEntry(int32_t k, bool command, bool shift)
{
    const int32_t count = PageEntryCount();
    // m and M become the lowest and highest selected indices and stay -1 when nothing is selected.
    int32_t m = -1, M = -1, selected = 0;
    for (int32_t i = 0; i < count; ++i)
        if (IsEntrySelected(i)) {
            if (m < 0)
                m = i;
            M = i;
            ++selected;
        }
    // A plain click clears the other entries. If k was the only one selected it is left alone
    // here, and the toggle at the end deselects it. If several were selected, k is cleared too, so
    // the toggle selects it again as the only one. With k at -1 the whole selection is cleared.
    if (!command && !shift) {
        for (int32_t i = 0; i < count; ++i)
            if (selected > 1 || i != k)
                DeselectEntry(i);
    }
    // With nothing selected there is no range to extend, so a shift click falls through to the
    // toggle.
    if (shift && m >= 0) {
        if (k > M) {
            for (int32_t i = M + 1; i <= k; ++i)
                SelectEntry(i);
        } else if (k < m) {
            for (int32_t i = k; i <= m - 1; ++i)
                SelectEntry(i);
        } else {
            // A click inside the range trims it from the nearer end. With 2 to 8 selected the
            // middle is 5: clicking 4 leaves 4 to 8, and clicking 6 leaves 2 to 6. Clicking 8
            // itself changes nothing.
            const int32_t c = (M + m) / 2;
            if (k < c) {
                for (int32_t i = m; i <= k - 1; ++i)
                    DeselectEntry(i);
            } else if (k < M) {
                for (int32_t i = k + 1; i <= M; ++i)
                    DeselectEntry(i);
            }
        }
        return;
    }
    if (k >= 0) {
        if (IsEntrySelected(k))
            DeselectEntry(k);
        else
            SelectEntry(k);
    }
}

void ToggleEntryCheckBox(int32_t k)
{
    if (k < 0 || k >= PageEntryCount())
        return;
    // The new tick is decided by entry k alone and then applied to the whole selection, so a mixed
    // selection ends up all alike.
    const bool tick = !(GetEntryFlags(k) & kPageSelectedForReading);
    const auto apply = [tick](int32_t i) {
        uint32_t& f = GetPageEntry(i).flags;
        if (tick)
            f = (f | kPageSelectedForReading) & ~(kPageReadPosition | kPageScorePositionBits);
        else
            f &= ~(kPageSelectedForReading | kPageReadPosition | 0x2000u | kPageWorkingDocument |
                   kPageScorePositionBits);
    };
    if (HasOtherSelectedEntries(k)) {
        // Stops at the first read entry, which relies on the unread entries coming first in the
        // list.
        for (int32_t i = 0; i < PageEntryCount() && IsUnread(i); ++i)
            if (IsEntrySelected(i) && IsEntryShown(i))
                apply(i);
    } else {
        apply(k);
    }
    WritePageIndex();
    Call(PageManagerHooks().readNextPage);
}

// Entry k decides the direction for the whole selection. With a state and a positive page number
// it is marked removed, with a negative one it is restored without a question, and otherwise it is
// deleted from the list after a question. A refused question returns before AfterRemoval, so
// nothing is changed or written.
void RemoveOrRestoreEntry(int32_t k)
{
    if (k < 0 || k >= PageEntryCount())
        return;
    const int16_t number = GetEntryScorePageNumber(k);
    const bool several = HasOtherSelectedEntries(k);
    if (GetEntryState(k) != 0 && number != 0) {
        if (number > 0) {
            // Pages of the current output score are marked without asking.
            const bool current = IsPageInScore(k);
            if (!current && !Yes(several ? PagesQuestion(k) : SinglePageQuestion(k)))
                return;
            ForSelectedOrOne(k, several, MarkRemoved);
        } else {
            ForSelectedOrOne(k, several, MarkRestored);
        }
    } else if (several) {
        if (!Yes(PagesQuestion(k)))
            return;
        DeleteSelectedShown();
    } else {
        if (!Yes((GetEntryFlags(k) & kPageHandwritten) ? "MGS_delnme" : SinglePageQuestion(k)))
            return;
        DeleteEntry(k);
    }
    AfterRemoval();
}

// Expects g to be the first entry of its group: the loops run forward from g and stop at the first
// different path, so the group has to be contiguous.
void RemoveOrRestoreGroup(int32_t g)
{
    if (g < 0 || g >= PageEntryCount())
        return;
    // A copy is needed because entries, and the path text they hold, may be deleted while the
    // loops still compare against it.
    const std::u16string path(GetEntryScorePath(g));
    const auto forGroup = [&path, g](auto&& act) {
        for (int32_t i = g; i < PageEntryCount() && SameGroupPath(i, path.c_str()); ++i)
            if (IsEntryShown(i) && !IsEntryBeingRead(i))
                act(i);
    };
    if (GetEntryScorePageNumber(g) != 0) {
        // One removed entry is enough to turn the action into a restore of the group: page numbers
        // -1, 2, -3 become 1, 2, 3.
        bool removed = false;
        for (int32_t i = g; i < PageEntryCount() && SameGroupPath(i, path.c_str()); ++i)
            removed = removed || GetEntryScorePageNumber(i) < 0;
        if (removed) {
            // The undelete button is offered for removed entries that are not shown (a score
            // other than the current one): the restore reaches them too.
            for (int32_t i = g; i < PageEntryCount() && SameGroupPath(i, path.c_str()); ++i)
                if (!IsEntryBeingRead(i))
                    MarkRestored(i);
        } else {
            const bool inScore = IsPageInScore(g);
            const bool working = IsWorkingDocumentScore(inScore ? nullptr : path.c_str());
            // The question is skipped only for a group in the current score that is not a working
            // document.
            if (!(inScore && !working) && !Yes(working ? "MGS_deltscore" : "MGS_delscore"))
                return;
            forGroup(MarkRemoved);
            if (working && inScore) {
                SyncScorePages(true, true);
                DeleteWorkingDocumentFile(path.c_str());
            }
            // A working document of another score keeps its file while its entries can be
            // restored; the prune of expired entries deletes it with its last entry.
        }
    } else {
        if (!Yes("MGS_delscore"))
            return;
        // The path is tested again after each deletion, because the entry now at i may belong to
        // the next group. Entries that are hidden or being read are stepped over and stay.
        for (int32_t i = g; i < PageEntryCount() && SameGroupPath(i, path.c_str());) {
            if (IsEntryShown(i) && !IsEntryBeingRead(i)) {
                DeleteEntry(i);
                continue;
            }
            ++i;
        }
    }
    AfterRemoval();
}

void ToggleScoreGroup()
{
    const int32_t h = S().hoveredGroupHeader;
    if (h < 0 || h >= PageEntryCount())
        return;
    // The header's flag is read once, before the loop changes it, so all entries of the group go
    // the same way.
    const bool collapsed = GetEntryFlags(h) & kPageCollapsed;
    const std::u16string path(GetEntryScorePath(h));
    for (int32_t i = FirstReadEntryIndex(); i < PageEntryCount(); ++i) {
        if (CompareTextNoCase(GetEntryScorePath(i), path.c_str()) != 0)
            continue;
        if (collapsed) {
            ExpandEntry(i);
        } else {
            CollapseEntry(i);
            // Folded entries lose their selection, so a later action on the selected entries does
            // not reach rows folded out of sight.
            DeselectEntry(i);
        }
    }
    LayoutPageManager();
    RedrawPageManager();
}

void PageManagerPointerMove(int32_t x, int32_t y, int paneFlags)
{
    PageManagerState& s = S();
    // During a drag the hover fields stay frozen, since hoveredEntry then names the entry being
    // dragged.
    if (s.width <= 0 || s.dragMode != 0)
        return;
    s.hoveredGroupHeader = -1;
    const int32_t oldPart = s.hoveredPart;
    s.hoveredPart = PartNone;
    const int32_t tx = x - 1, ty = y - 2;
    if (paneFlags & 1) {
        s.hoveredRadio = 0;
        if (s.printedBox.Contains(x, y - 2))
            s.hoveredRadio = 2;
        else if (s.handwrittenBox.Contains(x, y - 2))
            s.hoveredRadio = 1;
    }
    bool header = false;
    int32_t k = HitTestEntry(tx, ty, true, paneFlags, &header);
    // For a header hit, k is the header's entry. It moves to hoveredGroupHeader and k becomes -1,
    // so a header and an entry are not hovered together and the block below drops the old entry's
    // preview.
    if (header) {
        s.hoveredGroupHeader = k;
        s.hoveredGroupPath = GetEntryScorePath(k);
        k = -1;
        RedrawPageManager();
    }
    // The thumbnails are tested only in the other branch, so they are first recognised on a
    // further move over the same entry.
    if (k != s.hoveredEntry) {
        s.hoveredEntry = k;
        s.hoveredPageId = k >= 0 ? GetPageEntry(k).pageId : uint16_t(0xFFFF);
        s.hoveredPart = PartNone;
        // The old preview goes first: a page whose scan cannot be loaded shows none.
        s.previewRgb.clear();
        s.previewImageWidth = s.previewImageHeight = 0;
        s.previewStaveY.clear();
        s.previewStaveSystemStart.clear();
        if (k >= 0 && !(GetEntryFlags(k) & kPageHandwritten))
            Call(PageManagerHooks().loadPreview, k);
        RedrawPageManager();
    } else if (k >= 0) {
        if (s.scanThumbBox.Contains(x, y - 2))
            s.hoveredPart = PartScanThumb;
        else if (IsEntryRead(k) && GetEntryScorePageNumber(k) != 0 && GetEntryScorePath(k)[0] &&
                 s.scoreThumbBox.Contains(x, y - 2))
            s.hoveredPart = PartScoreThumb;
        if (s.hoveredPart != oldPart)
            RedrawPageManager();
    }
    if (s.hoveredPart == PartNone) {
        if (s.hoveredEntry < 0 && s.hoveredGroupHeader >= 0 && !(GetEntryFlags(s.hoveredGroupHeader) & kPageCollapsed)) {
            if (s.deleteBox.ContainsX(x))
                s.hoveredPart = PartDelete;
            RedrawPageManager();
        } else if (s.hoveredEntry >= 0) {
            const int32_t e = s.hoveredEntry;
            // Only x is compared, as the hit test has already settled the row. Delete is tested
            // last and wins if both boxes cover x.
            if (!IsEntryRead(e) && !(GetEntryFlags(e) & kPageHandwritten) && s.checkBox.ContainsX(x))
                s.hoveredPart = PartCheckBox;
            if (IsEntrySelected(e) && !IsEntryBeingRead(e) && s.deleteBox.ContainsX(x))
                s.hoveredPart = PartDelete;
        }
    }
    if (x > 0 && y >= 2)
        SetArrowCursor();
}

void PageManagerClick(MouseClickBlock* block)
{
    PageManagerState& s = S();
    if (!block || s.dragMode != 0)
        return;
    const int32_t x = block->mouse.x, y = -block->mouse.y;
    const int32_t tx = x - 1, ty = y - 2;
    const int pane = block->mouse.icon == 2 ? 2 : 1;
    const int32_t code = block->mouse.buttons;
    // While a reading run is active the radio buttons are ignored and the click is handled as one
    // on the entries.
    const bool radio = s.hoveredRadio > 0 && !ReadingRunActive();
    // Only unread entries in pane 1 can be dragged. Drag codes return here, so they never select
    // or open anything.
    if (code == kClickDrag || code == kClickDragOption) {
        if (pane == 1 && s.hoveredEntry >= 0 && s.hoveredEntry < PageEntryCount() && !IsEntryRead(s.hoveredEntry)) {
            SetDragCallbacks(PageEntryDragMove, PageEntryDragEnd);
            s.dragMode = 3;
            RedrawPageManager();
        }
        return;
    }
    if (code & (kClickSingle | kClickSingleOption)) {
        if (s.hoveredGroupHeader >= 0) {
            if (s.hoveredPart == PartDelete)
                RemoveOrRestoreGroup(s.hoveredGroupHeader);
            else if (s.hoveredPart == PartNone && x <= 16)
                ToggleScoreGroup();
        } else if (radio) {
            Call(PageManagerHooks().setReadHandwrittenMusic, s.hoveredRadio == 1);
        } else {
            const int32_t k = HitTestEntry(tx, ty, true, pane, nullptr);
            switch (s.hoveredPart) {
            case PartNone:
                // Selection needs both forms of the hit test to agree. When both give -1, a plain
                // click clears the selection.
                if (HitTestEntry(tx, ty, false, pane, nullptr) == k)
                    ClickSelectEntry(k, IsKeyDown(55, 1), IsKeyDown(56, 1));
                break;
            case PartScanThumb: ShowEntryPage(k); break;
            case PartScoreThumb: OpenEntryScore(k, true); break;
            case PartCheckBox: ToggleEntryCheckBox(k); break;
            case PartDelete: RemoveOrRestoreEntry(k); break;
            default: break;
            }
        }
    } else if ((code == kClickDouble || code == kClickDoubleOption) && !radio) {
        const int32_t e = s.hoveredEntry;
        if (e < 0 || s.hoveredPart != PartNone) {
            const int32_t h = s.hoveredGroupHeader;
            if (h >= 0) {
                // Read before the toggle, which changes the flag. A double click at x = 40 on a
                // folded group unfolds it and opens its score; on an unfolded group it only folds
                // it.
                const bool wasCollapsed = GetEntryFlags(h) & kPageCollapsed;
                ToggleScoreGroup();
                if (x > 16 && wasCollapsed)
                    OpenEntryScore(h, false);
            }
        } else if (e < PageEntryCount()) {
            if (!IsEntryRead(e) || (GetEntryFlags(e) & kPageHandwritten))
                ShowEntryPage(e);
            else
                OpenEntryScore(e, true);
            if (IsEntrySelected(e))
                DeselectEntry(e);
            else
                SelectEntry(e);
        }
    }
    RedrawPageManager();
}

void PageEntryDragMove()
{
    PageManagerState& s = S();
    if (s.dragMode != 3)
        return;
    MouseBlock pointer;
    Wimp_ReadPointer(&pointer);
    const int32_t y = -pointer.y;
    // Held near the pane's bottom or above its first row, the pane scrolls a step with every move,
    // so that an entry can be dragged to a place out of view.
    const int32_t step = y >= s.pagesPaneHeight - 15 ? 16 : y < kPagesPaneTop ? -16 : 0;
    const bool scrolled = step != 0 && ScrollPagesPaneBy(step);
    const int32_t k = HitTestEntry(pointer.x, y, false, 1, nullptr);
    const int32_t h = s.hoveredEntry;
    // An unread entry cannot be dropped among the read ones, which keeps the unread entries first.
    // A scroll may still have happened, so that alone needs a redraw.
    if (k < 0 || k == h || h < 0 || IsEntryRead(k)) {
        if (scrolled)
            RedrawPageManager();
        return;
    }
    MovePageEntry(h, k);
    // The dragged entry now sits at k, so the next move has to start from there.
    s.hoveredEntry = k;
    RedrawPageManager();
}

void PageEntryDragEnd()
{
    PageManagerState& s = S();
    if (s.dragMode == 3 && s.hoveredEntry >= 0) {
        DeselectEntry(s.hoveredEntry);
        RedrawPageManager();
        Call(PageManagerHooks().readNextPage);
    }
    SetArrowCursor();
    // Reset whatever the mode was, since pointer moves and clicks stay ignored until it is 0.
    s.dragMode = 0;
}

void TogglePageManager()
{
    PageManagerState& s = S();
    // Switches between the 4-wide strip and the full width: 260 becomes 4, and 4 becomes 260. The
    // width is stored before the resize hook and the layout run.
    s.width = s.width > 4 ? 4 : 260;
    Call(PageManagerHooks().resizePageManagerWindow, s.width);
    LayoutPageManager();
    for (window_handle w : {ViewPagesWindow, KeypadWindow, OutputWindow, OutputImageWindow})
        if (IsWindowHandle(w))
            QueueWindowRedraw(w);
}

int PageManagerKeyPress(int32_t) { return 0; }

void InstallPageManagerClicks() { CoreWindowClients().ViewPagesWindowClick = PageManagerClick; }
