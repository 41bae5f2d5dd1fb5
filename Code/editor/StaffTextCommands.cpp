/*
 * Builds bar-rest, text and tuplet records in the shared EditRecordBuffers and passes them on to
 * be placed or inserted. The text commands fill the text buffer through WriteTextRecord. With
 * nothing selected that record waits for a placing click; otherwise PrepareFirstSelected makes the
 * lowest selected item the EditRecord, and the text is attached to it. EditRecord therefore means
 * the new record before that step and the target after it.
 */
#include "StaffTextCommands.h"

#include "Clipboard.h"
#include "CreateCommands.h"
#include "EditCommands.h"
#include "KeypadLayouts.h"
#include "MouseEditing.h"
#include "Selection.h"
#include "UndoRing.h"
#include "export/ScoreStreamItems.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "score/BuiltInTexts.h"
#include "score/EditRecords.h"
#include "score/OutputWindowState.h"

#include <cstring>
#include <string>

namespace {

// A negative keypad voice counts as voice 0; the mask keeps the result at 0-3, which fits the two
// top bits of a rest's second byte.
int KeypadVoice() { return CurrentKeypadVoice >= 0 ? CurrentKeypadVoice & 3 : 0; }

struct BuiltInTextRow {
    int32_t code;
    int kind;
    int textId;
    uint8_t offsetY;   // sign-magnitude: 0x87 seven below, 5 five above
};
constexpr BuiltInTextRow BuiltInTexts[] = {
    {0, 21, 396, 0x87}, {1, 22, 397, 5}, {2, 23, 398, 5}, {3, 1, 399, 0x87}, {4, 0, 401, 0x87}, {256, 4, 400, 5},
};

bool IsChordOrRest(const uint8_t* r) { return r && ((r[0] & 7) == 4 || (r[0] & 7) == 5); }

// A staff text for the selection: with nothing selected it waits for the click that places it;
// otherwise it is attached to the first selected item when that is a chord or a rest.
void PlaceOrAttachStaffText(void (*attach)(uint8_t*))
{
    // The local pointer is needed later: once the selected item is prepared, EditRecord is the
    // target and no longer this text.
    uint8_t* text = EditRecordBuffers.text;
    EditRecord = text;
    if (EditItemIndex < 0 && SelectedItemCount == 0) {
        KeypadInsertPending = 0;
        BeginPlacingRecord();
        return;
    }
    if (!PrepareFirstSelected())
        return;
    PasteMode = 0;
    if (!IsChordOrRest(EditRecord))
        return;
    PlacingSymbol = 1;
    AttachWithSelection([&] { attach(text); });
    PlacingSymbol = 0;
}

} // namespace

int WriteTextRecord(uint8_t* record, int kind, const uint8_t* header, int headerLength, const TCHAR* text)
{
    const bool wide = FileFormatVersion >= 3;
    // The length field counts from h on, so it covers header and text but neither the bytes before
    // h nor the terminating zero. A 2-byte header with three characters gives 2 + 6 = 8 in the
    // 16-bit layout and 2 + 3 = 5 in the 8-bit one.
    const int h = TextHeaderOffset();
    record[0] = uint8_t((kind << 3) | 7);
    if (header)
        std::memcpy(record + h, header, size_t(headerLength));
    uint8_t* at = record + h + headerLength;
    if (wide) {
        std::u16string t = text ? std::u16string(text) : std::u16string();
        AdjustStoredText(t.data(), int(t.size()));
        for (char16_t c : t) {
            *at++ = uint8_t(c & 0xFF);
            *at++ = uint8_t(c >> 8);
        }
        *at = at[1] = 0;
    } else {
        const std::string narrow = text ? WideToMacRoman(text) : std::string();
        std::memcpy(at, narrow.data(), narrow.size());
        at += narrow.size();
        *at = 0;
    }
    const int length = int(at - record);
    const int field = length - h;
    record[1] = uint8_t(field & 0xFF);
    if (wide)
        record[2] = uint8_t(field >> 8);
    return length;
}

bool PrepareFirstSelected()
{
    if (EditItemIndex < 0 && SelectedItemCount <= 0)
        return false;
    const int32_t picked = PickedItemIndex;
    // PrepareEditRecord is run with the first selected item as the picked one; the user's own pick
    // is put back whether or not it succeeds.
    PickedItemIndex = FirstSelectedItem();
    const bool prepared = PrepareEditRecord(false);
    PickedItemIndex = picked;
    return prepared && EditItemIndex >= 0;
}

void AttachWithSelection(const std::function<void()>& attach)
{
    // A store with a list selection leaves the undo step and the refresh to its caller.
    const bool list = SelectedItemCount > 0;
    if (list)
        SaveUndoStep();
    attach();
    if (list)
        FinishScoreChange();
}

void CreateBarRest(int32_t count)
{
    if (count < 1 || count > MaxBarRestCount)
        return;
    uint8_t* rest = EditRecordBuffers.rest;
    // The count is split over two bytes: its low four bits go above the kind bits here, the rest
    // below the voice. Count 20 in voice 2 gives 0x4D and 0x81; the largest count, 511, leaves 31
    // for the second byte, just under bit 5.
    rest[0] = uint8_t(((count << 4) | 0x0D) & 0xFF);
    rest[1] = uint8_t((KeypadVoice() << 6) + (count >> 4));
    EditRecord = rest;
    ApplyCreatedRecord();
}

void InsertBuiltInText(int32_t code)
{
    const BuiltInTextRow* row = nullptr;
    for (const BuiltInTextRow& r : BuiltInTexts)
        if (r.code == code)
            row = &r;
    if (!row)
        return;
    TCHAR text[256] = {};
    GetBuiltInText(text, row->textId);
    const uint8_t header[] = {0, row->offsetY};
    WriteTextRecord(EditRecordBuffers.text, row->kind, header, 2, text);
    PlaceOrAttachStaffText(AttachTextToNote);
}

void InsertChordDiagram()
{
    const uint8_t payload[] = {0, 7, 2, 0, 0, 0, 0};
    // The null text adds no characters, so the record ends after the seven payload bytes.
    WriteTextRecord(EditRecordBuffers.text, 14, payload, 7, nullptr);
    PlaceOrAttachStaffText(AttachChordDiagramToNote);
}

void CreateTupletItem(int32_t n, int32_t m, bool bracket)
{
    // m is one byte of the record as well: a larger one would be stored cut to its low bits.
    if (n < 2 || n > 127 || m < 0 || m > 126 || EditItemIndex < 0)
        return;
    // The current note is copied before the insertion, cut to the buffer's size, and the copy is
    // what the insertion gets as its target.
    uint8_t target[sizeof EditRecordBuffers.note] = {};
    std::memcpy(target, EditRecord, size_t(std::min<int>(GetStreamItemLength(EditRecord), int(sizeof target))));
    uint8_t* t = EditRecordBuffers.spanner;
    // The bracket is bit 7 of the byte that holds n, which is why n stops at 127: a bracketed
    // triplet stores 3 + 128 = 131.
    const uint8_t bytes[] = {0x86, 0x00, 0x00, uint8_t(n + (bracket ? 128 : 0)), uint8_t(m)};
    std::memcpy(t, bytes, sizeof bytes);
    InsertTupletAtNote(t, target);
}
