// A scan run: the state the scan commands set, opening the scan dialog, naming each scanned page
// (asking for the first page of a run only) and what follows a stored page. The dialog, the
// next-page question and the reading run live above this folder and are reached through hooks.
#pragma once

#include "platform/TChar.h"

#include <string>

enum class ScanCommand { ScanPages, ScanOnePage, Rescan };

struct ScanRunState {
    bool askPageName = false;
    bool singlePage = false;
    int nextPageCounter = 0;   // pages asked for so far; -1 when the user chose "Finish"
    bool scanAgain = false;
};
extern ScanRunState ScanRun;

// The stem of default page names: ScanDefaultStem at start-up and after the score is discarded.
extern std::u16string ScanPageNameStem;

struct ScanRunHooks {
    void (*showScanDialog)() = nullptr;
    // Shows the next page number; answers false when the user chose "Finish".
    bool (*askScanNextPage)(int nextPageNumber) = nullptr;
    void (*continueReadingRun)() = nullptr;
    // Asks for the page name: the answer, or null when dismissed. Defaults to promptForText.
    const TCHAR* (*promptPageName)(const TCHAR* question, const TCHAR* defaultName) = nullptr;
};
extern ScanRunHooks ScanRunCalls;

// Sets the scan state as the command asks (a rescan targets the page shown).
void SetScanCommand(ScanCommand command);
// One scan step: a new log session; "ER_maxpges" with a full page list; else the dialog. Answers 0.
int StartScanning();
// The default name of the next scanned page from the page list and ScanPageNameStem (a restored
// backup's stem is replaced by the score-number stem).
std::u16string MakeDefaultPageName();
// Names the scanned page: the default name or, when asked for, the user's answer made safe for a
// file name ("MGS_1" for an empty answer). Sets the stem from the name.
std::u16string NameScannedPage();
// After a page is stored: ends a single-page run or asks for the next page.
void AfterScannedPage();
