// The user's options in two groups of the settings store, "General settings" and "Global
// settings", moved between the store and the program-wide option records at start-up and close.
#pragma once

#include "platform/TChar.h"

#include <cstdint>

constexpr int kSettingTextUnits = 1024;
constexpr int kScannerNameUnits = 255;
constexpr int kRecentFileCount = 5;
constexpr int kTextTypeCount = 32;

struct GeneralOptions {
    bool readText = true;
    bool readTextType[kTextTypeCount] = {};
    bool readArticulation = true, readSmallNotes = true, readGuitarFrames = true;
    bool readHandwrittenMusic = false, transposingStaves = false;
    bool narrowStrokes = false, bidirectionalBeams = false;
    int32_t handwritingStyle = 0;
    bool advancedCorrection = true, readInOneVoiceOnly = false, readSlursHairpinsTies = true;
    bool autoRotate = true, moveOutputScan = false, antiAliaseImage = true;
    int32_t instrumentLanguage = 0, instrumentDialogLanguage = 0;
    int32_t scanningInterface = 2;
    bool waitForUserBeforeScanning = true, fasterAutomaticScan = false;
    TCHAR selectedScanner[kScannerNameUnits] = {};
    int32_t scannerResolution = 300, scannerPixelType = 1;
    bool quickPrefs = true, autoReadAlways = true;
    int32_t outputDragMode = 1;
    bool splashScreen = true, playbackIgnoresRepeats = false, playbackSystems = true;
    bool useVantorelleKeypad = true;
    bool automaticPageMargins = true, newScoreAutomaticMargins = true;
    int32_t autoSavePeriod = 5;
    // Fixed at every reading: the page list's layout measure and the recognition image mode.
    int32_t pageListMeasure = 36, recognitionImageMode = 4;
};

struct WindowPlace {
    int32_t x = 0, y = 0, width = 0, height = 0, anchor = 0;
};

struct GlobalOptions {
    WindowPlace detail{-16, 0, 200, 300, 1};
    WindowPlace palette{-16, -16, 0, 0, 3};
    WindowPlace rhythmErrors{16, -16, 200, 300, 2};
    bool viewPalette = true, viewFullDetail = true, viewRhythmErrors = true, translucentWindows = true;
    bool showBadTiming = true, showVoiceNumbers = true, showAttachment = true, shadeUnhighlighted = true;
    bool viewToolbar = true, printGuitarTabRhythm = true;
    bool bracketTuplets = true, interpretBracketTuplets = true;
    int32_t openFilter = 0, saveFilter = 0;
    TCHAR openDirectory[kSettingTextUnits] = {};
    TCHAR saveDirectory[kSettingTextUnits] = {};
    TCHAR webBrowserFile[kSettingTextUnits] = {};
    int32_t recentFileCount = 0;
    TCHAR recentFiles[kRecentFileCount][kSettingTextUnits] = {};
    int32_t productRun = 0;
    int32_t viewPagesPaneSizeX = 320;
    int32_t previewTop = -1, previewLeft = -1, previewBottom = -1, previewRight = -1;
    int32_t previewResolution = 50, scanResolution = 300;
    bool scanInGreyShades = true;
    bool showBWWarning = true, showScannedPageWarning = false, showScanTips = true, showBTWarning = true;
    bool showAccuracyWarning = true, showHandwrittenWarning = true, showDottedStavesWarning = true;
    bool showBadStavesWarning = true, showTwainWarning = true, showTigerScanWarning = true;
    bool installForMacOS9 = true;
    bool optimiseMidiForPlayback = true, oneVoicePerMidiTrack = false;
};

extern GeneralOptions General;
extern GlobalOptions Global;
// Set by any start-up step that fails without ending the program at once; never cleared.
extern bool StartupFailed;

// Whether the Sibelius program is installed (asked anew at each call); tests replace the hook.
extern bool (*LookUpSibeliusHook)();
bool LookUpSibelius();
// The user's Documents folder; false when there is none. Tests replace the hook.
extern bool (*FindDocumentsFolderHook)(TCHAR* out);

// Global -> the window layer's floating-window settings and records, and back (at close).
void PublishWindowSettings();
void CollectWindowSettings();

void ReadGeneralSettings();
void WriteGeneralSettings();
void ReadGlobalSettings();
void WriteGlobalSettings();
