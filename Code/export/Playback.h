// Score playback: the output score from the selection (or the page start) written as a MIDI file
// and played, paused at a bar and resumed from it, followed bar by bar on the output window, and
// stopped. The output window's side is reached through hooks it installs.
#pragma once

#include "platform/IdleCallbacks.h"
#include "score/ScoreServices.h"

#include <cstdint>

constexpr int PlaybackStaffSlots = 68;

// Process-wide playback state (main thread).
extern float PausedPosition;       // seconds into the file at the pause; -1 when none
extern uint8_t PlayerOwner;        // 0 nobody, 1 score playback, 2 the handwriting window
extern int32_t PlaybackStartClock; // centiseconds
extern int32_t PlaybackStartPage, PlaybackSystemOffset, PlaybackBarOffset;
extern int32_t PlayedSystem, PlayedBar;   // what the score view draws; -1 when nothing plays
extern uint8_t StaffPlayFlags[PlaybackStaffSlots];
void ResetPlaybackState();

// Play-button states.
enum PlayButtonState { PlayButtonPlay = 0, PlayButtonPaused = 1, PlayButtonPlaying = 2 };

// What playback needs of the output window and the settings; empty entries take the defaults.
struct PlaybackHooks {
    int32_t (*currentPage)() = nullptr;   // from 1; default CurrentScorePage
    int32_t (*pageCount)() = nullptr;     // default ScorePageCount
    int32_t (*clock)() = nullptr;         // centiseconds; default CentisecondClock
    void (*updatePlayButton)(int state) = nullptr;
    bool (*performanceMode)() = nullptr;
    // The items to start from, in table order: the screen's items in performance mode, else the
    // items selected together, else the selected symbol item; 0 when nothing is chosen.
    int32_t (*chosenItems)(DrawnItemEntry* out, int32_t capacity) = nullptr;
    bool (*playbackSystems)() = nullptr;  // the "Playback systems" setting; default on
    void (*showPage)(int32_t page) = nullptr;
    void (*outputWindowKeyCommand)(int32_t command) = nullptr;
    // Performance mode: the first and last system of the screen; false without system records.
    bool (*screenSystems)(int32_t* first, int32_t* last) = nullptr;
    void (*syncViewOrigin)() = nullptr;
    void (*scrollStaffRowIntoView)(int32_t pageStave) = nullptr;   // redraws the row
    // Scrolls the output view, when they are not all in sight, to the page staves first to last:
    // the rows of the played staves of the system being played.
    void (*bringRowsIntoView)(int32_t firstPageStave, int32_t lastPageStave) = nullptr;
};
void InstallPlaybackHooks(const PlaybackHooks& hooks);
const PlaybackHooks& InstalledPlaybackHooks();

constexpr int32_t NextScreenCommand = 10414;
constexpr int32_t PreviousScreenCommand = 10415;

void PlayOrPause();
void StopPlayback();
bool IsPlaybackActive(bool includePaused);
bool IsPlaybackPaused(float* outPosition);
// The idle callback: true when it changed what is shown.
bool PlaybackFollowCallback(IdleEventRecord* event, uint64_t serial);
void FollowPlaybackRow(int32_t system);
void SetPlayStateButtonSprites(int state);

// Stream positions of (system, bar) on a staff from its entry into page `page` (from 1): the exact
// form (resuming) and the selection form; `absent` (may be null) tells whether the staff has no
// music in that system.
int32_t ExactBarPosition(int staff, int32_t page, int32_t system, int32_t bar);
int32_t SelectionBarPosition(int staff, int32_t page, int32_t system, int32_t bar, bool* absent);
// The system and bar counts of the walk from the page entry up to (not including) `position`.
void CountPlaybackBars(int staff, int32_t page, int32_t position, int32_t* outSystem, int32_t* outBar);
