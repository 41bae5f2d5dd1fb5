// The MIDI player holder over the installed player factory.
#include "export/PlaybackPlayer.h"

#include "export/PlaybackFluidSynth.h"

namespace {

MidiPlayerFactory Factory = nullptr;

} // namespace

MidiPlayer* ProgramMidiPlayer = nullptr;

void SetMidiPlayerFactory(MidiPlayerFactory factory) { Factory = factory; }

void MidiPlayer_Create(MidiPlayer** slot)
{
    if (slot)
        *slot = new MidiPlayer;
}

void MidiPlayer_Delete(MidiPlayer* holder)
{
    if (holder && holder->player)
        holder->player->Halt();
    delete holder;
}

bool MidiPlayer_LoadFile(MidiPlayer* holder, const TCHAR* path, bool)
{
    if (!holder)
        return true;
    // The old player goes before the path is looked at, so a null or empty path unloads it and
    // still returns true.
    if (holder->player)
        holder->player->Halt();
    holder->player.reset();
    if (!path || !path[0])
        return true;
    std::unique_ptr<MidiFilePlayer> player = Factory ? Factory() : MakeFluidSynthPlayer();
    if (!player || !player->Open(WideToUtf8(path)))
        return true;
    // Stored only after Open succeeded, so a failed load leaves the holder empty.
    holder->player = std::move(player);
    return false;
}

int MidiPlayer_Play(MidiPlayer* holder)
{
    if (!holder || !holder->player)
        return 1;
    return holder->player->Start() ? 0 : 1;
}

void MidiPlayer_Stop(MidiPlayer* holder)
{
    if (holder && holder->player)
        holder->player->Halt();
}

// Also true when no file is loaded or the loaded one was not started, so it does not tell whether
// a piece was played to its end.
bool MidiPlayer_IsStopped(const MidiPlayer* holder)
{
    return !holder || !holder->player || !holder->player->Playing();
}

// Does nothing, so callers need not rely on it before MidiPlayer_Play.
void MidiPlayer_Prepare(MidiPlayer*) {}
