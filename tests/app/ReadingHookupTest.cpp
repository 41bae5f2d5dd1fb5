// The start-up wiring of the reading side: every upward call of a page's end and of the
// coordinator reaches the program's windows, score and dialogs.
#include "app/SubsystemHookup.h"
#include "reading/PageReadingCoordinator.h"
#include "reading/ReadingEvents.h"
#include "reading/ReadingTask.h"
#include "score/ScoreServices.h"

#include <gtest/gtest.h>

namespace {

TEST(ReadingHookup, EveryUpwardCallOfTheReadingSideIsInstalled)
{
    InstallSubsystemHooks();
    const ReadingMainThreadServices& m = ReadingMainThreadHooks();
    // The toolbar belongs to the output window's widgets, which install their call themselves.
    for (const void* hook : {(const void*)m.writePageIndex, (const void*)m.firstPageRead,
                             (const void*)m.firstPageShown, (const void*)m.pagePositionChanged,
                             (const void*)m.setScoreModified, (const void*)m.scoreChanged,
                             (const void*)m.afterReadingEnded, (const void*)m.findRhythmErrorBars,
                             (const void*)m.useOutputWindowZoom, (const void*)m.pageInserted,
                             (const void*)InstalledScoreServices.readingTargetPage})
        EXPECT_NE(hook, nullptr);
    const CoordinatorServices& c = CoordinatorHooks();
    for (const void* hook : {(const void*)c.isPageInScore, (const void*)c.clearOutputScore,
                             (const void*)c.deleteCurrentScorePage, (const void*)c.showPage,
                             (const void*)c.writePageIndex, (const void*)c.writePageData,
                             (const void*)c.closeScannedWindow, (const void*)c.updatePageManagerEntry,
                             (const void*)c.refreshOutputAfterPlacement, (const void*)c.syncScorePages,
                             (const void*)c.showBadStavesDialog, (const void*)c.showAccuracyDialog,
                             (const void*)c.redrawPageList, (const void*)c.staveReport})
        EXPECT_NE(hook, nullptr);
}

}  // namespace
