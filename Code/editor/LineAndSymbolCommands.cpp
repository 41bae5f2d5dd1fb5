/*
 * Builds new records for lines, page texts, chord diagrams, fingerings and symbols, and gives them
 * a place in the score. Each creation command fills a template in EditRecordBuffers and points
 * EditRecord at it. Page texts then wait for a click, while the others go through AttachOrPlace,
 * which either waits in the same way or attaches the record to the first selected item. The
 * transposition command stands apart: it rewrites a staff through RepitchStaffFrom and queues a
 * redraw.
 */
#include "LineAndSymbolCommands.h"

#include "Clipboard.h"
#include "MouseEditing.h"
#include "Selection.h"
#include "StaffTextCommands.h"
#include "export/ScoreStreamItems.h"
#include "SymbolPlacement.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "score/BuiltInTexts.h"
#include "score/EditRecords.h"
#include "score/InstrumentDictionary.h"
#include "score/OutputWindowState.h"
#include "score/PageData.h"
#include "score/PageMargins.h"
#include "score/Repitch.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace {

int ClassOf(const uint8_t* r) { return r ? r[0] & 7 : -1; }
bool IsChordOrRest(const uint8_t* r) { return ClassOf(r) == 4 || ClassOf(r) == 5; }

// With nothing selected the record in the EditRecord waits for the click; otherwise the first
// selected item is prepared and handed to attach (with a copy of its record).
void AttachOrPlace(const std::function<void(const std::vector<uint8_t>& target)>& attach)
{
    // The order matters to callers: EditRecord must already point at the new template here,
    // because that is what waits for the click. KeypadInsertPending is cleared so the click does
    // not take it for a keypad insertion.
    if (EditItemIndex < 0 && SelectedItemCount <= 0) {
        KeypadInsertPending = 0;
        BeginPlacingRecord();
        return;
    }
    if (!PrepareFirstSelected())
        return;
    // From here EditRecord stands for the selected item and no longer for the template, which is
    // why the attach callbacks keep their own pointer to the new record.
    const std::vector<uint8_t> target(EditRecord, EditRecord + GetStreamItemLength(EditRecord));
    AttachWithSelection([&] { attach(target); });
}

// The attach operations that open a dialog run with PlacingSymbol set, on a note or rest only.
void AttachToNoteOrRest(const std::vector<uint8_t>& target, const std::function<void()>& attach)
{
    if (!IsChordOrRest(target.data()))
        return;
    PlacingSymbol = 1;
    attach();
    PlacingSymbol = 0;
}

void SetUnitScalesOfPage()
{
    // A page without a resolution is taken as 300 dpi.
    const double r = OutputPageData.resolution > 0 ? OutputPageData.resolution : 300;
    // Each scale is units per inch divided by dots per inch. At 254 dpi one dot is 1.0 tenth of a
    // millimetre, 0.5 of a fifth and 0.2 of a half; at the default of 300 the first is about
    // 0.847.
    TenthMillimetreScale = 254.0 / r;
    FifthMillimetreScale = 127.0 / r;
    HalfMillimetreUnitScale = 50.8 / r;
}

} // namespace

void CreateLine(int32_t kind)
{
    SetUnitScalesOfPage();
    uint8_t* text = EditRecordBuffers.text;
    uint8_t* span = EditRecordBuffers.spanner;
    if (kind == 0 || kind == 1) {
        const uint8_t hairpin[] = {0x00, 0x00, 0x14, 0x28, 0x00, 0x14, 0x0A};
        WriteTextRecord(text, kind == 0 ? 18 : 19, hairpin, 7, nullptr);
        EditRecord = text;
    } else if (kind == 2 || kind == 3) {
        // The two slurs differ in the top bit of the last byte alone: 0x88 above, 0x08 below. The
        // low three bits of 0x8E give class 6, so the record goes into the spanner template and
        // not the text one.
        const uint8_t slur[] = {0x8E, 0x00, 0x00, 0x40, uint8_t(kind == 2 ? 0x88 : 0x08)};
        std::memcpy(span, slur, sizeof slur);
        EditRecord = span;
    } else if (kind == 4) {
        const uint8_t ending[] = {0x00, 0x1E, 0x01};
        WriteTextRecord(text, 12, ending, 3, u"1.");
        EditRecord = text;
    } else {
        return;
    }
    AttachOrPlace([&](const std::vector<uint8_t>& target) {
        // Lines and slurs need a chord; with a rest or any other item as the first selected one
        // nothing is attached.
        if (ClassOf(target.data()) != 4)
            return;
        if (kind == 2 || kind == 3)
            AttachSlurToNote(span, target.data());
        else
            AttachLineToNote(text);
    });
}

void CreatePageText(int32_t n)
{
    static constexpr int Kinds[] = {5, 25, 6, 7, 8};
    if (n < 5 || n > 9)
        return;
    TCHAR name[64] = {};
    // The command number picks both the text kind and the built-in text: n = 6 gives kind 25 and
    // text 1230.
    GetBuiltInText(name, 1229 + (n - 5));
    WriteTextRecord(EditRecordBuffers.text, Kinds[n - 5], nullptr, 4, name);
    EditRecord = EditRecordBuffers.text;
    KeypadInsertPending = 0;
    BeginPlacingRecord();
}

void CreateChordDiagram()
{
    uint8_t* text = EditRecordBuffers.text;
    const uint8_t payload[] = {0x00, 0x07, 0x01, 0x00, 0x00, 0x00, 0x00};
    WriteTextRecord(text, 14, payload, 7, nullptr);
    ChordDiagram empty;
    const uint8_t strings[6] = {7, 3, 2, 0, 1, 0};
    std::copy(std::begin(strings), std::end(strings), empty.strings);
    EncodeChordDiagram(text, true, empty);
    const int h = TextHeaderOffset();
    // These two bytes are zeroed after EncodeChordDiagram, so that whatever the encoding left in
    // them does not stay.
    text[h + 5] = text[h + 6] = 0;
    EditRecord = text;
    AttachOrPlace([&](const std::vector<uint8_t>& target) {
        AttachToNoteOrRest(target, [&] { AttachChordDiagramToNote(text); });
    });
}

void CreateFingering()
{
    uint8_t* text = EditRecordBuffers.text;
    const uint8_t payload[] = {0x01, 0x00, 0x00, 0x00, 0x00};
    WriteTextRecord(text, 15, payload, 5, nullptr);
    EditRecord = text;
    AttachOrPlace([&](const std::vector<uint8_t>& target) {
        PasteMode = 0;
        AttachToNoteOrRest(target, [&] { AttachFingeringToNote(text); });
    });
}

void CreateSymbol(int32_t code)
{
    // Leaves 208, 209, 211 to 215, 224 and 225; any other code returns before a template is
    // touched.
    if (code < 208 || code > 225 || code == 210 || (code >= 216 && code <= 223))
        return;
    uint8_t* record;
    if (code <= 215) {
        record = EditRecordBuffers.spanner;
        const bool pedal = code <= 209;
        // The fourth byte numbers the symbol within its group: 209 gives 1 in the pedal group, 211
        // gives 0 and 215 gives 4 in the other.
        const uint8_t bytes[] = {uint8_t(pedal ? 0xD6 : 0xE6), 0x00, 0x00, uint8_t(pedal ? code - 208 : code - 211), 0x00};
        std::memcpy(record, bytes, sizeof bytes);
    } else {
        record = EditRecordBuffers.text;
        const uint8_t header[] = {0x00, 0x07};
        WriteTextRecord(record, code == 224 ? 9 : 10, header, 2, code == 224 ? u"To Coda" : u"D.S. al coda");
    }
    EditRecord = record;
    AttachOrPlace([&](const std::vector<uint8_t>& target) {
        PasteMode = 0;
        AttachToNoteOrRest(target, [&] { AttachSymbolToNote(record, target.data()); });
    });
}

// The streams are repitched by the instrument's own transposition less the interval: t = -2 and s
// = 3 give -5. A staff without a name counts as transposition 0.
void ApplyInstrumentTransposition(bool down, bool keySigs, int32_t staff, int32_t diatonic, int32_t chromatic)
{
    const int s = IntervalSemitones(down, diatonic, chromatic);
    // The staff names, like the streams, are kept by stream slot: staff 0 is slot 1.
    const int32_t slot = staff + 1;
    if (staff < 0 || slot >= PageStaffEntries)
        return;
    int8_t t = 0;
    if (OutputPageData.staffNames[slot][0])
        LookupInstrument(OutputPageData.staffNames[slot], &t, -1, nullptr, nullptr, nullptr);
    // The key starts from a different marker when the signatures are to be rewritten too; clef and
    // octave start the same way in both cases.
    int clef = PitchInForce, octave = PitchInForce, key = keySigs ? KeyInForceRewriting : PitchInForce;
    RepitchStaffFrom(slot, 0, true, keySigs, int8_t(t - s), &clef, &octave, &key);
    QueueWindowRedraw(OutputWindow);
}
