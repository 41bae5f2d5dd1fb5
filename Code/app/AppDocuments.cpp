/*
 * Feeds files from outside into the open queue, answers the quit question, and hides or restores
 * three floating windows as the program loses or regains the front.
 */
#include "app/AppDocuments.h"

#include "app/MenuCommands.h"
#include "app/Settings.h"
#include "pages/OpenQueue.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "render/ScoreView.h"
#include "score/ScorePages.h"

bool ApplicationRunning = false;
uint8_t ApplicationActive = 0;

int OpenDocumentFiles(const std::vector<std::u16string>& paths)
{
    int queued = 0;
    for (const std::u16string& path : paths) {
        bool added = false, full = false;
        QueueFileToOpen(path.c_str(), &added, &full);
        queued += added;
        // A full queue ends the loop, so later paths are neither tried nor counted.
        if (full)
            break;
    }
    // A single path leaves the flag as it was; with two or more, the whole queue decides, earlier
    // entries included.
    if (paths.size() > 1)
        OpenQueue.several = OpenQueue.entries.size() > 1;
    if (ApplicationRunning && !OpenQueue.entries.empty())
        OpenPendingFiles();
    return queued;
}

bool ApplicationShouldTerminate()
{
    if (!IsRealWindowHandle(OutputWindow))
        return true;
    return DiscardScore(nullptr, true, true);
}

void ApplicationDidResignActive()
{
    // The Global view settings stay untouched here, because ApplicationDidBecomeActive reads them
    // to know which windows to bring back.
    for (window_handle h : {DetailWindow, KeypadWindow, RhythmErrorWindow})
        if (IsRealWindowHandle(h))
            OrderWindowOut(h);
    ApplicationActive = 0;
}

void ApplicationDidBecomeActive()
{
    // The performance view keeps its screen to the score: the tool windows return with its end.
    if (MainWindowIsVisible(OutputWindow) && !OutputViewState.performanceView) {
        if (Global.viewFullDetail && IsRealWindowHandle(DetailWindow))
            Wimp_BringToFront(DetailWindow);
        if (Global.viewPalette && IsRealWindowHandle(KeypadWindow))
            Wimp_BringToFront(KeypadWindow);
        if (Global.viewRhythmErrors && IsRealWindowHandle(RhythmErrorWindow))
            Wimp_BringToFront(RhythmErrorWindow);
    }
    ApplicationActive = 1;
}
