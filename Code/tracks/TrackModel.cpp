/*
 * Keeps the global table of tracks, each owning up to two growable note arrays, a bar list and
 * value lists, and shifts whole slots as tracks are added, removed or moved. Functions that take a
 * TrackTable do the work, and their overloads without one pass the global TrackModel.
 * StartTrackModel has to run first, because it zeroes the table without freeing. Slots are moved
 * as raw bytes, so ownership travels with the slot and release is explicit: what a note's events
 * own goes before the array holding the notes. The last part scores notes by distance and tears
 * down analysis objects.
 */
#include "tracks/TrackModel.h"

#include "platform/Folders.h"
#include "platform/FileLayer.h"
#include "platform/Messages.h"
#include "platform/Tasks.h"
#include "tracks/HandwritingHooks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

TrackTable TrackModel;

namespace {

void Report(const TCHAR* text, bool report = true)
{
    if (report) reportErrorText(nullptr, text);
}

void ZeroTrack(CTrack& track)
{
    std::memset(static_cast<void*>(&track), 0, sizeof track);
}

// Pointers and lengths are cleared after the release, so a second call on the same event finds
// nothing to free.
void FreeEvent(CTrackEvent& event)
{
    if (event.items && event.itemsLength) std::free(event.items);
    if (event.boxes && event.boxCount) std::free(event.boxes);
    event.items = nullptr;
    event.itemsLength = 0;
    event.boxes = nullptr;
    event.boxCount = 0;
}

// Keeps the current track inside the table after the count changed.
void KeepCurrentInside(TrackTable& table)
{
    // With no tracks left this gives -1, the value that stands for no current track.
    if (table.currentTrack >= static_cast<int32_t>(table.trackCount))
        table.currentTrack = static_cast<int32_t>(table.trackCount) - 1;
}

void FreeBars(CTrack& track)
{
    if (track.firstBar) {
        if (auto free = TrackHandwritingHooks().freeBarList) free(track.firstBar);
    }
    // All three pointers are cleared together, so none is left behind once the list has gone to
    // the hook.
    track.firstBar = track.lastBar = track.currentBar = nullptr;
}

void DeleteSideFiles(uint32_t track)
{
    for (const TCHAR* suffix : {u"fw", u"ssk"}) {
        TCHAR path[kFolderPathUnits];
        // An empty path skips the file, and so does a file that isn't there; a track need not have
        // either of its side files.
        GetLibraryPath(path, trackSideFileName(track, suffix).c_str());
        if (path[0] && File_IsPresent(path)) File_Delete(path);
    }
}

} // namespace

void ResetTrackTableForTests(TrackTable& table)
{
    // Nothing is freed here, so the table must not own any notes, bars or lists when this runs.
    // The current track is then set to -1, since the zero left by memset would name track 0.
    std::memset(static_cast<void*>(&table), 0, sizeof table);
    table.currentTrack = -1;
}

void setDefaultTrackName(const TCHAR* name)
{
    // Longer names are cut to leave room for the terminator, which is written separately because
    // the copy stops before it.
    std::size_t n = std::min<std::size_t>(TCharLength(name), kTrackNameUnits - 1);
    std::copy(name, name + n, TrackModel.defaultTrackName);
    TrackModel.defaultTrackName[n] = 0;
}

void StartTrackModel()
{
    ResetTrackTableForTests(TrackModel);
    // Must follow the reset, which zeroes the default name along with the rest of the table.
    setDefaultTrackName(u"Piano");
}

// With a shared staff array both staves resolve to slot 0, and a note's own staff field tells them
// apart. The result points into the table, so it refers to another track once slots are shifted.
CTrackStaff* trackStaffSlot(TrackTable& table, uint32_t track, uint32_t staff)
{
    if (track >= table.trackCount || staff > 1) return nullptr;
    return &table.tracks[track].staves[table.sharedStaffArray ? 0 : staff];
}

// Inserts at the position, appends when the position equals the count, or otherwise re-initialises
// the existing slot. The new track takes its time signature from the template track, else the
// current one, else track 0. Returns the position, or -1 when the position lies past the end or
// the table is full.
int32_t XHAddTrack(TrackTable& table, uint32_t position, uint8_t staffCount, bool insert, bool keepOwner,
                   int32_t templateTrack, bool report)
{
    const uint32_t n = table.trackCount;
    if (position > n) {
        Report(u"XHAddTrack() - Track position past end", report);
        return -1;
    }
    if (n >= kMaxTracks) {
        Report(u"XHAddTrack() - Too many tracks", report);
        return -1;
    }
    int32_t source = templateTrack >= 0 ? templateTrack : table.currentTrack >= 0 ? table.currentTrack : 0;
    if (source >= static_cast<int32_t>(kTrackTableSlots)) source = 0;
    const bool grows = position == n || insert;
    if (position < n && insert) {
        std::memmove(static_cast<void*>(&table.tracks[position + 1]), &table.tracks[position],
                     sizeof(CTrack) * (n - position));
        // Zeroed rather than freed, because the shifted copy still uses the same pointers.
        ZeroTrack(table.tracks[position]);   // its old contents now live one slot up
    }
    if (grows) {
        table.trackCount = n + 1;
    } else {
        // Re-initialised in place: what the old track owned goes first.
        clearTrack(table.tracks[position]);
        freeTrackValueLists(table.tracks[position]);
    }
    // An appended slot may still hold bytes of an earlier track, as ResetAllTracks only lowers the
    // count.
    if (position == n) ZeroTrack(table.tracks[position]);
    CTrack& t = table.tracks[position];
    const CTrack& from = table.tracks[source];
    const int16_t numerator = from.timeSigNumerator, denominator = from.timeSigDenominator;
    const uint8_t symbol = from.timeSigSymbol;
    // This comes after clearTrack, which relies on the old staff count to know which note arrays
    // to release.
    t.staffCount = std::clamp<uint8_t>(staffCount, 1, 2);
    for (CTrackStaff& s : t.staves) s = CTrackStaff{};
    t.valuePairCount = 0;
    t.valuePairTail = 0;
    t.flags = kTrackAdded;
    std::copy(table.defaultTrackName, table.defaultTrackName + kTrackNameUnits, t.name);
    t.nameSuffixByte = 0;
    t.timeSigNumerator = numerator;
    t.timeSigDenominator = denominator;
    t.timeSigSymbol = symbol;
    t.trackShortValue = -1;
    std::memset(static_cast<void*>(t.levelEntries), 0, sizeof t.levelEntries);
    t.levelEntryCount = 0;
    t.valueLists = nullptr;
    t.firstBar = t.lastBar = t.currentBar = nullptr;
    // A new track owns itself, and an insert moves up the links that point at or past it:
    // inserting at 1 turns owner 1 into 2 and leaves owner 0 alone. With keepOwner no link is
    // touched.
    if (!keepOwner) {
        t.ownerTrack = static_cast<uint8_t>(position);
        if (insert)
            for (uint32_t i = 0; i < table.trackCount; ++i)
                if (i != position && table.tracks[i].ownerTrack != kNoOwner && table.tracks[i].ownerTrack >= position)
                    ++table.tracks[i].ownerTrack;
    }
    return static_cast<int32_t>(position);
}

int32_t XHAddTrack(uint32_t position, uint8_t staffCount, bool insert, bool keepOwner, int32_t templateTrack)
{
    return XHAddTrack(TrackModel, position, staffCount, insert, keepOwner, templateTrack);
}

// With close false the slot stays in the table, emptied and without an owner, so the other tracks
// keep their indices. With close true the later tracks move down one.
void XHRemoveTrack(uint32_t track, bool close)
{
    TrackTable& table = TrackModel;
    if (track >= table.trackCount) {
        Report(u"XHRemoveTrack() - Track does not exist");
        return;
    }
    clearTrack(table.tracks[track]);
    freeTrackValueLists(table.tracks[track]);
    deleteTrackSideFiles(track);
    if (!close) {
        table.tracks[track].ownerTrack = kNoOwner;
        return;
    }
    const uint32_t n = table.trackCount;
    std::memmove(static_cast<void*>(&table.tracks[track]), &table.tracks[track + 1], sizeof(CTrack) * (n - track - 1));
    // After the shift the last slot duplicates the one below it, so it's zeroed, not freed, to
    // leave one holder of each pointer.
    ZeroTrack(table.tracks[n - 1]);
    table.trackCount = n - 1;
    // Removing track 2 turns owner 2 into none and owner 3 into 2, while owner 1 stays.
    for (uint32_t i = 0; i < table.trackCount; ++i) {
        uint8_t& owner = table.tracks[i].ownerTrack;
        if (owner == kNoOwner) continue;
        if (owner == track) owner = kNoOwner;
        else if (owner > track) --owner;
    }
    KeepCurrentInside(table);
}

// Adds one zeroed note at the end, growing the array by a fixed step when it's full. It returns
// false for a missing staff, at the note limit or when memory runs out, and the notes already
// there stay as they were.
bool appendTrackNote(TrackTable& table, uint32_t track, uint32_t staff)
{
    CTrackStaff* s = trackStaffSlot(table, track, staff);
    if (!s || s->count >= kMaxStaffNotes) return false;
    if (s->count >= s->capacity) {
        const uint32_t capacity = s->capacity + kNoteArrayStep;
        // The result goes to a separate pointer, because a failed realloc leaves the old block
        // allocated and still in use.
        auto* grown = static_cast<CTrackNote*>(std::realloc(s->notes, sizeof(CTrackNote) * capacity));
        if (!grown) return false;
        s->notes = grown;
        s->capacity = capacity;
    }
    CTrackNote& note = s->notes[s->count];
    std::memset(static_cast<void*>(&note), 0, sizeof note);
    note.staff = static_cast<uint8_t>(staff);
    ++s->count;
    return true;
}

bool appendTrackNote(uint32_t track, uint32_t staff) { return appendTrackNote(TrackModel, track, staff); }

// Takes off the last note of the staff; there is no choice of which one.
bool XHRemoveNote(uint32_t track, uint32_t staff)
{
    TrackTable& table = TrackModel;
    if (track >= table.trackCount) {
        Report(u"XHRemoveNote() - Track does not exist");
        return false;
    }
    CTrackStaff* s = trackStaffSlot(table, track, staff);
    if (!s || s->count == 0) {
        Report(u"XHRemoveNote() - Note does not exist");
        return false;
    }
    // Has to come before the count drops, since freeTrackNoteData ignores an index at or beyond
    // the count.
    freeTrackNoteData(table.tracks[track], table.sharedStaffArray ? 0 : staff, s->count - 1);
    --s->count;
    // The last note takes the array with it, but staffValue is carried over into the emptied slot.
    if (s->count == 0) {
        std::free(s->notes);
        *s = CTrackStaff{0, 0, 0, s->staffValue};
        return true;
    }
    if (s->capacity >= 160 && s->count <= s->capacity - 160) {
        const uint32_t capacity = s->capacity - kNoteArrayStep;
        auto* shrunk = static_cast<CTrackNote*>(std::realloc(s->notes, sizeof(CTrackNote) * capacity));
        if (!shrunk) {
            clearTrackNotes(table.tracks[track]);
            return false;
        }
        s->notes = shrunk;
        s->capacity = capacity;
    }
    return true;
}

bool XHSetNumNotes(TrackTable& table, uint32_t track, uint32_t staff, uint32_t count, bool report)
{
    if (track >= table.trackCount) {
        Report(u"XHSetNumNotes() - Track does not exist", report);
        return false;
    }
    CTrackStaff* s = trackStaffSlot(table, track, staff);
    if (!s) return false;
    if (count == s->count) return true;
    CTrack& t = table.tracks[track];
    // freeTrackNoteData indexes the staves directly, so the redirect to slot 0 made by
    // trackStaffSlot is repeated here.
    const uint32_t slot = table.sharedStaffArray ? 0 : staff;
    // Records dropped give back what their events own.
    for (uint32_t i = count; i < s->count; ++i) freeTrackNoteData(t, slot, i);
    if (count == 0) {
        std::free(s->notes);
        s->notes = nullptr;
        s->count = s->capacity = 0;
        return true;
    }
    if (count > kMaxStaffNotes * 64) {   // beyond any array the model can hold
        std::free(s->notes);
        s->notes = nullptr;
        s->count = s->capacity = 0;
        return false;
    }
    // Leaves 32 spare records: a count of 100 gets a capacity of 132. Shrinking takes the same
    // route, so going from 100 to 10 leaves 42.
    const uint32_t capacity = count + 32;
    auto* grown = static_cast<CTrackNote*>(std::realloc(s->notes, sizeof(CTrackNote) * capacity));
    if (!grown) {
        std::free(s->notes);
        s->notes = nullptr;
        s->count = s->capacity = 0;
        return false;
    }
    // Records gained are zeroed: every later free walks them, filled or not.
    if (count > s->count)
        std::memset(static_cast<void*>(grown + s->count), 0, sizeof(CTrackNote) * (count - s->count));
    s->notes = grown;
    s->capacity = capacity;
    s->count = count;
    return true;
}

bool XHSetNumNotes(uint32_t track, uint32_t staff, uint32_t count)
{
    return XHSetNumNotes(TrackModel, track, staff, count);
}

// Frees what the note's events own, not the note record, which stays in the array. The staff is a
// raw slot index, and an index out of range is ignored. Extra events are capped at the fixed
// array's size, whatever the stored count says.
void freeTrackNoteData(CTrack& track, uint32_t staff, uint32_t note)
{
    if (staff > 1 || note >= track.staves[staff].count) return;
    CTrackNote& n = track.staves[staff].notes[note];
    if (n.mainEventCount > 0) FreeEvent(n.mainEvents);
    const int32_t extras = std::min<int32_t>(n.extraEventCount, kMaxExtraEvents);
    for (int32_t i = 0; i < extras; ++i) FreeEvent(n.extraEvents[i]);
}

void clearTrackNotes(CTrack& track)
{
    Mutex_Lock(&TrackModelLock, kMutexWaitForever);
    const uint32_t staves = std::min<uint32_t>(track.staffCount, 2);
    for (uint32_t s = 0; s < staves; ++s) {
        CTrackStaff& slot = track.staves[s];
        if (slot.capacity == 0) continue;
        // The events go first, since their pointers can only be reached through the note array
        // freed next.
        for (uint32_t i = 0; i < slot.count; ++i) freeTrackNoteData(track, s, i);
        std::free(slot.notes);
        slot.notes = nullptr;
        slot.count = slot.capacity = 0;
    }
    Mutex_Unlock(&TrackModelLock);
}

void freeTrackValueLists(CTrack& track)
{
    for (CTrackValueList* list = track.valueLists; list;) {
        // Read before the node is deleted. Values are released with free and nodes with delete, so
        // whoever builds a list must allocate them to match.
        CTrackValueList* next = list->next;
        std::free(list->values);
        delete list;
        list = next;
    }
    track.valueLists = nullptr;
}

// Releases notes and bars but leaves the value lists, name and time signature, so callers that
// drop a track also call freeTrackValueLists.
void clearTrack(CTrack& track)
{
    clearTrackNotes(track);
    track.levelEntryCount = 0;
    FreeBars(track);
}

void ResetAllTracks(TrackTable& table, bool keepSideFiles)
{
    for (uint32_t i = 0; i < table.trackCount; ++i) {
        clearTrack(table.tracks[i]);
        freeTrackValueLists(table.tracks[i]);
        if (!keepSideFiles) DeleteSideFiles(i);
    }
    table.trackCount = 0;
}

// Side files are deleted only when both flags are false.
void ResetAllTracks(bool keepSideFilesA, bool keepSideFilesB)
{
    ResetAllTracks(TrackModel, keepSideFilesA || keepSideFilesB);
}

// Moving 1 to 3 shifts tracks 2 and 3 down to 1 and 2, then puts the saved track in slot 3. The
// current track index follows its track: 2 becomes 1, and 1 becomes 3. An index out of range does
// nothing.
void moveTrack(int32_t from, int32_t to)
{
    TrackTable& table = TrackModel;
    const int32_t n = static_cast<int32_t>(table.trackCount);
    if (from == to || from < 0 || to < 0 || from >= n || to >= n) return;
    const CTrack saved = table.tracks[from];
    const int32_t current = table.currentTrack;
    if (from < to) {
        std::memmove(static_cast<void*>(&table.tracks[from]), &table.tracks[from + 1], sizeof(CTrack) * (to - from));
        if (current > from && current <= to) table.currentTrack = current - 1;
    } else {
        std::memmove(static_cast<void*>(&table.tracks[to + 1]), &table.tracks[to], sizeof(CTrack) * (from - to));
        if (current >= to && current < from) table.currentTrack = current + 1;
    }
    table.tracks[to] = saved;
    if (current == from) table.currentTrack = to;
}

std::u16string trackSideFileName(uint32_t track, const TCHAR* suffix)
{
    static const char16_t digits[] = u"0123456789abcdef";
    const uint32_t index = std::min<uint32_t>(track, 0xFFFF);
    std::u16string name;
    // Writes four hex digits, highest first, so track 26 with suffix fw gives 001a.fw.
    for (int shift = 12; shift >= 0; shift -= 4) name += digits[(index >> shift) & 15];
    name += u'.';
    name += suffix;
    return name;
}

void deleteTrackSideFiles(uint32_t track) { DeleteSideFiles(track); }

uint8_t notePitchByte(const CTrackNote& note)
{
    // Rounds by adding a half and truncating: 60.4 gives 60 and 60.5 gives 61. Only the low eight
    // bits are kept.
    return static_cast<uint8_t>(static_cast<int32_t>(note.pitchEntry.pitch + 0.5f) & 0xFF);
}

// Returns 0 for a missing track or note and for a note without pitch entries, so 0 can't be told
// from a real pitch of 0.
uint8_t trackNotePitchByte(uint32_t track, uint32_t note)
{
    CTrackStaff* s = trackStaffSlot(TrackModel, track, 0);
    if (!s || note >= s->count || s->notes[note].pitchEntryCount == 0) return 0;
    return notePitchByte(s->notes[note]);
}

uint8_t currentTrackNotePitchByte(uint32_t note)
{
    return TrackModel.currentTrack < 0 ? 0 : trackNotePitchByte(TrackModel.currentTrack, note);
}

// Looks at staff 0 alone, which holds the notes of both staves when the staff array is shared.
uint32_t trackStaffNoteCount(uint32_t track)
{
    CTrackStaff* s = trackStaffSlot(TrackModel, track, 0);
    return s ? s->count : 0;
}

uint32_t currentTrackStaffNoteCount()
{
    return TrackModel.currentTrack < 0 ? 0 : trackStaffNoteCount(TrackModel.currentTrack);
}

void setCurrentTimeSignature(int16_t numerator, int16_t denominator)
{
    const int32_t track = TrackModel.currentTrack >= 0 ? TrackModel.currentTrack : 0;
    CTrack& t = TrackModel.tracks[track];
    t.timeSigNumerator = numerator;
    t.timeSigDenominator = denominator;
}

// Ties on the count go to the larger carriedInt2, and full ties to the lower index. Counts 5, 8, 8
// with carriedInt2 1, 3, 2 pick track 1; an empty table gives 0.
int32_t longestValuePairTrack()
{
    int32_t best = 0;
    for (uint32_t i = 1; i < TrackModel.trackCount; ++i) {
        const CTrack& a = TrackModel.tracks[i];
        const CTrack& b = TrackModel.tracks[best];
        if (a.valuePairCount > b.valuePairCount || (a.valuePairCount == b.valuePairCount && a.carriedInt2 > b.carriedInt2))
            best = static_cast<int32_t>(i);
    }
    return best;
}

namespace {

// A tight match counts as a loose one too. With thresholds 0.1 and 0.5, a distance of 0.05 raises
// both counters, 0.3 only the loose one and 0.7 neither, but each adds to the total.
void Count(NoteMatch& result, const float thresholds[2], float d)
{
    result.total += d;
    if (d < thresholds[0]) {
        ++result.tightMatches;
        ++result.looseMatches;
    } else if (d < thresholds[1]) {
        ++result.looseMatches;
    }
}

const CTrackNote* StaffZeroNote(uint32_t track, uint32_t note)
{
    CTrackStaff* s = trackStaffSlot(TrackModel, track, 0);
    return s && note < s->count ? &s->notes[note] : nullptr;
}

} // namespace

void compareNoteToPoint(NoteMatch& result, uint32_t track, const float thresholds[2], const float point[2], uint32_t note)
{
    const CTrackNote* n = StaffZeroNote(track, note);
    if (!n) return;
    Count(result, thresholds, std::fabs(point[0] - n->a0));
    // The second coordinate weighs a quarter, so a gap of 2 is scored as 0.5 against the same
    // thresholds. compareTwoNotes applies no such weight.
    Count(result, thresholds, std::fabs(point[1] - n->a1) * 0.25f);
}

void compareTwoNotes(NoteMatch& result, uint32_t track, const float thresholds[2], uint32_t noteA, uint32_t noteB)
{
    const CTrackNote* a = StaffZeroNote(track, noteA);
    const CTrackNote* b = StaffZeroNote(track, noteB);
    if (!a || !b) return;
    Count(result, thresholds, std::fabs(a->a0 - b->a0));
    Count(result, thresholds, std::fabs(a->a1 - b->a1));
}

// Tight matches decide first, then loose ones, then the smaller total: 2 tight and 2 loose beat 1
// tight and 4 loose. Equal results give false either way round.
bool isBetterMatch(const NoteMatch& a, const NoteMatch& b)
{
    if (a.tightMatches != b.tightMatches) return a.tightMatches > b.tightMatches;
    if (a.looseMatches != b.looseMatches) return a.looseMatches > b.looseMatches;
    return b.total > a.total;
}

void freeAnalysisArrays(AnalysisObject& object)
{
    // The first array stands for the whole set: when it's null, nothing below runs.
    if (!object.furtherArrays[0]) return;
    for (void*& a : object.furtherArrays) {
        std::free(a);
        a = nullptr;
    }
    const int n = std::max<int>(object.count, 1);
    // Sub-object pointers are only nulled here; clearAnalysisObject has freed the objects before
    // it gets this far.
    for (int i = 0; i < n; ++i) object.subObjects[i] = nullptr;
}

void freeAnalysisObject(AnalysisObject& object)
{
    for (void*& a : object.arrays) {
        std::free(a);
        a = nullptr;
    }
    freeAnalysisArrays(object);
}

// Leaves a null entry and the count unchanged; removeAnalysisSubObject closes the gap.
void freeAnalysisSubObject(AnalysisObject& object, uint32_t index)
{
    if (index >= 256 || !object.subObjects[index]) return;
    for (void* a : object.subObjects[index]->arrays) std::free(a);
    delete object.subObjects[index];
    object.subObjects[index] = nullptr;
}

// Frees nothing, so the entry's object must be released first or be held elsewhere. With four
// entries, removing index 1 moves 2 and 3 down, nulls slot 3 and leaves a count of 3.
void removeAnalysisSubObject(AnalysisObject& object, uint32_t index)
{
    if (index >= object.count) return;
    for (uint32_t i = index; i + 1 < object.count; ++i) object.subObjects[i] = object.subObjects[i + 1];
    --object.count;
    object.subObjects[object.count] = nullptr;
}

void clearAnalysisObject(AnalysisObject& object)
{
    // Always works on entry 0, as each removal brings the next one there and lowers the count that
    // ends the loop.
    while (object.count > 0) {
        freeAnalysisSubObject(object, 0);
        removeAnalysisSubObject(object, 0);
    }
    freeAnalysisObject(object);
}
