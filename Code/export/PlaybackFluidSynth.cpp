// FluidSynth behind the MIDI player interface: one synthesizer and file player per loaded file,
// the sound output opened only when playing starts.
#include "export/PlaybackFluidSynth.h"

#include <fluidsynth.h>
#include <unistd.h>

namespace {

void QuietenFluidSynth()
{
    static const bool done = [] {
        fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
        return true;
    }();
    (void)done;
}

// A synthesizer with the General MIDI sounds and a file player holding one file.
struct FluidSession {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_player_t* player = nullptr;

    FluidSession() = default;
    FluidSession(const FluidSession&) = delete;
    FluidSession& operator=(const FluidSession&) = delete;
    ~FluidSession() { Close(); }

    fluid_settings_t* Settings()
    {
        QuietenFluidSynth();
        if (!settings)
            settings = new_fluid_settings();
        return settings;
    }
    bool Open(const std::string& midiPath, const std::string& soundFont)
    {
        if (!Settings() || soundFont.empty() || !fluid_is_midifile(midiPath.c_str()))
            return false;
        synth = new_fluid_synth(settings);
        if (!synth || fluid_synth_sfload(synth, soundFont.c_str(), 1) == FLUID_FAILED)
            return false;
        player = new_fluid_player(synth);
        return player && fluid_player_add(player, midiPath.c_str()) == FLUID_OK;
    }
    bool Playing() const { return player && fluid_player_get_status(player) == FLUID_PLAYER_PLAYING; }
    void Close()
    {
        if (player) {
            fluid_player_stop(player);
            delete_fluid_player(player);
        }
        if (synth)
            delete_fluid_synth(synth);
        if (settings)
            delete_fluid_settings(settings);
        player = nullptr;
        synth = nullptr;
        settings = nullptr;
    }
};

class FluidSynthPlayer : public MidiFilePlayer {
public:
    ~FluidSynthPlayer() override { Halt(); }
    bool Open(const std::string& utf8Path) override
    {
        session_.Close();
        return session_.Open(utf8Path, FindGeneralMidiSoundFont());
    }
    bool Start() override
    {
        if (!session_.player)
            return false;
        if (!driver_)
            driver_ = new_fluid_audio_driver(session_.settings, session_.synth);
        return driver_ && fluid_player_play(session_.player) == FLUID_OK;
    }
    void Halt() override
    {
        if (session_.player)
            fluid_player_stop(session_.player);
        if (driver_)
            delete_fluid_audio_driver(driver_);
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
    for (const char* path : Candidates)
        if (access(path, R_OK) == 0)
            return path;
    return {};
}

bool RenderMidiFileToWave(const std::string& midiPath, const std::string& wavPath, const std::string& soundFont)
{
    FluidSession session;
    fluid_settings_t* settings = session.Settings();
    if (!settings)
        return false;
    fluid_settings_setstr(settings, "audio.file.name", wavPath.c_str());
    fluid_settings_setstr(settings, "audio.file.type", "wav");
    fluid_settings_setstr(settings, "player.timing-source", "sample");
    fluid_settings_setint(settings, "synth.lock-memory", 0);
    if (!session.Open(midiPath, soundFont) || fluid_player_play(session.player) != FLUID_OK)
        return false;
    fluid_file_renderer_t* renderer = new_fluid_file_renderer(session.synth);
    if (!renderer)
        return false;
    // At most an hour of sound, counted in blocks so that the result never depends on speed.
    int period = 64;
    fluid_settings_getint(settings, "audio.period-size", &period);
    const long limit = 44100L * 3600 / (period > 0 ? period : 64);
    bool ok = true;
    for (long n = 0; session.Playing() && n < limit; ++n)
        if (fluid_file_renderer_process_block(renderer) != FLUID_OK) {
            ok = false;
            break;
        }
    delete_fluid_file_renderer(renderer);
    return ok && access(wavPath.c_str(), R_OK) == 0;
}
