#include "handwriting/HandwritingPlayback.h"

#include "handwriting/HandwritingConversion.h"
#include "handwriting/HandwritingDeferredCalls.h"
#include "handwriting/HandwritingParts.h"
#include "handwriting/HandwritingSession.h"
#include "handwriting/HandwritingPenInput.h"
#include "handwriting/HandwritingTypesetView.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/QuiverelState.h"
#include "handwriting/RecognitionWorker.h"
#include "handwriting/input/BarRecognition.h"
#include "handwriting/input/BarWidths.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkHandSetItems.h"
#include "handwriting/input/InkInterpretation.h"
#include "handwriting/input/InkItemQueries.h"
#include "handwriting/input/InkParts.h"
#include "handwriting/input/InterpPayloads.h"
#include "export/MidiFileWriter.h"
#include "export/Playback.h"
#include "export/PlaybackPlayer.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "platform/Tasks.h"
#include "score/BarsAndSystems.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

HandwritingPlaybackRequest KeptPlayback;
bool PlaybackPlaying = false;
int32_t PlaybackStartMs = 0;

constexpr int32_t kPlaybackFirstTickMs = 50;
constexpr int32_t kPlaybackTickMs = 10;
constexpr int kPlaybackStreams = static_cast<int>(std::size(HandwritingPlaybackRequest{}.staves));

int32_t playbackNowMs()
{
    return static_cast<int32_t>(penNowMs());
}

void playbackLibraryFile(TCHAR* path, int32_t kind)
{
    GetLibraryFilePath(path, playbackFileName(kind));
}

// The page the live notes are written from: its staves' streams are the live-notes buffers.
PageData& LiveNotesPage()
{
    static const std::unique_ptr<PageData> page(new PageData);
    return *page;
}

// The notes already sounded, so that a bar read again does not sound them once more.
constexpr size_t kMaxPlayedNotes = 127;
std::vector<BarNoteHead> PlayedNotes;
std::atomic<bool> LiveNotesReady{false};
constexpr size_t kMaxLiveNotes = 128;
std::vector<uint8_t*> LivePointers;

} // namespace

const TCHAR* playbackFileName(int32_t kind)
{
    switch (kind) {
    case kFinalScorePlayback: return u"FinalScore.mid";
    case kScorePreviewPlayback: return u"ScorePreview.mid";
    case kLiveNotesPlayback: return u"LiveNotes.mid";
    default: return nullptr;
    }
}

const HandwritingPlaybackRequest& keptPlaybackRequest()
{
    return KeptPlayback;
}

bool writeAndKeepPlayback(const HandwritingPlaybackRequest& request)
{
    // The live notes are written on the recognition worker, which must not touch the player or the
    // view: what plays is stopped on the main thread when they are played.
    if (request.kind != kLiveNotesPlayback)
        stopHandwritingPlayback();
    // The live notes are their own little score; every other kind plays the main score.
    PageData* streams = request.kind == kLiveNotesPlayback ? &LiveNotesPage() : nullptr;
    if (!playbackFileName(request.kind) || (!streams && ScorePageCount <= 0))
        return false;
    // The playback form of the file: repeats ignored but for the final score, one voice a track
    // off. These are the user's settings too, so they come back once the file is written.
    const MidiWriterOptions kept = MidiOptions;
    MidiOptions.playbackIgnoresRepeats = request.kind != kFinalScorePlayback;
    MidiOptions.optimiseForPlayback = true;
    MidiOptions.oneVoicePerTrack = false;
    HandwritingPlaybackRequest r = request;
    int32_t starts[kPlaybackStreams] = {};
    const bool fromBar = r.startBar > 1;
    if (fromBar)
        for (int s = 1; s < kPlaybackStreams; ++s)
            starts[s] = GetBarPosition(r.startBar - 1, s, nullptr);
    TCHAR path[kFolderPathUnits];
    playbackLibraryFile(path, r.kind);
    // The writer clears the bytes of staves without notes; the request keeps the staves asked for.
    uint8_t played[kPlaybackStreams];
    std::copy(std::begin(r.staves), std::end(r.staves), played);
    const bool written = writeMidiFile(path, fromBar ? starts : nullptr, nullptr, played, 1, streams);
    MidiOptions = kept;
    if (written)
        KeptPlayback = r;
    return written;
}

bool playMidiFile(const TCHAR* path, bool reportNoSound)
{
    if (PlayerOwner == 1)
        StopPlayback();   // the output window's playback gives way
    if (!ProgramMidiPlayer)
        MidiPlayer_Create(&ProgramMidiPlayer);
    if (MidiPlayer_LoadFile(ProgramMidiPlayer, path, false))
        return false;
    // The file is loaded: a player that does not start has no sound output to play on. The user is
    // told, as in the output window, rather than left with a Play that does nothing; nothing counts
    // as playing, so the next Play tries again.
    if (MidiPlayer_Play(ProgramMidiPlayer) != 0) {
        MidiPlayer_Stop(ProgramMidiPlayer);
        if (reportNoSound)
            reportMessage(nullptr, "ER_nosounddevice");
        return false;
    }
    PlayerOwner = 2;
    PlaybackPlaying = true;
    PlaybackStartMs = playbackNowMs();
    scheduleDeferredCall(kCallPlaybackUpdate, kPlaybackFirstTickMs);
    return true;
}

void replayLastPlayback(int32_t mode)
{
    if (KeptPlayback.kind == kNoPlayback)
        return;
    if (PlaybackPlaying) {
        stopHandwritingPlayback();
        return;
    }
    TCHAR path[kFolderPathUnits];
    playbackLibraryFile(path, KeptPlayback.kind);
    if (!File_Exists(path))
        return;
    KeptPlayback.mode = static_cast<uint8_t>(mode);
    // The live notes sound by the way, with every note written: a box for each would stop the
    // writing, and Play still tells.
    playMidiFile(path, KeptPlayback.kind != kLiveNotesPlayback);
    requestHandwritingRedraw(false);
}

void playbackTick()
{
    MutexGuard guard(PlaybackLock);
    if (!PlaybackPlaying)
        return;
    if (ProgramMidiPlayer && PlayerOwner == 2 && !MidiPlayer_IsStopped(ProgramMidiPlayer)) {
        requestHandwritingRedraw(false);
        scheduleDeferredCall(kCallPlaybackUpdate, kPlaybackTickMs);
        return;
    }
    // The player reached the end (or another playback took it over).
    PlaybackPlaying = false;
    if (PlayerOwner == 2)
        PlayerOwner = 0;
    requestHandwritingRedraw(false);
}

bool isHandwritingPlaying()
{
    return PlaybackPlaying && ProgramMidiPlayer && PlayerOwner == 2 && !MidiPlayer_IsStopped(ProgramMidiPlayer);
}

int32_t playedMilliseconds()
{
    return PlaybackPlaying ? playbackNowMs() - PlaybackStartMs : -1;
}

int32_t stopPlayerAndElapsed()
{
    cancelDeferredCall(kCallPlaybackUpdate);
    if (!PlaybackPlaying)
        return 0;
    const int32_t elapsed = playbackNowMs() - PlaybackStartMs;
    if (ProgramMidiPlayer && PlayerOwner == 2) {
        MidiPlayer_Stop(ProgramMidiPlayer);
        PlayerOwner = 0;
    }
    PlaybackPlaying = false;
    return elapsed;
}

void stopHandwritingPlayback()
{
    if (!PlaybackPlaying)
        return;
    stopPlayerAndElapsed();
    requestHandwritingRedraw(false);
}

void clearPlaybackRequest()
{
    stopHandwritingPlayback();
    KeptPlayback.kind = kNoPlayback;
}

bool isPlayingFinalScore()
{
    return isHandwritingPlaying() && KeptPlayback.kind == kFinalScorePlayback && isTypesetView();
}

bool isPlayingPreview()
{
    return isHandwritingPlaying() && KeptPlayback.kind == kScorePreviewPlayback && !isTypesetView();
}

void togglePlayAllParts()
{
    HandSettings().playAllParts = !HandSettings().playAllParts;
}

bool getPlayAllParts()
{
    return HandSettings().playAllParts;
}

bool prepareScorePreview(int32_t startBar)
{
    const int32_t parts = inkPartCount();
    if (parts == 0 || isTypesetView())
        return false;
    const int32_t current = resolvePart(kCurrentPart);
    int32_t first = 0, last = parts - 1;
    if (current >= 0 && current < parts && !getPlayAllParts()) {
        first = firstTrackOfGroup(current);
        last = lastTrackOfGroup(current);
    }
    HandwritingPlaybackRequest r;
    r.kind = kScorePreviewPlayback;
    r.startBar = std::max(1, startBar);
    r.staves[0] = 1;
    int32_t staff = 1;
    for (int32_t p = 0; p < parts; ++p) {
        const CTrack* t = partAt(p);
        for (int32_t s = 0; t && s < t->staffCount && staff < kPlaybackStreams; ++s, ++staff)
            r.staves[staff] = p >= first && p <= last;
    }
    return convertToMainScore() && writeAndKeepPlayback(r);
}

void playHandwritingPreview()
{
    int32_t first = 0, last = 0;
    visibleBarRange(&first, &last, true);
    if (prepareScorePreview(first))
        replayLastPlayback(1);
}

void playFinalScore()
{
    if (!isTypesetView() || ScorePageCount <= 0)
        return;
    if (isPlayingFinalScore()) {
        stopHandwritingPlayback();
        return;
    }
    HandwritingPlaybackRequest r;
    r.kind = kFinalScorePlayback;
    std::fill(std::begin(r.staves), std::end(r.staves), 1);
    if (writeAndKeepPlayback(r))
        replayLastPlayback(0);
}

void playPauseHandwriting()
{
    if (inkPartCount() == 0)
        return;
    if (isPlayingPreview()) {
        stopHandwritingPlayback();
        return;
    }
    if (KeptPlayback.kind != kScorePreviewPlayback && !prepareScorePreview(0))
        return;
    replayLastPlayback(1);
}

namespace {

// The stroke of the bar holding the item with this id, and the item; null when none.
CInkStroke* strokeOfItem(CInkBar* bar, int32_t id, CInterpItem** itemOut)
{
    for (CInkStroke* s = bar->firstStroke; s && id; s = s->next)
        for (uint8_t i = 0; i < s->itemCount && i < kMaxStrokeItems; ++i)
            if (s->items[i] && s->items[i]->id == id) {
                *itemOut = s->items[i];
                return s;
            }
    return nullptr;
}

} // namespace

void markSelectionForLivePlayback()
{
    MutexGuard guard(HandScoreLock);
    CInkBar* bar = resolveBar(nullptr);
    if (!bar)
        return;
    std::vector<CInkStroke*> marked;
    const CInterpItem* chordNote = nullptr;
    for (CInkStroke* s = bar->firstStroke; s; s = s->next) {
        if (!(s->flags & StrokeSelected) || (s->flags & StrokeToolBits) || s->symbol)
            continue;
        marked.push_back(s);
        CInterpItem* note = firstNoteInterpItem(s);
        if (note && note->kind == ItemAccidental) {
            CInterpItem* head = nullptr;
            CInkStroke* owner = strokeOfItem(bar, note->parentId, &head);
            note = owner && isNoteItemKind(head->kind) ? head : nullptr;
            if (note)
                marked.push_back(owner);
        } else if (note && !isNoteItemKind(note->kind)) {
            note = nullptr;
        }
        if (!note)
            continue;
        if (chordNote && note->parentId != chordNote->parentId)
            return;   // notes of more than one stem: not one chord to sound
        chordNote = note;
    }
    if (!chordNote)
        return;   // nothing among them sounds
    for (CInkStroke* s : marked)
        s->flags |= StrokePlayLive;
}

void synthesizeLiveNotes()
{
    MutexGuard guard(HandScoreLock);
    LiveNotesReady = false;
    CInkBar* bar = recognitionCurrentBar();
    if (!bar)
        return;
    // A marked accidental sounds with the head it belongs to.
    for (CInkStroke* s = bar->firstStroke; s; s = s->next)
        for (uint8_t i = 0; (s->flags & StrokePlayLive) && i < s->itemCount && i < kMaxStrokeItems; ++i)
            if (s->items[i] && s->items[i]->kind == ItemAccidental) {
                CInterpItem* head = nullptr;
                if (CInkStroke* owner = strokeOfItem(bar, s->items[i]->parentId, &head))
                    owner->flags |= StrokePlayLive;
            }
    std::vector<BarNoteHead> heads;
    int32_t chord = 0;
    bool oneChord = true;
    for (CInkStroke* s = bar->firstStroke; s; s = s->next) {
        if (!(s->flags & StrokePlayLive))
            continue;
        bool hasNote = false;
        for (uint8_t i = 0; i < s->itemCount && i < kMaxStrokeItems; ++i) {
            const CInterpItem* item = s->items[i];
            if (!item || !isNoteItemKind(item->kind) || !item->payload)
                continue;
            hasNote = true;
            const BarNoteHead head{item->staff, static_cast<const HeadPayload*>(item->payload)->rect};
            const auto same = [&](const BarNoteHead& h) { return h.staff == head.staff && h.rect == head.rect; };
            if (std::any_of(PlayedNotes.begin(), PlayedNotes.end(), same) || heads.size() >= kMaxLiveNotes)
                continue;
            if (!heads.empty() && item->parentId != chord)
                oneChord = false;
            chord = item->parentId;
            heads.push_back(head);
        }
        // A stroke the reading gave no note keeps its mark: it may yet become part of one.
        if (hasNote)
            s->flags &= ~StrokePlayLive;
    }
    for (const BarNoteHead& h : heads) {
        if (PlayedNotes.size() >= kMaxPlayedNotes)
            PlayedNotes.erase(PlayedNotes.begin());
        PlayedNotes.push_back(h);
    }
    // Notes of more than one stem were written at once: no one chord to sound.
    if (heads.empty() || !oneChord)
        return;
    StreamBufferSet& buffers = LiveNotesBuffers();
    if (!emitBarHeadsAsStreams(bar, heads, buffers))
        return;
    PageData& page = LiveNotesPage();
    const int32_t staves = static_cast<int32_t>(buffers.buffers.size());
    LivePointers.resize(static_cast<size_t>(staves));
    for (int32_t slot = 0; slot < staves; ++slot)
        LivePointers[static_cast<size_t>(slot)] = buffers.buffers[static_cast<size_t>(slot)].data();
    page.streamData = LivePointers.data();
    page.streamLengths = buffers.lengths.data();
    page.staffCount = std::clamp(1 + CurrentRecognitionPage().staffCount, 1, std::min(staves, 3));
    // The staves sound as the part's instrument.
    const CTrack* part = partAt(partOfBar(bar));
    for (int32_t slot = 1; slot < page.staffCount && slot < PageStaffEntries; ++slot) {
        const TCHAR* name = part ? part->name : u"";
        const size_t n = std::min<size_t>(std::char_traits<TCHAR>::length(name), StaffNameLength - 1);
        std::char_traits<TCHAR>::copy(page.staffNames[slot], name, n);
        page.staffNames[slot][n] = 0;
    }
    HandwritingPlaybackRequest r;
    r.kind = kLiveNotesPlayback;
    std::fill(std::begin(r.staves), std::end(r.staves), 1);
    // The writer takes each staff's lines (a staff of fewer than four is percussion) and tablature
    // from the main score's tables by slot: the live staves' own stand there while their file is
    // written, and the main score's come back.
    const RecognitionPage& rows = CurrentRecognitionPage();
    int32_t keptLines[3] = {};
    uint16_t keptTab[3] = {};
    for (int32_t slot = 1; slot < page.staffCount && slot < 3; ++slot) {
        keptLines[slot] = StaffLineCount[slot], keptTab[slot] = StaffIsTab[slot];
        StaffLineCount[slot] = rows.staves[slot - 1].lineCount;
        StaffIsTab[slot] = 0;
    }
    MutexGuard player(PlaybackLock);
    if (writeAndKeepPlayback(r))
        LiveNotesReady = true;
    for (int32_t slot = 1; slot < page.staffCount && slot < 3; ++slot)
        StaffLineCount[slot] = keptLines[slot], StaffIsTab[slot] = keptTab[slot];
}

void playLiveNotesWhenReady()
{
    if (!LiveNotesReady.exchange(false))
        return;
    stopHandwritingPlayback();
    replayLastPlayback(2);
}

void resetHandwritingPlayback()
{
    stopPlayerAndElapsed();
    KeptPlayback = HandwritingPlaybackRequest{};
    PlayedNotes.clear();
    LiveNotesReady = false;
}

void installHandwritingPlayback()
{
    setDeferredCallHandler(kCallPlaybackUpdate, playbackTick);
}
