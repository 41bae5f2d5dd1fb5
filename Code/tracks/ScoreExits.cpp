/*
 * Exports the score as AIFF or WAVE audio, hands it to a notation program through a transfer file,
 * and saves the project. An audio export writes a temporary MIDI file, and captureMidiToAudio then
 * drives a table of function pointers through Initialise, Capture, IsRunning and Finalise, in that
 * order. The built-in table renders the whole piece inside Capture and holds the samples in one
 * shared state until Finalise writes them, so one capture can be in progress at a time. Installed
 * functions replace the built-in ones slot by slot.
 */
#include "tracks/ScoreExits.h"

#include "export/MidiFileWriter.h"
#include "export/PlaybackFluidSynth.h"
#include "pages/OutputHousekeeping.h"
#include "platform/DialogIcons.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/Keys.h"
#include "platform/Messages.h"
#include "platform/ShellBridges.h"
#include "platform/Sprite.h"
#include "platform/Tasks.h"
#include "score/ScoreFile.h"
#include "score/StaveStreams.h"
#include "tracks/AiffFile.h"
#include "tracks/HandwritingHooks.h"
#include "tracks/ProjectFile.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <thread>

// captureMidiToAudio fills this when a capture fails; a later success leaves the old text in
// place.
std::string LastCaptureError;
AudioExportPaths LastAudioExports;

namespace {

constexpr uint32_t kCaptureRate = 44100;   // the renderer's stereo rate
constexpr uint16_t kCaptureChannels = 2;

// ---- The length of a MIDI file --------------------------------------------------------------------

struct MidiReader {
    // The bytes are borrowed, so the vector must outlive the reader; the file reader and the track
    // readers share one buffer.
    const std::vector<uint8_t>& b;
    std::size_t at, end;
    // Sticky: a read past the end gives 0 and sets this, so a caller can do several reads and test
    // once afterwards.
    bool bad = false;
    uint32_t byte() { return at < end ? b[at++] : (bad = true, 0u); }
    uint32_t be(int n)
    {
        uint32_t v = 0;
        while (n--) v = v << 8 | byte();
        return v;
    }
    // Each byte carries seven bits, high group first, and a clear top bar bit ends the number:
    // 0x81 0x48 gives 1 * 128 + 72 = 200. A fourth byte that still asks for more marks the reader
    // bad.
    uint32_t vlq()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const uint32_t c = byte();
            v = v << 7 | (c & 0x7F);
            if (!(c & 0x80)) return v;
        }
        bad = true;
        return v;
    }
    // Compares with the bytes left instead of adding first, so a huge length cannot wrap the
    // position.
    void skip(uint32_t n) { n <= end - at ? at += n : (bad = true, at = end); }
};

// Seconds from the start to the last event of any track, through the tempo changes; negative
// when the file cannot be read.
double MidiFileSeconds(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
    }
    MidiReader r{bytes, 0, bytes.size()};
    if (r.be(4) != 0x4D546864u) return -1;   // "MThd"
    const uint32_t headerLength = r.be(4);
    if (headerLength < 6) return -1;
    r.be(2);
    const uint32_t tracks = r.be(2), division = r.be(2);
    // A header may be longer than the six bytes used here; the rest is passed over so that the
    // first chunk starts in the right place.
    r.skip(headerLength - 6);
    if (r.bad || division == 0) return -1;
    std::vector<std::pair<uint64_t, uint32_t>> tempos;   // tick, microseconds a crotchet
    uint64_t lastTick = 0;
    for (uint32_t t = 0; t < tracks && !r.bad; ++t) {
        const uint32_t id = r.be(4), length = r.be(4);
        if (r.bad || length > r.end - r.at) return -1;
        // Each track gets a reader bounded by its own chunk, so a damaged event cannot run on into
        // the next chunk. The outer reader moves past the chunk whatever its type.
        MidiReader track{bytes, r.at, r.at + length};
        r.skip(length);
        if (id != 0x4D54726Bu) continue;   // "MTrk"
        uint64_t tick = 0;
        uint32_t status = 0;
        while (track.at < track.end && !track.bad) {
            tick += track.vlq();
            uint32_t c = track.byte();
            // A data byte where a status is expected reuses the last channel status, so the byte
            // is put back to be read as data. Without an earlier status in this track the file is
            // rejected.
            if (c < 0x80) {   // running status
                if (!status) return -1;
                --track.at;
                c = status;
            }
            if (c == 0xFF) {
                const uint32_t type = track.byte(), n = track.vlq();
                // Tempo changes are collected from every track, because they govern the timing of
                // all of them.
                if (type == 0x51 && n == 3) tempos.emplace_back(tick, track.be(3));
                else track.skip(n);
                // The delta before the end-of-track event is already in the tick, so silence
                // written before it counts towards the length.
                if (type == 0x2F) break;
            } else if (c == 0xF0 || c == 0xF7) {
                track.skip(track.vlq());
            } else {
                status = c;
                // Program change and channel pressure carry one data byte, the other channel
                // messages two.
                track.skip((c & 0xF0) == 0xC0 || (c & 0xF0) == 0xD0 ? 1 : 2);
            }
        }
        if (track.bad) return -1;
        lastTick = std::max(lastTick, tick);
    }
    if (r.bad) return -1;
    if (division & 0x8000) {   // frames a second and ticks a frame
        // The high byte is a negative frame rate: 0xE728 gives 25 frames a second and 40 ticks a
        // frame, so 1000 ticks last one second.
        const int32_t fps = -static_cast<int8_t>(division >> 8);
        const uint32_t perFrame = division & 0xFF;
        return fps > 0 && perFrame ? static_cast<double>(lastTick) / (fps * perFrame) : -1;
    }
    // Changes from different tracks arrive out of order. The stable sort keeps file order at equal
    // ticks, so the last one read there takes effect, the earlier ones spanning no time.
    std::stable_sort(tempos.begin(), tempos.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    double seconds = 0;
    uint64_t from = 0;
    // The MIDI default of 120 crotchets a minute holds until the first change. With a division of
    // 480, a change to 1000000 at tick 480 and a last event at 960, the sum is 0.5 + 1.0 = 1.5
    // seconds.
    uint32_t tempo = 500000;
    for (const auto& [at, value] : tempos) {
        if (at >= lastTick) break;
        seconds += static_cast<double>(at - from) * tempo / (1e6 * division);
        from = at;
        tempo = value;
    }
    return seconds + static_cast<double>(lastTick - from) * tempo / (1e6 * division);
}

// The player goes on for a while after the last event; the sound is kept to the file's end and then
// while the last notes still sound (above -72 dB).
void TrimToMidiLength(std::vector<int16_t>& samples, double seconds, uint16_t channels, uint32_t rate)
{
    // A negative length means the MIDI file could not be read; the render is then left whole.
    if (seconds < 0 || channels == 0) return;
    const std::size_t endFrame = static_cast<std::size_t>(seconds * rate + 0.5);
    std::size_t keep = std::min(samples.size(), endFrame * channels);
    // Searches backwards for the last sample louder than 8 of 32768, going no further than the
    // file's end, so quiet gaps inside the tail survive.
    for (std::size_t i = samples.size(); i > keep; --i)
        if (std::abs(samples[i - 1]) > 8) {
            // Rounds up to a whole frame so the channels stay paired: in stereo, i = 1001 keeps
            // 1002 samples.
            keep = (i + channels - 1) / channels * channels;
            break;
        }
    samples.resize(std::min(keep, samples.size()));
}

// ---- The renderer: FluidSynth with the installed SoundFont -------------------------------------

struct RenderState {
    std::string midiPath, folder, fileName, error;
    std::vector<int16_t> samples;
    bool rendered = false;
};
RenderState& Render()
{
    static RenderState state;
    return state;
}

// Ignores case in the text only, so the tail must be given in lower case: "Song.AIFF" ends with
// ".aiff". The size test comes first because the comparison reads as many characters of the text
// as the tail has.
bool EndsWith(const std::string& text, const char* tail)
{
    const std::string t(tail);
    if (text.size() < t.size()) return false;
    return std::equal(t.rbegin(), t.rend(), text.rbegin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

bool RenderInitialise(const std::string& midiPath, const std::string& folder, const std::string& fileName)
{
    RenderState& r = Render();
    // Replaces the whole state, so no samples or error from an earlier capture carry over.
    r = RenderState{midiPath, folder, fileName, {}, {}, false};
    if (!EndsWith(fileName, ".aif") && !EndsWith(fileName, ".aiff") && !EndsWith(fileName, ".wav")) {
        r.error = "The audio file must end in .aif, .aiff or .wav.";
        return false;
    }
    return true;
}

// Answers the length in tenths of a second, or -1 with the error set: 441000 frames give 100. The
// length is measured after trimming, so it matches what will be written.
int32_t RenderCapture()
{
    RenderState& r = Render();
    const std::string soundFont = FindGeneralMidiSoundFont();
    if (soundFont.empty()) {
        r.error = "No General MIDI SoundFont is installed.";
        return -1;
    }
    if (!RenderMidiFileToSamples(r.midiPath, soundFont, r.samples)) {
        r.error = "The MIDI file could not be rendered.";
        return -1;
    }
    TrimToMidiLength(r.samples, MidiFileSeconds(r.midiPath), kCaptureChannels, kCaptureRate);
    r.rendered = true;
    const uint64_t frames = r.samples.size() / kCaptureChannels;
    return static_cast<int32_t>(std::min<uint64_t>(frames * 10 / kCaptureRate, INT32_MAX));
}

// The render is offline and whole once Capture answers.
bool RenderIsRunning() { return false; }

// Clearing the flag is what makes a following RenderFinalise refuse to write.
void RenderCancel()
{
    Render().rendered = false;
    Render().samples.clear();
}

// A little-endian 16-bit PCM WAVE file of the samples, written through a temporary file.
bool WriteWave(const TCHAR* path, const std::vector<int16_t>& samples)
{
    // The limit keeps the data plus its 44 header bytes within the signed 32-bit count that the
    // write call takes.
    if (samples.size() * 2 > 0x7FFFFF00ull) return false;
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> wav;
    auto text = [&](const char* four) { wav.insert(wav.end(), four, four + 4); };
    auto le = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    // The RIFF size leaves out its own first eight bytes, hence 36 of the 44 header bytes plus the
    // data.
    text("RIFF"), le(36 + dataBytes, 4), text("WAVE");
    text("fmt "), le(16, 4), le(1, 2), le(kCaptureChannels, 2), le(kCaptureRate, 4);
    // Bytes a second, then bytes a frame, then bits a sample: 176400, 4 and 16.
    le(kCaptureRate * 2 * kCaptureChannels, 4), le(2 * kCaptureChannels, 2), le(16, 2);
    text("data"), le(dataBytes, 4);
    for (int16_t sample : samples) le(static_cast<uint16_t>(sample), 2);
    FileSave save;
    std::FILE* stream = File_BeginSave(&save, path, false, 0);
    if (!stream) return false;
    // A true answer from the write is treated as failure, and the pending save is then cancelled.
    if (File_WriteBytes(stream, wav.data(), static_cast<int32_t>(wav.size()))) {
        File_CancelSave(&save);
        return false;
    }
    return File_FinishSave(&save) == nullptr;
}

bool RenderFinalise()
{
    RenderState& r = Render();
    if (!r.rendered) {
        // An error already set by Initialise or Capture is kept, as it says more than the cancel
        // text.
        if (r.error.empty()) r.error = "The capture was cancelled.";
        return false;
    }
    const std::u16string target = Utf8ToWide((r.folder + "/" + r.fileName).c_str());
    // RenderInitialise let through only three endings, so whatever is not .wav here is AIFF.
    const bool written = EndsWith(r.fileName, ".wav") ? WriteWave(target.c_str(), r.samples)
                                                      : WriteAiffFile(target.c_str(), r.samples, kCaptureChannels, kCaptureRate);
    if (!written) r.error = "The audio file could not be written.";
    // The samples are released whether or not the write succeeded; another attempt needs a new
    // Capture.
    r.samples.clear();
    r.rendered = false;
    return written;
}

std::string RenderError() { return Render().error; }

const MidiCaptureBundleApi kRenderer{RenderInitialise, RenderCapture, RenderIsRunning, RenderCancel, RenderFinalise, RenderError};

// The installed table may have empty slots; the bound one is the merged table that captures call.
// The loaded flag says whether the merge is current.
struct CaptureBinding {
    MidiCaptureBundleApi installed;   // what tests put in
    MidiCaptureBundleApi bound;
    bool loaded = false;
    CaptureClock clock;
};
CaptureBinding& Binding()
{
    static CaptureBinding binding;
    return binding;
}

// A tick is a sixtieth of a second, so 3 ticks wait 50 ms.
void WaitTicks(int32_t ticks) { std::this_thread::sleep_for(std::chrono::milliseconds(ticks * 1000 / 60)); }
// Uses the steady clock, so a change of the system time cannot disturb the progress.
int64_t SteadyCentiseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count() / 10;
}

std::u16string Message(const char* key)
{
    TCHAR text[256];
    lookupMessage(MessageTableReference, key, text, 256);
    return text;
}

std::u16string LibraryPath(const char16_t* name)
{
    TCHAR path[kFolderPathUnits];
    GetLibraryPath(path, name);
    return path;
}

void NameOutputWindow(const TCHAR* target)
{
    std::u16string title;
    TitleFromFileName(title, target);
    SetOutputWindowTitle(title.c_str());
}

// The main score's MIDI for an audio export, with playback's forced settings restored afterwards.
bool WritePlaybackMidi(const std::u16string& path)
{
    if (File_Exists(path.c_str())) File_Delete(path.c_str());
    // The options are shared by the whole program, so they are copied before the two overrides and
    // put back even when the write fails.
    const MidiWriterOptions saved = MidiOptions;
    MidiOptions.optimiseForPlayback = true;
    MidiOptions.oneVoicePerTrack = false;
    const bool written = writeMidiFile(path.c_str(), nullptr, nullptr, nullptr, 0, nullptr);
    MidiOptions = saved;
    return written;
}

bool ExportAudio(const TCHAR* target, const char16_t* midiName, std::u16string& last)
{
    const std::u16string midi = LibraryPath(midiName);
    if (!WritePlaybackMidi(midi)) return false;
    // The target is replaced only by a whole render, never deleted first.
    const bool captured = captureMidiToAudio(midi.c_str(), target);
    // The temporary MIDI file is removed whether or not the capture succeeded; the remembered path
    // and the window title change only on success.
    File_Delete(midi.c_str());
    if (!captured) return false;
    last = target;
    NameOutputWindow(target);
    return true;
}

} // namespace

// ---- The capture --------------------------------------------------------------------------------

void InstallMidiCapture(const MidiCaptureBundleApi& api)
{
    Binding().installed = api;
    // Forces the next load to merge again; otherwise the earlier functions would stay bound.
    Binding().loaded = false;
}

void InstallCaptureClock(const CaptureClock& clock) { Binding().clock = clock; }

bool LoadMidiCaptureBundle()
{
    CaptureBinding& b = Binding();
    if (b.loaded) return true;
    const MidiCaptureBundleApi& i = b.installed;
    // Each empty slot falls back to the built-in renderer on its own. Replacing Capture alone
    // makes the built-in Finalise fail, since only the built-in Capture sets its rendered flag.
    b.bound = MidiCaptureBundleApi{i.Initialise ? i.Initialise : kRenderer.Initialise,
                                   i.Capture ? i.Capture : kRenderer.Capture,
                                   i.IsRunning ? i.IsRunning : kRenderer.IsRunning,
                                   i.CancelSave ? i.CancelSave : kRenderer.CancelSave,
                                   i.Finalise ? i.Finalise : kRenderer.Finalise,
                                   i.GetErrorMessage ? i.GetErrorMessage : kRenderer.GetErrorMessage};
    b.loaded = true;
    return true;
}

void UnloadMidiCaptureBundle()
{
    Binding().loaded = false;
    RenderCancel();
}

// Whole seconds, rounded down: 57 tenths show as 5, and a negative length shows as 0.
std::u16string CaptureProgressText(int32_t tenths)
{
    const std::string seconds = std::to_string(std::max(tenths, 0) / 10);
    return Message("MGS_savingaiff") + Utf8ToWide(seconds.c_str()) + Message("MGS_secs");
}

int32_t CapturePercent(int64_t elapsedCentiseconds, int32_t seconds)
{
    if (seconds <= 0) return 0;   // a length of 0 is not known
    // 250 centiseconds of a 10 second piece give 25000 / 1000 = 25. The clamp holds the bar at 100
    // when the capture outlasts its stated length.
    return static_cast<int32_t>(std::clamp<int64_t>(elapsedCentiseconds * 100 / (int64_t{seconds} * 100), 0, 100));
}

bool captureMidiToAudio(const TCHAR* midiPath, const TCHAR* target)
{
    auto failed = [target](const MidiCaptureBundleApi& api) {
        LastCaptureError = api.GetErrorMessage ? api.GetErrorMessage() : std::string();
        reportFileMessage(target ? target : u"", "ER_aifnotsaved");
        return false;
    };
    // Split here rather than through fixed buffers, so that a long folder is never cut short.
    const std::u16string path(target ? target : u"");
    // "/Music/a.wav" splits into "/Music" and "a.wav"; a bare name goes to "." and "/a.wav" keeps
    // "/" as its folder. A null target or one ending in a slash leaves no name and fails below.
    const std::size_t slash = path.find_last_of(u'/');
    std::u16string dir = slash == std::u16string::npos ? u"." : slash == 0 ? u"/" : path.substr(0, slash);
    const std::u16string fileName = slash == std::u16string::npos ? path : path.substr(slash + 1);
    // Must come before the first failure exit, which asks the bound table for its error text.
    LoadMidiCaptureBundle();
    const MidiCaptureBundleApi& api = Binding().bound;
    if (fileName.empty()) return failed(api);
    if (!api.Initialise(WideToUtf8(midiPath), WideToUtf8(dir.c_str()), WideToUtf8(fileName.c_str())))
        return failed(api);
    const int32_t length = api.Capture();
    if (length < 0) return failed(api);
    // A piece shorter than a second rounds down to 0 here, and CapturePercent then stays at 0.
    const int32_t seconds = length / 10;
    const CaptureClock& c = Binding().clock;
    void (*wait)(int32_t) = c.waitTicks ? c.waitTicks : WaitTicks;
    int64_t (*now)() = c.centiseconds ? c.centiseconds : SteadyCentiseconds;
    // The failure exits above come before this call, so BeginBusy is always matched by the EndBusy
    // after the loop.
    BeginBusy();
    setProgressText(CaptureProgressText(length).c_str());
    const int64_t start = now();
    while (api.IsRunning()) {
        wait(3);
        setProgressPercent(CapturePercent(now() - start, seconds));
        if (EscapeRequested()) {
            api.CancelSave();
            break;
        }
    }
    endProgress();
    EndBusy();
    // Also runs after Escape, so Finalise decides the outcome of a cancelled capture. It follows
    // EndBusy, so a failure message appears once the busy state is over.
    if (!api.Finalise()) return failed(api);
    return true;
}

bool exportPlaybackAsAiff(const TCHAR* target) { return ExportAudio(target, u"MIDI_AIFF", LastAudioExports.aiff); }

bool exportPlaybackAsWav(const TCHAR* target) { return ExportAudio(target, u"MIDI_WAV", LastAudioExports.wav); }

bool exportPlaybackAsQuickTime(const TCHAR*)
{
    reportMessage(nullptr, "ER_qtm2");
    return false;
}

// ---- The notation program and the project -------------------------------------------------------

std::u16string TransferFilePath()
{
    const TCHAR* leaf = CurrentDocumentPath.empty() ? u"" : PathLeafName(CurrentDocumentPath.c_str());
    return LibraryPath(u"Transfers") + u"/" + (leaf && *leaf ? leaf : u"Untitled.opt");
}

bool writeTransferScore(const TCHAR* path, int kind)
{
    if (File_Exists(path)) File_Delete(path);
    return WriteScoreFile(path, false, kind, false, false, false);
}

void sendScoreToSibelius()
{
    if (ScorePageCount <= 0) return;
    const std::u16string folder = LibraryPath(u"Transfers");
    // The folder has to exist before the score is written into it.
    if (!File_Exists(folder.c_str())) CreateFolder(folder.c_str());
    const std::u16string path = TransferFilePath();
    if (!writeTransferScore(path.c_str(), 2)) return;
    // Tested only after the file is written, so the transfer file exists even when the notation
    // program is not available.
    if (!SibeliusAvailable()) {
        reportMessage(nullptr, "ER_g7seen");
        return;
    }
    // The transfer file stays for the user to open by hand: the box says which file it is.
    if (!OpenInSibelius(path.c_str())) reportFileMessage(path.c_str(), "ER_g7lerr");
}

bool SaveProjectAs(const TCHAR* path)
{
    const std::u16string p(path ? path : u"");
    // The size test keeps the subtraction from wrapping on short paths. The match is
    // case-sensitive, so ".VLM" is not taken as a backup.
    const bool backup = p.size() >= 4 && p.compare(p.size() - 4, 4, u".vlm") == 0;
    // The lock is held only for the write and is released on failure too. The remembered path and
    // the current document change only after a successful write.
    Mutex_Lock(&HandScoreLock, kMutexWaitForever);
    const bool written = !p.empty() && writeProjectFile(p.c_str(), backup);
    Mutex_Unlock(&HandScoreLock);
    if (!written) return false;
    TrackHandwritingHooks().rememberProjectPath(p.c_str());
    CurrentDocumentPath = p;
    return true;
}

// "a/b/c" gives "a/b" and "c". With no slash, or only a leading one, the folder is empty and the
// leaf is the whole path, so "/a" keeps its slash. The path must not be the same string as the
// folder, which is overwritten before the leaf is taken from it.
void splitPathAtLastSlash(const std::u16string& path, std::u16string& folder, std::u16string& leaf)
{
    const std::size_t slash = path.size() > 1 ? path.find_last_of(u'/') : std::u16string::npos;
    if (slash == std::u16string::npos || slash == 0) {
        folder.clear();
        leaf = path;
        return;
    }
    folder = path.substr(0, slash);
    leaf = path.substr(slash + 1);
}
