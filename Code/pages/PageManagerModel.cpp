/*
 * Keeps the page list in PageStore.records in step with the open score. After a sort, unread pages
 * stand first and read ones follow, grouped by score path; a page belongs to the open score when
 * its pageKey occurs in ScorePageTable. Entries are named by index, so a move or a sort carries
 * the current page and the page being read along, and code that may set off a sort finds its entry
 * again by pageId. When a score has been read, its pages are linked, stamped with path and page
 * number, and sorted. InstallPageManagerHooks connects these steps to the score and page store
 * services.
 */
#include "pages/PageManagerModel.h"

#include "pages/OutputHousekeeping.h"
#include "pages/PageIndex.h"
#include "pages/PageManagerLayout.h"
#include "pages/SmallHelpers.h"
#include "pages/StandIns.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/WindowSystem.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

PageManagerServices Hooks;

// Runs a hook only when one is set, so a part of the program that installs none simply has that
// step left out.
template <class F, class... A> void Call(F f, A... a)
{
    if (f)
        f(a...);
}

std::u16string Text(const TCHAR* t) { return t ? std::u16string(t, TCharLength(t)) : std::u16string(); }

// Cuts text longer than capacity - 1 units and always ends it with a zero. The capacity must be at
// least 1: the subtraction is unsigned and would wrap at 0.
void CopyPath(TCHAR* out, const std::u16string& text, std::size_t capacity)
{
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::copy_n(text.data(), n, out);
    out[n] = 0;
}

// The list index of the page being read, or -1 when no reading runs. The page manager's own hook
// goes before the page store's.
int32_t ReadingIndex()
{
    if (!ReadingActive)
        return -1;
    if (Hooks.readingPageIndex)
        return Hooks.readingPageIndex();
    return PageStoreHooks.readingPageIndex ? PageStoreHooks.readingPageIndex() : -1;
}

// Tells the reader that its page now stands at another index; without an active reading there is
// nothing to tell.
void SetReadingIndex(int32_t index)
{
    if (ReadingActive && Hooks.setReadingPageIndex)
        Hooks.setReadingPageIndex(index);
}

std::u16string WorkingDocumentsPath()
{
    TCHAR folder[kFolderPathUnits];
    GetLibraryPath(folder, u"Working Documents");
    return Text(folder);
}

// Handwritten pages sort by their own name, other pages by the score they belong to, which brings
// the pages of one score together.
const TCHAR* SortKey(const CPageRecord& r) { return (r.flags & kPageHandwritten) ? r.pageName : r.scorePath; }

// a before b in the page list's order: unread first in their own order, then read entries by key
// and by the magnitude of their score page number.
bool SortsBefore(const CPageRecord& a, const CPageRecord& b)
{
    const bool aRead = a.readState >= 2, bRead = b.readState >= 2;
    // Two unread entries are "not before" each other in both directions, so the stable sort leaves
    // them in their present order.
    if (!aRead || !bRead)
        return !aRead && bRead;
    const int c = CompareNaturalNames(SortKey(a), SortKey(b));
    if (c != 0)
        return c < 0;
    // The sign only says whether an entry may be hidden (see IsEntryShown), so page -3 still sorts
    // between 2 and 4.
    return std::abs(a.scorePageNumber) < std::abs(b.scorePageNumber);
}

// Splits a path at its slashes and drops empty parts: "/a//b/" gives "a" and "b", so doubled or
// trailing slashes make no difference to a comparison.
std::vector<std::u16string> Components(const std::u16string& path)
{
    std::vector<std::u16string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t next = path.find(u'/', at);
        const std::u16string part = path.substr(at, next == std::u16string::npos ? std::u16string::npos : next - at);
        if (!part.empty())
            parts.push_back(part);
        if (next == std::u16string::npos)
            break;
        at = next + 1;
    }
    return parts;
}

} // namespace

PageManagerServices& PageManagerHooks() { return Hooks; }
void ResetPageManagerHooks() { Hooks = PageManagerServices{}; }

int32_t PageEntryCount() { return PageStore.PageCount; }
// The reference names a place in the list, not a page: after a move or a sort the same place can
// hold another page. The index is not checked here or in the plain getters below.
CPageRecord& GetPageEntry(int32_t index) { return PageStore.records[index]; }
CPageRecord* CopyPageEntry(CPageRecord* destination, int32_t index)
{
    *destination = PageStore.records[index];
    return destination;
}
int GetEntryState(int32_t index) { return PageStore.records[index].readState; }
uint32_t GetEntryFlags(int32_t index) { return PageStore.records[index].flags; }
const TCHAR* GetEntryName(int32_t index) { return PageStore.records[index].pageName; }
const TCHAR* GetEntryScorePath(int32_t index) { return PageStore.records[index].scorePath; }
int16_t GetEntryScorePageNumber(int32_t index) { return PageStore.records[index].scorePageNumber; }
int32_t GetEntryPageKey(int32_t index) { return PageStore.records[index].pageKey; }
bool IsEntrySelected(int32_t index)
{
    // Unlike the plain getters, the selection functions accept any index, so a -1 for "no entry"
    // can be passed to them.
    return index >= 0 && index < PageStore.PageCount && (PageStore.records[index].flags & kPageManagerSelected);
}
void SelectEntry(int32_t index)
{
    if (index >= 0 && index < PageStore.PageCount)
        PageStore.records[index].flags |= kPageManagerSelected;
}
void DeselectEntry(int32_t index)
{
    if (index >= 0 && index < PageStore.PageCount)
        PageStore.records[index].flags &= ~kPageManagerSelected;
}
void CollapseEntry(int32_t index) { PageStore.records[index].flags |= kPageCollapsed; }
void ExpandEntry(int32_t index) { PageStore.records[index].flags &= ~kPageCollapsed; }
bool IsCurrentPageEntry(int32_t index) { return index == PageStore.CurrentPageIndex; }

namespace {
// The page of the output score (from 1) whose key the entry holds; 0 when none has it.
int32_t ScorePageOfEntry(int32_t index)
{
    if (index < 0 || index >= PageStore.PageCount)
        return 0;
    const int32_t key = PageStore.records[index].pageKey;
    // Entries and score pages are matched by key alone. The result counts from 1, which leaves 0
    // free for "not in the score".
    for (int32_t p = 0; p < ScorePageCount && p < MaxScorePages; ++p)
        if (ScorePageTable[p].key == key)
            return p + 1;
    return 0;
}
} // namespace

bool IsPageInScore(int32_t index) { return ScorePageOfEntry(index) > 0; }

// A negative page number hides an entry unless its page is in the open score; 0 does not hide it.
// The second test searches the score's page table, so it runs only for negative numbers.
bool IsEntryShown(int32_t index) { return PageStore.records[index].scorePageNumber >= 0 || IsPageInScore(index); }
bool IsEntryRead(int32_t index) { return PageStore.records[index].readState >= 2; }
bool IsEntryBeingRead(int32_t index) { return index >= 0 && index == ReadingIndex(); }

// Gives the page count when nothing is read, so a loop that starts here then runs no round, and
// the result must not be used as an index unchecked.
int32_t FirstReadEntryIndex()
{
    for (int32_t i = 0; i < PageStore.PageCount; ++i)
        if (PageStore.records[i].readState >= 2)
            return i;
    return PageStore.PageCount;
}

// False when the given entry is itself not selected, even if others are. Selected entries that are
// hidden do not count.
bool HasOtherSelectedEntries(int32_t index)
{
    if (!IsEntrySelected(index))
        return false;
    for (int32_t i = 0; i < PageStore.PageCount; ++i)
        if (i != index && IsEntrySelected(i) && IsEntryShown(i))
            return true;
    return false;
}

bool IsWorkingDocumentScore(const TCHAR* path)
{
    // A null path asks about the open score, judged by the current page's entry: either its
    // working document flag while the document has no path yet, or the score path it holds.
    if (!path) {
        const int32_t current = PageStore.CurrentPageIndex;
        if (ScorePageCount <= 0 || current < 0 || current >= PageStore.PageCount)
            return false;
        if (CurrentDocumentPath.empty() && (PageStore.records[current].flags & kPageWorkingDocument))
            return true;
        path = PageStore.records[current].scorePath;
    }
    const std::u16string folder = WorkingDocumentsPath();
    // An empty folder would match every path, and a path shorter than the folder cannot lie in it;
    // both are answered before the comparison, which covers only the folder's length and ignores
    // case.
    if (folder.empty() || TCharLength(path) < folder.size())
        return false;
    return CompareTextNoCaseN(path, folder.c_str(), int(folder.size())) == 0;
}

// Goes through the open score's pages in order and takes the path of the first one with a linked
// read entry, so a first page without an entry does not end the search. The buffer must hold
// ScorePathUnits; it is left empty when the result is false.
bool FindCurrentScorePath(TCHAR* out)
{
    out[0] = 0;
    for (int32_t p = 0; p < ScorePageCount && p < MaxScorePages; ++p)
        for (int32_t i = 0; i < PageStore.PageCount; ++i) {
            const CPageRecord& r = PageStore.records[i];
            if (r.pageKey == ScorePageTable[p].key && r.readState >= 2 && r.scorePath[0] && r.scorePageNumber != 0 &&
                IsEntryShown(i)) {
                CopyPath(out, Text(r.scorePath), ScorePathUnits);
                return true;
            }
        }
    return false;
}

// Looks only for the first page of the open score; when that page has no shown read entry the
// result is null, even if later pages have one.
CPageRecord* FindFirstScoreEntry()
{
    if (ScorePageCount <= 0)
        return nullptr;
    for (int32_t i = 0; i < PageStore.PageCount; ++i)
        if (IsEntryRead(i) && IsEntryShown(i) && PageStore.records[i].pageKey == ScorePageTable[0].key)
            return &PageStore.records[i];
    return nullptr;
}

// Compares names with each run of digits padded to four places: "Page 2" becomes "Page 0002" and
// "Page 10" becomes "Page 0010", so 2 comes before 10. "2" and "02" count as equal. Runs of four
// digits or more stay as written.
int CompareNaturalNames(const TCHAR* a, const TCHAR* b)
{
    const auto key = [](const TCHAR* name) {
        std::u16string out;
        const std::size_t n = TCharLength(name);
        for (std::size_t i = 0; i < n;) {
            if (!IsDigitChar(name[i])) {
                out += name[i++];
                continue;
            }
            std::size_t end = i;
            while (end < n && IsDigitChar(name[end]))
                ++end;
            if (end - i < 4)
                out.append(4 - (end - i), u'0');
            out.append(name + i, end - i);
            i = end;
        }
        return out;
    };
    return CompareTextNoCase(key(a).c_str(), key(b).c_str());
}

// Compares names without their last run of digits and the spaces then left at the end: "Sonata 1"
// and "Sonata 12" both become "Sonata" and are equal. A name without digits loses only its
// trailing spaces.
int CompareBaseNames(const TCHAR* a, const TCHAR* b)
{
    const auto base = [](const TCHAR* name) {
        std::u16string s = Text(name);
        std::size_t end = s.size();
        while (end > 0 && !IsDigitChar(s[end - 1]))
            --end;
        std::size_t start = end;
        while (start > 0 && IsDigitChar(s[start - 1]))
            --start;
        s.erase(start, end - start);
        while (!s.empty() && s.back() == u' ')
            s.pop_back();
        return s;
    };
    return CompareTextNoCase(base(a).c_str(), base(b).c_str());
}

void MovePageEntry(int32_t from, int32_t to)
{
    if (from < 0 || to < 0 || from >= PageStore.PageCount || to >= PageStore.PageCount || from == to)
        return;
    // Where an index points after the move. Moving 4 to 1 shifts entries 1 to 3 up by one, so 2
    // becomes 3 and 4 becomes 1; moving 1 to 4 shifts 2 to 4 down by one.
    const auto follow = [from, to](int32_t index) {
        if (index == from)
            return to;
        if (to < from && index >= to && index < from)
            return index + 1;
        if (to > from && index > from && index <= to)
            return index - 1;
        return index;
    };
    const int32_t reading = ReadingIndex();
    const CPageRecord moved = PageStore.records[from];
    // The ranges overlap: shifting up has to copy from the back and shifting down from the front,
    // or records would be overwritten before they are copied.
    if (to < from)
        std::copy_backward(PageStore.records + to, PageStore.records + from, PageStore.records + from + 1);
    else
        std::copy(PageStore.records + from + 1, PageStore.records + to + 1, PageStore.records + from);
    PageStore.records[to] = moved;
    if (PageStore.CurrentPageIndex >= 0)
        PageStore.CurrentPageIndex = follow(PageStore.CurrentPageIndex);
    if (reading >= 0)
        SetReadingIndex(follow(reading));
}

// Clears the read state, page number, fold and report marks but leaves the score path;
// SortPageEntries calls it only when that path is already empty.
void ReturnEntryToUnread(int32_t index)
{
    if (index < 0 || index >= PageStore.PageCount)
        return;
    CPageRecord& r = PageStore.records[index];
    r.readState = 0;
    r.scorePageNumber = 0;
    r.flags &= ~(kPageCollapsed | kPageProblemMarks | kPageReportCode);
}

// Brings each entry's state up to date, sorts the list and gives back the new index of
// keepVisible. With checkScores, the groups outside the open score are folded without looking for
// their files.
int32_t SortPageEntries(bool checkScores, int32_t keepVisible)
{
    const int32_t count = PageStore.PageCount;
    for (int32_t i = 0; i < count; ++i) {
        CPageRecord& r = PageStore.records[i];
        // An unread entry stands in no score group: one that kept its group's fold when it went
        // back to unread (as the index of an earlier run may hold it) was drawn in neither pane.
        if (r.readState < 2)
            r.flags &= ~kPageCollapsed;
        if (r.readState < 2 || (r.flags & kPageHandwritten))
            continue;
        const bool inScore = IsPageInScore(i);
        if (!r.scorePath[0]) {
            // Done before the sorting, so that an entry whose link was taken away by UnlinkEntry
            // moves to the unread pages in this same pass.
            ReturnEntryToUnread(i);
        } else if (inScore) {
            r.flags &= ~kPageCollapsed;
            // A page back in the open score that the list knows by no page number (a score put
            // back by an Undo after a rescore, whose pages had none) takes its page's: opened
            // from the list, it turned to no page until the score was saved.
            if (r.scorePageNumber == 0)
                r.scorePageNumber = int16_t(ScorePageOfEntry(i));
        } else if (checkScores || !File_Exists(r.scorePath)) {
            // A score whose file is missing (an unmounted disc, a file being moved) keeps its
            // pages' link; its group is only shown collapsed.
            r.flags |= kPageCollapsed;
        }
    }
    // A stable sort under the exchange rule of a bubble sort gives the bubble sort's order.
    std::vector<int32_t> order(std::size_t(std::max(count, 0)));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [](int32_t a, int32_t b) {
        return SortsBefore(PageStore.records[a], PageStore.records[b]);
    });
    bool moved = false;
    std::vector<int32_t> newIndex(order.size());
    for (std::size_t n = 0; n < order.size(); ++n) {
        // order gives the old index for each new place, newIndex the reverse: with order {2, 0,
        // 1}, the entry once at 0 now stands at 1. The indices held elsewhere need this direction.
        newIndex[std::size_t(order[n])] = int32_t(n);
        moved = moved || order[n] != int32_t(n);
    }
    if (moved) {
        // The new order is gathered in a second array, since writing straight into the list would
        // overwrite records still to be copied.
        std::unique_ptr<CPageRecord[]> copy(new CPageRecord[order.size()]);
        for (std::size_t n = 0; n < order.size(); ++n)
            copy[n] = PageStore.records[order[n]];
        std::copy_n(copy.get(), order.size(), PageStore.records);
        const auto follow = [&](int32_t index) {
            // An index outside the list, such as -1 for "none", passes through unchanged.
            return index >= 0 && index < count ? newIndex[std::size_t(index)] : index;
        };
        const int32_t reading = ReadingIndex();
        PageStore.CurrentPageIndex = follow(PageStore.CurrentPageIndex);
        if (reading >= 0)
            SetReadingIndex(follow(reading));
        keepVisible = follow(keepVisible);
    }
    const int32_t reveal = keepVisible;
    // The layout and redraw go to the main thread. The index is captured by value, so the call
    // does not depend on this function's variables.
    Windows().RunOnMainThread([reveal] { RefreshAfterSort(reveal); });
    return keepVisible;
}

void RefreshAfterSort(int32_t keepVisible)
{
    // The layout comes first because revealing an entry limits its scrolling by the extents the
    // layout works out. Revealing also redraws.
    LayoutPageManager();
    if (keepVisible >= 0)
        RevealPageEntry(keepVisible);
    else
        RedrawPageManager();
}

// Writes the score's path and each page's place in it to the matching read entries: a key found
// third in the table gives page number 3. Without expand, the groups stay folded or open as they
// were.
void StampScoreEntries(const TCHAR* scorePath, bool expand)
{
    if (ScorePageCount <= 0 || !scorePath)
        return;
    for (int32_t i = 0; i < PageStore.PageCount; ++i) {
        if (!IsEntryShown(i))
            continue;
        CPageRecord& r = PageStore.records[i];
        for (int32_t j = 0; j < ScorePageCount && j < MaxScorePages; ++j) {
            // Unread entries are passed over, which is why AfterScoreRead links them before it
            // stamps.
            if (ScorePageTable[j].key != r.pageKey || r.readState < 2)
                continue;
            CopyPath(r.scorePath, Text(scorePath), ScorePathUnits);
            r.scorePageNumber = int16_t(j + 1);
            if (expand)
                r.flags &= ~kPageCollapsed;
        }
    }
}

// Folds and deselects the entries of the open score's group, or deletes them with deleteEntries,
// and afterwards closes the score when discard is set.
void SyncScorePages(bool discard, bool deleteEntries)
{
    if (ScorePageCount <= 0)
        return;
    // A score without a path gets one in the working documents folder, from the last part of its
    // output name: "scans/Suite" becomes "Working Documents/Suite.opt".
    if (CurrentDocumentPath.empty()) {
        std::u16string leaf = OutputDocumentName;
        const std::size_t slash = leaf.rfind(u'/');
        if (slash != std::u16string::npos)
            leaf.erase(0, slash + 1);
        const std::u16string name = u"Working Documents/" + leaf + u".opt";
        TCHAR full[kFolderPathUnits];
        GetLibraryPath(full, name.c_str());
        CurrentDocumentPath = Text(full);
    }
    TCHAR path[ScorePathUnits];
    if (FindCurrentScorePath(path)) {
        // The group is found by path, not by key, so it takes in entries of the same score file
        // whose pages are not in the open score.
        for (int32_t i = FirstReadEntryIndex(); i < PageStore.PageCount;) {
            if (CompareTextNoCase(PageStore.records[i].scorePath, path) != 0) {
                ++i;
                continue;
            }
            if (deleteEntries) {
                // Deleting closes the gap in the list, so i is not advanced, and the reading
                // index, taken beforehand, drops by one when it lay behind the deleted entry.
                const int32_t reading = ReadingIndex();
                DeletePageRecord(i, 0);
                if (reading > i)
                    SetReadingIndex(reading - 1);
                continue;
            }
            CollapseEntry(i);
            DeselectEntry(i);
            ++i;
        }
        LayoutPageManager();
        RedrawPageManager();
    }
    // Comes last, because finding the group's path needs the page table of the score that is still
    // open.
    if (discard)
        DiscardScore(nullptr, true, true);
}

// Takes a page number from 1 and looks only at the first shown read entry with that page's key.
// The redraw is spared when the mark was not set.
void ClearPageEntryMark(int32_t scorePageNumber)
{
    if (scorePageNumber < 1 || scorePageNumber > ScorePageCount || scorePageNumber > MaxScorePages)
        return;
    const int32_t key = ScorePageTable[scorePageNumber - 1].key;
    for (int32_t i = FirstReadEntryIndex(); i < PageStore.PageCount; ++i) {
        if (!IsEntryShown(i) || PageStore.records[i].pageKey != key)
            continue;
        if (PageStore.records[i].flags & kPageFreshRead) {
            PageStore.records[i].flags &= ~kPageFreshRead;
            RedrawPageManager();
        }
        return;
    }
}

namespace {

void ShowScorePage(int32_t number)
{
    // The number may be negative in the list; its magnitude is the page to show.
    ShowPage(std::abs(number), false, true, false);
}

} // namespace

void OpenEntryScore(int32_t index, bool goToPage)
{
    if (index < 0 || index >= PageStore.PageCount)
        return;
    // An entry without a path or with page number 0 leads to no place in a score, and during
    // playback the open score is not exchanged.
    if (!PageStore.records[index].scorePath[0] || PageStore.records[index].scorePageNumber == 0 ||
        (Hooks.playbackActive && Hooks.playbackActive()))
        return;
    const bool handwritten = PageStore.records[index].flags & kPageHandwritten;
    // Closing the old score sorts the page list: the entry is found again by its page id after it.
    const uint16_t pageId = PageStore.records[index].pageId;
    const auto findEntryAgain = [&index, pageId] {
        for (int32_t i = 0; i < PageStore.PageCount; ++i)
            if (PageStore.records[i].pageId == pageId) {
                index = i;
                return true;
            }
        return false;
    };
    if (handwritten) {
        if (IsWorkingDocumentScore(nullptr)) {
            SyncScorePages(true, false);
        } else {
            // A refusal here ends the call before the current page is changed.
            if (!DiscardScore(nullptr, true, true))
                return;
            Call(Hooks.dismissScannedAndOutput);
            Call(Hooks.clearScannedLinked);
        }
        if (!findEntryAgain())
            return;
        PageStore.CurrentPageIndex = index;
        Call(Hooks.loadCurrentPageHandwritingScore);
        Call(Hooks.selectHandwritingPage, index);
    } else {
        if (Hooks.closeHandwritingScore && !Hooks.closeHandwritingScore())
            return;
        // The page is already in the open score, so no file is read and nothing is closed; only
        // the display moves to it.
        if (IsPageInScore(index)) {
            PageStore.CurrentPageIndex = -1;
            Call(Hooks.clearScannedLinked);
            Call(Hooks.cancelDeferredPageLoad);
            if (goToPage)
                ShowScorePage(PageStore.records[index].scorePageNumber);
            else
                RefreshOutputWindow(true);
            PageStore.CurrentPageIndex = -1;
            Call(Hooks.trackOutputPointer);
            return;
        }
        if (IsWorkingDocumentScore(nullptr))
            SyncScorePages(true, false);
        if (!findEntryAgain())
            return;
    }
    // Path and number are copied before the file is read: AfterScoreRead sorts the list, and the
    // index may then name another page.
    const std::u16string path = Text(PageStore.records[index].scorePath);
    const int16_t number = PageStore.records[index].scorePageNumber;
    if (ReadScoreFile(path.c_str(), false, false) && goToPage)
        ShowScorePage(number);
    PageStore.CurrentPageIndex = -1;
    Call(Hooks.updateScannedWindow);
}

// Only a page of the open score turns the score to it; for other entries the scan is shown and
// their score file stays unopened.
void ShowEntryPage(int32_t index)
{
    if (index < 0 || index >= PageStore.PageCount)
        return;
    if (IsPageInScore(index))
        OpenEntryScore(index, true);
    Call(Hooks.showScannedPage, index);
}

// Deletes a file only when it is a regular file inside the working documents folder; any failed
// test leaves it in place and gives false.
bool DeleteWorkingDocumentFile(const TCHAR* path)
{
    if (!path || !path[0])
        return false;
    const std::u16string folderPath = WorkingDocumentsPath();
    if (folderPath.empty())
        return false;
    const std::u16string folder = File_CanonicalPath(folderPath.c_str());
    const std::u16string file = File_CanonicalPath(path);
    // Whole path parts are compared, so a file in "Working Documents 2" does not pass for one in
    // "Working Documents". The file needs more parts than the folder, which rules out the folder
    // itself.
    const std::vector<std::u16string> inside = Components(folder), parts = Components(file);
    if (file.empty() || file[0] != u'/' || folder.empty() || folder[0] != u'/' || parts.size() <= inside.size())
        return false;
    for (std::size_t i = 0; i < inside.size(); ++i)
        if (parts[i] != inside[i])
            return false;
    // A remaining ".." could lead out of the folder again even though the leading parts match.
    for (const std::u16string& part : parts)
        if (part == u"." || part == u"..")
            return false;
    std::error_code error;
    const std::filesystem::path native(WideToUtf8(file.c_str()));
    // symlink_status does not follow a link at the end of the path, so a link is turned down like
    // a directory or a missing file. With the error argument a failed lookup does not throw.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(native, error)))
        return false;
    return File_Delete(file.c_str()) == nullptr;
}

namespace {

// The score's pages the list holds as unread become its read pages again. A score kept in the
// backup at a quit had its read pages unlinked when it was closed (its file was never saved), and
// the stamp below links only read entries: after the restore the page stood among the pages not
// yet read and the score had no entry in the scores list.
void LinkUnreadScoreEntries(const TCHAR* path)
{
    if (ScorePageCount <= 0 || !path || !path[0])
        return;
    for (int32_t i = 0; i < PageStore.PageCount; ++i) {
        CPageRecord& r = PageStore.records[i];
        if (r.readState >= 2 || !IsPageInScore(i))
            continue;
        CopyPath(r.scorePath, Text(path), ScorePathUnits);
        // The page number is not set here; StampScoreEntries fills it in once the entry counts as
        // read.
        r.readState = 2;
    }
}

void AfterScoreRead(const TCHAR* path, bool)
{
    // The order matters: stamping reaches only read entries, sorting needs the stamped paths and
    // numbers, and the index is written with the final order.
    LinkUnreadScoreEntries(path);
    StampScoreEntries(path, true);
    SortPageEntries(false, -1);
    WritePageIndex();
}

void LinkToScoreFile(const TCHAR* path, bool)
{
    // Only the links change here: folds stay as they are and the list is not sorted.
    StampScoreEntries(path, false);
    WritePageIndex();
}

// Leaves the buffer untouched when the result is false; a path too long for the capacity is cut.
bool EntryScorePath(int32_t index, TCHAR* out, int32_t capacity)
{
    if (index < 0 || index >= PageStore.PageCount || capacity <= 0 || !PageStore.records[index].scorePath[0])
        return false;
    CopyPath(out, Text(PageStore.records[index].scorePath), std::size_t(capacity));
    return true;
}

int32_t IndexForKey(int32_t key)
{
    for (int32_t i = 0; i < PageStore.PageCount; ++i)
        if (PageStore.records[i].pageKey == key)
            return i;
    return -1;
}

// A score page was deleted: its entry no longer belongs to a score and goes back to unread at
// the next sort.
bool UnlinkEntry(int32_t key)
{
    const int32_t index = IndexForKey(key);
    if (index < 0 || !PageStore.records[index].scorePath[0])
        return false;
    PageStore.records[index].scorePath[0] = 0;
    PageStore.records[index].scorePageNumber = 0;
    return true;
}

} // namespace

void InstallPageManagerHooks()
{
    // Starts from the services already installed, so those not set here are kept.
    ScoreServices s = InstalledScoreServices;
    s.pageListScorePath = EntryScorePath;
    s.pageListIndexForKey = IndexForKey;
    s.unlinkPageListEntry = UnlinkEntry;
    s.linkPagesToScoreFile = LinkToScoreFile;
    s.pageListAfterScoreRead = AfterScoreRead;
    s.sortPageEntries = [](int32_t* keep) {
        // The pointer works both ways: it brings the entry to keep in view and takes back its
        // index after the sort. Null means no entry.
        const int32_t result = SortPageEntries(false, keep ? *keep : -1);
        if (keep)
            *keep = result;
    };
    s.scoreInWorkingDocuments = [] { return IsWorkingDocumentScore(nullptr); };
    // Called as a service, this folds the open score's group but neither deletes its entries nor
    // closes the score.
    s.syncScorePages = [] { SyncScorePages(false, false); };
    InstallScoreServices(s);
    PageStoreHooks.sortPageEntries = [] { SortPageEntries(false, -1); };
    PageStoreHooks.layoutPageManager = LayoutPageManager;
    PageStoreHooks.revealPageEntry = RevealPageEntry;
}
