/*
 * Edits the list of parts in TrackModel, where a part is one track and a staff group is a run of
 * neighbouring tracks. firstTrackOfGroup and lastTrackOfGroup turn a track index into the range of
 * its group, and inserting, deleting and moving rely on that range so a group is never split.
 * Adding a part leaves its index in TrackModel.currentTrack, which is where duplication picks it
 * up to fill in the bars. Insertion and the copying of bars hold HandScoreLock against the
 * recognition worker, while deletion first waits for the worker to go idle. Edits end in
 * refresh(), which hands the redrawing of rows to the window layer.
 */
#include "handwriting/HandwritingParts.h"

#include "handwriting/HandwritingDocuments.h"
#include "handwriting/HandwritingMenus.h"
#include "handwriting/HandwritingPartRows.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkParts.h"
#include "handwriting/input/PenTrack.h"
#include "platform/Messages.h"
#include "platform/ShellBridges.h"
#include "platform/Tasks.h"
#include "score/InstrumentDictionary.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>
#include <string>

bool TransposingQuestionAsked = false;
bool WriteTransposedPitch = false;

namespace {

HandwritingPartsServices Services;

constexpr TCHAR kTransposingQuestion[] =
    u"Would you like to write all transposing instruments in this score at their transposed pitch?\n\n"
    u"Important: This cannot be changed later.\n\n"
    u"Note: If you choose Yes, the transposition in semitones will be shown next to the instrument name "
    u"at the top of the Printed Area.";

// Cuts the name to kTrackNameUnits - 1 units and zeroes the whole rest of the array. The full
// padding matters beyond termination: renaming compares all kTrackNameUnits units, so leftovers of
// a longer name would make equal names differ. A null source gives an empty name.
void copyName(TCHAR* to, const TCHAR* from)
{
    uint32_t i = 0;
    for (; from && i + 1 < kTrackNameUnits && from[i]; ++i)
        to[i] = from[i];
    for (; i < kTrackNameUnits; ++i)
        to[i] = 0;
}

// True when the worker is idle within the given time, and also when no wait service is installed.
bool waitForWorker(int32_t ms)
{
    return !ViewServices().waitForRecognitionIdle || ViewServices().waitForRecognitionIdle(ms);
}

void refresh()
{
    if (Services.refreshParts)
        Services.refreshParts();
}

// Gives an empty string when the conversion fails, as for an unpaired surrogate or a text too long
// for the buffer. The name check refuses an empty string, so such input is rejected without a
// separate error path.
std::string toUtf8(const TCHAR* text)
{
    std::string out;
    char buffer[4 * kTrackNameUnits + 8];
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(buffer, sizeof buffer, &length, reinterpret_cast<const UChar*>(text), -1, &status);
    if (U_SUCCESS(status))
        out.assign(buffer, static_cast<size_t>(length));
    return out;
}

} // namespace

HandwritingPartsServices& PartsServices()
{
    return Services;
}

// Walks up while the track is flagged as continuing the one above it. With tracks 0, 1, 2 and only
// 2 flagged, track 2 gives 1 and track 1 gives 1. An index outside the list comes back unchanged.
int32_t firstTrackOfGroup(int32_t track)
{
    while (track > 0 && track < inkPartCount() && (TrackModel.tracks[track].flags & kTrackContinuesGroup))
        --track;
    return track;
}

// Looks at the flag of the track below, since a group's first track does not carry the flag
// itself. With only track 2 of 0, 1, 2 flagged, track 1 gives 2 and track 0 gives 0.
int32_t lastTrackOfGroup(int32_t track)
{
    while (track + 1 < inkPartCount() && (TrackModel.tracks[track + 1].flags & kTrackContinuesGroup))
        ++track;
    return track;
}

bool canAddHandwritingPart()
{
    return inkPartCount() < kMaxParts;
}

// Works in two modes. With bars it makes a complete part: empty bars, name, undo entry and start
// symbols. Without bars it only inserts a bare track and makes it current, ignoring name, templ
// and undoStep, so the caller must supply those. False means that the list is full or the track
// could not be inserted.
bool addHandwritingPart(int32_t position, int32_t staffCount, UndoStep** undoStep, bool withBars, bool refreshAfter,
                        const TCHAR* name, const StartSymbolTemplate* templ, int32_t instrument)
{
    int32_t index = 0;
    {
        // The worker builds a bar's notation in temporary parts at the end of the part list, under
        // this lock, and takes back every part from its first one on. Counted and inserted outside
        // it, a new part would go in after those and be taken away with them.
        MutexGuard guard(HandScoreLock);
        if (!canAddHandwritingPart())
            return false;
        const int32_t count = inkPartCount();
        // Never between the tracks of one staff group.
        index = std::min(position, count) <= 0 ? 0 : lastTrackOfGroup(std::min(position, count) - 1) + 1;
        int32_t bars = 0;
        if (withBars) {
            CTrack* current = partAt(kCurrentPart);
            for (CInkBar* b = current ? current->firstBar : nullptr; b; b = b->next)
                ++bars;
            // The new part gets as many bars as the current one, so the bar columns line up. Two
            // is the least because the first is the header bar, which takes no writing, and one
            // more is needed to write in.
            bars = std::max(bars, 2);
        }
        clearPenTrack();
        const uint8_t staves = static_cast<uint8_t>(std::clamp(staffCount, 1, 2));
        if (XHAddTrack(static_cast<uint32_t>(index), staves, true, false, -1) < 0)
            return false;
        CTrack& track = TrackModel.tracks[index];
        track.instrumentCode = instrument == -1 ? kDefaultInstrumentCode : instrument;
        if (withBars) {
            if (undoStep)
                recordPartAdded(undoStep, index);
            for (int32_t i = 0; i < bars; ++i)
                if (CInkBar* bar = insertBar(nullptr, false, index, false, false))
                    bar->staffCount = staves;
            copyName(track.name, name ? name : TrackModel.defaultTrackName);
        }
    }
    if (!withBars) {
        TrackModel.currentTrack = index;
        if (refreshAfter)
            refresh();
        return true;
    }
    CTrack& track = TrackModel.tracks[index];
    // Asked with the lock let go: the worker goes on reading while the question waits for the user.
    if (name) {
        int8_t transposition = 0;
        LookupInstrument(track.name, &transposition, -1, nullptr, nullptr, nullptr);
        // Octave transpositions do not raise the question: -12 % 12 is 0, while -2 % 12 is -2 and
        // asks. The name was stored in the track above, and the lookup goes by that name.
        if (transposition != 0 && transposition % 12 != 0 && !TransposingQuestionAsked) {
            // Any answer other than 1 counts as No, and either way the question is not put again
            // until the score is cleared.
            WriteTransposedPitch = askErrorQuestion(kTransposingQuestion) == 1;
            TransposingQuestionAsked = true;
        }
    }
    TrackModel.currentTrack = index;
    if (Services.writeStartSymbols)
        Services.writeStartSymbols(index, templ);
    // The header bar is built into notation as any recognised bar is: its clef, key and time
    // signature reach the typeset strip (which stands for the header's ink over the row) and the
    // playback only through its notation records.
    if (track.firstBar)
        markBarDirty(track.firstBar);
    if (refreshAfter)
        refresh();
    return true;
}

// Copies a single track, not its group, and places the copy below the whole group: duplicating
// track 1 of a group 1 to 2 puts it at 3. The source therefore keeps its index. Part -1 means the
// current one.
bool duplicateHandwritingPart(UndoStep** undoStep, int32_t part)
{
    if (part == -1)
        part = TrackModel.currentTrack;
    if (part < 0 || part >= inkPartCount())
        return false;
    const CTrack& source = TrackModel.tracks[part];
    TCHAR name[kTrackNameUnits];
    copyName(name, source.name);
    if (!addHandwritingPart(part + 1, source.staffCount, undoStep, false, false, name, nullptr, source.instrumentCode))
        return false;
    const int32_t copyIndex = TrackModel.currentTrack;
    CTrack& copy = TrackModel.tracks[copyIndex];
    // The bare insertion neither named the track nor recorded it for undo, so both are done here.
    copyName(copy.name, name);
    if (undoStep)
        recordPartAdded(undoStep, copyIndex);
    {
        MutexGuard guard(HandScoreLock);
        for (const CInkBar* b = TrackModel.tracks[part < copyIndex ? part : part + 1].firstBar; b; b = b->next) {
            CInkBar* bar = copyBar(b, true, false);
            if (!bar)
                break;
            // Marks the copied ink to be recognised in its new part.
            bar->barFlags |= BarNeedsRecognition;
            // Appends at the tail: prev must take the old last bar before lastBar moves on. For
            // the first bar lastBar is null, so firstBar is set instead of a next link.
            bar->prev = copy.lastBar;
            (copy.lastBar ? copy.lastBar->next : copy.firstBar) = bar;
            copy.lastBar = bar;
        }
        copy.currentBar = copy.firstBar;
    }
    TrackModel.currentTrack = copyIndex;
    refresh();
    return true;
}

// Removes the whole staff group the part belongs to. If the worker is still busy after ten
// seconds, nothing is changed.
void deleteHandwritingPart(int32_t part)
{
    part = resolvePart(part);
    if (part < 0 || inkPartCount() == 0)
        return;
    // The worker may be reading one of the group's bars: a part is never freed under it.
    if (!waitForWorker(10000))
        return;
    const int32_t first = firstTrackOfGroup(part), last = lastTrackOfGroup(part);
    UndoStep* step = nullptr;
    // From the bottom up, so that taking a track out does not shift those still to go. All share
    // one step, so a single undo brings the group back.
    for (int32_t t = last; t >= first; --t)
        recordPartDeleted(&step, t);
    // The part above the deleted group becomes current, or the new top part when the first group
    // went. The count is read afresh because the deletions have lowered it.
    if (inkPartCount() > 0)
        TrackModel.currentTrack = std::clamp(first - 1, 0, inkPartCount() - 1);
    else
        TrackModel.currentTrack = -1;
    refresh();
}

// Swaps the part's group with the neighbouring group; only the sign of direction counts, negative
// being up. At either end of the list nothing happens and nothing is recorded.
void moveHandwritingPart(int32_t part, int32_t direction)
{
    part = resolvePart(part);
    if (part < 0 || direction == 0)
        return;
    const int32_t first = firstTrackOfGroup(part), last = lastTrackOfGroup(part);
    UndoStep* step = nullptr;
    if (direction < 0) {
        if (first == 0)
            return;
        const int32_t target = firstTrackOfGroup(first - 1);
        // Top track first. With groups 0-1 and 2-3, moving the second up does 2 to 0, then 3 to 1.
        // Each move pushes the other group down by one, which leaves the next track to move still
        // at first + i.
        for (int32_t i = 0; i <= last - first; ++i) {
            moveTrack(first + i, target + i);
            recordPartMoved(&step, first + i, target + i);
        }
    } else {
        if (last + 1 >= inkPartCount())
            return;
        const int32_t target = lastTrackOfGroup(last + 1);
        // Bottom track first, the mirror of the upward case. With groups 0-1 and 2-4 the target is
        // 4: 1 goes to 4, then 0 to 3, giving the old order 2, 3, 4, 0, 1.
        for (int32_t i = 0; i <= last - first; ++i) {
            moveTrack(last - i, target - i);
            recordPartMoved(&step, last - i, target - i);
        }
    }
    refresh();
}

bool isValidInstrumentName(const char* text)
{
    if (!text || !*text)
        return false;
    const int32_t length = static_cast<int32_t>(std::strlen(text));
    // The limit counts UTF-8 bytes, not characters: 63 two-byte letters pass, 64 do not.
    if (length >= 128)
        return false;
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(text, i, length, c);
        // U8_NEXT yields a negative value for malformed UTF-8. Symbols such as + are not
        // punctuation to ICU and are refused, as are combining accents that stand as characters of
        // their own.
        if (c < 0 || !(u_isalpha(c) || u_isdigit(c) || u_isUWhiteSpace(c) || u_ispunct(c)))
            return false;
    }
    return true;
}

// Asks again until the name is valid or the prompt is cancelled. Returns true only when the name
// really changed; part -1 means the current one.
bool renameHandwritingInstrument(int32_t part)
{
    if (part == -1)
        part = TrackModel.currentTrack;
    if (part < 0 || part >= inkPartCount())
        return false;
    CTrack& track = TrackModel.tracks[part];
    TCHAR answer[kTrackNameUnits];
    for (;;) {
        const TCHAR* text = promptForText(u"Rename instrument", track.name, nullptr, nullptr);
        if (!text)
            return false;
        if (isValidInstrumentName(toUtf8(text).c_str())) {
            copyName(answer, text);
            break;
        }
        reportErrorText(nullptr, u"This instrument name is not valid.");
    }
    // Compared after the cut to the stored length, so a text differing only beyond it counts as
    // unchanged and leaves no undo step.
    if (std::char_traits<TCHAR>::compare(answer, track.name, kTrackNameUnits) == 0)
        return false;
    int8_t oldTransposition = 0, newTransposition = 0;
    const int oldProgram = LookupInstrument(track.name, &oldTransposition, -1, nullptr, nullptr, nullptr);
    UndoStep* step = nullptr;
    // Must come before the new name is copied in, since it records the old one.
    recordPartRenamed(&step, part, track.name);
    copyName(track.name, answer);
    const int newProgram = LookupInstrument(track.name, &newTransposition, -1, nullptr, nullptr, nullptr);
    // Another instrument: the recognition options follow the new name, as the instrument menu
    // would have set them for it.
    if (newProgram != oldProgram)
        setPartOptionWordFromInstrument(part);
    // The same written notes now sound at another pitch, so every bar of the part is marked to be
    // read again.
    if (newTransposition != oldTransposition)
        markBarsDirtyFrom(track.firstBar, MarkEveryFollowingBar, 0);
    refresh();
    return true;
}

// An index out of range, -1 included, keeps the current part and only deals with the scroll
// position.
void selectHandwritingPart(int32_t part, bool immediate, bool forceScroll, bool noScroll)
{
    if (inkPartCount() == 0)
        return;
    if (part >= 0 && part < inkPartCount() && part != TrackModel.currentTrack) {
        // What plays is the part that was current.
        if (ViewServices().stopPlayback)
            ViewServices().stopPlayback();
        clearPenTrack();
        TrackModel.currentTrack = part;
        if (ViewServices().layoutParts)
            ViewServices().layoutParts();
        if (isAreaBelowScore())
            requestHandwritingRedraw(true);
    }
    // A drag or a fling of the rows moves the view itself.
    if (verticalFlingSpeed() != 0 || (ViewServices().verticalPanActive && ViewServices().verticalPanActive()))
        return;
    const bool overlay = !isAreaBelowScore();
    // With the area below the score the row is brought into view unless noScroll is set. In the
    // overlaid modes the view stays put when the row is already wholly visible or no part was
    // named, unless forceScroll is set.
    if (noScroll || (overlay && !forceScroll && (part == -1 || isPartRowVisible(TrackModel.currentTrack, true)))) {
        syncAreaToCurrentPart();
        requestHandwritingRedraw(false);
        return;
    }
    bringCurrentPartIntoView(immediate);
}

void clearHandwritingScoreParts(bool keepName)
{
    clearPenTrack();
    waitForWorker(10000);
    clearUndoHistory();
    ResetAllTracks(false, false);
    // The transposition choice belongs to one score, so the next one asks again.
    TransposingQuestionAsked = WriteTransposedPitch = false;
    TrackModel.currentTrack = -1;   // no parts are left
    if (!keepName) {
        forgetHandwritingScoreName();
        setScroll(0, 0, false, true);
    }
    refresh();
}

int32_t totalHandwritingStaffCount()
{
    int32_t n = 0;
    for (int32_t p = 0; p < inkPartCount(); ++p)
        n += TrackModel.tracks[p].staffCount;
    return n;
}
