// The edit record: the working copy through which every edit of one symbol of the output score
// goes — preparing it from the picked item or the caret, storing it back, deleting the edited item,
// and the codec of text items (their text, building a new one, changing a text's kind between the
// page texts and the staves).
#pragma once

#include "platform/TChar.h"

#include <cstdint>

constexpr int EditTextBufferSize = 65539;

// One working buffer per item class.
struct EditRecordBuffersRecord {
    uint8_t barLine[1] = {};
    uint8_t clef[2] = {};
    uint8_t keySignature[1] = {};
    uint8_t timeSignature[12] = {};
    uint8_t note[37] = {};
    uint8_t rest[2] = {};
    uint8_t spanner[9] = {};
    uint8_t text[EditTextBufferSize] = {};
    uint8_t* ForClass(int itemClass);
};
extern EditRecordBuffersRecord EditRecordBuffers;

// The record being edited: one of the buffers, or a creation command's own record.
extern uint8_t* EditRecord;
// Length of the prepared record; 0 when nothing was copied out of the stream.
extern int32_t EditRecordLength;
// The DrawnItemTable entry being edited (-1: none) and its staff row (-2: a page text).
extern int32_t EditItemIndex;
extern int32_t EditItemRow;
// The record goes in front of the edit item's position.
extern bool EditInsertBefore;
// Score units (pixels of the page image): left, right, top, bottom; the centre x and y.
extern int32_t EditBox[4];
extern int32_t EditCentre[2];
// View units: the item's box grown by 8 score units, and its drawn extent grown by 4 units.
extern int32_t EditHighlightBox[4];
extern int32_t EditMarkerBox[4];
// Edits of clefs and key signatures keep the pitch of the following notes.
extern bool RewriteNotes;

// Back to the start-up state (no edit item, buffers cleared, RewriteNotes off).
void ResetEditState();

bool PrepareEditRecord(bool keepDefaults);
// The anchors of a drawn item (left, right, top, bottom): its rectangle in the page's placement
// table when it has one, else its drawn extent taken to the scan's pixels (page units over the
// page's units per pixel).
void DrawnItemAnchors(int32_t index, int32_t box[4]);
void StoreEditRecord(bool replace, uint8_t setVoice, uint8_t withUndo, uint8_t reattachSymbols, uint8_t noPropagation);
// 0 when nothing was done; otherwise a value whose low byte is 1.
int SetEditRecordText(const TCHAR* text, int kind, uint8_t withUndo);
// A new NUL-terminated copy (new[]; room for 1,024 more characters) of a text item's text; null
// for kinds without text.
TCHAR* GetTextRecordString(const uint8_t* item);
// Writes a whole text item into buffer (EditTextBufferSize bytes); x and y in view page units.
// Answers the item's length; 0 (after "ER_textlong") when the text does not fit the item's length
// field, and 0 for kinds without text.
int BuildTextRecord(uint8_t* buffer, int kind, const TCHAR* text, int32_t x, int32_t y);
void DeleteEditItem(uint8_t withUndo, uint8_t reattachSymbols);
void RemoveStreamItem(uint8_t* stream, int32_t offset, int32_t staff);
bool IsEditableTextKind(int kind);
// Where a new page text goes: the end of the current page's part of the page-text stream (two
// bytes before the stream's end on the last page, else one before the next page's start; at least 0).
int32_t PageTextEndOffset();
bool IsPageTextKind(int kind);

// Re-pitching helpers shared with the storing routines: the key of a key-signature byte as a
// signed count; re-pitching from an offset for a new clef, clef octave and key (100: the one in
// force), refitting, without rewriting key signatures, transposition unchanged; the context in
// force; the stems of the beam group around a note.
int KeyCountOfSignature(uint8_t b);
void RepitchFrom(int32_t staff, int32_t offset, int32_t clef, int32_t octave, int32_t key);
void PitchContextAt(int32_t staff, int32_t offset, int32_t* key, int32_t* clef, int32_t* octave);
// Re-pitches from `from` for the clef or key signature the edit record holds: a clef's clef and
// octave; a key signature's key, or for a passed-over one the key in force at contextAt.
void RepitchForEditRecord(int32_t staff, int32_t contextAt, int32_t from);
void SetStemsAround(int32_t staff, int32_t offset);
