#pragma once
// The preferences window's rules: which controls are enabled, which tab it opens on and how the
// auto-save field is read.

#include "platform/TChar.h"

#include <cstdint>
#include <string>

struct PreferencesEnabling {
    bool readingDetails = false;   // articulation, small notes, guitar frames, text
    bool textAdvanced = false;     // the text types button
};
PreferencesEnabling PreferencesEnablingFor(bool readHandwritten, bool readText);

// The tab to open on: 1 (Reading) when the scanned-page window is visible, else 2 (Editing) when the
// output window is, else 1.
int PreferencesOpeningTab(bool scannedVisible, bool outputVisible);

// The auto-save field's text: unchanged period when it is empty, else its leading decimal digits
// (none gives 0).
std::int32_t AutoSavePeriodFromField(const std::u16string& field, std::int32_t period);
