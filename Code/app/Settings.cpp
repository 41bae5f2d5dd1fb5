/*
 * Moves the program's options between the settings store and the two structures General and
 * Global. Tables pair each key with a member, a default and, for numbers, a range, and shared
 * loops walk them for reading and for writing; options with rules of their own are handled one by
 * one in the section functions. A section must be opened before its values are touched, and one
 * that cannot be opened sets StartupFailed and leaves the options alone. PublishWindowSettings and
 * CollectWindowSettings carry the window options between Global and the floating windows' records,
 * so changes in those records must be collected before WriteGlobalSettings can store them.
 */
#include "app/Settings.h"

#include "app/SettingsStore.h"
#include "platform/FloatingWindows.h"
#include "platform/Folders.h"
#include "platform/Messages.h"

#include <cstdint>
#include <string>

GeneralOptions General;
GlobalOptions Global;
// Set when a section cannot be opened, by the writing functions as well as the reading ones, and
// not cleared again here.
bool StartupFailed = false;

// No Sibelius exists for this platform, so the program's own keypad and drag mode are the defaults.
static bool NoSibelius() { return false; }
// The answer picks the defaults of the output drag mode and the keypad in ReadGeneralSettings, so
// a replacement has to be in place before that call.
bool (*LookUpSibeliusHook)() = NoSibelius;
bool LookUpSibelius() { return LookUpSibeliusHook(); }

// Fills a buffer of kFolderPathUnits units. When it returns false, FixOpenAndSaveFolders falls
// back on the stored folders.
bool (*FindDocumentsFolderHook)(TCHAR* out) = GetDocumentsFolder;

namespace {

constexpr int kCurrentUser = 1;

// Widens one char at a time without decoding, so keys have to be plain ASCII.
std::u16string W(const char* text)
{
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

// The default is passed as text and goes through the same comparison as a stored value. Case does
// not matter, but a stored text other than "True", such as "1" or "yes", reads as false even where
// the default is true.
bool GetYesNo(uint16_t section, const char* key, bool defaultValue)
{
    const TCHAR* text = Registry_GetString(section, W(key).c_str(), defaultValue ? u"True" : u"False", kCurrentUser);
    return CompareTextNoCase(text, u"True") == 0;
}
void SetYesNo(uint16_t section, const char* key, bool value)
{
    Registry_SetString(section, W(key).c_str(), value ? u"True" : u"False", kCurrentUser);
}
// The store is a file the user may edit: a number outside what its option can take is taken as
// the default, so that nothing computes with it.
int32_t GetNumber(uint16_t section, const char* key, int32_t defaultValue, int32_t low, int32_t high)
{
    const int32_t value = Registry_GetInt(section, W(key).c_str(), defaultValue, kCurrentUser);
    // A value out of range is replaced, not moved to the nearest limit: a scanner resolution of
    // 20000 becomes 300, not 9600.
    return value < low || value > high ? defaultValue : value;
}
void SetNumber(uint16_t section, const char* key, int32_t value)
{
    Registry_SetInt(section, W(key).c_str(), value, kCurrentUser);
}
// Copies at most capacity - 1 units and then adds the closing zero, so a longer text is cut and a
// missing entry gives an empty string. The capacity must be at least 1.
void GetText(uint16_t section, const char* key, TCHAR* out, int capacity)
{
    const TCHAR* text = Registry_GetString(section, W(key).c_str(), u"", kCurrentUser);
    int n = 0;
    for (; text[n] && n < capacity - 1; ++n)
        out[n] = text[n];
    out[n] = 0;
}
void SetText(uint16_t section, const char* key, const TCHAR* text)
{
    Registry_SetString(section, W(key).c_str(), text, kCurrentUser);
}

// One yes/no entry: its key, its option and its default ("written only" entries have no default).
template <class Options> struct YesNoEntry {
    const char* key;
    // A pointer to a member, so the same table serves both for filling the options and for writing
    // them.
    bool Options::*option;
    bool defaultValue;
    // When set, reading ignores the store and assigns defaultValue, while writing still stores the
    // option's current value.
    bool writtenOnly = false;
};
template <class Options> struct NumberEntry {
    const char* key;
    int32_t Options::*option;
    int32_t defaultValue;
    // Both limits are allowed values. They are not looked at for a written-only entry.
    int32_t low, high;
    bool writtenOnly = false;
};

constexpr int32_t kLargestResolution = 9600;   // dots per inch
constexpr int32_t kLargestPlace = 1 << 15;     // window sizes and offsets, pixels
constexpr int32_t kLargestPreviewEdge = 1 << 20;
constexpr int32_t kLastLanguage = 137;
// The period's centiseconds must fit 32 bits.
constexpr int32_t kLongestAutoSavePeriod = INT32_MAX / 6000;

// The keys are the names in the user's store: with a changed key the saved value is no longer
// found and the default is used. The order of the rows does not affect what is read.
const YesNoEntry<GeneralOptions> kGeneralYesNo[] = {
    {"Read text", &GeneralOptions::readText, true},
    {"Read articulation", &GeneralOptions::readArticulation, true},
    {"Read small notes", &GeneralOptions::readSmallNotes, true},
    {"Read guitar frames", &GeneralOptions::readGuitarFrames, true},
    {"Read handwritten music", &GeneralOptions::readHandwrittenMusic, false},
    {"Transposing staves", &GeneralOptions::transposingStaves, false},
    {"HNP Narrow strokes", &GeneralOptions::narrowStrokes, false},
    {"HNP Bidirectional beams", &GeneralOptions::bidirectionalBeams, false},
    {"Advanced Correction", &GeneralOptions::advancedCorrection, true},
    {"Read in one voice only", &GeneralOptions::readInOneVoiceOnly, false},
    {"Read slurs, hairpins and ties", &GeneralOptions::readSlursHairpinsTies, true},
    {"Auto rotate", &GeneralOptions::autoRotate, true},
    {"Move output scan", &GeneralOptions::moveOutputScan, false},
    {"Anti aliase image", &GeneralOptions::antiAliaseImage, true, true},
    {"Wait for user before scanning", &GeneralOptions::waitForUserBeforeScanning, true, true},
    {"Faster automatic scan 2", &GeneralOptions::fasterAutomaticScan, false},
    {"Quick Prefs", &GeneralOptions::quickPrefs, true},
    {"Auto Read Always", &GeneralOptions::autoReadAlways, true},
    {"Splash screen", &GeneralOptions::splashScreen, true},
    {"Playback Ignores repeats", &GeneralOptions::playbackIgnoresRepeats, false},
    {"Playback systems", &GeneralOptions::playbackSystems, true},
    {"Automatic page margins", &GeneralOptions::automaticPageMargins, true},
};
const NumberEntry<GeneralOptions> kGeneralNumbers[] = {
    {"HNP Current Style", &GeneralOptions::handwritingStyle, 0, 0, 255},
    {"Scanning interface", &GeneralOptions::scanningInterface, 2, 0, 255},
    {"Scanner resolution", &GeneralOptions::scannerResolution, 300, 1, kLargestResolution},
    {"Scanner pixel type", &GeneralOptions::scannerPixelType, 1, 0, 255},
};

const YesNoEntry<GlobalOptions> kGlobalYesNo[] = {
    {"View palette", &GlobalOptions::viewPalette, true},
    {"View full detail", &GlobalOptions::viewFullDetail, true},
    {"View rhythm errors", &GlobalOptions::viewRhythmErrors, true},
    {"Translucent Windows", &GlobalOptions::translucentWindows, true},
    {"Show bad timing", &GlobalOptions::showBadTiming, true},
    {"Show voice numbers", &GlobalOptions::showVoiceNumbers, true},
    {"Show attachment", &GlobalOptions::showAttachment, true},
    {"Shade unhighlighted music", &GlobalOptions::shadeUnhighlighted, true},
    {"View toolbar", &GlobalOptions::viewToolbar, true},
    {"Print guitar tab rhythm", &GlobalOptions::printGuitarTabRhythm, true},
    {"Bracket tuplets", &GlobalOptions::bracketTuplets, true},
    {"Scan in grey shades", &GlobalOptions::scanInGreyShades, true, true},
    {"Show BWWarning dialog", &GlobalOptions::showBWWarning, true},
    {"Show Scanned Page Warning dialog", &GlobalOptions::showScannedPageWarning, false, true},
    {"Show ScanTips dialog", &GlobalOptions::showScanTips, true},
    {"Show BTWarning dialog", &GlobalOptions::showBTWarning, true},
    {"Show AccuracyWarning dialog", &GlobalOptions::showAccuracyWarning, true},
    {"Show HandwrittenWarning dialog", &GlobalOptions::showHandwrittenWarning, true},
    {"Show DottedStavesWarning dialog", &GlobalOptions::showDottedStavesWarning, true},
    {"Show BadStavesWarning dialog", &GlobalOptions::showBadStavesWarning, true},
    {"Show TWAIN Warning Dialog", &GlobalOptions::showTwainWarning, true},
    {"Show Tiger Scan Warning dialog", &GlobalOptions::showTigerScanWarning, true},
    {"Install for MacOS9", &GlobalOptions::installForMacOS9, true},
    {"Optimise MIDI for playback", &GlobalOptions::optimiseMidiForPlayback, true},
    {"One voice per MIDI track", &GlobalOptions::oneVoicePerMidiTrack, false},
};
// The upper limit of "Product run" leaves room for the increment in ReadGlobalSettings: a stored
// INT32_MAX is out of range, so it counts as 0 and becomes 1. The preview edges allow -1, their
// default, but no lower number.
const NumberEntry<GlobalOptions> kGlobalNumbers[] = {
    {"Open Filter", &GlobalOptions::openFilter, 0, INT32_MIN, INT32_MAX},   // kept to one byte
    {"Save Filter", &GlobalOptions::saveFilter, 0, INT32_MIN, INT32_MAX},
    {"Product run", &GlobalOptions::productRun, 0, 0, INT32_MAX - 1},      // one more at every start
    {"View Pages Pane Size X", &GlobalOptions::viewPagesPaneSizeX, 320, 0, 0, true},
    {"Scanning preview area left", &GlobalOptions::previewLeft, -1, -1, kLargestPreviewEdge},
    {"Scanning preview area right", &GlobalOptions::previewRight, -1, -1, kLargestPreviewEdge},
    {"Scanning preview area top", &GlobalOptions::previewTop, -1, -1, kLargestPreviewEdge},
    {"Scanning preview area bottom", &GlobalOptions::previewBottom, -1, -1, kLargestPreviewEdge},
    {"Preview resolution", &GlobalOptions::previewResolution, 50, 1, kLargestResolution},
    {"Scan resolution", &GlobalOptions::scanResolution, 300, 1, kLargestResolution},
};
struct PlaceEntry {
    const char* name;
    WindowPlace GlobalOptions::*place;
    // Filled by position in kPlaces, so the values there depend on the order of WindowPlace's
    // members.
    WindowPlace defaults;
    // When false, width and height are neither read nor written, and the ones in Global stay as
    // they are.
    bool hasSize;
};
const PlaceEntry kPlaces[] = {
    {"Detail", &GlobalOptions::detail, {-16, 0, 200, 300, 1}, true},
    {"Palette", &GlobalOptions::palette, {-16, -16, 0, 0, 3}, false},
    {"Rhythm errors", &GlobalOptions::rhythmErrors, {16, -16, 200, 300, 2}, true},
};

// The table is taken by reference so that its length is deduced; a new row needs no count to be
// changed.
template <class Options, std::size_t N>
void ReadYesNo(uint16_t section, Options& o, const YesNoEntry<Options> (&table)[N])
{
    for (const auto& e : table)
        o.*e.option = e.writtenOnly ? e.defaultValue : GetYesNo(section, e.key, e.defaultValue);
}
template <class Options, std::size_t N>
void WriteYesNo(uint16_t section, const Options& o, const YesNoEntry<Options> (&table)[N])
{
    // Written-only entries are not skipped here; the flag matters to reading alone.
    for (const auto& e : table)
        SetYesNo(section, e.key, o.*e.option);
}
template <class Options, std::size_t N>
void ReadNumbers(uint16_t section, Options& o, const NumberEntry<Options> (&table)[N])
{
    for (const auto& e : table)
        o.*e.option = e.writtenOnly ? e.defaultValue : GetNumber(section, e.key, e.defaultValue, e.low, e.high);
}
template <class Options, std::size_t N>
void WriteNumbers(uint16_t section, const Options& o, const NumberEntry<Options> (&table)[N])
{
    for (const auto& e : table)
        SetNumber(section, e.key, o.*e.option);
}

// Text types and recent files are both numbered from 0 in their keys, so the first is "Read text
// type 0".
std::string TextTypeKey(int type) { return "Read text type " + std::to_string(type); }
std::string RecentFileKey(int index) { return "Recent file " + std::to_string(index); }

// Both folders become Documents/<the localised folder name>, made when missing.
void FixOpenAndSaveFolders(uint16_t section)
{
    // One empty folder is enough to have both replaced, including the one that was set.
    if (Global.openDirectory[0] && Global.saveDirectory[0])
        return;
    TCHAR folderName[256];
    lookupMessage(MessageTableReference, "MGS_myscannedmusic", folderName, 256);
    TCHAR documents[kFolderPathUnits] = {};
    if (FindDocumentsFolderHook(documents)) {
        std::u16string path = documents;
        // The slash is added only where it is missing; after an empty path it would turn the
        // folder name into one at the root.
        if (!path.empty() && path.back() != u'/')
            path += u'/';
        path += folderName;
        // Cut to leave room for the closing zero, because the same path is copied into both fixed
        // buffers below. The cut comes before CreateFolder, so the folder made is the one the
        // settings name.
        if (path.size() > kSettingTextUnits - 1)
            path.resize(kSettingTextUnits - 1);
        CreateFolder(path.c_str());
        for (TCHAR* folder : {Global.openDirectory, Global.saveDirectory}) {
            path.copy(folder, path.size());
            folder[path.size()] = 0;
        }
    } else {
        // These are the entries ReadGlobalSettings has just read, so without a documents folder an
        // empty one stays empty. The section must still be open here.
        GetText(section, "Open Directory", Global.openDirectory, kSettingTextUnits);
        GetText(section, "Save Directory", Global.saveDirectory, kSettingTextUnits);
    }
}

} // namespace

namespace {

struct RecordPlace {
    FloatingWindowRecord* record;
    WindowPlace GlobalOptions::*place;
};
// The one list that ties each window's record to its place in Global; publishing and collecting
// both walk it, so a window added here is carried both ways.
const RecordPlace kRecordPlaces[] = {
    {&DetailWindowRecord, &GlobalOptions::detail},
    {&KeypadWindowRecord, &GlobalOptions::palette},
    {&RhythmErrorWindowRecord, &GlobalOptions::rhythmErrors},
};

} // namespace

// Copies from Global to the floating windows, so it belongs after ReadGlobalSettings; before it,
// the windows would get whatever Global held at the time.
void PublishWindowSettings()
{
    FloatingSettings.viewFullDetail = Global.viewFullDetail;
    FloatingSettings.viewRhythmErrors = Global.viewRhythmErrors;
    FloatingSettings.viewPalette = Global.viewPalette;
    FloatingSettings.translucentWindows = Global.translucentWindows;
    for (const RecordPlace& r : kRecordPlaces) {
        const WindowPlace& p = Global.*r.place;
        r.record->xOffset = p.x;
        r.record->yOffset = p.y;
        // The keypad's size is its layout's, not a setting.
        if (r.record != &KeypadWindowRecord) {
            r.record->width = p.width;
            r.record->height = p.height;
        }
        // Keeps the anchor to its two low bits, 0 to 3, before it is narrowed to a byte: 5 would
        // become 1.
        r.record->anchor = uint8_t(p.anchor & 3);
    }
}

// The way back from PublishWindowSettings, with two exceptions: the translucent windows option and
// the keypad's size are not collected, so Global keeps its own values for them. Nothing is stored
// until WriteGlobalSettings runs.
void CollectWindowSettings()
{
    Global.viewFullDetail = FloatingSettings.viewFullDetail;
    Global.viewRhythmErrors = FloatingSettings.viewRhythmErrors;
    Global.viewPalette = FloatingSettings.viewPalette;
    for (const RecordPlace& r : kRecordPlaces) {
        WindowPlace& p = Global.*r.place;
        p.x = r.record->xOffset;
        p.y = r.record->yOffset;
        if (r.record != &KeypadWindowRecord) {
            p.width = r.record->width;
            p.height = r.record->height;
        }
        p.anchor = r.record->anchor;
    }
}

void ReadGeneralSettings()
{
    uint16_t section = Registry_OpenSection(u"General settings", 1);
    if (section == 0) {
        StartupFailed = true;
        return;
    }
    GeneralOptions& g = General;
    ReadYesNo(section, g, kGeneralYesNo);
    ReadNumbers(section, g, kGeneralNumbers);
    // Text types are on by default, except numbers 4 and 14.
    for (int t = 0; t < kTextTypeCount; ++t)
        g.readTextType[t] = GetYesNo(section, TextTypeKey(t).c_str(), t != 4 && t != 14);
    // This and the next option are fixed at each read; they have no entry in the store.
    g.pageListMeasure = 36;
    g.recognitionImageMode = 4;
    // One stored number sets both languages, but only instrumentLanguage is written back, so a
    // change to the dialog's language alone is lost at the next read.
    g.instrumentLanguage = g.instrumentDialogLanguage = GetNumber(section, "Instrument language", 0, 0, kLastLanguage);
    GetText(section, "Selected scanner", g.selectedScanner, kScannerNameUnits);
    // When the look-up finds nothing, the defaults are drag mode 1 and the program's own keypad
    // switched on; when it succeeds, they are 0 and off. A stored value in range goes before
    // either.
    g.outputDragMode = GetNumber(section, "Output Drag Mode", LookUpSibelius() ? 0 : 1, 0, 1);
    g.useVantorelleKeypad = GetYesNo(section, "Use Vantorelle Keypad", !LookUpSibelius());
    // Taken from the option ReadYesNo has just filled, so it has to come after that call. It has
    // no entry of its own.
    g.newScoreAutomaticMargins = g.automaticPageMargins;
    // The limit is 357913, since 357913 * 6000 is 2147478000 and one more would pass 2147483647. A
    // stored 0 lies below the range and is read as 5.
    g.autoSavePeriod = GetNumber(section, "Auto save period", 5, 1, kLongestAutoSavePeriod);
    Registry_OpenSection(nullptr, 0);
}

// Stores the options as they stand, without checking ranges; the limits are applied when they are
// read again. Values that are fixed or derived at reading, such as recognitionImageMode and
// newScoreAutomaticMargins, are left out.
void WriteGeneralSettings()
{
    uint16_t section = Registry_OpenSection(u"General settings", 1);
    if (section == 0) {
        StartupFailed = true;
        return;
    }
    const GeneralOptions& g = General;
    WriteYesNo(section, g, kGeneralYesNo);
    WriteNumbers(section, g, kGeneralNumbers);
    for (int t = 0; t < kTextTypeCount; ++t)
        SetYesNo(section, TextTypeKey(t).c_str(), g.readTextType[t]);
    SetNumber(section, "Instrument language", g.instrumentLanguage);
    SetText(section, "Selected scanner", g.selectedScanner);
    SetNumber(section, "Output Drag Mode", g.outputDragMode);
    SetYesNo(section, "Use Vantorelle Keypad", g.useVantorelleKeypad);
    SetNumber(section, "Auto save period", g.autoSavePeriod);
    Registry_OpenSection(nullptr, 0);
}

void ReadGlobalSettings()
{
    uint16_t section = Registry_OpenSection(u"Global settings", 1);
    if (section == 0) {
        StartupFailed = true;
        return;
    }
    GlobalOptions& o = Global;
    for (const PlaceEntry& p : kPlaces) {
        WindowPlace& place = o.*p.place;
        std::string name = p.name;
        // The width and height of a window without a stored size are not touched, so the defaults
        // in its row have no effect on them.
        if (p.hasSize) {
            place.width = GetNumber(section, (name + " width").c_str(), p.defaults.width, 0, kLargestPlace);
            place.height = GetNumber(section, (name + " height").c_str(), p.defaults.height, 0, kLargestPlace);
        }
        place.x = GetNumber(section, (name + " x-offset").c_str(), p.defaults.x, -kLargestPlace, kLargestPlace);
        place.y = GetNumber(section, (name + " y-offset").c_str(), p.defaults.y, -kLargestPlace, kLargestPlace);
        place.anchor = GetNumber(section, (name + " anchor").c_str(), p.defaults.anchor, 0, 3);
    }
    ReadYesNo(section, o, kGlobalYesNo);
    ReadNumbers(section, o, kGlobalNumbers);
    // The table lets the whole 32-bit range through for the two filters, and the low byte is what
    // is kept: 256 becomes 0 and -1 becomes 255.
    o.openFilter &= 0xFF;
    o.saveFilter &= 0xFF;
    // Follows the stored bracket option at each read and is not stored itself, so it must come
    // after ReadYesNo.
    o.interpretBracketTuplets = o.bracketTuplets;
    GetText(section, "Open Directory", o.openDirectory, kSettingTextUnits);
    GetText(section, "Save Directory", o.saveDirectory, kSettingTextUnits);
    // Has to follow the two reads above, as it looks at whether either folder came out empty, and
    // it may read from the section again.
    FixOpenAndSaveFolders(section);
    GetText(section, "Web Browser File", o.webBrowserFile, kSettingTextUnits);
    // The full range is passed so that a count too large is cut to kRecentFileCount below; a
    // tighter range would put the default 0 in its place and drop the whole list.
    o.recentFileCount = GetNumber(section, "Number of recent files", 0, INT32_MIN, INT32_MAX);
    if (o.recentFileCount > kRecentFileCount)
        o.recentFileCount = kRecentFileCount;
    if (o.recentFileCount < 0)
        o.recentFileCount = 0;
    // Only entries below the count are filled; the later ones keep what they held, so readers have
    // to go by recentFileCount.
    for (int i = 0; i < o.recentFileCount; ++i)
        GetText(section, RecentFileKey(i).c_str(), o.recentFiles[i], kSettingTextUnits);
    // Counts in memory only. The new number reaches the store with WriteGlobalSettings, so reading
    // twice without a write between gives the same number.
    o.productRun += 1;
    Registry_OpenSection(nullptr, 0);
}

// Writes what Global holds and does not ask the floating windows; CollectWindowSettings has to run
// first if their places or visibility changed.
void WriteGlobalSettings()
{
    uint16_t section = Registry_OpenSection(u"Global settings", 1);
    if (section == 0) {
        StartupFailed = true;
        return;
    }
    const GlobalOptions& o = Global;
    for (const PlaceEntry& p : kPlaces) {
        const WindowPlace& place = o.*p.place;
        std::string name = p.name;
        if (p.hasSize) {
            SetNumber(section, (name + " width").c_str(), place.width);
            SetNumber(section, (name + " height").c_str(), place.height);
        }
        SetNumber(section, (name + " x-offset").c_str(), place.x);
        SetNumber(section, (name + " y-offset").c_str(), place.y);
        SetNumber(section, (name + " anchor").c_str(), place.anchor);
    }
    WriteYesNo(section, o, kGlobalYesNo);
    WriteNumbers(section, o, kGlobalNumbers);
    SetText(section, "Open Directory", o.openDirectory);
    SetText(section, "Save Directory", o.saveDirectory);
    SetText(section, "Web Browser File", o.webBrowserFile);
    SetNumber(section, "Number of recent files", o.recentFileCount);
    // The second test keeps the loop inside the array even if the count was raised after the read,
    // where it was limited. Entries stored earlier beyond the count are not removed, but the
    // smaller count keeps them from being read.
    for (int i = 0; i < o.recentFileCount && i < kRecentFileCount; ++i)
        SetText(section, RecentFileKey(i).c_str(), o.recentFiles[i]);
    Registry_OpenSection(nullptr, 0);
}
