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

// The class templates (the score editor's per-class buffers) take their initial records.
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

void ResetClipboard();   // tests
