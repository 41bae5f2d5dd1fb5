// The text item edit dialog's back-end: the style menu's kinds, opening a stored text for the
// text field (note symbols as tags, the leading style codes as four flags), storing the typed text
// back into the edit record, and the one line that says what a text does in MIDI playback.
#pragma once

#include "platform/TChar.h"

#include <cstdint>
#include <string>

// The kind of item index of the staff group (0-8) or of the page group (0-5); 0 otherwise.
int32_t TextKindOfStyleItem(bool staffGroup, int32_t index);
// The kind of style menu index 0-15 (9, the separator, gives 0); 0 outside.
int32_t StyleItemTextKind(int32_t menuIndex);
// The index within its group of a kind; 0 for a kind without an entry.
int32_t StyleItemOfTextKind(int32_t kind);

struct TextStyleFlags {
    bool hide = false;
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

// The stored text as the field shows it: codes 1-7 as their note-symbol tags, the leading style
// run read into flags (cleared first) and left out, and the other control codes dropped.
std::u16string DecodeTextForEditing(const TCHAR* stored, TextStyleFlags* flags);
// The record text of a typed text: the style codes, then the text, cut to 159 characters, and
// each note-symbol tag (any case) turned back into its code.
std::u16string EncodeEditedText(const TCHAR* typed, const TextStyleFlags& flags);
// Stores the typed text into the edit record with SetEditRecordText and queues a redraw of the
// output window; false (nothing changed) when the record refuses it.
bool StoreEditedText(const TCHAR* typed, int32_t kind, const TextStyleFlags& flags, bool placing);

// The MIDI-effect line of a text as typed into line (256 characters); always true.
bool DescribeMidiEffect(bool staffGroup, int32_t kind, const TCHAR* text, TCHAR* line);
