// The output window's own clipboard of whole stream records (not the system's pasteboard):
// copying the current item or the notes and rests of a multiple selection, pasting by attaching
// the record to the current note or rest, by replacing a compatible record, or by arming placement
// for the next click; the attach operations that the creation commands share; the class templates
// that new records are built in.
#pragma once

#include <cstdint>
#include <vector>

constexpr int ClipboardCapacity = 1024;

struct ClipboardEntry {
    std::vector<uint8_t> record;
    int32_t dx = 0, dy = 0;   // box left and top less the smallest of the copied selection
    int16_t source = -1;      // the DrawnItemTable index it was copied from
};
extern ClipboardEntry Clipboard[ClipboardCapacity];
extern int32_t ClipboardItemCount;

extern uint8_t PasteMode;        // a paste is in progress: the attach operations open no dialog
extern int32_t InsertStartStaff; // the laid-out staff current when placement was armed

// The dialogs an attach operation opens afterwards; may stay empty.
enum class AttachDialog { TextEdit, ChordDiagram, Fingering };
struct ClipboardServices {
    void (*openDialog)(AttachDialog dialog) = nullptr;
};
extern ClipboardServices ClipboardHooks;

// At start-up: the class templates (the score editor's per-class buffers) take their initial
// records, and the undo ring left by an earlier run is emptied.
void InitEditTemplates();

void CopySelection();
void PasteClipboard();
bool RecordMayReplace(const uint8_t* clip, const uint8_t* target);

void AttachLineToNote(uint8_t* record);
void AttachTextToNote(uint8_t* record);
void AttachChordDiagramToNote(uint8_t* record);
void AttachFingeringToNote(uint8_t* record);
void InsertTupletAtNote(uint8_t* tuplet, const uint8_t* target);
void AttachSlurToNote(uint8_t* slur, const uint8_t* target);
// The tuplet of the item's voice (or of voice code 2) whose span, not yet filled by the notes and
// rests before the item, holds it; -1 none. A bar line ends the search.
int32_t FindEnclosingTuplet(int32_t item, int32_t voice);
// A tuplet of the voice begins from the item on before span (normal units) is filled or a bar line.
bool TupletSpanBlocked(int32_t item, int32_t voice, int32_t span);

void BeginPlacingRecord();

// The frame the attach operations share. The current item's anchors are its edit box: start x,
// end x, upper y, lower y.
struct EditAnchors {
    int32_t x1, x2, y1, y2;
};
EditAnchors CurrentAnchors();
// The record goes in at the current item with the anchors (in front of it when before), saving
// an undo step; EditRecordLength then holds its length.
void InsertAtCurrent(uint8_t* record, const EditAnchors& a, bool before);
// After an insertion at the current item the selected indexes from it on move up by one, and the
// inserted item joins a multiple selection.
void AddToSelectionAfterInsert();
void OpenDialogUnlessPasting(AttachDialog d);
// Page units of the output view per score unit.
double ScoreUnit();
// Duration of a rest or note record in 128ths, with its dots (voice out); 0 for anything else and
// for multi-bar rests.
int32_t DurationOf(const uint8_t* record, int32_t* voice);

void ResetClipboard();   // tests
