// The user profile: the engine's adapted statistics text kept in a 3,927-byte block while the
// handwriting layer runs, and on disk in the score library as MainProfile.hnpi with its side file
// MainProfile.hnpi.extra (format number, engine profile version, counted bars). Every value here is
// guarded by ProfileLock; the calls take it themselves.
#pragma once

#include "platform/TChar.h"

#include <cstdint>

inline constexpr int32_t kProfileBlockBytes = 3927;
inline constexpr int32_t kProfileExtraBytes = 10;
inline constexpr int32_t kProfileExtraUnfit = -2;   // readProfileExtra: missing, cut or foreign
inline constexpr uint32_t kProfileBarsForFullAdaptation = 256;

// The block in memory, null when there is no profile. Callers hold ProfileLock while they use it.
char* userProfileBlock();
// The block, made zero-filled when there is none.
char* ensureUserProfileBlock();
// Bars with at least two note strokes recognised with adaptation since the profile began.
uint32_t profileSampleCount();
void setProfileSampleCount(uint32_t count);
// The adapted statistics waiting until a different bar is recognised, and the bar they came from.
char* pendingStatisticsBlock();
char* ensurePendingStatisticsBlock();
const void* pendingStatisticsBar();
void setPendingStatisticsBar(const void* bar);

// Reads both files at start-up; a missing or unfit side file, a short or foreign profile file, or
// forceReset start afresh.
void loadUserProfile(bool forceReset);
// Writes both files when there is a block, each through a temporary file renamed over the old one;
// false when either could not be written (that file on disk stays as it was).
bool saveUserProfile();
// Forgets the adaptation: no block, counter 0, nothing pending, both files deleted.
void resetUserProfile();
// The stored sample counter, or kProfileExtraUnfit.
int32_t readProfileExtra(const TCHAR* path);
// The engine's profile version, asked once (0 while the engine cannot be created).
uint32_t profileVersion();
// Counted bars as a percentage of a full adaptation (256 bars); grows past 100.
uint32_t adaptationPercent();
// The profile's exchange with the engine around one recognition, for the bar being recognised
// (compared, never followed). kProfileExchanged, or the problem the recognition reports.
enum ProfileExchange : int32_t
{
    kProfileExchanged = 0,
    kProfileDefaultsRefused = 4,   // the engine's defaults could not fill a new block
    kProfileRefused = 5,           // the engine would not take the block
    kProfileAdaptedRefused = 7,    // the adapted statistics could not be written to the block
};
// Before the parse: the statistics of an earlier, different bar left pending join the profile
// (a bar recognised again and again counts once); a missing profile starts from the engine's
// defaults; the engine then takes the profile.
ProfileExchange loadProfileIntoEngine(const void* bar);
// After the parse, for a recognition allowed to adapt: every eighth counted bar (the counter AND 7
// is 7) writes the adapted statistics into the profile at once, the others leave them pending for
// `bar`. A recognition that does not adapt drops what is pending. The profile changes only when
// the engine's text was written whole.
ProfileExchange adaptProfileFromEngine(const void* bar, bool adapts);

// Frees the block and what is pending when the handwriting layer ends; the files stay.
void freeUserProfile();
