/*
 * Brings the handwriting layer up and takes it down again, and holds the buffer sets and hooks
 * that the rest of the layer reaches through accessors. Start creates the locks first and has the
 * buffers ready before the recognition worker runs; end stops playback and the worker before it
 * frees what they may use. The calendar helpers at the end depend on none of this state.
 */
#include "handwriting/HandwritingSession.h"

#include "handwriting/HandwritingDeferredCalls.h"
#include "handwriting/HandwritingDocuments.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/QuiverelState.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkParts.h"
#include "handwriting/input/InkSymbolPresets.h"
#include "platform/Tasks.h"
#include "tracks/TrackModel.h"

namespace {

HandwritingSessionServices SessionHooks;
StreamBufferSet Painting, Playback, LiveNotes, Recognition;
bool Running = false;
// Outlives a session: ending one leaves it set, so a second start in the same process does not
// open the panel again.
bool HowToUsePrepared = false;

// An entry nobody installed is null, and its step is left out.
void callHook(void (*hook)())
{
    if (hook)
        hook();
}

}   // namespace

void StreamBufferSet::allocate(uint32_t count, uint32_t size)
{
    // Replaces whatever the set held: each buffer is zeroed and its length starts at 0.
    buffers.assign(count, std::vector<uint8_t>(size, 0));
    lengths.assign(count, 0);
}

void StreamBufferSet::release()
{
    buffers.clear();
    // Clearing frees the buffers themselves but may keep the outer array's capacity; this asks for
    // that back too.
    buffers.shrink_to_fit();
    lengths.clear();
    lengths.shrink_to_fit();
}

StreamBufferSet& PaintingBuffers() { return Painting; }
StreamBufferSet& PlaybackBuffers() { return Playback; }
StreamBufferSet& LiveNotesBuffers() { return LiveNotes; }
StreamBufferSet& RecognitionBuffers() { return Recognition; }
HandwritingSessionServices& SessionServices() { return SessionHooks; }
bool handwritingSessionRunning() { return Running; }

bool startHandwritingSession()
{
    // Mutex_Create keeps a lock a handle already holds.
    for (MutexHandle* h : {&HandScoreLock, &ProfileLock, &RecognitionRequestLock, &TrackModelLock, &PlaybackLock})
        Mutex_Create(h);
    clearDeferredCalls();   // the handlers installed at start-up stay
    callHook(SessionHooks.startHook);
    initAreaHeights();
    initStaffRowTemplates();
    // The track array cleared, "Piano" the name of every new part.
    StartTrackModel();
    loadPredefinedSymbols();
    Painting.allocate(3, kStreamBufferSize);
    Playback.allocate(65, kStreamBufferSize);
    LiveNotes.allocate(3, kLiveNotesBufferSize);
    Recognition.allocate(3, kStreamBufferSize);
    callHook(SessionHooks.startRecognitionWorker);
    restoreSessionState(true);
    if (!HowToUsePrepared) {
        HowToUsePrepared = true;
        callHook(SessionHooks.openHowToUsePanel);
        requestHandwritingRedraw(true);
    }
    // The new launch count is kept even if this run ends badly.
    writeSettingsFile();
    setDefaultPenWidth();
    requestHandwritingRedraw(true);
    removeStartupMarker();
    selectPageScoreName(-1);
    // Set last, so code called during the start still sees the session as not running.
    Running = true;
    return true;
}

void endHandwritingSession()
{
    callHook(SessionHooks.stopPlayback);
    // The worker may still be adapting the profile: it ends before the profile is saved and freed.
    callHook(SessionHooks.endRecognitionWorker);
    writeViewState(false, true, false, true);
    {
        // The profile is freed under its lock, so this has to come before the locks are destroyed
        // below.
        MutexGuard lock(ProfileLock);
        callHook(SessionHooks.freeUserProfile);
    }
    removeRunMarker();
    removeStartupMarker();
    freePredefinedSymbols();
    if (inkPartCount() > 0)
        resetInkParts();
    Painting.release();
    Playback.release();
    LiveNotes.release();
    Recognition.release();
    callHook(SessionHooks.endHook);
    // The request lock stays to the end of the process: a late look at the worker's flags finds it.
    for (MutexHandle* h : {&HandScoreLock, &ProfileLock, &TrackModelLock, &PlaybackLock})
        Mutex_Destroy(h);
    Running = false;
}

// 2000 is a leap year, 1900 is not.
bool isLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t daysInMonth(int32_t month, int32_t year)
{
    switch (month) {
    case 4:
    case 6:
    case 9:
    case 11: return 30;
    case 2: return isLeapYear(year) ? 29 : 28;
    default: return 31;
    }
}

// 1 January 1970 is day 0 and earlier dates are negative. For 1 March 1972 the years give 730 and
// the months 31 + 29, so the result is 790. At most one of the two year loops runs.
int32_t daysSince1970(int32_t day, int32_t month, int32_t year)
{
    int32_t days = 0;
    for (int32_t y = 1970; y < year; ++y)
        days += isLeapYear(y) ? 366 : 365;
    for (int32_t y = year; y < 1970; ++y)
        days -= isLeapYear(y) ? 366 : 365;
    for (int32_t m = 1; m < month; ++m)
        days += daysInMonth(m, year);
    return days + day - 1;
}

// The text sits in one static buffer that the next call overwrites, so a caller that keeps a name
// must copy it. A month outside 1 to 12 gives an empty string.
const TCHAR* monthName(int32_t month)
{
    static const TCHAR* const names[] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                         u"July",    u"August",   u"September", u"October", u"November", u"December"};
    static TCHAR buffer[16];
    const TCHAR* name = month >= 1 && month <= 12 ? names[month - 1] : u"";
    std::char_traits<TCHAR>::copy(buffer, name, std::char_traits<TCHAR>::length(name) + 1);
    return buffer;
}

// Clears the two flags only; buffers, locks and hooks stay as they are.
void resetHandwritingSessionForTests()
{
    HowToUsePrepared = false;
    Running = false;
}
