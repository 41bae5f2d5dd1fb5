#include "app/ScannedWindowHookup.h"

#include "app/MenuCommands.h"
#include "app/ScannedPageCommands.h"
#include "pages/OutputPointer.h"
#include "pages/ScannedKeys.h"
#include "pages/ScannedWindow.h"
#include "pages/StaveEditing.h"
#include "platform/IdleCallbacks.h"
#include "platform/Tasks.h"
#include "platform/WindowClients.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "pages/OutputHousekeeping.h"
#include "render/OutputImageView.h"

#include <atomic>
#include <memory>

namespace {

struct BackgroundRun {
    std::unique_ptr<TaskObject> task;
    void (*work)() = nullptr;
    void (*done)() = nullptr;
    std::atomic<bool> finished{false};
    bool pending = false;
};
BackgroundRun Run;

int32_t RunEntry(void*)
{
    Run.work();
    Run.finished = true;
    return 0;
}

bool PollBackgroundRun(IdleEventRecord*, std::uint64_t)
{
    if (!Run.finished.load())
        return false;
    removeIdleCallback(0, ScannedWindow, CurrentIdleKey, PollBackgroundRun);
    Run.task->Join();
    Run.task.reset();
    Run.pending = false;
    if (Run.done)
        Run.done();
    return true;
}

void (*OtherDragModes)() = nullptr;

void ClearScannedDragModes()
{
    ScannedViewState.StaveDragType = -1;
    // The editors each keep the one installed before them: when the output editor is installed
    // again after this, the chain leads back here, and ends.
    static bool inside = false;
    if (inside || !OtherDragModes)
        return;
    inside = true;
    OtherDragModes();
    inside = false;
}

}  // namespace

bool RunScannedWorkInBackground(void (*work)(), void (*done)())
{
    if (Run.pending || !work)
        return false;
    Run.work = work;
    Run.done = done;
    Run.finished = false;
    Run.task = std::make_unique<TaskObject>();
    if (!Run.task->Start(RunEntry, nullptr, nullptr, false, 0)) {
        // No task: the work runs here, as it would have without a runner.
        Run.task.reset();
        work();
        if (done)
            done();
        return true;
    }
    Run.pending = true;
    registerIdleCallback(0, ScannedWindow, CurrentIdleKey, PollBackgroundRun);
    return true;
}

bool ScannedWorkPending() { return Run.pending; }

void InstallScannedWindowCore()
{
    WindowClients& c = CoreWindowClients();
    c.ScannedWindowClick = ScannedWindowClick;
    c.ShowScannedWindow = [](std::uint8_t fit) { ShowScannedImage(fit != 0); };
    c.GetScannedZoomPercent = [] { return ScannedViewState.ScannedZoomPercent; };
    c.SetScannedZoomPercent = [](std::int32_t percent) {
        ScannedViewState.ScannedZoomPercent = percent;
        ScannedViewState.ScannedZoomToFit = false;
    };
    c.RefreshScannedWindow = [](std::int32_t, std::int32_t) { RefreshScannedWindow(nullptr, nullptr); };
    // The output window's pointer moves and its image window's clicks keep the link to the page.
    c.UpdateScannedView = [](std::uint8_t force, std::uint8_t load) { TrackOutputPointer(force != 0, load != 0); };
    c.PageImageShown = [] { return ScannedViewState.ScannedLinked; };
    // The output image strip shows the page image while the page data holds the linked page.
    OutputImageViewHooks.imageShown = [] { return ScannedViewState.ScannedLinked; };
    // A click picks an item where the pointer already is, so no hover change redraws the strip and
    // the detail window: after a plain release they are drawn again to mark what it picked.
    if (!c.OutputWindowRelease)
        c.OutputWindowRelease = [] {
            if (!ScannedViewState.ScannedLinked)
                return;
            QueueWindowRedraw(OutputImageWindow);
            QueueWindowRedraw(DetailWindow);
        };
    if (c.ClearEditorDragModes != ClearScannedDragModes) {
        OtherDragModes = c.ClearEditorDragModes;
        c.ClearEditorDragModes = ClearScannedDragModes;
    }

    InstallScannedPageMenuActions();
    MenuStateQueries& q = MenuState();
    q.scannedCanUndo = CanUndoStaveEdit;
    q.scannedCanRedo = CanRedoStaveEdit;
    q.scannedSelection = [] { return ScannedViewState.SelectedStave; };
    q.scannedKeyCommand = [](int32_t code) { ScannedWindowKeyCommand(code); };
    // The scanner's busy state is installed by the scanning side; the stave search keeps the
    // window busy too.
    if (!q.scanBusy)
        q.scanBusy = [] { return ScannedViewState.busy; };

    ScannedWindowHooks.runInBackground = [](void (*work)(), void (*done)()) {
        if (!RunScannedWorkInBackground(work, done)) {
            work();
            if (done)
                done();
        }
    };
    ScannedWindowHooks.redrawOutputWindows = [] {
        QueueWindowRedraw(OutputWindow);
        QueueWindowRedraw(OutputImageWindow);
        QueueWindowRedraw(DetailWindow);
    };
    ScannedWindowHooks.outputPageChanged = [] {
        OutputHover.HoverStaff = -1;
        ComputeOutputPageMetrics(true, false);
    };
}
