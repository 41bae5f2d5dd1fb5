// What the track model and the project file need of the handwriting layer, which is built above
// them: its bar lists inside the project file, closing and beginning its score, waiting for its
// recognition worker, and the steps after a load. The handwriting layer installs its own at
// start-up; until then stand-ins answer as for a score without bars.
#pragma once

#include "platform/TChar.h"

#include <cstdint>
#include <string>

struct CInkBar;
struct CTrack;
class ProjectInput;
class ProjectOutput;

struct HandwritingHooks {
    // A track's bar list inside the project file (barsVersion: the list's own layout version).
    // False when the list could not be read or written whole.
    bool (*readBars)(ProjectInput& in, int32_t barsVersion, CTrack& track) = nullptr;
    bool (*writeBars)(ProjectOutput& out, const CTrack& track) = nullptr;
    void (*freeBarList)(CInkBar* firstBar) = nullptr;
    int32_t (*barStaffCount)(const CInkBar* bar) = nullptr;
    void (*markAllBarsDirty)() = nullptr;
    // The handwriting score: closing (false when refused), beginning one named after a file, the
    // steps after a successful load and the clearing after a failed one.
    bool (*closeScore)() = nullptr;
    bool (*waitForRecognitionIdle)(int32_t milliseconds) = nullptr;
    bool (*beginScore)(const TCHAR* name, const TCHAR* path) = nullptr;
    void (*afterLoad)() = nullptr;
    void (*typesetBarsAsInk)() = nullptr;
    void (*clearScore)() = nullptr;
    // The score's title and the project path later saves use.
    void (*setTitle)(const TCHAR* title) = nullptr;
    void (*rememberProjectPath)(const TCHAR* path) = nullptr;
    // The default composer and copyright texts of a new score.
    const TCHAR* (*defaultComposer)() = nullptr;
    const TCHAR* (*defaultCopyright)() = nullptr;
};

HandwritingHooks& TrackHandwritingHooks();
void InstallHandwritingHooks(const HandwritingHooks& hooks);   // empty entries take the stand-ins
void ResetHandwritingHooks();

// What the stand-ins were last told (for tests and until the handwriting layer is in).
struct HandwritingStandInState {
    std::u16string title;
    std::u16string projectPath;
    int32_t closes = 0;
    int32_t begins = 0;
    int32_t afterLoads = 0;
    int32_t clears = 0;
};
HandwritingStandInState& HandwritingStandIns();
