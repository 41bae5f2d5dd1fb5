/*
 * Converts a text item between its stored form and what the edit dialog shows, and words its
 * effect in MIDI playback. DecodeTextForEditing splits a stored text into style flags and readable
 * text, and EncodeEditedText joins them again for StoreEditedText, which writes the edit record.
 * Both directions take the note-symbol tags from the same built-in texts, so a tag shown in the
 * field can be recognised when it comes back. DescribeMidiEffect picks a message by kind and, for
 * some staff kinds, by parsing the text.
 */
#include "TextItemEdit.h"
#include "export/MidiTimeMap.h"
#include "platform/Messages.h"
#include "platform/WideFormat.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "score/BuiltInTexts.h"
#include "score/EditRecords.h"
#include "score/InstrumentDictionary.h"

#include <cstdlib>

namespace {

// The position in a table is the item's index within its group, so the order must match the menu.
// No kind stands in both tables, which lets StyleItemOfTextKind search one after the other without
// knowing the group.
constexpr int32_t StaffGroupKinds[9] = {21, 22, 23, 1, 4, 0, 9, 10, 12};
constexpr int32_t PageGroupKinds[6] = {5, 25, 6, 7, 8, 17};
// Style codes at the front count towards this limit too.
constexpr int RecordTextLimit = 159;
// Codes 1-7 are added to this base, giving the built-in texts 1294-1300.
constexpr int NoteSymbolTextBase = 1293;

std::u16string NoteSymbolText(int code)
{
    TCHAR buffer[256] = {};
    GetBuiltInText(buffer, NoteSymbolTextBase + code);
    return buffer;
}

// Code 8 belongs to the leading run but sets no flag, so decoding drops it there.
bool IsStyleCode(TCHAR c) { return c == 126 || c == 13 || c == 15 || c == 17 || c == 8; }

std::u16string Message(const char* key)
{
    TCHAR buffer[256] = {};
    getMessage(key, buffer, 256);
    return buffer;
}

// The text goes in as an argument and not as the format, so a percent sign in it is printed as it
// stands.
void Put(TCHAR* line, const std::u16string& text)
{
    formatWide(line, 256, u"%s", text.c_str());
}

void PutNumber(TCHAR* line, const char* before, int32_t value, const char* after)
{
    formatWide(line, 256, u"%s%d%s", Message(before).c_str(), static_cast<int>(value), Message(after).c_str());
}

bool Contains(const TCHAR* text, const char16_t* word)
{
    int start = 0;
    return FindTextInString(text, word, false, false, &start);
}

void DescribeRepeatEnding(const TCHAR* text, TCHAR* line)
{
    // At most eight ending numbers are listed.
    int32_t numbers[8] = {};
    const int count = ParseNumberList(text, numbers, 8);
    std::u16string out = Message("MIDIEFFECT_REPEATENDING");
    const std::u16string comma = Message("MGS_commaspace");
    for (int i = 0; i < count; ++i) {
        TCHAR number[32] = {};
        formatWide(number, 32, u"%d", static_cast<int>(numbers[i]));
        if (i > 0) out += comma;
        out += number;
    }
    // 255 characters leave room for the terminating zero in the 256-character line.
    Put(line, out.substr(0, 255));
}

void DescribeExpression(const TCHAR* text, TCHAR* line)
{
    int code = 0;
    int32_t value = 0;
    // Without a recognised word the code is reset to 0, which ends in the marker line of the
    // default case.
    if (!FindTempoWord(text, &code, &value)) code = 0;
    switch (code) {
    case 1: PutNumber(line, "MIDIEFFECT_VELOCITY", value, "MIDIEFFECT_PERCENT"); return;
    case 2:
        // The sign picks the wording and the number is shown without it: -10 is described as a
        // decrease of 10.
        PutNumber(line, value >= 0 ? "MIDIEFFECT_VELOCITYINC" : "MIDIEFFECT_VELOCITYDEC", std::abs(value),
                  "MIDIEFFECT_PERCENT");
        return;
    case 3: Put(line, Message("MIDIEFFECT_VELOCITYSLIDE")); return;
    case 5: PutNumber(line, "MIDIEFFECT_NOTEDURATION", value, "MIDIEFFECT_PERCENT"); return;
    case 8:
        // The value -1 stands for the default patch; other values are looked up one higher, so
        // value 0 asks for the name of program 1.
        if (value == -1) {
            Put(line, Message("MIDIEFFECT_PATCHDEFAULT"));
        } else {
            const TCHAR* name = GeneralMidiProgramName(value + 1);
            formatWide(line, 256, u"%s%s", Message("MIDIEFFECT_PATCH").c_str(), name ? name : u"Unknown");
        }
        return;
    default: Put(line, Message("MIDIEFFECT_MARKER")); return;
    }
}

void DescribeTempo(const TCHAR* text, TCHAR* line)
{
    int32_t tempo = 0;
    int unit = 0;
    // A metronome marking is tried first, and tempo words are searched only when the text is none.
    // A unit without its own key gets the QPM wording.
    if (ParseMetronomeText(text, &tempo, &unit)) {
        const char* unitKey = unit == 1   ? "MIDIEFFECT_HPM"
                              : unit == 3 ? "MIDIEFFECT_EPM"
                              : unit == 7 ? "MIDIEFFECT_DSPM"
                              : unit == 8 ? "MIDIEFFECT_DHPM"
                              : unit == 9 ? "MIDIEFFECT_DQPM"
                                          : "MIDIEFFECT_QPM";
        PutNumber(line, "MIDIEFFECT_TEMPO", tempo, unitKey);
        return;
    }
    int code = 0;
    int32_t value = 0;
    // The search runs before the code is compared, so the branch for code 6 can still use the code
    // and value it filled in.
    if (FindTempoWord(text, &code, &value) && code == 7) {
        PutNumber(line, "MIDIEFFECT_TEMPOSCALE", value, "MIDIEFFECT_PERCENT");
    } else if (code == 6) {
        PutNumber(line, "MIDIEFFECT_TEMPO", value, "MIDIEFFECT_QPM");
    } else {
        Put(line, Message("MIDIEFFECT_NONE"));
    }
}

} // namespace

// The 0 for an index outside the group is also a real kind, that of staff item 5, so callers can't
// tell the two apart by the result.
int32_t TextKindOfStyleItem(bool staffGroup, int32_t index)
{
    if (staffGroup) return index >= 0 && index < 9 ? StaffGroupKinds[index] : 0;
    return index >= 0 && index < 6 ? PageGroupKinds[index] : 0;
}

int32_t StyleItemTextKind(int32_t menuIndex)
{
    if (menuIndex >= 0 && menuIndex < 9) return StaffGroupKinds[menuIndex];
    // Index 9 is skipped, so the page group starts at 10: menu index 12 reads PageGroupKinds[2],
    // kind 6.
    if (menuIndex >= 10 && menuIndex < 16) return PageGroupKinds[menuIndex - 10];
    return 0;
}

// For a page kind the result counts from the start of the page group, not of the menu: kind 6
// gives 2. An unknown kind gives 0, the same as kinds 21 and 5.
int32_t StyleItemOfTextKind(int32_t kind)
{
    for (int32_t i = 0; i < 9; ++i)
        if (StaffGroupKinds[i] == kind) return i;
    for (int32_t i = 0; i < 6; ++i)
        if (PageGroupKinds[i] == kind) return i;
    return 0;
}

std::u16string DecodeTextForEditing(const TCHAR* stored, TextStyleFlags* flags)
{
    *flags = TextStyleFlags{};
    size_t i = 0;
    // The leading run is the only place where 126 is the hidden flag; a tilde later in the text
    // is the end of the printed text and is kept so that an unchanged text is stored as it was.
    for (; stored[i] != 0 && IsStyleCode(stored[i]); ++i) {
        if (stored[i] == 126) flags->hide = true;
        if (stored[i] == 13) flags->bold = true;
        if (stored[i] == 15) flags->italic = true;
        if (stored[i] == 17) flags->underline = true;
    }
    std::u16string out;
    for (; stored[i] != 0; ++i) {
        const TCHAR c = stored[i];
        // Symbol codes must be tested before the control range, since 1-7 are below 32 and would
        // otherwise be dropped.
        if (c >= 1 && c <= 7) out += NoteSymbolText(c);
        else if (c < 32 || (c >= 127 && c <= 159)) continue;
        else out += c;
    }
    return out;
}

std::u16string EncodeEditedText(const TCHAR* typed, const TextStyleFlags& flags)
{
    std::u16string text;
    if (flags.hide) text += char16_t(126);
    if (flags.bold) text += char16_t(13);
    if (flags.italic) text += char16_t(15);
    if (flags.underline) text += char16_t(17);
    text += typed;
    // The cut comes before the tags are replaced, so each tag counts with its full typed length
    // and not as one character.
    if (text.size() > RecordTextLimit) text.resize(RecordTextLimit);
    std::u16string tags[8];
    for (int code = 1; code <= 7; ++code) tags[code] = NoteSymbolText(code);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'<') continue;
        for (int code = 1; code <= 7; ++code) {
            const std::u16string& tag = tags[code];
            // An empty tag has to be skipped: it would match at every bracket, and its size minus
            // one would wrap and erase the rest of the text.
            if (tag.empty() || text.size() - i < tag.size()) continue;
            if (CompareTextNoCaseN(text.c_str() + i, tag.c_str(), static_cast<int>(tag.size())) != 0) continue;
            // The code takes the place of the bracket and the rest of the tag goes, so a
            // six-character tag shortens the text by five. The scan then continues behind the
            // code.
            text[i] = char16_t(code);
            text.erase(i + 1, tag.size() - 1);
            break;
        }
    }
    return text;
}

bool StoreEditedText(const TCHAR* typed, int32_t kind, const TextStyleFlags& flags, bool placing)
{
    std::u16string field(typed);
    if (field.size() > 511) field.resize(511);
    const std::u16string text = EncodeEditedText(field.c_str(), flags);
    if (!SetEditRecordText(text.c_str(), kind, placing ? 0 : 1)) return false;
    QueueWindowRedraw(OutputWindow);
    return true;
}

bool DescribeMidiEffect(bool staffGroup, int32_t kind, const TCHAR* text, TCHAR* line)
{
    // For page texts the kind alone decides; the text isn't looked at.
    if (!staffGroup) {
        const char* key = kind == 5                                         ? "MIDIEFFECT_TITLE"
                          : kind == 8                                       ? "MIDIEFFECT_COPYRIGHT"
                          : kind == 6 || kind == 7 || kind == 17 || kind == 25 ? "MIDIEFFECT_TEXT"
                                                                            : "MIDIEFFECT_NONE";
        Put(line, Message(key));
        return true;
    }
    switch (kind) {
    case 0:
    case 4:
    case 22: Put(line, Message("MIDIEFFECT_MARKER")); break;
    case 1: Put(line, Message("MIDIEFFECT_LYRIC")); break;
    case 9: Put(line, Message(Contains(text, u"To") ? "MIDIEFFECT_GOTOCODA" : "MIDIEFFECT_CODA")); break;
    case 10: {
        // The order matters: a text with both words counts as coda, and the exact match with fine
        // must precede the search for it, which would otherwise take that text as well.
        const char* key = text[0] == 0                           ? "MIDIEFFECT_SEGNO"
                          : Contains(text, u"coda")               ? "MIDIEFFECT_GOTOSEGNOTHENCODA"
                          : CompareTextNoCase(text, u"fine") == 0 ? "MIDIEFFECT_SEGNOFINE"
                          : Contains(text, u"fine")               ? "MIDIEFFECT_GOTOSEGNOFINE"
                                                                  : "MIDIEFFECT_GOTOSEGNO";
        Put(line, Message(key));
        break;
    }
    case 12: DescribeRepeatEnding(text, line); break;
    case 21: DescribeExpression(text, line); break;
    case 23: DescribeTempo(text, line); break;
    default: Put(line, Message("MIDIEFFECT_NONE")); break;
    }
    return true;
}
