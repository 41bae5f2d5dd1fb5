// The handwriting layer's state between runs: the settings file ("QuiverelState.prefs"), the view
// state of its window ("QuiverelState.ui") and the crash markers beside them in the score library,
// which let a start that keeps crashing at the same step drop that step.
#pragma once

#include "platform/TChar.h"

#include <cstdint>
#include <string>

constexpr int32_t kSettingsVersion = 36;
constexpr int32_t kViewStateVersion = 5;
constexpr int32_t kHintFlagCount = 256;

// What the settings file keeps (the reserved values are read and written back unchanged).
struct HandwritingSettings {
    int32_t untitledCounter = 1;
    int32_t launchCounter = 0;
    int32_t defaultTempo = 120;
    std::u16string composerText = u"Tap here to edit composer";
    std::u16string copyrightText = u"Tap here to edit copyright";
    int32_t adaptationMark = 300;
    bool adaptationNoticeShown = false;
    uint8_t currentTool = 0;
    int32_t reservedValue = 0;
    uint8_t hintFlags[kHintFlagCount];
    uint8_t reservedA = 0, reservedB = 0;
    bool tupletNoticeShown = false;
    uint8_t reservedC = 0;
    uint8_t rememberedTool = 0;
    uint8_t reservedD = 0;
    int32_t buttonLayoutChoice = -1;
    bool penPressOption = false;
    int32_t reservedValueB = 5;
    bool notationWritingOption = false;
    uint8_t reservedE = 0;
    uint8_t reservedFlag = 0;
    bool playAllParts = true;
    bool playTipShown = false;
    HandwritingSettings();
};
HandwritingSettings& HandSettings();

// The window's state as the view-state file keeps it.
struct HandwritingViewState {
    bool typesetView = false;
    int32_t portraitHeight = 0, landscapeHeight = 0;
    int32_t scrollX = 0, scrollY = 0;
    int32_t currentPart = 0;
    uint8_t largeLayout = 0;
    uint8_t currentStaff = 0;
    std::u16string scoreName;
    double zoom = 0;
    int32_t areaMode = 0;
};

// The staff of the current part that has the pen.
extern int32_t CurrentPenStaff;

// What the state files ask of the rest of the layer; an empty entry answers as noted.
struct QuiverelStateServices {
    bool (*recognitionBusy)() = nullptr;                 // no
    void (*loadUserProfile)(bool reset) = nullptr;
    void (*saveUserProfile)() = nullptr;
    int32_t (*adaptationPercent)() = nullptr;            // 0
    bool (*saveScore)() = nullptr;                       // false
    void (*purgeDeletedScores)() = nullptr;
    bool (*typesetViewShown)() = nullptr;                // no
    bool (*penDown)() = nullptr;                         // no
    int32_t (*lastPenReleaseMs)() = nullptr;             // 0
    void (*idleHook)() = nullptr;
    void (*resetHook)() = nullptr;
};
QuiverelStateServices& StateServices();

// Score entry flags the view state sets when the score changed.
constexpr uint32_t kScoreEntryChanged = 0x04;
constexpr uint32_t kScoreEntryNeedsSaving = 0x80;

// "<library>/QuiverelState<extension>".
std::u16string statePath(const char16_t* extension);

// The files themselves: written through "<name>.tmp", flushed, then renamed over. The readers
// give the version read, or -1 when the file is missing, unreadable or not one of ours (then
// nothing is changed); a short file leaves the fields after its end as they were.
bool writeSettingsFile();
int32_t readSettingsFile(HandwritingSettings& settings);
bool writeViewStateFile(const HandwritingViewState& state);
int32_t readViewStateFile(HandwritingViewState& state);

// Records a change and writes the files when due: at once when forced, else not within two minutes
// of the last write nor while the worker is busy (then the write is left pending).
void writeViewState(bool scoreModified, bool force, bool forceNow, bool purge);
bool viewStateWritePending();
// The window timer's tick: a pending write goes 2 s after the pen was lifted, the worker idle.
void viewStateIdleTick();
// The start's step (markers, settings, profile, view state); false start: defaults only.
bool restoreSessionState(bool start);
// The adaptation notice, once per user.
void showAdaptationNotice();

// The crash markers.
void createRunMarker();
void removeRunMarker();
void removeStartupMarker();
void createOpenMarker();
void removeOpenMarker();
void createSaveMarker();
void removeSaveMarker();
void createCameraMarker();
void removeCameraMarker();

// Fills the scanned window's write of the view state and the entries above that exist.
void installQuiverelState();

// Tests: the settings and the write clock back to their start.
void resetQuiverelState();
