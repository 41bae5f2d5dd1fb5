// FluidSynth behind the MIDI player interface: one synthesizer and file player per loaded file,
// the sound output opened only when playing starts.
#include "export/PlaybackFluidSynth.h"

#include "platform/FileLayer.h"
#include "platform/LateLibraries.h"
#include "platform/TChar.h"

#include <fluidsynth.h>
#include <unistd.h>

#include <iterator>

namespace {

// Used both for the synthesizer setting and for the WAV header, which must agree or the file plays
// at the wrong speed.
constexpr int RenderSampleRate = 44100;

// Each FluidSynth function reached through Fluid() has to be named in this list, since the table
// type and its loading are both made from it.
#define VT_FLUID_CALLS(X)                                                                            \
    X(fluid_set_log_function) X(new_fluid_settings) X(delete_fluid_settings) X(fluid_settings_setstr)  \
    X(fluid_settings_setint) X(fluid_settings_setnum) X(new_fluid_synth) X(delete_fluid_synth)         \
    X(fluid_synth_sfload) X(fluid_synth_write_s16) X(fluid_is_midifile) X(new_fluid_player)            \
    X(delete_fluid_player) X(fluid_player_add) X(fluid_player_play) X(fluid_player_stop)               \
    X(fluid_player_get_status) X(new_fluid_audio_driver) X(delete_fluid_audio_driver)

VT_LATE_CALLS_TABLE(FluidCalls, VT_FLUID_CALLS)

// FluidSynth opened and quietened at the first playback or render; null when it is not installed
// (playing and rendering then fail as they do without a sound font).
const FluidCalls* Fluid()
{
    // The library is looked up once. A null result is kept too, so a failed opening is not tried
    // again while the program runs.
    static const FluidCalls* const calls = [] {
        const FluidCalls* opened = VT_LATE_CALLS_OPEN(FluidCalls, VT_FLUID_CALLS, VT_FLUIDSYNTH_LIBRARY);
        // A null handler silences that level; errors and panics keep FluidSynth's own handler.
        if (opened)
            for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG})
                opened->fluid_set_log_function(level, nullptr, nullptr);
        return opened;
    }();
    return calls;
}

// A synthesizer with the General MIDI sounds and a file player holding one file.
struct FluidSession {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_player_t* player = nullptr;

    FluidSession() = default;
    // The session owns raw handles, so a copy would delete them a second time.
    FluidSession(const FluidSession&) = delete;
    FluidSession& operator=(const FluidSession&) = delete;
    ~FluidSession() { Close(); }

    // Made on demand, so a caller can change settings before Open builds the synthesizer from
    // them. Null when the library is missing.
    fluid_settings_t* Settings()
    {
        if (!settings && Fluid())
            settings = Fluid()->new_fluid_settings();
        return settings;
    }
    bool Open(const std::string& midiPath, const std::string& soundFont)
    {
        // Settings() comes first because a null result ends the test before Fluid() is
        // dereferenced.
        if (!Settings() || soundFont.empty() || !Fluid()->fluid_is_midifile(midiPath.c_str()))
            return false;
        // A failure from here on leaves the handles made so far in place; Close or the destructor
        // releases them.
        synth = Fluid()->new_fluid_synth(settings);
        if (!synth || Fluid()->fluid_synth_sfload(synth, soundFont.c_str(), 1) == FLUID_FAILED)
            return false;
        player = Fluid()->new_fluid_player(synth);
        return player && Fluid()->fluid_player_add(player, midiPath.c_str()) == FLUID_OK;
    }
    bool Playing() const { return player && Fluid()->fluid_player_get_status(player) == FLUID_PLAYER_PLAYING; }
    void Close()
    {
        // The player uses the synthesizer and the synthesizer uses the settings, so they are
        // deleted in the reverse order of their making.
        if (player) {
            Fluid()->fluid_player_stop(player);
            Fluid()->delete_fluid_player(player);
        }
        if (synth)
            Fluid()->delete_fluid_synth(synth);
        if (settings)
            Fluid()->delete_fluid_settings(settings);
        // Cleared so that a second Close does nothing and Open can build anew.
        player = nullptr;
        synth = nullptr;
        settings = nullptr;
    }
};

class FluidSynthPlayer : public MidiFilePlayer {
public:
    // The audio driver pulls sound from the session's synthesizer, so it must go before the member
    // session_ is destroyed.
    ~FluidSynthPlayer() override { Halt(); }
    bool Open(const std::string& utf8Path) override
    {
        session_.Close();
        return session_.Open(utf8Path, FindGeneralMidiSoundFont());
    }
    bool Start() override
    {
        // The player is made last in Open, so when it is set the settings and the synthesizer are
        // set as well.
        if (!session_.player)
            return false;
        // A driver left from an earlier Start is used again; Halt deletes it, and the next Start
        // makes a new one.
        if (!driver_)
            driver_ = Fluid()->new_fluid_audio_driver(session_.settings, session_.synth);
        return driver_ && Fluid()->fluid_player_play(session_.player) == FLUID_OK;
    }
    void Halt() override
    {
        if (session_.player)
            Fluid()->fluid_player_stop(session_.player);
        if (driver_)
            Fluid()->delete_fluid_audio_driver(driver_);
        driver_ = nullptr;
    }
    bool Playing() const override { return session_.Playing(); }

private:
    FluidSession session_;
    fluid_audio_driver_t* driver_ = nullptr;
};

} // namespace

std::unique_ptr<MidiFilePlayer> MakeFluidSynthPlayer() { return std::make_unique<FluidSynthPlayer>(); }

std::string FindGeneralMidiSoundFont()
{
    static const char* const Candidates[] = {
        "/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2",
        "/usr/share/sounds/sf2/TimGM6mb.sf2",   "/usr/share/sounds/sf3/default-GM.sf3",
    };
    // The first readable path wins, so the order of the list is the order of preference.
    for (const char* path : Candidates)
        if (access(path, R_OK) == 0)
            return path;
    return {};
}

bool RenderMidiFileToSamples(const std::string& midiPath, const std::string& soundFont, std::vector<int16_t>& samples)
{
    samples.clear();
    FluidSession session;
    fluid_settings_t* settings = session.Settings();
    if (!settings)
        return false;
    // These settings must come before Open, because the synthesizer and the player take them up
    // when they are made.
    Fluid()->fluid_settings_setstr(settings, "player.timing-source", "sample");
    Fluid()->fluid_settings_setint(settings, "synth.lock-memory", 0);
    Fluid()->fluid_settings_setint(settings, "synth.cpu-cores", 1);
    Fluid()->fluid_settings_setnum(settings, "synth.sample-rate", RenderSampleRate);
    if (!session.Open(midiPath, soundFont) || Fluid()->fluid_player_play(session.player) != FLUID_OK)
        return false;
    // At most an hour of sound, in blocks of 64 frames.
    constexpr int Frames = 64;
    // 44100 * 3600 / 64 gives 2,480,625 blocks. A longer file is cut there and still counts as
    // rendered.
    constexpr long Limit = RenderSampleRate * 3600L / Frames;
    int16_t block[2 * Frames];
    for (long n = 0; session.Playing() && n < Limit; ++n) {
        // Left and right go to the same block, from offsets 0 and 1 with a step of 2, which
        // interleaves them as L R L R.
        if (Fluid()->fluid_synth_write_s16(session.synth, Frames, block, 0, 2, block, 1, 2) != FLUID_OK)
            return false;
        samples.insert(samples.end(), std::begin(block), std::end(block));
    }
    return true;
}

bool RenderMidiFileToWave(const std::string& midiPath, const std::string& wavPath, const std::string& soundFont)
{
    std::vector<int16_t> samples;
    if (!RenderMidiFileToSamples(midiPath, soundFont, samples))
        return false;
    // Two bytes a sample. The longest render, 2,480,625 blocks of 128 samples, makes 635,040,000
    // bytes, which fits the 32-bit size fields and the int32_t length passed below.
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> wav;
    auto text = [&](const char* four) { wav.insert(wav.end(), four, four + 4); };
    // Writes the low byte first whatever the machine's byte order: 44100 (0xAC44) in four bytes
    // becomes 44 AC 00 00.
    auto le = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wav.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    text("RIFF");
    // The size counts what follows this field: 4 bytes for WAVE, 24 for the format chunk and 8 for
    // the data chunk's header make 36, then the samples.
    le(36 + dataBytes, 4);
    text("WAVE");
    text("fmt ");
    le(16, 4);
    le(1, 2);   // PCM
    le(2, 2);   // stereo
    le(RenderSampleRate, 4);
    // Bytes per second: 4 bytes a stereo frame, so 176,400. The next two fields are the frame size
    // in bytes and the bits per sample.
    le(RenderSampleRate * 4, 4);
    le(4, 2);
    le(16, 2);
    text("data");
    le(dataBytes, 4);
    for (int16_t sample : samples)
        le(static_cast<uint16_t>(sample), 2);
    FileSave save;
    const std::u16string path = Utf8ToWide(wavPath.c_str());
    std::FILE* stream = File_BeginSave(&save, path.c_str(), false, 0);
    if (!stream)
        return false;
    // A true result means the write failed; the save is then cancelled instead of finished.
    if (File_WriteBytes(stream, wav.data(), static_cast<int32_t>(wav.size()))) {
        File_CancelSave(&save);
        return false;
    }
    return File_FinishSave(&save) == nullptr;
}
