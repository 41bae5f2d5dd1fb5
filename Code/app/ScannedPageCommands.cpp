#include "app/ScannedPageCommands.h"

#include "app/MenuCommands.h"
#include "app/ToolbarActions.h"
#include "pages/PageStore.h"
#include "pages/ScannedWindow.h"
#include "pages/StaveEditing.h"
#include "platform/ShellBridges.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "reading/task/PageOrientation.h"
#include "render/ScoreView.h"
#include "render/ScoreZoom.h"
#include "score/PageData.h"

namespace {

bool ScannedShown() { return MainWindowIsVisible(ScannedWindow); }

void RedrawScanned()
{
    if (IsRealWindowHandle(ScannedWindow))
        QueueWindowRedraw(ScannedWindow);
}

} // namespace

void TurnScannedPage(ScannedTurn turn)
{
    if (turn == ScannedTurn::UpsideDown)
        FlipPageImageUpsideDown();
    else
        RotatePageImage90(turn == ScannedTurn::OnSideClockwise ? 1 : 0);
    endProgress();
    AddScannedPage(false, false);
    // The staves were found on the page as it stood: the page's data file loses them too, and so
    // do the score's table and working copy of a page read into the output score, which the
    // loaders, the reading and the score's saving all take first; else the page would be shown and
    // read again with staves across the turned music.
    OutputPageData.staffTableCount = 0;
    StoreStaveEdit();
    ResetStaveUndo();
    ScannedViewState.SelectedStave = -1;
    if (turn != ScannedTurn::UpsideDown && ScannedViewState.ScannedZoomToFit) {
        ScannedViewState.ScannedZoomPercent = FitScannedZoomPercent();
        RefreshScannedWindow(nullptr, nullptr);
    }
    RedrawScanned();
}

void FindScannedStaves()
{
    StartBackgroundStaveSearch();
    RedrawScanned();
}

void SetScannedZoom(int32_t percent)
{
    ScannedViewState.ScannedZoomToFit = percent <= 0;
    ScannedViewState.ScannedZoomPercent = percent <= 0 ? FitScannedZoomPercent() : percent;
    RefreshScannedWindow(nullptr, nullptr);
    RedrawScanned();
}

void InstallScannedPageMenuActions()
{
    const auto turn = [](ScannedTurn how) { return [how](int32_t) { TurnScannedPage(how); }; };
    InstallMenuAction("menuEditUpsideDown:", turn(ScannedTurn::UpsideDown), ScannedShown);
    InstallMenuAction("menuEditOnSide:", turn(ScannedTurn::OnSide), ScannedShown);
    InstallMenuAction("menuEditOnSideCW:", turn(ScannedTurn::OnSideClockwise), ScannedShown);
    InstallMenuAction("menuEditFindStaves:", [](int32_t) { FindScannedStaves(); }, ScannedShown);
    InstallMenuAction("menuEditReScan:", [](int32_t) { RunToolbarAction("scannedEditRescan:"); }, ScannedShown);
    // The zooms belong to the output window while it is shown, else to the scanned-page window.
    const auto zoom = [](int32_t percent) {
        if (!MainWindowIsVisible(OutputWindow)) {
            SetScannedZoom(percent);
        } else if (percent <= 0) {
            RunToolbarAction("outputZoomToFit:");
        } else {
            OutputViewState.zoomToFit = false;
            SetScoreZoomPercent(true, percent / 100.0);
        }
    };
    const auto either = [] { return MainWindowIsVisible(OutputWindow) || ScannedShown(); };
    for (const char* action : {"menuViewZoomToFit:", "menuViewZoomTo50:", "menuViewZoomTo100:", "menuViewZoomTo200:"})
        InstallMenuAction(action, zoom, either);
}
