#include "handwriting/HandwritingUndo.h"

#include "handwriting/BarClipboard.h"
#include "handwriting/HandwritingDocuments.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkParts.h"
#include "handwriting/input/InkSelection.h"
#include "handwriting/input/PenTrack.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "platform/Tasks.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

UndoStep* Oldest = nullptr;
UndoStep* Newest = nullptr;
UndoStep* Current = nullptr;   // the newest applied step; null when everything is undone
HandwritingUndoServices Services;
bool StructureChanged = false;
bool RecordingSuspended = false;
// Set by a score backup applied: the history is dropped after the step, and the score reopened
// when its file was restored.
bool BackupRestored = false;
bool BackupReopen = false;

std::filesystem::path undoBackupPath()
{
    TCHAR path[kFolderPathUnits];
    GetLibraryPath(path, u"QXScoreUndo.vlm");
    return std::filesystem::path(WideToUtf8(path));
}

// The backup copied beside the score's file and renamed over it, so the file is never half written.
bool applyScoreBackup()
{
    BackupRestored = true;
    BackupReopen = false;
    TCHAR score[kFolderPathUnits];
    if (!currentHandwritingScoreFile(score))
        return true;
    namespace fs = std::filesystem;
    const fs::path target(WideToUtf8(score));
    fs::path temporary = target;
    temporary += ".undo";
    std::error_code ec;
    fs::copy_file(undoBackupPath(), temporary, fs::copy_options::overwrite_existing, ec);
    if (!ec)
        fs::rename(temporary, target, ec);
    if (ec)
        fs::remove(temporary, ec);
    else
        BackupReopen = true;
    return true;
}

bool waitForWorker(int32_t ms)
{
    return !ViewServices().waitForRecognitionIdle || ViewServices().waitForRecognitionIdle(ms);
}

struct PendingEntry {
    int32_t part = 0;
    CInkBar* copy = nullptr;
    int32_t barId = 0;
    PendingEntry* next = nullptr;
};
PendingEntry* Pending = nullptr;

void freeStrokeRecords(InkUndoRecord* r)
{
    for (UndoStrokeRecord* s = r->firstStroke; s;) {
        UndoStrokeRecord* next = s->next;
        if (s->stroke)
            destroyStroke(&s->stroke);
        delete s;
        s = next;
    }
}

void freeRecord(InkUndoRecord* r)
{
    freeStrokeRecords(r);
    if (r->ownsTrack) {
        clearTrack(r->track);   // frees its bars through the track model's hooks
        freeTrackValueLists(r->track);
    }
    if (r->bar)
        freeBar(r->bar, false);
    delete r;
}

void freeStep(UndoStep* s)
{
    for (InkUndoRecord* r = s->first; r;) {
        InkUndoRecord* next = r->next;
        freeRecord(r);
        r = next;
    }
    delete s;
}

void refreshButtons()
{
    if (Services.refreshUndoButtons)
        Services.refreshUndoButtons();
}

InkUndoRecord* appendRecord(UndoStep** slot, uint8_t kind)
{
    UndoStep* step = *slot ? *slot : beginUndoStep(slot);
    auto* r = new InkUndoRecord();
    r->kind = kind;
    r->prev = step->last;
    if (step->last)
        step->last->next = r;
    else
        step->first = r;
    step->last = r;
    return r;
}

CInkBar* barWithId(CTrack& t, int32_t id)
{
    for (CInkBar* b = t.firstBar; b; b = b->next)
        if (b->id == id)
            return b;
    return nullptr;
}

void unlinkBar(CTrack& t, CInkBar* bar)
{
    (bar->prev ? bar->prev->next : t.firstBar) = bar->next;
    (bar->next ? bar->next->prev : t.lastBar) = bar->prev;
    if (t.currentBar == bar)
        t.currentBar = bar->prev ? bar->prev : bar->next;
    bar->next = bar->prev = nullptr;
}

void linkAfter(CTrack& t, CInkBar* after, CInkBar* bar)
{
    bar->prev = after;
    bar->next = after ? after->next : t.firstBar;
    (bar->next ? bar->next->prev : t.lastBar) = bar;
    (after ? after->next : t.firstBar) = bar;
}

// After the earlier neighbour, else before the later one, else at the start when there was no
// earlier one, else at the end (both neighbours gone: the end keeps the rest of the list).
void linkBar(CTrack& t, CInkBar* bar, int32_t beforeId, int32_t afterId)
{
    if (CInkBar* b = beforeId ? barWithId(t, beforeId) : nullptr)
        linkAfter(t, b, bar);
    else if (CInkBar* a = afterId ? barWithId(t, afterId) : nullptr)
        linkAfter(t, a->prev, bar);
    else if (!beforeId)
        linkAfter(t, nullptr, bar);
    else
        linkAfter(t, t.lastBar, bar);
}

CInkStroke* strokeWithId(CInkBar* bar, int32_t id)
{
    for (CInkStroke* s = bar->firstStroke; s; s = s->next)
        if (s->id == id)
            return s;
    return nullptr;
}

void unlinkStroke(CInkBar* bar, CInkStroke* s)
{
    if (bar->EndStroke == s)
        bar->EndStroke = s->prev;
    (s->prev ? s->prev->next : bar->firstStroke) = s->next;
    (s->next ? s->next->prev : bar->lastStroke) = s->prev;
    s->next = s->prev = nullptr;
}

void linkStrokeAfter(CInkBar* bar, CInkStroke* after, CInkStroke* s)
{
    s->prev = after;
    s->next = after ? after->next : bar->firstStroke;
    (s->next ? s->next->prev : bar->lastStroke) = s;
    (after ? after->next : bar->firstStroke) = s;
    if (bar->EndStroke == after || (!after && !bar->EndStroke))
        bar->EndStroke = s;
}

// The same linking rule as bars: after the earlier neighbour, before the later one, at the start,
// else at the end.
void linkStroke(CInkBar* bar, CInkStroke* s, int32_t beforeId, int32_t afterId)
{
    if (CInkStroke* b = beforeId ? strokeWithId(bar, beforeId) : nullptr)
        linkStrokeAfter(bar, b, s);
    else if (CInkStroke* a = afterId ? strokeWithId(bar, afterId) : nullptr)
        linkStrokeAfter(bar, a->prev, s);
    else if (!beforeId)
        linkStrokeAfter(bar, nullptr, s);
    else
        linkStrokeAfter(bar, bar->lastStroke, s);
}

bool applyStrokeRecord(CInkBar* bar, UndoStrokeRecord* r)
{
    switch (r->kind) {
    case StrokeAdded: {
        CInkStroke* s = strokeWithId(bar, r->id);
        if (!s)
            return false;
        r->beforeId = s->prev ? s->prev->id : 0;
        r->afterId = s->next ? s->next->id : 0;
        unlinkStroke(bar, s);
        s->flags |= StrokeOwnedElsewhere;
        r->stroke = s;
        r->kind = StrokeDeleted;
        return true;
    }
    case StrokeDeleted: {
        if (!r->stroke)
            return false;
        r->stroke->flags &= static_cast<uint16_t>(~StrokeOwnedElsewhere);
        linkStroke(bar, r->stroke, r->beforeId, r->afterId);
        r->id = r->stroke->id;
        r->stroke = nullptr;
        r->kind = StrokeAdded;
        return true;
    }
    case StrokeChanged: {
        CInkStroke* live = strokeWithId(bar, r->id);
        if (!live || !r->stroke)
            return false;
        CInkStroke* kept = r->stroke;
        kept->prev = live->prev;
        kept->next = live->next;
        (live->prev ? live->prev->next : bar->firstStroke) = kept;
        (live->next ? live->next->prev : bar->lastStroke) = kept;
        if (bar->EndStroke == live)
            bar->EndStroke = kept;
        kept->flags &= static_cast<uint16_t>(~StrokeOwnedElsewhere);
        live->next = live->prev = nullptr;
        live->flags |= StrokeOwnedElsewhere;
        r->stroke = live;
        return true;
    }
    case StrokeMoved: {
        CInkStroke* live = strokeWithId(bar, r->id);
        if (!live)
            return false;
        offsetStroke(live, -r->dx, -r->dy);
        r->dx = -r->dx;
        r->dy = -r->dy;
        return true;
    }
    }
    return false;
}

bool applyBarEdit(InkUndoRecord* r, bool backwards)
{
    if (r->part < 0 || r->part >= inkPartCount())
        return false;
    CTrack& t = TrackModel.tracks[r->part];
    CInkBar* bar = barWithId(t, r->barId);
    if (!bar)
        return false;
    // A stroke that is gone leaves the bar as it was: the records applied before it are applied
    // again, newest first, which turns each back.
    for (UndoStrokeRecord* s = backwards ? r->lastStroke : r->firstStroke; s; s = backwards ? s->prev : s->next)
        if (!applyStrokeRecord(bar, s)) {
            for (UndoStrokeRecord* back = backwards ? s->next : s->prev; back;
                 back = backwards ? back->next : back->prev)
                applyStrokeRecord(bar, back);
            return false;
        }
    if (r->otherPart >= 0 && r->otherPart < inkPartCount())
        TrackModel.currentTrack = r->otherPart;
    t.currentBar = bar;
    std::swap(bar->width, r->barWidth);
    bar->barFlags |= BarNeedsRecognition;
    // A clef or signature taken back or brought back holds for the bars after it too: they are
    // read again as far as writing or deleting it reaches. Left so, they kept the notes of the
    // clef or time signature the step had taken away.
    for (UndoStrokeRecord* s = r->firstStroke; s; s = s->next) {
        if (s->stroke)
            markBarsForStrokeMarks(bar, strokeRecognitionMarks(s->stroke));
        if (const CInkStroke* live = strokeWithId(bar, s->id))
            markBarsForStrokeMarks(bar, strokeRecognitionMarks(live));
    }
    if (bar == t.firstBar)
        StructureChanged = true;
    return true;
}

bool samePoints(const CInkStroke* a, const CInkStroke* b)
{
    return a->pointCount == b->pointCount &&
           (a->pointCount == 0 || std::memcmp(a->points, b->points, sizeof(InkPoint) * a->pointCount) == 0);
}

// Whether every real point of live is the saved one moved by one offset (pen lifts matching).
bool movedBy(const CInkStroke* saved, const CInkStroke* live, int32_t* dx, int32_t* dy)
{
    if (saved->pointCount != live->pointCount || saved->pointCount == 0)
        return false;
    bool haveOffset = false;
    for (uint32_t i = 0; i < saved->pointCount; ++i) {
        const InkPoint a = saved->points[i], b = live->points[i];
        if ((a.x == PenLiftMarker) != (b.x == PenLiftMarker))
            return false;
        if (a.x == PenLiftMarker) {
            if (a.y != b.y)
                return false;
            continue;
        }
        if (!haveOffset) {
            *dx = b.x - a.x;
            *dy = b.y - a.y;
            haveOffset = true;
        }
        if (b.x - a.x != *dx || b.y - a.y != *dy)
            return false;
    }
    return haveOffset && (*dx != 0 || *dy != 0);
}

UndoStrokeRecord* appendStrokeRecord(InkUndoRecord* r, uint8_t kind)
{
    auto* s = new UndoStrokeRecord();
    s->kind = kind;
    s->prev = r->lastStroke;
    (r->lastStroke ? r->lastStroke->next : r->firstStroke) = s;
    r->lastStroke = s;
    return s;
}

// Applies a record and turns it into its opposite; false (nothing changed) when what it names is gone.
bool applyRecord(InkUndoRecord* r, bool backwards)
{
    const int32_t count = inkPartCount();
    switch (r->kind) {
    case UndoPartAdded:
        if (r->part < 0 || r->part >= count)
            return false;
        r->track = detachTrack(r->part);
        r->ownsTrack = true;
        r->kind = UndoPartDeleted;
        StructureChanged = true;
        return true;
    case UndoPartDeleted:
        if (!r->ownsTrack || r->part < 0 || r->part > count || count >= kMaxParts)
            return false;
        attachTrack(r->part, r->track);
        r->ownsTrack = false;
        r->track = CTrack{};
        TrackModel.currentTrack = r->part;
        r->kind = UndoPartAdded;
        StructureChanged = true;
        return true;
    case UndoPartMoved:
        if (r->part < 0 || r->part >= count || r->otherPart < 0 || r->otherPart >= count)
            return false;
        moveTrack(r->otherPart, r->part);
        TrackModel.currentTrack = r->part;
        std::swap(r->part, r->otherPart);
        StructureChanged = true;
        return true;
    case UndoPartRenamed: {
        if (r->part < 0 || r->part >= count)
            return false;
        TCHAR* live = TrackModel.tracks[r->part].name;
        for (uint32_t i = 0; i < kTrackNameUnits; ++i)
            std::swap(live[i], r->name[i]);
        TrackModel.currentTrack = r->part;
        return true;
    }
    case UndoBarAdded: {
        if (r->part < 0 || r->part >= count)
            return false;
        CTrack& t = TrackModel.tracks[r->part];
        CInkBar* bar = barWithId(t, r->barId);
        if (!bar)
            return false;
        r->beforeId = bar->prev ? bar->prev->id : 0;
        r->afterId = bar->next ? bar->next->id : 0;
        unlinkBar(t, bar);
        r->bar = bar;
        r->kind = UndoBarDeleted;
        return true;
    }
    case UndoBarDeleted: {
        if (r->part < 0 || r->part >= count || !r->bar)
            return false;
        CTrack& t = TrackModel.tracks[r->part];
        linkBar(t, r->bar, r->beforeId, r->afterId);
        t.currentBar = r->bar;
        if (r->otherPart >= 0 && r->otherPart < count)
            TrackModel.currentTrack = r->otherPart;
        if (t.firstBar && t.firstBar->next == r->bar && r->bar->next)
            r->bar->next->barFlags |= BarNeedsRecognition;
        r->barId = r->bar->id;
        r->bar = nullptr;
        r->kind = UndoBarAdded;
        return true;
    }
    case UndoBarEdit:
        return applyBarEdit(r, backwards);
    }
    return false;
}

// Applies a step's records in its direction. When one names a part, bar or stroke that is gone,
// the records already applied are applied again, newest first, so the score is left as it was.
bool applyStep(UndoStep* step, bool undo)
{
    const int32_t current = TrackModel.currentTrack;
    for (InkUndoRecord* r = undo ? step->last : step->first; r; r = undo ? r->prev : r->next) {
        if (r->kind == UndoScoreBackup)
            return applyScoreBackup();
        if (applyRecord(r, undo))
            continue;
        for (InkUndoRecord* back = undo ? r->next : r->prev; back; back = undo ? back->next : back->prev)
            applyRecord(back, !undo);
        TrackModel.currentTrack = current;
        return false;
    }
    return true;
}

} // namespace

HandwritingUndoServices& UndoServices()
{
    return Services;
}

CTrack detachTrack(int32_t index)
{
    TrackTable& table = TrackModel;
    CTrack out = table.tracks[index];
    const uint32_t n = table.trackCount;
    std::memmove(static_cast<void*>(&table.tracks[index]), &table.tracks[index + 1],
                 sizeof(CTrack) * (n - static_cast<uint32_t>(index) - 1));
    std::memset(static_cast<void*>(&table.tracks[n - 1]), 0, sizeof(CTrack));
    table.trackCount = n - 1;
    if (table.trackCount == 0)
        table.currentTrack = -1;
    else
        table.currentTrack = std::clamp(index - 1, 0, static_cast<int32_t>(table.trackCount) - 1);
    return out;
}

void attachTrack(int32_t index, const CTrack& track)
{
    TrackTable& table = TrackModel;
    const uint32_t n = table.trackCount;
    std::memmove(static_cast<void*>(&table.tracks[index + 1]), &table.tracks[index],
                 sizeof(CTrack) * (n - static_cast<uint32_t>(index)));
    std::memcpy(static_cast<void*>(&table.tracks[index]), &track, sizeof(CTrack));
    table.trackCount = n + 1;
}

UndoStep* beginUndoStep(UndoStep** slot)
{
    if (*slot)
        return *slot;
    // A new action drops what could have been redone.
    UndoStep* drop = Current ? Current->newer : Oldest;
    while (drop) {
        UndoStep* next = drop->newer;
        freeStep(drop);
        drop = next;
    }
    Newest = Current;
    if (Newest)
        Newest->newer = nullptr;
    else
        Oldest = nullptr;
    auto* step = new UndoStep();
    step->older = Newest;
    if (Newest)
        Newest->newer = step;
    else
        Oldest = step;
    Newest = Current = step;
    *slot = step;
    return step;
}

void recordPartAdded(UndoStep** slot, int32_t part)
{
    appendRecord(slot, UndoPartAdded)->part = part;
    refreshButtons();
}

void recordPartDeleted(UndoStep** slot, int32_t part)
{
    if (part < 0 || part >= inkPartCount())
        return;
    InkUndoRecord* r = appendRecord(slot, UndoPartDeleted);
    r->part = part;
    r->track = detachTrack(part);
    r->ownsTrack = true;
    refreshButtons();
}

void recordPartMoved(UndoStep** slot, int32_t from, int32_t to)
{
    InkUndoRecord* r = appendRecord(slot, UndoPartMoved);
    r->part = from;
    r->otherPart = to;
    refreshButtons();
}

void recordPartRenamed(UndoStep** slot, int32_t part, const TCHAR* oldName)
{
    InkUndoRecord* r = appendRecord(slot, UndoPartRenamed);
    r->part = part;
    for (uint32_t i = 0; oldName && i + 1 < kTrackNameUnits && oldName[i]; ++i)
        r->name[i] = oldName[i];
    refreshButtons();
}

void recordBarAdded(UndoStep** slot, int32_t part, int32_t barId)
{
    InkUndoRecord* r = appendRecord(slot, UndoBarAdded);
    r->part = part;
    r->otherPart = TrackModel.currentTrack;
    r->barId = barId;
    refreshButtons();
}

void recordBarDeleted(UndoStep** slot, int32_t part, CInkBar* bar, int32_t beforeId, int32_t afterId)
{
    InkUndoRecord* r = appendRecord(slot, UndoBarDeleted);
    r->part = part;
    r->otherPart = TrackModel.currentTrack;
    r->bar = bar;
    r->beforeId = beforeId;
    r->afterId = afterId;
    refreshButtons();
}

bool backupScoreForUndo()
{
    TCHAR score[kFolderPathUnits];
    if (ScorePageCount <= 0 || inkPartCount() > 0 || !currentHandwritingScoreFile(score))
        return false;
    std::error_code ec;
    std::filesystem::remove(undoBackupPath(), ec);
    std::filesystem::copy_file(std::filesystem::path(WideToUtf8(score)), undoBackupPath(), ec);
    if (ec)
        return false;
    UndoStep* step = nullptr;
    appendRecord(&step, UndoScoreBackup);
    refreshButtons();
    return true;
}

bool canUndo()
{
    return !(Services.isPlaying && Services.isPlaying()) && Current;
}

bool canRedo()
{
    return !(Services.isPlaying && Services.isPlaying()) && (Current ? Current->newer : Oldest);
}

bool undoOrRedo(bool undo)
{
    if (!waitForWorker(2000) || !Oldest)
        return false;
    if (Services.isPlaying && Services.isPlaying())
        return false;
    UndoStep* step = undo ? Current : (Current ? Current->newer : Oldest);
    if (!step)
        return false;
    // The strokes a step puts back are where they were, not where the pen left its selection:
    // a selection kept across the step (redo of a move showed the moved strokes still selected)
    // and a track half written would act on strokes that are no longer what was picked.
    clearPenTrack();
    clearStrokeSelection(false);
    StructureChanged = false;
    freePendingUndoEntries();
    bool applied = false;
    {
        MutexGuard guard(HandScoreLock);
        applied = applyStep(step, undo);
        if (applied)
            Current = undo ? step->older : step;
    }
    // A step that no longer fits the score means the history describes another score: every step
    // beside it was recorded against the state this one would have restored.
    if (!applied || BackupRestored) {
        BackupRestored = false;
        clearUndoHistory();
        StructureChanged = StructureChanged || applied;
    }
    if (BackupReopen) {
        BackupReopen = false;
        if (!reopenCurrentHandwritingScore())
            reportErrorText(nullptr, u"Sorry, this score may be corrupted and could not be opened.");
    }
    refreshButtons();
    if (!applied)
        return false;
    if (Services.afterStep)
        Services.afterStep(StructureChanged);
    return true;
}

void freePendingUndoEntries()
{
    while (Pending) {
        PendingEntry* next = Pending->next;
        freeBar(Pending->copy, false);
        delete Pending;
        Pending = next;
    }
}

void setUndoRecordingSuspended(bool suspended)
{
    RecordingSuspended = suspended;
}

bool isUndoRecordingSuspended()
{
    return RecordingSuspended;
}

namespace {

// A bar already waiting keeps its first copy, the state the step goes back to. A second copy
// (the press of a tap that selected, then the press that dragged) made the step hold each change
// twice: undo put a moved stroke back twice over, or moved it back twice as far.
void savePendingBar(int32_t part, CInkBar* bar)
{
    for (const PendingEntry* e = Pending; e; e = e->next)
        if (e->part == part && e->barId == bar->id)
            return;
    CInkBar* copy = copyBar(bar, false, false);
    if (!copy)
        return;
    auto* e = new PendingEntry{part, copy, bar->id, nullptr};
    PendingEntry** end = &Pending;
    while (*end)
        end = &(*end)->next;
    *end = e;
}

} // namespace

void pushUndoEntry(int32_t part, CInkBar* bar, bool clear)
{
    if (RecordingSuspended)
        return;
    part = resolvePart(part);
    if (part < 0)
        return;
    if (!bar)
        bar = TrackModel.tracks[part].currentBar;
    if (!bar)
        return;
    if (clear)
        freePendingUndoEntries();
    savePendingBar(part, bar);
    // A time or key signature stands alike in every part, and writing, moving, pasting or
    // deleting it changes the bars at its index in the others too: they are saved with this one
    // when the bar holds one, when the clipboard's first bar holds one (a paste), and when a
    // selected signature of the current bar is about to be moved into this bar.
    const CInkBar* current = TrackModel.tracks[part].currentBar;
    if (!hasSharedSymbolStroke(bar, false) && !hasSharedSymbolStroke(clipboardBars(), false) &&
        (bar == current || !hasSharedSymbolStroke(current, true)))
        return;
    const int32_t index = barIndexInPart(part, bar);
    for (int32_t p = 0; p < inkPartCount(); ++p)
        if (CInkBar* other = p == part ? nullptr : barAtIndex(p, index))
            savePendingBar(p, other);
}

void recordUndoEdit(UndoStep** slot)
{
    if (RecordingSuspended)
        return;
    MutexGuard guard(HandScoreLock);
    for (PendingEntry* e = Pending; e; e = e->next) {
        if (e->part >= inkPartCount())
            continue;
        CInkBar* live = barWithId(TrackModel.tracks[e->part], e->barId);
        if (!live)
            continue;
        InkUndoRecord* r = nullptr;
        auto open = [&]() {
            if (!r) {
                r = appendRecord(slot, UndoBarEdit);
                r->part = e->part;
                r->otherPart = TrackModel.currentTrack;
                r->barId = e->barId;
                r->barWidth = e->copy->width;
            }
            return r;
        };
        for (CInkStroke* saved = e->copy->firstStroke; saved;) {
            CInkStroke* next = saved->next;
            CInkStroke* now = strokeWithId(live, saved->id);
            int32_t dx = 0, dy = 0;
            if (!now) {
                UndoStrokeRecord* s = appendStrokeRecord(open(), StrokeDeleted);
                s->beforeId = saved->prev ? saved->prev->id : 0;
                s->afterId = saved->next ? saved->next->id : 0;
                unlinkStroke(e->copy, saved);
                saved->flags |= StrokeOwnedElsewhere;
                s->stroke = saved;
            } else if (movedBy(saved, now, &dx, &dy)) {
                UndoStrokeRecord* s = appendStrokeRecord(open(), StrokeMoved);
                s->id = saved->id;
                s->dx = dx;
                s->dy = dy;
            } else if (!samePoints(saved, now) || saved->flags != now->flags || saved->itemCount != now->itemCount) {
                UndoStrokeRecord* s = appendStrokeRecord(open(), StrokeChanged);
                s->id = saved->id;
                unlinkStroke(e->copy, saved);
                saved->flags |= StrokeOwnedElsewhere;
                s->stroke = saved;
            }
            saved = next;
        }
        for (CInkStroke* now = live->firstStroke; now; now = now->next)
            if (!strokeWithId(e->copy, now->id) && !(r && [&] {
                    for (UndoStrokeRecord* s = r->firstStroke; s; s = s->next)
                        if (s->stroke && s->stroke->id == now->id)
                            return true;
                    return false;
                }()))
                appendStrokeRecord(open(), StrokeAdded)->id = now->id;
    }
    freePendingUndoEntries();
    refreshButtons();
}

void clearUndoHistory()
{
    freePendingUndoEntries();
    for (UndoStep* s = Oldest; s;) {
        UndoStep* next = s->newer;
        freeStep(s);
        s = next;
    }
    Oldest = Newest = Current = nullptr;
    refreshButtons();
}

int32_t undoStepCount()
{
    int32_t n = 0;
    for (UndoStep* s = Oldest; s; s = s->newer)
        ++n;
    return n;
}
