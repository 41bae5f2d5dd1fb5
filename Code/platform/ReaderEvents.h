// The reading task's 'ZRdr' events: posted from any thread to the main thread, where
// handleReaderEvent turns each kind into its main-thread step.
#pragma once

#include <cstdint>

constexpr std::uint32_t kReaderEventClass = 0x5A526472;  // 'ZRdr'
constexpr std::int32_t kEventNotHandled = -9874;

enum ReaderEventKind : std::uint32_t
{
    kReaderPageRead = 1,          // FinishReadingOnMainThread
    kReaderInsertPage = 2,        // InsertReadPageIntoScore
    kReaderProgress = 3,          // redraw of the page list
    kReaderReadNextPage = 4,      // ReadNextPage (posted by nobody)
    kReaderEngineStopped = 5,     // message "ER_readerunstable"
    kReaderHandwritingReady = 6,  // ApplyRecognitionResults(0)
    kReaderRegisteredOnly = 101,  // registered, not handled
};

struct ReaderEventRecord
{
    std::uint32_t eventClass = kReaderEventClass;
    std::uint32_t kind = 0;
};

// The main-thread steps, installed by the reading task's owner and the handwriting layer.
struct ReaderEventHandlers
{
    void (*FinishReadingOnMainThread)() = nullptr;
    void (*InsertReadPageIntoScore)() = nullptr;
    void (*ReadNextPage)() = nullptr;
    // Takes over the handwriting worker's finished results, refreshes its window and starts the
    // next request; called with 0.
    void (*ApplyRecognitionResults)(std::uint8_t flag) = nullptr;
};
ReaderEventHandlers& CoreReaderEventHandlers();
void ResetReaderEventHandlers();

// Posts an event of the given kind to the main thread (from any thread; events keep their order).
void PostReaderEvent(std::uint32_t kind);

// The application-event handler for the 'ZRdr' class: 0 when the kind was handled, -9874
// otherwise. The handler call and user data are not used.
std::int32_t handleReaderEvent(void* handlerCall, const ReaderEventRecord* event, void* userData);
