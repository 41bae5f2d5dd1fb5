// ExportMusicXML: the whole main score as one MusicXML 2.0 partwise file, one part per staff.
#pragma once

#include "platform/TChar.h"

#include <cstdint>
#include <string>

// What the export needs of the subsystems above it; the output window installs them. Left empty,
// the title is not shown and abbreviations are the score model's short instrument names.
struct MusicXMLExportHooks {
    void (*setOutputWindowTitle)(const TCHAR* name) = nullptr;
    const TCHAR* (*partAbbreviation)(int staff) = nullptr;
    // The rhythm check before an export: it reports the bars that do not add up (over-full ones
    // among them, which are written whole); false when the user declined to go on.
    bool (*findRhythmErrorBars)() = nullptr;
};
void InstallMusicXMLExportHooks(const MusicXMLExportHooks& hooks);
// The installed hooks (the NIFF export sets the window title through them too).
const MusicXMLExportHooks& InstalledMusicXMLExportHooks();

struct PartInstrumentInfo {
    std::u16string name;
    std::u16string abbreviation;
    int32_t program = 1;
    int8_t transposition = 0;
    bool percussion = false;
    int32_t channel = 0;
    uint8_t drumKeys[32] = {};
};

// The instrument of a staff; with a channel counter, its MIDI channel (percussion 10; others 1-9,
// 11-16, then 16).
PartInstrumentInfo GetPartInstrumentInfo(int staff, int32_t* channelCounter);

// The document text the export would write, or false (with the error shown) when a check fails.
// The error names the file it was meant for when the caller gives one.
bool BuildMusicXMLDocument(std::string& document, const TCHAR* path = nullptr);

// Writes the file (through a temporary file renamed over the target). True when it was written;
// a failed check shows "ER_exportmxml" under the file's name and leaves the target and the score's
// document untouched.
bool ExportMusicXML(const TCHAR* path);
