// Playback of the handwriting score: the score converted into the main score, written as a MIDI
// file in the score library by the main MIDI writer and played by the program's MIDI player. The
// final score plays from the typeset view, the preview from a bar of the handwritten parts (all
// of them, or the current part's group). A deferred call follows the player and tidies up when it
// stops. Main thread only, but for the live notes written on the recognition worker.
#pragma once

#include "platform/TChar.h"

#include <cstdint>

enum HandwritingPlaybackKind : uint8_t { kNoPlayback = 0, kFinalScorePlayback = 1, kScorePreviewPlayback = 2,
                                         kLiveNotesPlayback = 3 };

// "FinalScore.mid", "ScorePreview.mid", "LiveNotes.mid"; null for other kinds.
const TCHAR* playbackFileName(int32_t kind);

// The kept request: its kind (0 none), the mode it was last played in and the staves it plays
// (from 1; 0 is the score's own stream).
struct HandwritingPlaybackRequest {
    uint8_t kind = kNoPlayback;
    uint8_t mode = 0;
    uint8_t staves[68] = {};
    int32_t startBar = 0;
};
const HandwritingPlaybackRequest& keptPlaybackRequest();

// Stops any playback and writes the request's file from the main score (each played staff from
// startBar, from 1); the live notes are written from their own streams and stop nothing (that is
// left to playLiveNotesWhenReady, on the main thread). The request is kept when the writer
// succeeded. The writer's playback options are set for the file and the user's own come back
// afterwards.
bool writeAndKeepPlayback(const HandwritingPlaybackRequest& request);
// Plays the kept request's file again (stops instead while playing); nothing without one.
void replayLastPlayback(int32_t mode);
// Loads and starts the file; a player that cannot start (no sound output) says "ER_nosounddevice"
// when asked to.
bool playMidiFile(const TCHAR* path, bool reportNoSound = true);
void playbackTick();   // deferred call 10042

bool isHandwritingPlaying();
int32_t playedMilliseconds();   // -1 when not playing
int32_t stopPlayerAndElapsed();
void stopHandwritingPlayback();
void clearPlaybackRequest();
bool isPlayingFinalScore();
bool isPlayingPreview();

void togglePlayAllParts();
bool getPlayAllParts();

// The preview from a bar (from 1) of the parts to play, written but not played; false when nothing
// was written (no parts, the typeset view shown, the conversion refused).
bool prepareScorePreview(int32_t startBar);
// The Play button of the window's top bar: the preview from the first bar in view.
void playHandwritingPreview();
// The Play button of the typeset view: the final score from its start.
void playFinalScore();
// Play or Pause of the program's Play menu with the handwriting window in front: stops the preview
// that plays, else plays the one prepared (prepared from the first bar when there is none).
void playPauseHandwriting();

// The selected note strokes of the current bar marked to sound once the bar has been read again
// (StrokePlayLive): a selected accidental marks the stroke of the head it belongs to. Only one
// chord is marked (every note on one stem): a selection of notes on different stems marks nothing.
// Plain strokes only: symbols and tool strokes play no note.
void markSelectionForLivePlayback();
// On the recognition worker once the current bar has been read: its marked notes not sounded yet,
// when they are one chord, written alone to "LiveNotes.mid" in the clef, key and time they stand
// in, to be played by playLiveNotesWhenReady. The marks of the notes go either way, and the notes
// are remembered so that a bar read again does not sound them once more.
void synthesizeLiveNotes();
// On the main thread after a recognition: plays the live notes written for it, once, in place of
// whatever plays.
void playLiveNotesWhenReady();
void resetHandwritingPlayback();
void installHandwritingPlayback();
