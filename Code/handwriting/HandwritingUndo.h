// The handwriting score's linear undo history: steps of records, each record its own inverse
// (applying it reverts its change and turns it into the record of the opposite change), so one
// step undoes and redoes. Part and bar changes record themselves here. Main thread; the ink is
// touched under HandScoreLock.
#pragma once

#include "handwriting/input/InkRecords.h"
#include "tracks/TrackModel.h"

#include <cstdint>

enum UndoRecordKind : uint8_t {
    UndoPartAdded = 0,
    UndoPartDeleted = 1,
    UndoPartMoved = 2,
    UndoPartRenamed = 3,
    UndoBarAdded = 4,
    UndoBarDeleted = 5,
    UndoBarEdit = 6,
    UndoScoreBackup = 7,   // the score file restored from its backup; ends the step
};

enum UndoStrokeKind : uint8_t {
    StrokeAdded = 0,
    StrokeDeleted = 1,
    StrokeChanged = 2,
    StrokeMoved = 3,
};

// One stroke's change within a bar edit; a kept stroke is owned by the record.
struct UndoStrokeRecord {
    uint8_t kind = 0;
    CInkStroke* stroke = nullptr;
    int32_t id = 0, beforeId = 0, afterId = 0;
    int32_t dx = 0, dy = 0;
    UndoStrokeRecord* next = nullptr;
    UndoStrokeRecord* prev = nullptr;
};

struct InkUndoRecord {
    uint8_t kind = 0;
    int32_t part = 0, otherPart = 0;     // moved: from and to; bars: the part and the current part
    CTrack track{};                      // deleted part: the whole track, its bars owned here
    bool ownsTrack = false;
    TCHAR name[kTrackNameUnits] = {};    // renamed: the other name
    int32_t barId = 0, beforeId = 0, afterId = 0;
    CInkBar* bar = nullptr;              // deleted bar, owned here
    int32_t barWidth = 0;                // bar edit: the other width
    UndoStrokeRecord* firstStroke = nullptr;
    UndoStrokeRecord* lastStroke = nullptr;
    InkUndoRecord* next = nullptr;
    InkUndoRecord* prev = nullptr;
};

struct UndoStep {
    InkUndoRecord* first = nullptr;
    InkUndoRecord* last = nullptr;
    UndoStep* newer = nullptr;
    UndoStep* older = nullptr;
};

// What undo asks of the rest of the handwriting layer; empty entries do nothing (playing: no).
struct HandwritingUndoServices {
    bool (*isPlaying)() = nullptr;
    void (*refreshUndoButtons)() = nullptr;
    void (*afterStep)(bool structureChanged) = nullptr;   // re-layout, menus, re-recognition
};
HandwritingUndoServices& UndoServices();

// A step slot: null until the first record of an action creates the step.
UndoStep* beginUndoStep(UndoStep** slot);
void recordPartAdded(UndoStep** slot, int32_t part);
// Takes the track out of the model into the record (its bars kept, not freed).
void recordPartDeleted(UndoStep** slot, int32_t part);
void recordPartMoved(UndoStep** slot, int32_t from, int32_t to);
void recordPartRenamed(UndoStep** slot, int32_t part, const TCHAR* oldName);
void recordBarAdded(UndoStep** slot, int32_t part, int32_t barId);
// Keeps the bar, already unlinked from its part, with the ids of its former neighbours (0: none).
void recordBarDeleted(UndoStep** slot, int32_t part, CInkBar* bar, int32_t beforeId, int32_t afterId);

// Stroke edits: the bar is saved before the edit (a deep copy with the same ids; null bar = the
// part's current bar) and compared with the live bar afterwards, stroke by stroke.
void pushUndoEntry(int32_t part, CInkBar* bar, bool clear);
// While set (the recognition an undo or redo step starts), bar edits record nothing.
void setUndoRecordingSuspended(bool suspended);
bool isUndoRecordingSuspended();
void recordUndoEdit(UndoStep** slot);
void freePendingUndoEntries();

bool undoOrRedo(bool undo);
bool canUndo();
bool canRedo();
void clearUndoHistory();
// Copies the open score's file to the library's "QXScoreUndo.vlm" and records it in a new step:
// only while the main score has pages and the handwriting score no parts. Undoing or redoing it
// puts the copy back over the file, reopens the score and drops the history.
bool backupScoreForUndo();
int32_t undoStepCount();

// The track model without a track, its contents handed back rather than freed; and the reverse.
CTrack detachTrack(int32_t index);
void attachTrack(int32_t index, const CTrack& track);
