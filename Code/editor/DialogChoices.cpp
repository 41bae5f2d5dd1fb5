/*
 * Links the dialogs to the commands that build records. The opening functions decode the current
 * item into remembered values or an opening struct, so a dialog shows the item or else the last
 * choice. The OK functions parse the text, remember the choice and call the creation commands;
 * fingering and chord diagram change EditRecord itself and store it at once, and reverb only sets
 * MidiOptions. The chord diagram's OK depends on the frame and placing flag that its opening set.
 */
#include "DialogChoices.h"

#include "CreateCommands.h"
#include "ChordDiagram.h"
#include "LineAndSymbolCommands.h"
#include "MouseEditing.h"
#include "Selection.h"
#include "StaffTextCommands.h"
#include "export/MidiFileWriter.h"
#include "platform/ShellBridges.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "score/EditRecords.h"
#include "score/InstrumentDictionary.h"

#include <algorithm>
#include <cmath>

// Reads blanks, one optional sign and then digits up to the first other character: " -12x" gives
// -12. Text without digits gives 0, so callers for whom 0 is wrong must test the range. The limit
// counts blanks and sign too.
int32_t ReadDialogNumber(const std::u16string& text, std::size_t limit)
{
    const std::u16string t = text.substr(0, limit);
    std::size_t i = 0;
    while (i < t.size() && (t[i] == u' ' || t[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+'))
        negative = t[i++] == u'-';
    int64_t v = 0;
    for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i)
        v = v * 10 + (t[i] - u'0');   // seven characters cannot overflow
    return int32_t(negative ? -v : v);
}

namespace {
std::u16string NumberText(int32_t v)
{
    const std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
}
// Null without a current item; callers test for it before reading the class bits.
const uint8_t* CurrentRecord() { return EditItemIndex >= 0 ? DrawnItemRecord(EditItemIndex) : nullptr; }
}

// Reverb

const int ReverbPresetPercent[6] = {0, 16, 32, 48, 64, 80};
std::u16string ReverbPercentText;

// Rounds to the nearest level of 0-127 and clamps: 50 percent gives 64, 200 gives 127 and a
// negative percentage 0.
int ReverbLevelOfPercent(int32_t percent)
{
    const int level = int(float(percent) * 127.0f / 100.0f + 0.5f);
    return std::clamp(level, 0, 127);
}

// Rounds as well, so level 64 (50.4 percent) reads as 50 again.
int ReverbPercentOfLevel(int32_t level) { return int(float(level) * 100.0f / 127.0f + 0.5f); }

namespace {
// Rounded as in ReverbLevelOfPercent: 16 percent is 20.32 and gives 20, 48 is 60.96 and gives 61.
int PresetLevel(int radio) { return int(ReverbPresetPercent[radio] * 1.27 + 0.5); }
}

ReverbOpening ReverbDialogOpen()
{
    ReverbPercentText = NumberText(ReverbPercentOfLevel(MidiOptions.reverbDepth));
    ReverbOpening o{MidiOptions.reverbOn, ReverbOtherRadio, ReverbPercentText};
    // The radio is found by level, not by how it was entered: 16 typed as another percentage is
    // level 20 and opens on the 16 percent radio next time.
    for (int r = 0; r < 6; ++r)
        if (PresetLevel(r) == MidiOptions.reverbDepth) {
            o.radio = r;
            break;
        }
    return o;
}

void ReverbDialogOK(bool useReverb, int radio, const std::u16string& otherText)
{
    MidiOptions.reverbOn = useReverb;
    if (radio >= 0 && radio < 6) {
        MidiOptions.reverbDepth = PresetLevel(radio);
    } else if (radio == ReverbOtherRadio) {
        MidiOptions.reverbDepth = ReverbLevelOfPercent(ReadDialogNumber(otherText));
        // The text is rebuilt from the stored level, so an entry of 200 comes back as 100.
        ReverbPercentText = NumberText(ReverbPercentOfLevel(MidiOptions.reverbDepth));
    }
}

// Time signature

TimeSigMemory TimeSigRemembered;

// Inverse of 1 << (7 - code): 4 gives code 5 and 128 gives 0. Anything but a power of two from 1
// to 128 gives -1.
int TimeSigDenominatorCode(int32_t denominator)
{
    for (int code = 0; code <= 7; ++code)
        if (denominator == (1 << (7 - code)))
            return code;
    return -1;
}

TimeSigOpening TimeSigDialogOpen()
{
    TimeSigOpening o{TimeSigCustom, u"4", u"4", TimeSigRemembered.hidden};
    const uint8_t* r = CurrentRecord();
    bool selected = r && (r[0] & 7) == 3;
    if (selected) {
        // Undoes the packing of CreateTimeSignature: 0x33, 0x04 reads as 6 over 1 << 3, that is
        // 6/8.
        const int top = r[0] >> 3, code = r[1] & 7;
        const bool symbol = (r[1] & 0x20) != 0;
        const int bottom = 1 << (7 - code);
        // The item's values replace the remembered ones, so they also appear at a later opening
        // with no time signature selected.
        TimeSigRemembered.top = NumberText(top);
        TimeSigRemembered.bottom = NumberText(bottom);
        TimeSigRemembered.hidden = (r[1] & 8) != 0;
        TimeSigRemembered.remembered = true;
        struct Preset { int top, bottom; bool symbol; int radio; };
        static const Preset presets[] = {{4, 4, true, TimeSigC44}, {2, 2, true, TimeSigC22}, {2, 2, false, TimeSig22},
                                         {2, 4, false, TimeSig24}, {3, 4, false, TimeSig34}, {4, 4, false, TimeSig44},
                                         {6, 8, false, TimeSig68}};
        // The symbol flag must match too: 4/4 has one radio with it and one without. A signature
        // matching no preset, such as 5/4, stays on the custom radio.
        for (const Preset& p : presets)
            if (p.top == top && p.bottom == bottom && p.symbol == symbol) {
                o.radio = p.radio;
                break;
            }
    }
    if (TimeSigRemembered.remembered) {
        o.top = TimeSigRemembered.top;
        o.bottom = TimeSigRemembered.bottom;
    }
    o.hidden = TimeSigRemembered.hidden;
    return o;
}

bool TimeSigDialogOK(int radio, int32_t top, int32_t bottom, bool hidden)
{
    int numerator = 0, code = 0;
    bool symbol = false;
    switch (radio) {
    case TimeSigCustom:
        code = TimeSigDenominatorCode(bottom);
        // The numerator has five bits in the record, so 31 is the largest. A refusal returns
        // before anything is remembered or created.
        if (top < 1 || top > 31 || code < 0) {
            SystemBeep();
            return false;
        }
        numerator = top;
        break;
    case TimeSigC22: numerator = 2, code = 6, symbol = true; break;
    case TimeSigC44: numerator = 4, code = 5, symbol = true; break;
    case TimeSig68: numerator = 6, code = 4; break;
    case TimeSig44: numerator = 4, code = 5; break;
    case TimeSig34: numerator = 3, code = 5; break;
    case TimeSig22: numerator = 2, code = 6; break;
    case TimeSig24: numerator = 2, code = 5; break;
    // An unknown radio leaves the numerator 0; nothing is created, yet the result is true.
    default: break;
    }
    if (numerator != 0) {
        TimeSigRemembered.hidden = hidden;
        CreateTimeSignature(numerator, code, symbol, hidden);
    }
    return true;
}

// Key signature

int32_t KeySigRememberedCount = 1;
bool KeySigRememberedSharps = false;

void KeySigDialogOpen()
{
    const uint8_t* r = CurrentRecord();
    if (r && (r[0] & 7) == 2) {
        // Reads the byte CreateKeySignature builds: 0x2A gives a count of 2 with sharps.
        KeySigRememberedCount = (r[0] >> 4) & 7;
        KeySigRememberedSharps = (r[0] & 8) != 0;
    }
}

bool KeySigDialogOK(const std::u16string& text, bool flatOn)
{
    const int32_t n = ReadDialogNumber(text);
    // As unsigned, a negative number becomes very large, so one comparison refuses both -1 and 8.
    if (uint32_t(n) > 7)
        return false;
    KeySigRememberedCount = n;
    KeySigRememberedSharps = !flatOn;
    // Index 7 is the signature without accidentals: 3 flats become 4, 2 sharps become 9, and 0
    // gives 7 either way.
    CreateKeySignature(flatOn ? 7 - n : 7 + n);
    return true;
}

// Fingering

void FingeringDialogItems(const uint8_t* record, int items[5])
{
    // The first finger's value is one above its dialog item, and the write adds the one again.
    // Values 0 and 1 both open as item 0, which is written back as 1.
    items[0] = std::max(GetFingerValue(record, 0) - 1, 0);
    for (int i = 1; i < 5; ++i)
        items[i] = GetFingerValue(record, i);
}

void FingeringDialogWrite(uint8_t* record, const int items[5])
{
    SetFingerValue(record, 0, items[0] + 1);
    for (int i = 1; i < 5; ++i)
        SetFingerValue(record, i, items[i]);
}

void FingeringDialogOK(const int items[5])
{
    if (!EditRecord)
        return;
    FingeringDialogWrite(EditRecord, items);
    // The third argument, which asks for the undo step in the creation commands too, is 0 while a
    // symbol is being placed.
    StoreEditRecord(true, 0, PlacingSymbol == 0, 1, 0);
    EditRecordLength = GetStreamItemLength(EditRecord);
    QueueWindowRedraw(OutputWindow);
}

// Tuplet

int32_t TupletRememberedNumber = 3;
bool TupletRememberedBracket = true;

TupletNumbers ParseTupletText(const std::u16string& text)
{
    std::u16string t = text.substr(0, 7);
    int32_t m = 0;
    const std::size_t colon = t.find(u':');
    if (colon != std::u16string::npos) {
        // The part after the colon is read before the resize cuts it off: "3:2" gives n 3 and m 2,
        // while "5" leaves m at 0, not given.
        m = ReadDialogNumber(t.substr(colon + 1));
        t.resize(colon);
    }
    return {ReadDialogNumber(t), m};
}

void TupletDialogOK(const std::u16string& text, bool bracket)
{
    const TupletNumbers t = ParseTupletText(text);
    // Only n and the bracket are remembered; m goes to CreateTuplet and is not kept.
    TupletRememberedNumber = t.n;
    TupletRememberedBracket = bracket;
    CreateTuplet(t.n, t.m, bracket);
}

void TupletDialogApplyToAll(bool bracket)
{
    TupletRememberedBracket = bracket;
    SetAllTupletBrackets(bracket);
}

// Bar rest

int32_t BarRestRememberedCount = 2;

int32_t BarRestDialogOpen()
{
    const uint8_t* r = CurrentRecord();
    // The count is split: its low four bits lie in the upper half of byte 0, the next five in byte
    // 1. 0x4D followed by 0x01 gives 4 + 16 = 20 bars.
    if (r && (r[0] & 0x0F) == 0x0D)
        BarRestRememberedCount = (r[0] >> 4) | ((r[1] & 0x1F) << 4);
    return BarRestRememberedCount;
}

bool BarRestDialogOK(const std::u16string& text)
{
    // The store keeps 511 bars at most; a larger count would make a rest the score cannot show.
    const int32_t count = ReadDialogNumber(text);
    if (count < 1 || count > MaxBarRestCount) {
        SystemBeep();
        return false;
    }
    BarRestRememberedCount = count;
    CreateBarRest(count);
    return true;
}

// Clef

int32_t ClefRememberedRow = 0;

int32_t ClefDialogOpen()
{
    // The row changes only when the current item is a clef; otherwise the last chosen row is
    // shown.
    GetSelectedClefIndex(&ClefRememberedRow);
    return ClefRememberedRow;
}

void ClefDialogOK(int32_t row, bool rewrite)
{
    if (row < 0 || row > 16)
        return;
    ClefRememberedRow = row;
    // Set before CreateClef, which may store the record at once.
    RewriteNotes = rewrite;
    CreateClef(row);
}

// Symbol

const int32_t SymbolDialogCodes[9] = {225, 224, 211, 212, 213, 214, 215, 208, 209};
// Runs parallel to SymbolDialogCodes: row 0 is the segno with code 225. Reorder both together.
const char* const SymbolDialogImages[9] = {"segno", "coda", "tremelo", "mordentu", "mordentl",
                                           "turn", "turni", "pedalon", "pedaloff"};
// Same row order as the byte table behind CreateClef, since the row is passed on unchanged.
const char* const ClefDialogImages[17] = {
    "clef_treble", "clef_alto", "clef_tenor", "clef_bass", "clef_trebleup15", "clef_trebleup8",
    "clef_trebledown8", "clef_frenchtreble", "clef_soprano", "clef_mezzosoprano", "clef_tenordown8",
    "clef_bassup8", "clef_bassdown8", "clef_baritone", "clef_tab6", "clef_tab4", "clef_percussion"};

void SymbolDialogOK(int32_t row)
{
    if (row >= 0 && row < 9)
        CreateSymbol(SymbolDialogCodes[row]);
}

// Repeats the initial values of the definitions above, so a changed default must be changed in
// both places. The chord dialog's frame and placing flag are not needed here, as its opening sets
// both anew.
void ResetDialogChoices()
{
    ReverbPercentText.clear();
    TimeSigRemembered = {};
    KeySigRememberedCount = 1;
    KeySigRememberedSharps = false;
    TupletRememberedNumber = 3;
    TupletRememberedBracket = true;
    BarRestRememberedCount = 2;
    ClefRememberedRow = 0;
    RewriteNotes = false;
}

// Chord diagram

GuitarFrame ChordDialogFrame;
bool ChordDialogSavedPlacing = false;

ChordDialogOpening ChordDiagramDialogOpen()
{
    ChordDialogOpening o{0, 0, 0, false, false, PlacingSymbol != 0};
    ChordDialogFrame = GuitarFrame{};
    if (EditRecord) {
        o.key = GetChordKey(EditRecord);
        o.type = GetChordType(EditRecord);
        o.bass = GetChordBass(EditRecord);
        o.showSymbol = GetShowChordSymbol(EditRecord) != 0;
        o.showDiagram = GetShowChordDiagram(EditRecord) != 0;
        ChordDiagram d;
        // If the record cannot be decoded, the frame keeps the fresh state given above.
        if (DecodeChordDiagram(EditRecord, &d)) {
            ChordDialogFrame.baseFret = d.firstFret;
            for (int i = 0; i < 6; ++i)
                ChordDialogFrame.strings[i] = d.strings[i];
        }
    }
    ChordDialogSavedPlacing = PlacingSymbol != 0;
    return o;
}

void ChordDiagramDialogOK(bool showSymbol, int key, int type, int bass, bool showDiagram)
{
    if (!EditRecord)
        return;
    // Puts back the placing state noted at opening, because the store call below derives its undo
    // argument from it.
    PlacingSymbol = ChordDialogSavedPlacing ? 1 : 0;
    SetChordSymbolFields(EditRecord, showSymbol, key, type, bass);
    ChordDiagram d;
    // The stored fields hold 0-15 and 0-7; the stepper and the clicks stay inside them.
    d.firstFret = uint8_t(ChordDialogFrame.baseFret & 0x0F);
    // Strings are capped, not masked as the fret is: 9 becomes 7, while a first fret of 17 would
    // wrap to 1.
    for (int i = 0; i < 6; ++i)
        d.strings[i] = uint8_t(std::min<int>(ChordDialogFrame.strings[i], 7));
    EncodeChordDiagram(EditRecord, showDiagram, d);
    StoreEditRecord(true, 0, PlacingSymbol == 0, 1, 0);
    EditRecordLength = GetStreamItemLength(EditRecord);
    // Cleared only after the store, which still reads it.
    PlacingSymbol = 0;
    QueueWindowRedraw(OutputWindow);
}
