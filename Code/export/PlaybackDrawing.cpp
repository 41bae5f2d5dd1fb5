/*
 * Connects the page drawing's hooks to the playback globals, which are read afresh at each call,
 * so the marked bar and staves follow the current state.
 */
#include "PlaybackDrawing.h"

#include "Playback.h"
#include "render/EditorDrawState.h"

void InstallPlaybackIntoPageDrawing()
{
    PlaybackDrawHooks.isPlaybackActive = IsPlaybackActive;
    PlaybackDrawHooks.followPosition = [](int32_t* system, int32_t* bar) {
        *system = PlayedSystem;
        *bar = PlayedBar;
        return PlayedSystem >= 0 && PlayedBar >= 0;
    };
    PlaybackDrawHooks.staffPlays = [](int staff) {
        return staff >= 0 && staff < PlaybackStaffSlots && StaffPlayFlags[staff] != 0;
    };
}
