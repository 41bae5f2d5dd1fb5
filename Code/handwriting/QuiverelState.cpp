/*
 * Keeps the handwriting settings and the view state in two small binary files, and uses marker
 * files to tell at the next start that a step was not finished. Fields carry no names, so the
 * readers and writers must agree on their order, and the version in front says which fields are
 * there. writeViewState gathers the current state and writes both files and the changed score,
 * holding unforced requests back until viewStateIdleTick finds a quiet moment. restoreSessionState
 * goes the other way at the start: defaults, markers, settings, user profile, then view state.
 */
#include "handwriting/QuiverelState.h"

#include "handwriting/HandwritingDocuments.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/RecognitionWorker.h"
#include "handwriting/input/InkParts.h"
#include "handwriting/input/InkTextSymbols.h"
#include "platform/Clocks.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "pages/ScannedWindow.h"
#include "render/HandwritingView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <unistd.h>

// Counted from 0 within the current part; applyViewState cuts a saved one to the staves that part
// has.
int32_t CurrentPenStaff = 0;

namespace {

QuiverelStateServices StateHooks;
HandwritingSettings Settings;
bool ViewStatePending = false;
bool ViewStateWritten = false;   // no write yet: the first is never held back by the interval
int32_t LastViewStateWriteMs = 0;
// The idle time seen at the previous tick, 0 before the first; viewStateIdleTick compares it with
// the new one to catch the moment a limit is crossed.
int32_t PreviousIdleMs = 0;

// Unforced writes keep two minutes apart; one held back goes out once the pen has been up for two
// seconds.
constexpr int32_t kViewStateIntervalMs = 120000;
constexpr int32_t kPendingWriteDelayMs = 2000;
constexpr int32_t kIdleHookMs = 30000;
constexpr size_t kViewNameUnits = 1024;
constexpr size_t kSettingsTextUnits = 256;
// Versions of ours stay small; anything above is some other file under our name.
constexpr int32_t kHighestKnownVersion = 255;
constexpr uint8_t kHintEndEntry = 9;   // the hint table's end entry

// The window's clock when it offers one, so that all the times compared here come from the same
// source.
int32_t stateNow() { return ViewServices().nowMs ? ViewServices().nowMs() : MillisecondClock(); }

std::filesystem::path fsStatePath(const char16_t* extension)
{
    return std::filesystem::path(WideToUtf8(statePath(extension).c_str()));
}

// Fields read little-endian from a file's bytes; a field past the end leaves its target alone.
struct StateReader {
    std::vector<uint8_t> bytes;
    size_t at = 0;
    bool has(size_t n) const { return at + n <= bytes.size(); }
    bool u8(uint8_t& v)
    {
        if (!has(1))
            return false;
        v = bytes[at++];
        return true;
    }
    bool flag(bool& v)
    {
        uint8_t b;
        if (!u8(b))
            return false;
        v = b != 0;
        return true;
    }
    bool le16(int32_t& v)
    {
        if (!has(2))
            return false;
        // The cast carries the sign over: FF FF reads as -1 and not 65535, which lets
        // openStateFile turn down such a version.
        v = static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8);
        at += 2;
        return true;
    }
    bool le32(int32_t& v)
    {
        if (!has(4))
            return false;
        uint32_t u = 0;
        // From the highest byte down, so that the result does not depend on the machine's byte
        // order.
        for (int i = 3; i >= 0; --i)
            u = u << 8 | bytes[at + size_t(i)];
        v = static_cast<int32_t>(u);
        at += 4;
        return true;
    }
    bool f64(double& v)
    {
        if (!has(8))
            return false;
        uint64_t u = 0;
        for (int i = 7; i >= 0; --i)
            u = u << 8 | bytes[at + size_t(i)];
        std::memcpy(&v, &u, sizeof v);
        at += 8;
        return true;
    }
    // 16-bit units up to CR LF, at most `limit` kept; false when the line does not end in the file.
    bool line16(std::u16string& v, size_t limit)
    {
        std::u16string text;
        while (has(2)) {
            const char16_t c = static_cast<char16_t>(bytes[at] | bytes[at + 1] << 8);
            at += 2;
            // A CR without an LF behind it is ordinary text and is kept.
            if (c == u'\r' && has(2) && bytes[at] == '\n' && bytes[at + 1] == 0) {
                at += 2;
                v = text;
                return true;
            }
            // Units past the limit are dropped but still read, so the next field starts in the
            // right place.
            if (text.size() < limit)
                text += c;
        }
        return false;
    }
    bool line8(std::string& v)
    {
        std::string text;
        while (has(1)) {
            const char c = static_cast<char>(bytes[at++]);
            if (c == '\r' && has(1) && bytes[at] == '\n') {
                ++at;
                v = text;
                return true;
            }
            if (text.size() < kSettingsTextUnits)
                text += c;
        }
        return false;
    }
};

struct StateWriter {
    std::vector<uint8_t> bytes;
    void u8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
    void le16(int32_t v)
    {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void le32(int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            u8((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    }
    void f64(double d)
    {
        uint64_t u;
        std::memcpy(&u, &d, sizeof u);
        for (int i = 0; i < 8; ++i)
            u8(static_cast<uint32_t>(u >> (8 * i)) & 0xFF);
    }
    // The text must hold no CR LF of its own: line16 in the reader would end there and take the
    // rest for the fields that follow.
    void line16(const std::u16string& s)
    {
        for (char16_t c : s)
            le16(c);
        le16(u'\r');
        le16(u'\n');
    }
    void line8(const char* s)
    {
        for (; *s; ++s)
            u8(static_cast<uint8_t>(*s));
        u8('\r');
        u8('\n');
    }
};

bool readStateBytes(const std::filesystem::path& path, StateReader& reader)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    reader.bytes.assign(std::istreambuf_iterator<char>(in), {});
    reader.at = 0;
    return true;
}

// A state file's bytes and its version; -1 when it is missing, cut before its version or of a
// version no program writes.
int32_t openStateFile(const std::filesystem::path& path, StateReader& reader)
{
    int32_t version = 0;
    // On success the reader stands just behind the two version bytes, at the first field.
    if (!readStateBytes(path, reader) || !reader.le16(version) || version < 0 || version > kHighestKnownVersion)
        return -1;
    return version;
}

// The old file is replaced only by one written whole and on the disc.
bool replaceStateFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    // The temporary file lies beside the real one, so the rename stays within one folder and
    // replaces the old file in a single step.
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Each call stands before "&& ok" so that it runs even after a failure; the other way round, a
    // short write would skip fclose and leave the file open. The flush has to come before fsync,
    // which only reaches what the C library has already handed to the system.
    ok = std::fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    std::error_code ec;
    if (!ok) {
        std::filesystem::remove(temporary, ec);
        return false;
    }
    std::filesystem::rename(temporary, path, ec);
    // The old file is still in place here; only the temporary one is cleared away.
    if (ec) {
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

// The file stays empty: that it exists is the whole message.
void createMarker(const char16_t* extension)
{
    std::FILE* f = std::fopen(fsStatePath(extension).c_str(), "wb");
    if (f)
        std::fclose(f);
}

bool removeMarker(const char16_t* extension)
{
    std::error_code ec;
    // True only when the marker was there, so one call both asks for it and clears it.
    return std::filesystem::remove(fsStatePath(extension), ec);
}

// Reads the fields in the order writeSettingsFile puts them. A field that is missing, because the
// version is too old or the file is cut short, keeps the value the caller had in the settings.
void readSettingsFields(StateReader& r, int32_t version, HandwritingSettings& s)
{
    int32_t ignored = 0;
    // The old layout starts with a number that is no longer used. Version 1 ends there, version 2
    // adds the untitled counter, and versions 3 to 5 the launch counter too.
    if (version <= 5) {
        if (!r.le32(ignored) || version < 2 || !r.le32(s.untitledCounter) || version < 3)
            return;
        r.le32(s.launchCounter);
        return;
    }
    std::string programVersion;
    // Each step reads one field of the version that has it; the first field past the end stops.
    const auto v = [&](int32_t from) { return version >= from; };
    if (!r.le32(s.untitledCounter) || !r.le32(s.launchCounter))
        return;
    if (v(7) && (!r.le16(s.defaultTempo) || !r.line16(s.composerText, kSettingsTextUnits) ||
                 !r.line16(s.copyrightText, kSettingsTextUnits)))
        return;
    uint8_t skip = 0;
    // A value that is no longer taken over still has its byte in the file and must be read past,
    // or every later field would shift.
    if (v(8) && !r.u8(skip))
        return;
    if (v(9) && !r.le32(s.adaptationMark))
        return;
    if (v(10) && !r.u8(skip))
        return;
    if (v(11) && !r.flag(s.adaptationNoticeShown))
        return;
    if (v(12) && !r.u8(s.currentTool))
        return;
    if (v(13) && (!r.line8(programVersion) || !r.le32(s.reservedValue)))
        return;
    if (v(14)) {
        // The hint flags are taken all together or not at all.
        if (!r.has(kHintFlagCount))
            return;
        std::memcpy(s.hintFlags, r.bytes.data() + r.at, kHintFlagCount);
        r.at += kHintFlagCount;
    }
    // Each test puts the version before the read, so a version 20 file is read up to
    // rememberedTool and the later steps are passed over without touching the reader.
    if ((v(15) && !r.u8(s.reservedA)) || (v(16) && !r.u8(s.reservedB)) || (v(17) && !r.flag(s.tupletNoticeShown)) ||
        (v(18) && !r.u8(skip)) || (v(19) && !r.u8(s.reservedC)) || (v(20) && !r.u8(s.rememberedTool)) ||
        (v(21) && !r.u8(s.reservedD)) || (v(22) && !r.u8(skip)) || (v(26) && !r.le32(s.buttonLayoutChoice)))
        return;
    if (v(28) && !r.u8(skip))
        return;
    s.penPressOption = false;   // never carried into a new run
    if ((v(30) && !r.u8(skip)) || (v(32) && !r.le32(s.reservedValueB)) ||
        (v(33) && (!r.flag(s.notationWritingOption) || !r.u8(s.reservedE))) || (v(34) && !r.u8(s.reservedFlag)) ||
        (v(35) && !r.flag(s.playAllParts)))
        return;
    if (v(36))
        r.flag(s.playTipShown);
}

}   // namespace

// Every hint starts switched on; files older than version 14 leave it so.
HandwritingSettings::HandwritingSettings() { std::fill(hintFlags, hintFlags + kHintFlagCount, 1); }
HandwritingSettings& HandSettings() { return Settings; }
QuiverelStateServices& StateServices() { return StateHooks; }

// The extension comes with its dot and is put straight behind the library path, so all the state
// files and markers share one base name.
std::u16string statePath(const char16_t* extension)
{
    TCHAR path[kFolderPathUnits];
    GetLibraryPath(path, u"QuiverelState");
    return std::u16string(path) + extension;
}

// Always writes the newest layout, whatever version was read. A new field belongs at the end, with
// a higher kSettingsVersion and its own step in readSettingsFields; one put in the middle would
// make existing files unreadable.
bool writeSettingsFile()
{
    const HandwritingSettings& s = Settings;
    StateWriter w;
    w.le16(kSettingsVersion);
    w.le32(s.untitledCounter);
    w.le32(s.launchCounter);
    w.le16(s.defaultTempo);
    // Cut to the length the reader keeps.
    w.line16(s.composerText.substr(0, kSettingsTextUnits));
    w.line16(s.copyrightText.substr(0, kSettingsTextUnits));
    // Holds the place of a byte that the reader skips.
    w.u8(s.reservedFlag);
    w.le32(s.adaptationMark);
    w.u8(s.reservedFlag);
    w.u8(s.adaptationNoticeShown);
    w.u8(s.currentTool);
    // The reader goes past this line without using it, but the line has to be there for the fields
    // behind it.
    w.line8("4.1.1.0");
    w.le32(s.reservedValue);
    for (int32_t i = 0; i < kHintFlagCount; ++i)
        w.u8(s.hintFlags[i]);
    w.u8(s.reservedA);
    w.u8(s.reservedB);
    w.u8(s.tupletNoticeShown);
    w.u8(s.reservedFlag);
    w.u8(s.reservedC);
    w.u8(s.rememberedTool);
    w.u8(s.reservedD);
    w.u8(s.reservedFlag);
    w.le32(s.buttonLayoutChoice);
    w.u8(s.penPressOption);
    w.u8(s.reservedFlag);
    w.le32(s.reservedValueB);
    w.u8(s.notationWritingOption);
    w.u8(s.reservedE);
    w.u8(s.reservedFlag);
    w.u8(s.playAllParts);
    w.u8(s.playTipShown);
    return replaceStateFile(fsStatePath(u".prefs"), w.bytes);
}

// Gives the file's version, or -1 with the settings untouched. A file cut short still gives its
// version, with the fields up to the cut taken over.
int32_t readSettingsFile(HandwritingSettings& settings)
{
    StateReader r;
    const int32_t version = openStateFile(fsStatePath(u".prefs"), r);
    if (version < 0)
        return -1;
    readSettingsFields(r, version, settings);
    return version;
}

bool writeViewStateFile(const HandwritingViewState& v)
{
    StateWriter w;
    w.le16(kViewStateVersion);
    w.u8(v.typesetView);
    w.le32(v.portraitHeight);
    w.le32(v.landscapeHeight);
    w.le32(v.scrollX);
    w.le32(v.scrollY);
    w.le32(v.currentPart);
    w.u8(v.largeLayout);
    w.u8(v.currentStaff);
    w.line16(v.scoreName.substr(0, kViewNameUnits));
    w.f64(v.zoom);
    w.le32(v.areaMode);
    return replaceStateFile(fsStatePath(u".ui"), w.bytes);
}

int32_t readViewStateFile(HandwritingViewState& v)
{
    StateReader r;
    const int32_t version = openStateFile(fsStatePath(u".ui"), r);
    if (version < 0)
        return -1;
    // Read whole into a copy first: the head of the file is all or nothing.
    HandwritingViewState read = v;
    if (!r.flag(read.typesetView) || !r.le32(read.portraitHeight) || !r.le32(read.landscapeHeight) ||
        !r.le32(read.scrollX) || !r.le32(read.scrollY) || !r.le32(read.currentPart) || !r.u8(read.largeLayout))
        return -1;
    // From here on the fields came in one by one with versions 2 to 5. A version 3 file gives
    // staff and name and leaves the caller's zoom and area mode; that still counts as read.
    v = read;
    if (version >= 2 && !r.u8(v.currentStaff))
        return version;
    if (version >= 3 && !r.line16(v.scoreName, kViewNameUnits))
        return version;
    if (version >= 4 && !r.f64(v.zoom))
        return version;
    if (version >= 5)
        r.le32(v.areaMode);
    return version;
}

namespace {

HandwritingViewState gatherViewState()
{
    HandwritingViewState v;
    v.typesetView = StateHooks.typesetViewShown && StateHooks.typesetViewShown();
    v.portraitHeight = portraitAreaHeight();
    v.landscapeHeight = landscapeAreaHeight();
    v.scrollX = getScrollX();
    v.scrollY = getScrollY();
    v.currentPart = TrackModel.currentTrack;
    // Held to 0 or 1 so that it fits the file's single byte.
    v.currentStaff = static_cast<uint8_t>(std::clamp(CurrentPenStaff, 0, 1));
    if (const TrackDocumentHead* entry = currentHandwritingScore())
        v.scoreName = entry->name;
    v.zoom = ViewServices().currentZoom ? ViewServices().currentZoom() : 1.0;
    v.areaMode = HandwritingAreaMode;
    return v;
}

// The window's zooms go in hundredths of its base zoom: the zoom button's whole steps and a pinch's
// 0.01 steps, which the overlay modes keep as they are (the strip modes lay their zoom out afresh).
// An earlier build wrote the output window's zoom in its place when that window was key at the
// quit: a page's fitted zoom such as 0.5762, which drew the staff a few pixels high behind the
// canvas bar at every start after. A zoom off those steps was never the window's own.
bool isWindowZoomStep(double zoom, double base)
{
    // A zoom of 1.25 gives 125 and passes; 0.5762 gives 57.62, which is 0.38 off the next whole
    // step, and fails. The small tolerance is for rounding: 0.29 * 100 comes out just under 29. A
    // damaged value that is not a finite number fails as well.
    const double hundredths = zoom / base * 100.0;
    return std::isfinite(hundredths) && std::abs(hundredths - std::round(hundredths)) < 1e-6;
}

void applyViewState(const HandwritingViewState& v, bool openCrashLeftOver)
{
    setAreaHeights(v.portraitHeight, v.landscapeHeight);
    setScrollX(v.scrollX, true);
    setScrollY(v.scrollY, false);
    // A part or staff that is no longer there is not made current.
    if (inkPartCount() > 0) {
        // The part is settled first because the staff limit depends on it. With 3 parts a saved
        // part 4 becomes part 2, and the staff is then cut to that part's staves, with at least
        // one assumed.
        TrackModel.currentTrack = std::clamp(v.currentPart, 0, inkPartCount() - 1);
        const int32_t staves = std::max<int32_t>(1, TrackModel.tracks[TrackModel.currentTrack].staffCount);
        CurrentPenStaff = std::min<int32_t>(v.currentStaff, staves - 1);
    }
    // When the last run ended while opening a score, the saved name is not used, so that the start
    // does not run into the same score again.
    if (!selectHandwritingScoreByName(openCrashLeftOver ? u"" : v.scoreName.c_str()))
        forgetHandwritingScoreName();
    int32_t mode = v.areaMode;
    // Mode 4 is taken as 3, other values outside 0 to 3 as 1.
    if (mode == 4)
        mode = 3;
    else if (mode > 4 || mode < 0)
        mode = 1;
    setHandwritingAreaMode(static_cast<uint8_t>(mode));
}

}   // namespace

// The one place that writes settings, view state, user profile and score together. Either force
// flag passes over both the interval and a busy recognition; without them the request may only be
// remembered as pending.
void writeViewState(bool scoreModified, bool force, bool forceNow, bool purge)
{
    uint32_t* flags = currentHandwritingScoreFlags();
    // The marks are set before the interval is looked at, so a held back request still leaves the
    // score marked for the later write.
    if (scoreModified && flags)
        *flags |= kScoreEntryChanged | kScoreEntryNeedsSaving;
    if (purge && StateHooks.purgeDeletedScores)
        StateHooks.purgeDeletedScores();
    const int32_t now = stateNow();
    if (!force && !forceNow) {
        const bool busy = StateHooks.recognitionBusy && StateHooks.recognitionBusy();
        // With the last write at 10 s, a request at 60 s is put off and one at 130 s goes through,
        // unless recognition is busy.
        if ((ViewStateWritten && now - LastViewStateWriteMs < kViewStateIntervalMs) || busy) {
            ViewStatePending = true;
            return;
        }
    }
    ViewStatePending = false;
    ViewStateWritten = true;
    LastViewStateWriteMs = now;
    writeSettingsFile();
    writeViewStateFile(gatherViewState());
    if (StateHooks.saveUserProfile)
        StateHooks.saveUserProfile();
    const TrackDocumentHead* entry = currentHandwritingScore();
    // Only a score with a name and a change mark is saved. After a successful save just
    // kScoreEntryNeedsSaving is cleared here; after a failed one it stays, so the next write tries
    // again.
    if (flags && entry && entry->name[0] && (*flags & (kScoreEntryChanged | kScoreEntryNeedsSaving)) &&
        StateHooks.saveScore && StateHooks.saveScore())
        *flags &= ~kScoreEntryNeedsSaving;
}

bool viewStateWritePending() { return ViewStatePending; }

void viewStateIdleTick()
{
    const int32_t d = stateNow() - (StateHooks.lastPenReleaseMs ? StateHooks.lastPenReleaseMs() : 0);
    const bool penDown = StateHooks.penDown && StateHooks.penDown();
    const bool busy = StateHooks.recognitionBusy && StateHooks.recognitionBusy();
    // Forced, because the waiting has been done here: the pen is up and has rested, and
    // recognition is idle.
    if (ViewStatePending && !penDown && d >= kPendingWriteDelayMs && !busy)
        writeViewState(false, true, false, false);
    // Runs the hook once per pause, at the tick that crosses the limit: ticks at 29000 and 31000
    // ms set it off, the next at 33000 does not. The test for above 0 keeps the first tick after a
    // start from counting as a crossing.
    if (d >= kIdleHookMs && PreviousIdleMs > 0 && PreviousIdleMs < kIdleHookMs && StateHooks.idleHook)
        StateHooks.idleHook();
    PreviousIdleMs = d;
}

void showAdaptationNotice()
{
    const int32_t percent = StateHooks.adaptationPercent ? StateHooks.adaptationPercent() : 0;
    if (Settings.adaptationNoticeShown || percent < 100)
        return;
    // Set before the message appears, so a call that comes in while it is up shows nothing. The
    // next settings write carries it over to later runs.
    Settings.adaptationNoticeShown = true;
    reportErrorText(nullptr, u"Important: Quiverel will continue to adapt to your handwriting style over time.");
}

// With start false only the reset hook and a redraw run; files and markers are left alone.
bool restoreSessionState(bool start)
{
    // Defaults go in first, so whatever the files do not supply has a known value.
    if (start) {
        initAreaHeights();
        setScrollX(0, true);
        setScrollY(0, false);
        forgetHandwritingScoreName();
        Settings = HandwritingSettings{};
    }
    if (StateHooks.resetHook)
        StateHooks.resetHook();
    if (!start) {
        requestHandwritingRedraw(true);
        return true;
    }
    removeMarker(u".crash");
    // Of the markers cleared here this is the one whose answer is kept; applyViewState uses it.
    const bool openCrash = removeMarker(u".fopencrash");
    removeMarker(u".fsavecrash");
    removeMarker(u".cameraexit");
    createRunMarker();
    // A marker left over means that the last start did not get as far as removeStartupMarker. The
    // new one is made before any state is read, so a crash while restoring is noticed next time.
    const bool initCrash = removeMarker(u".initcrash");
    createMarker(u".initcrash");

    const int32_t version = readSettingsFile(Settings);
    TupletNoticeShown = Settings.tupletNoticeShown;
    // The profile is loaded after the settings because it is told whether their file was missing
    // or of version 30 or older.
    if (StateHooks.loadUserProfile)
        StateHooks.loadUserProfile(version < 0 || version <= 30);
    // These versions also pass through the next step. A version 20 file with mark 40 and 60
    // percent goes to 140 and then to max(140, 60) + 100 = 240; a version 25 file with the same
    // numbers goes to 160.
    if (version >= 0 && version < 23) {
        Settings.adaptationMark += 100;
        Settings.launchCounter = 0;
    }
    if (version < 0 || version < 30) {
        const int32_t percent = StateHooks.adaptationPercent ? StateHooks.adaptationPercent() : 0;
        Settings.adaptationMark = std::max(Settings.adaptationMark, percent) + 100;
    }
    ++Settings.launchCounter;

    // After an unfinished start the view state is not read, and the view opens with its defaults.
    if (!initCrash) {
        HandwritingViewState view;
        // Filled with the present values because an older file leaves its missing fields as they
        // are: one of version 4 keeps the current area mode.
        view.portraitHeight = portraitAreaHeight();
        view.landscapeHeight = landscapeAreaHeight();
        view.areaMode = HandwritingAreaMode;
        if (readViewStateFile(view) >= 0) {
            applyViewState(view, openCrash);
            const double base = 1.0;
            // A zoom of 0 or one off the window's steps becomes 3; others are held between 0.5 and
            // 8, so 12 becomes 8.
            const double zoom = view.zoom == 0 || !isWindowZoomStep(view.zoom, base)
                                    ? 3.0 * base
                                    : std::clamp(view.zoom, 0.5 * base, 8.0 * base);
            const bool typeset = StateHooks.typesetViewShown && StateHooks.typesetViewShown();
            if (!typeset && ViewServices().setZoom)
                ViewServices().setZoom(false, zoom);
        }
    }
    relayoutHandwritingView();
    requestHandwritingRedraw(true);
    return true;
}

void createRunMarker() { createMarker(u".crash"); }
void removeRunMarker() { removeMarker(u".crash"); }
// To be called once the start has succeeded; while the marker exists, the next start leaves the
// saved view state unread.
void removeStartupMarker() { removeMarker(u".initcrash"); }
// Goes around the opening of a score together with removeOpenMarker. If it is still there at the
// next start, the saved score is not selected again.
void createOpenMarker() { createMarker(u".fopencrash"); }
void removeOpenMarker() { removeMarker(u".fopencrash"); }
void createSaveMarker() { createMarker(u".fsavecrash"); }
void removeSaveMarker() { removeMarker(u".fsavecrash"); }
void createCameraMarker() { createMarker(u".cameraexit"); }
void removeCameraMarker() { removeMarker(u".cameraexit"); }

void installQuiverelState()
{
    // The worker's entries go in with the state that waits on it.
    installRecognitionWorker();
    ScannedWindowHooks.writeHandwritingViewState = [] { writeViewState(false, true, false, false); };
    // The view's and the pen's writes: forced ones at once, others at most every interval.
    ViewServices().writeViewState = [](bool scoreModified, bool force) { writeViewState(scoreModified, force, false, false); };
    // The view's hook is looked up at each call, so it may be set after this has run.
    StateHooks.typesetViewShown = [] { return HandwritingViewHooks.isTypesetView && HandwritingViewHooks.isTypesetView(); };
}

// Clears this code's own values only; the hooks stay installed and the files stay on the disc.
void resetQuiverelState()
{
    Settings = HandwritingSettings{};
    CurrentPenStaff = 0;
    ViewStatePending = false;
    ViewStateWritten = false;
    LastViewStateWriteMs = 0;
    PreviousIdleMs = 0;
}
