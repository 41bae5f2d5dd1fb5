/*
 * Decides whether a drag may be dropped and hands the dropped files to the page store through one
 * shared set of hooks, without which a drop only brings the program to the front.
 */
#include "platform/FileDrops.h"

#include "platform/AlertBox.h"

namespace {

OpenQueueHooks& Hooks()
{
    static OpenQueueHooks hooks;
    return hooks;
}

} // namespace

void InstallOpenQueueHooks(const OpenQueueHooks& hooks) { Hooks() = hooks; }
void ResetOpenQueueHooks() { Hooks() = OpenQueueHooks(); }

int32_t AcceptFileDrag(const FileDragInfo& drag)
{
    if (drag.sourceAllowsCopy && (drag.offersUrls || !drag.fileNames.empty()))
        return DragOperationCopy;
    return DragOperationNone;
}

bool OpenDroppedFiles(const FileDragInfo& drag)
{
    BringApplicationToFront();
    const OpenQueueHooks& h = Hooks();
    if (!h.queueFileToOpen)
        return true;
    for (const std::u16string& name : drag.fileNames) {
        bool queued = false, full = false;
        h.queueFileToOpen(name.c_str(), &queued, &full);
        if (full)
            break;
    }
    // Counts all that the queue holds, so files queued before this drop count too.
    int32_t count = h.queuedCount ? h.queuedCount() : 0;
    if (count >= 1) {
        if (h.setOpeningSeveral)
            h.setOpeningSeveral(count > 1);
        if (h.openPendingFiles)
            h.openPendingFiles();
    }
    return true;
}
