/*
 * Joins the page list and the score model through two tables of function pointers, so each side
 * queries the other by calling hooks. Linear searches and bounds-checked reads over
 * PageStore.records answer the score's queries, and one callback writes saved marks back into
 * those records. In the other direction, the page store's hooks read ScorePageTable. The lookups
 * read the shared tables at the time of the call, so pages added later are seen without installing
 * again.
 */
#include "pages/ScanRun.h"
#include "pages/ScoreHookup.h"

#include "pages/PageIndex.h"
#include "pages/PageManagerLayout.h"
#include "pages/PageStore.h"
#include "pages/StandIns.h"
#include "platform/Folders.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"
#include "score/StaveStreams.h"

namespace {

// The first entry with the key wins. Without a match both outputs stay untouched, so the result
// must be checked before they are used.
bool EntryForKey(int32_t key, uint16_t* id, int16_t* resolution)
{
    for (int32_t i = 0; i < PageStore.PageCount; ++i)
        if (PageStore.records[i].pageKey == key) {
            *id = PageStore.records[i].pageId;
            *resolution = PageStore.records[i].dpi;
            return true;
        }
    return false;
}

bool HasId(uint16_t id)
{
    for (int32_t i = 0; i < PageStore.PageCount; ++i)
        if (PageStore.records[i].pageId == id)
            return true;
    return false;
}

bool EntryId(int32_t index, uint16_t* id)
{
    // With three pages, 0 to 2 pass, while -1 and 3 are refused and leave the output unset.
    if (index < 0 || index >= PageStore.PageCount)
        return false;
    *id = PageStore.records[index].pageId;
    return true;
}

bool EntryFlags(int32_t index, uint32_t* flags)
{
    if (index < 0 || index >= PageStore.PageCount)
        return false;
    *flags = PageStore.records[index].flags;
    return true;
}

// Every entry whose key is one of the score's saved page keys is marked "output saved".
void MarkSaved(const int32_t* keys, int32_t count)
{
    // A saved key of -1 is skipped, as it would otherwise match every entry whose own key is -1.
    for (int32_t i = 0; i < PageStore.PageCount; ++i)
        for (int32_t p = 0; p < count; ++p)
            if (keys[p] != -1 && PageStore.records[i].pageKey == keys[p])
                PageStore.records[i].readState = 4;
    // Written once after all marks are set, even when no entry matched.
    WritePageIndex();
    if (PageStoreHooks.fillPageList)
        PageStoreHooks.fillPageList();
    // The pages pane shows the entries' score names and saved marks: without a redraw it kept the
    // name and the unsaved mark from before the save until something else redrew it.
    RedrawPageManager();
}

} // namespace

void InstallPageListIntoScore()
{
    // Starts from a copy of the installed table, so entries set elsewhere survive the install at
    // the end.
    ScoreServices services = InstalledScoreServices;
    services.pageListEntryForKey = EntryForKey;
    services.pageListHasId = HasId;
    services.pageListEntryId = EntryId;
    services.currentPageListIndex = [] { return PageStore.CurrentPageIndex; };
    services.pageListEntryFlags = EntryFlags;
    services.markPagesSaved = MarkSaved;
    services.libraryPath = GetLibraryPath;
    services.setScanNameStem = [](const TCHAR* stem) { ScanPageNameStem = stem; };
    InstallScoreServices(services);
}

void InstallScoreIntoPageStore()
{
    PageStoreHooks.scorePageCount = [] { return ScorePageCount; };
    PageStoreHooks.scorePageId = [](int32_t index) {
        // Indices count from 0: with two score pages, index 2 already answers NoPageId.
        return index >= 0 && index < ScorePageCount ? ScorePageTable[index].id : NoPageId;
    };
    PageStoreHooks.scorePageKey = [](int32_t index) {
        return index >= 0 && index < ScorePageCount ? ScorePageTable[index].key : -1;
    };
    PageStoreHooks.newUniquePageId = newUniquePageId;
}
