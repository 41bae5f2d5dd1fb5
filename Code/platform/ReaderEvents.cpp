/*
 * Carries events of the reading task to the main thread: PostReaderEvent queues a kind with the
 * window system, and handleReaderEvent later runs the matching step from one shared table of
 * hooks. The owners fill that table through CoreReaderEventHandlers. A hook that isn't installed
 * is skipped, yet its event still counts as handled.
 */
#include "platform/ReaderEvents.h"

#include "platform/WindowLayer.h"
#include "platform/WindowSystem.h"

namespace {
ReaderEventHandlers handlers;
}

ReaderEventHandlers& CoreReaderEventHandlers() { return handlers; }
void ResetReaderEventHandlers() { handlers = ReaderEventHandlers{}; }

void PostReaderEvent(std::uint32_t kind) { Windows().PostReaderEvent(kReaderEventClass, kind); }

std::int32_t handleReaderEvent(void*, const ReaderEventRecord* event, void*)
{
    if (!event || event->eventClass != kReaderEventClass)
        return kEventNotHandled;
    switch (event->kind) {
    case kReaderPageRead:
        if (handlers.FinishReadingOnMainThread)
            handlers.FinishReadingOnMainThread();
        return 0;
    case kReaderInsertPage:
        if (handlers.InsertReadPageIntoScore)
            handlers.InsertReadPageIntoScore();
        return 0;
    case kReaderProgress:
        QueueWindowRedraw(ViewPagesWindow);
        return 0;
    case kReaderReadNextPage:
        if (handlers.ReadNextPage)
            handlers.ReadNextPage();
        return 0;
    case kReaderEngineStopped:
        ReportWindowMessage("ER_readerunstable");
        return 0;
    case kReaderHandwritingReady:
        if (handlers.ApplyRecognitionResults)
            handlers.ApplyRecognitionResults(0);
        return 0;
    // Unlisted kinds land here, among them 101, which is registered only.
    default:
        return kEventNotHandled;
    }
}
