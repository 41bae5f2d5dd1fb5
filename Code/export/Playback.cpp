// Score playback over the MIDI writer and the program's MIDI player.
#include "export/Playback.h"

#include "export/MidiFileWriter.h"
#include "export/MidiTimeMap.h"
#include "export/PlaybackPlayer.h"
#include "platform/Clocks.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "render/StaffWalk.h"
#include "score/BarsAndSystems.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <vector>

// Plays the score by writing it to a temporary MIDI file, giving that to the program's MIDI player
// and moving the view along with the sound. PlayOrPause turns the selection or the paused bar into
// a start offset for each staff, and once the player runs it registers PlaybackFollowCallback,
// which compares the clock with PlaybackBarTable and calls FollowPlaybackRow when the bar changes.
// StopPlayback undoes this and is also the way into a pause. PausedPosition holds seconds into the
// file, or -1 when not paused, and PlayerOwner is 1 while this code has the player running.
float PausedPosition = -1;
uint8_t PlayerOwner = 0;
int32_t PlaybackStartClock = 0;
// Where playback starts, the page counted from 1, the system and bar from 0.
int32_t PlaybackStartPage = 0, PlaybackSystemOffset = 0, PlaybackBarOffset = 0;
// The bar the view last followed; -1 makes the callback treat the next bar as new.
int32_t PlayedSystem = -1, PlayedBar = -1;
uint8_t StaffPlayFlags[PlaybackStaffSlots] = {};

namespace {

PlaybackHooks Hooks;

constexpr int32_t MaxChosenItems = 4096;
const TCHAR* const PlaybackFileName = u"Temp0001";
const TCHAR* const SecondPlaybackFileName = u"Temp0002";

int32_t CurrentPage() { return Hooks.currentPage ? Hooks.currentPage() : CurrentScorePage; }
int32_t PageCount() { return Hooks.pageCount ? Hooks.pageCount() : ScorePageCount; }
int32_t Clock() { return Hooks.clock ? Hooks.clock() : CentisecondClock(); }
bool Performance() { return Hooks.performanceMode && Hooks.performanceMode(); }
void PlayButton(int state)
{
    if (Hooks.updatePlayButton)
        Hooks.updatePlayButton(state);
}
void KeyCommand(int32_t command)
{
    if (Hooks.outputWindowKeyCommand)
        Hooks.outputWindowKeyCommand(command);
}
int32_t StreamCount() { return std::clamp(OutputPageData.staffCount, 0, int32_t(UsedStreamSlots)); }

int32_t PageEntry(int staff, int32_t page)
{
    // Pages count from 1 here but from 0 in the table; a page or staff out of range answers 0, the
    // start of the stream.
    if (page < 1 || page > MaxScorePages || staff < 0 || staff >= PageStartColumns)
        return 0;
    return PageStartTable[page - 1][staff];
}

// The counts of the bar walk; a start-repeat bar line before any note or bar of a system is not a
// bar (headRepeat tells that the system being walked began with one).
struct BarWalk {
    // bars counts the bar lines passed in the current system; note tells of a note or rest since
    // the last bar line, bar of a counted bar line in this system.
    int32_t systems = 0, bars = 0;
    bool note = false, bar = false, headRepeat = false;
    void Step(uint8_t b)
    {
        const int cls = StreamItemClassOf(b);
        // The system break is tested before the bar-line classes and restarts the bar count, so a
        // bar number is relative to its system.
        if (b == SystemBreakItem) {
            ++systems;
            bars = 0;
            note = bar = headRepeat = false;
        } else if (cls == ItemClassBarLine && b > 0x80) {
            note = false;
        } else if (cls == ItemClassNote || cls == ItemClassRest) {
            note = true;
        } else if (cls == ItemClassBarLine && b < 0x80) {
            // The low three bits are ignored when matching. The early return leaves bars at 0, so
            // a start repeat, notes and a bar line count as one bar.
            if ((b & ~7) == BarLineStartRepeat && !note && !bar) {
                headRepeat = true;
                return;
            }
            ++bars;
            bar = true;
            note = false;
        }
    }
};

const uint8_t* StaffData(int staff) { return StaveStreamTable.data[staff]; }
int32_t StaffLength(int staff) { return StaveStreamTable.data[staff] ? StaveStreamTable.lengths[staff] : 0; }

std::vector<DrawnItemEntry> ChosenItems()
{
    std::vector<DrawnItemEntry> items;
    if (!Hooks.chosenItems)
        return items;
    items.resize(MaxChosenItems);
    const int32_t n = Hooks.chosenItems(items.data(), MaxChosenItems);
    items.resize(std::clamp(n, 0, MaxChosenItems));
    return items;
}

void LibraryFile(TCHAR* out, const TCHAR* name) { GetLibraryPath(out, name); }

// The MIDI writer numbers each bar by its place in the score, wherever the file begins: its
// system on its page and its bar in that system, with the pages counted from 0 (the page breaks
// before it). The output window counts pages from 1.
int32_t MapPage(const PlaybackBarRecord& r) { return r.page + 1; }

// The staff rows the view laid out on the current page. A read page also has its stave table; a
// score opened from its file has none, and its played rows were then never followed.
int32_t PageRowCount()
{
    return std::max(OutputPageData.staffTableCount, std::clamp(StaffRowCount, 0, int32_t(StaffRowTableSize)));
}

// The writer counts every bar line of a system, a start repeat at its head too, where the bar walk
// does not: on such a system the writer's bar b is the walk's bar b - 1 (resumed by the writer's
// number, playback would begin a bar after the one that was playing).
int32_t WalkBarOfWrittenBar(int staff, int32_t page, int32_t system, int32_t bar)
{
    const int32_t length = StaffLength(staff);
    BarWalk walk;
    for (StreamWalk w(StaffData(staff), length, PageEntry(staff, page), staff); w.More(); w.Next()) {
        walk.Step(w.First());
        // headRepeat can only be set before the first note or bar of a system, so the walk can
        // stop there.
        if (walk.systems > system || (walk.systems == system && (walk.bar || walk.note)))
            break;
    }
    // With a start repeat at the head, written bar 3 is walked bar 2; bar 0 has nothing to take
    // off.
    return walk.systems == system && walk.headRepeat && bar > 0 ? bar - 1 : bar;
}

} // namespace

void ResetPlaybackState()
{
    PausedPosition = -1;
    PlayerOwner = 0;
    PlaybackStartClock = 0;
    PlaybackStartPage = PlaybackSystemOffset = PlaybackBarOffset = 0;
    PlayedSystem = PlayedBar = -1;
    std::fill(std::begin(StaffPlayFlags), std::end(StaffPlayFlags), 0);
    // The hooks go as well, so InstallPlaybackHooks has to come after a reset. The player is not
    // stopped here.
    Hooks = PlaybackHooks{};
}

void InstallPlaybackHooks(const PlaybackHooks& hooks) { Hooks = hooks; }
const PlaybackHooks& InstalledPlaybackHooks() { return Hooks; }

// Finds the offset just after the item that completes the asked count. For system 1, bar 2 that is
// behind the second counted bar line after the first system break; for bar 0 it is behind the
// break itself. A system without that bar answers the page entry.
int32_t ExactBarPosition(int staff, int32_t page, int32_t system, int32_t bar)
{
    const int32_t entry = PageEntry(staff, page);
    const int32_t length = StaffLength(staff);
    if ((system == 0 && bar == 0) || entry >= length)
        return entry;
    BarWalk walk;
    for (StreamWalk w(StaffData(staff), length, entry, staff); w.More(); w.Next()) {
        walk.Step(w.First());
        if (walk.systems > system)
            break;
        if (walk.systems == system && walk.bars == bar)
            return w.Offset() + w.ItemLength();
    }
    return entry;
}

int32_t SelectionBarPosition(int staff, int32_t page, int32_t system, int32_t bar, bool* absent)
{
    const int32_t entry = PageEntry(staff, page);
    const int32_t length = StaffLength(staff);
    const uint8_t* data = StaffData(staff);
    if (absent) {
        // The first system of a page: the staff's music there begins with a second system break.
        *absent = system == 0 && entry + 1 < length && data[entry] == SystemBreakItem && data[entry + 1] == SystemBreakItem;
    }
    if ((system == 0 && bar == 0) || entry >= length)
        return entry;
    int32_t position = entry;
    BarWalk walk;
    for (StreamWalk w(data, length, entry, staff); w.More(); w.Next()) {
        walk.Step(w.First());
        if (walk.systems > system)
            break;
        if (walk.systems != system || StreamItemClassOf(w.First()) != ItemClassBarLine)
            continue;
        if (absent && w.First() == SystemBreakItem && w.After() == SystemBreakItem)
            *absent = true;
        // Moves up with each bar-line item of the system, so a staff with fewer bars than asked
        // starts after its last one, where ExactBarPosition would go back to the page entry.
        position = w.Offset() + w.ItemLength();
        if (walk.bars >= bar)
            break;
    }
    return position;
}

void CountPlaybackBars(int staff, int32_t page, int32_t position, int32_t* outSystem, int32_t* outBar)
{
    BarWalk walk;
    const int32_t entry = PageEntry(staff, page);
    // An item that begins at the position is not counted, so the bar line closing a bar still
    // belongs to that bar.
    for (StreamWalk w(StaffData(staff), StaffLength(staff), entry, staff); w.More() && w.Offset() < position; w.Next())
        walk.Step(w.First());
    if (outSystem)
        *outSystem = walk.systems;
    if (outBar)
        *outBar = walk.bars;
}

// A paused playback has already given up the player, so it counts only when the caller asks for
// it.
bool IsPlaybackActive(bool includePaused)
{
    if (PausedPosition >= 0 && includePaused)
        return true;
    return ProgramMidiPlayer && PlayerOwner == 1;
}

bool IsPlaybackPaused(float* outPosition)
{
    if (outPosition)
        *outPosition = PausedPosition;
    return PausedPosition >= 0;
}

void SetPlayStateButtonSprites(int) {}

void StopPlayback()
{
    // Cleared first, so that IsPlaybackActive(true) below answers for the player alone; ending a
    // pause then touches neither the player nor the files.
    PausedPosition = -1;
    PlayButton(PlayButtonPlay);
    if (IsPlaybackActive(true)) {
        MidiPlayer_Stop(ProgramMidiPlayer);
        PlayerOwner = 0;
        TCHAR path[kFolderPathUnits];
        LibraryFile(path, PlaybackFileName);
        File_Delete(path);
        LibraryFile(path, SecondPlaybackFileName);
        File_Delete(path);
        PlayButton(PlayButtonPlay);
        removeIdleCallback(0, OutputWindow, CurrentIdleKey, PlaybackFollowCallback);
    }
    PlayedSystem = PlayedBar = -1;
    QueueWindowRedraw(OutputWindow);
}

void PlayOrPause()
{
    const int32_t page = CurrentPage();
    if (page <= 0 || PageCount() <= 0)
        return;
    if (IsPlaybackActive(false)) {
        // Taken before StopPlayback, which clears PausedPosition, and stored after it. A start at
        // 1000 and a clock of 1249 give 250 / 100 = 2.5 seconds.
        const float position = float(Clock() + 1 - PlaybackStartClock) / 100.0f;
        StopPlayback();
        PausedPosition = position;
        PlayButton(PlayButtonPaused);
        return;
    }

    bool resuming = false;
    if (PausedPosition >= 0) {
        // The first bar that ends after the pause is played again from its beginning: with ends at
        // 2, 4 and 6 seconds, a pause at 2.5 picks the second. When no bar ends later, the
        // selection decides as in a first start.
        for (const PlaybackBarRecord& r : PlaybackBarTable) {
            if (r.endTime <= PausedPosition)
                continue;
            PlaybackStartPage = MapPage(r);
            PlaybackSystemOffset = r.system;
            PlaybackBarOffset = r.bar;
            resuming = true;
            break;
        }
    }
    PausedPosition = -1;
    PlayButton(PlayButtonPlaying);
    if (PlayerOwner == 1 && ProgramMidiPlayer) {
        StopPlayback();
        return;
    }

    const int32_t streams = StreamCount();
    int32_t starts[PlaybackStaffSlots] = {}, ends[PlaybackStaffSlots] = {};
    // A resumed file begins on the page of the paused bar, though another page may be shown now.
    const int32_t from = resuming ? PlaybackStartPage : page;
    for (int s = 0; s < streams; ++s)
        starts[s] = PageEntry(s, from);
    auto playWholePage = [&] {
        std::fill(std::begin(StaffPlayFlags), std::end(StaffPlayFlags), 1);
        PlaybackSystemOffset = PlaybackBarOffset = 0;
        PlaybackStartPage = page;
    };

    if (resuming) {
        bool any = false;
        // The staff flags still stand from before the pause; without a flagged staff the starts
        // stay at the page entries.
        for (int s = 1; s < streams; ++s)
            any = any || StaffPlayFlags[s];
        if (any)
            for (int s = 1; s < streams; ++s)
                starts[s] = ExactBarPosition(s, PlaybackStartPage, PlaybackSystemOffset,
                                             WalkBarOfWrittenBar(s, PlaybackStartPage, PlaybackSystemOffset, PlaybackBarOffset));
    } else {
        const std::vector<DrawnItemEntry> chosen = ChosenItems();
        bool staffItem = false;
        for (const DrawnItemEntry& e : chosen)
            staffItem = staffItem || (e.staff > 0 && e.staff < streams);
        if (!staffItem) {
            playWholePage();
        } else {
            std::fill(std::begin(StaffPlayFlags), std::end(StaffPlayFlags), 0);
            int32_t marked = 0;
            for (const DrawnItemEntry& e : chosen)
                if (e.staff >= 0 && e.staff < PlaybackStaffSlots && !StaffPlayFlags[e.staff]) {
                    StaffPlayFlags[e.staff] = 1;
                    ++marked;
                }
            // The first chosen item sets the starting bar for the other staves too, selected or
            // not; staffItem guarantees that the list is not empty.
            const DrawnItemEntry& start = chosen.front();
            CountPlaybackBars(start.staff, page, start.offset, &PlaybackSystemOffset, &PlaybackBarOffset);
            PlaybackStartPage = page;
            int32_t absentCount = 0;
            for (int s = 1; s < streams; ++s) {
                bool absent = false;
                starts[s] = SelectionBarPosition(s, page, PlaybackSystemOffset, PlaybackBarOffset, &absent);
                absentCount += absent ? 1 : 0;
            }
            const bool allSystems = Hooks.playbackSystems ? Hooks.playbackSystems() : true;
            if (allSystems) {
                std::fill(std::begin(StaffPlayFlags), std::end(StaffPlayFlags), 1);
            } else if (streams > 1 && marked + absentCount == streams - 1) {
                // A staff absent from this system counts as if it were selected: with four staves,
                // three marked and one absent turn on all four.
                for (int s = 1; s < streams; ++s)
                    StaffPlayFlags[s] = 1;
            }
        }
    }
    starts[0] = PageEntry(0, from);
    // The ends are those of the whole streams, so playback can run on past the page it began on.
    for (int s = 0; s < streams; ++s)
        ends[s] = StaffLength(s);

    TCHAR path[kFolderPathUnits];
    LibraryFile(path, PlaybackFileName);
    // The button already shows playing, so each failure from here on has to set it back.
    if (!writeMidiFile(path, starts, ends, StaffPlayFlags, 1, nullptr)) {
        PlayButton(PlayButtonPlay);
        return;
    }
    if (!ProgramMidiPlayer)
        MidiPlayer_Create(&ProgramMidiPlayer);
    // A true answer is the failure case here, unlike writeMidiFile above.
    if (MidiPlayer_LoadFile(ProgramMidiPlayer, path, false)) {
        PlayButton(PlayButtonPlay);
        return;
    }
    // The file is loaded: a player that does not start has no sound output to play on, and a
    // Play that does nothing without a word would leave the user looking for the fault.
    if (MidiPlayer_Play(ProgramMidiPlayer) != 0) {
        PlayButton(PlayButtonPlay);
        reportMessage(nullptr, "ER_nosounddevice");
        return;
    }
    // Ownership is taken only after a successful start: until then IsPlaybackActive(false) is
    // false and a failure leaves nothing to stop. The clock is read before the callback is
    // registered, because the callback measures from it.
    PlayerOwner = 1;
    PlaybackStartClock = Clock();
    registerIdleCallback(0, OutputWindow, CurrentIdleKey, PlaybackFollowCallback);
}

bool PlaybackFollowCallback(IdleEventRecord*, uint64_t)
{
    if (PlayerOwner == 1 && MidiPlayer_IsStopped(ProgramMidiPlayer)) {
        StopPlayback();
        return false;
    }
    if (!IsPlaybackActive(false) || !IsWindowHandle(OutputWindow))
        return false;
    const double elapsed = double(Clock() - PlaybackStartClock) / 100.0;
    const PlaybackBarRecord* entry = nullptr;
    // Relies on the table being in time order: the first bar that ends after the elapsed time is
    // the one sounding.
    for (const PlaybackBarRecord& r : PlaybackBarTable)
        if (r.endTime > elapsed) {
            entry = &r;
            break;
        }
    if (!entry) {
        StopPlayback();
        return false;
    }
    const int32_t bar = entry->bar, system = entry->system, page = MapPage(*entry);
    const int32_t current = CurrentPage();
    if (system == PlayedSystem && bar == PlayedBar && page == current)
        return false;
    const bool performance = Performance();
    if (page == current) {
        int32_t first = 0, last = 0;
        if (performance && Hooks.screenSystems && Hooks.screenSystems(&first, &last)) {
            if (system > last)
                KeyCommand(NextScreenCommand);
            else if (system < first)
                KeyCommand(PreviousScreenCommand);
        }
        const int32_t previous = PlayedSystem;
        // Set before the rows are followed, since FollowPlaybackRow reads PlayedBar and compares
        // its argument with PlayedSystem.
        PlayedSystem = system;
        PlayedBar = bar;
        if (performance) {
            Wimp_RefreshWindow(OutputWindow);
            Wimp_RefreshWindow(OutputWindow);
        } else {
            if (system != previous && previous >= 0)
                FollowPlaybackRow(previous);
            FollowPlaybackRow(system);
        }
        return true;
    }
    // PlayedSystem and PlayedBar stay as they are, and following the rows is left to a later call,
    // when the sounding page is the one shown. In performance mode each call sends one screen
    // command until the pages agree.
    if (!performance) {
        if (Hooks.showPage)
            Hooks.showPage(page);
    } else {
        KeyCommand(page > current ? NextScreenCommand : PreviousScreenCommand);
    }
    return true;
}

// Searches the drawn items of each flagged staff for the bar line counted one past PlayedBar and
// takes its row; the bar line counted as PlayedBar itself is the fallback. With PlayedBar 2, count
// 3 decides and count 2 is only remembered.
void FollowPlaybackRow(int32_t system)
{
    if (Hooks.syncViewOrigin)
        Hooks.syncViewOrigin();
    int32_t count = 0;
    const DrawnItemEntry* items = InstalledScoreServices.drawnItems ? InstalledScoreServices.drawnItems(&count) : nullptr;
    if (!items)
        count = 0;
    const int32_t page = CurrentPage();
    const int32_t streams = StreamCount();
    int32_t firstRow = -1, lastRow = -1;
    for (int staff = 1; staff < streams; ++staff) {
        if (!StaffPlayFlags[staff])
            continue;
        const uint8_t* data = StaffData(staff);
        const int32_t length = StaffLength(staff);
        auto itemAt = [&](const DrawnItemEntry& e) -> const uint8_t* {
            if (!data || e.staff != staff || e.offset < 0 || e.offset >= length)
                return nullptr;
            return data + e.offset;
        };
        auto byteAfter = [&](const DrawnItemEntry& e) -> int {
            const int n = StreamItemLengthWithin(data, length, e.offset);
            // The -1 stands for no following item, so the tests below for a structural item fail
            // on it.
            return n > 0 && e.offset + n < length ? data[e.offset + n] : -1;
        };
        int32_t remembered = -1, taken = -1;
        bool found = false;
        for (int32_t i = 0; i < count && !found; ++i) {
            const uint8_t* item = itemAt(items[i]);
            if (!item || StreamItemClassOf(item[0]) != ItemClassBarLine)
                continue;
            int bars = 0, systems = 0;
            CountBarsToPosition(page - 1, staff, items[i].offset, &bars, &systems, nullptr);
            if (systems == system) {
                if (bars == PlayedBar) {
                    remembered = items[i].row;
                } else if (bars == PlayedBar + 1) {
                    taken = items[i].row >= 0 ? items[i].row : remembered;
                    found = true;
                    break;
                }
            }
            const int next = byteAfter(items[i]);
            // The loop's own step passes the bar line and these steps pass what follows it, so a
            // bar line, a system break and a page break use up three entries in one turn.
            if (IsBarLineItem(item[0]) && next >= 0x80 && StreamItemClassOf(uint8_t(next)) == ItemClassBarLine) {
                ++i;   // the structural item after it
                if (i < count) {
                    const uint8_t* passed = itemAt(items[i]);
                    if (passed && passed[0] == SystemBreakItem && byteAfter(items[i]) == PageBreakItem)
                        ++i;
                }
            } else if (item[0] == SystemBreakItem && next == PageBreakItem) {
                ++i;
            }
        }
        if (!found)
            taken = remembered;
        // taken stays -1 when neither bar line gave a row, and such a staff has no part in the
        // span scrolled below.
        if (taken >= 0 && taken <= 64 && taken < PageRowCount()) {
            if (Hooks.scrollStaffRowIntoView)
                Hooks.scrollStaffRowIntoView(taken);
            firstRow = firstRow < 0 ? taken : std::min(firstRow, taken);
            lastRow = std::max(lastRow, taken);
        }
    }
    // The view is scrolled once for all the played rows: scrolled row by row, a system taller than
    // the view would be scrolled to its first and its last staff in turn on every bar.
    if (system == PlayedSystem && firstRow >= 0 && Hooks.bringRowsIntoView)
        Hooks.bringRowsIntoView(firstRow, lastRow);
}
