/*
 * Decides whether a piece of text on the page is an expression, technique, tempo or miscellaneous
 * text, and ties it to a note or rest. Each classifier follows the same path: it refuses by flags
 * and options, tests the wording unless the item's kind already names the type, picks a stave of
 * the current system, searches for the nearest target and attaches a mark carrying the item
 * number. A MarkTarget is handed through successive searches and keeps the best hit so far, so the
 * order of the searches and their penalties decide the outcome. The text class is set last, and
 * may be the dropped class although the mark has been attached.
 */
#include "reading/interpretation/NoteMarkTexts.h"

#include "platform/Messages.h"
#include "reading/interpretation/ChordSymbolTexts.h"
#include "reading/interpretation/ReadingOptions.h"
#include "reading/interpretation/RegionTextChecks.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/TextCharacters.h"
#include "score/InstrumentDictionary.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool IsGap(TCHAR c) { return CharHasType(c, 0x4000) && !IsControlChar(c); }

// Appends to a caller's buffer of kMarkTextUnits units. The text is terminated after each added
// character, and what does not fit is silently cut off.
struct OutText {
    TCHAR* out;
    int32_t length = 0;
    void Add(TCHAR c)
    {
        if (length < kMarkTextUnits - 1) {
            out[length++] = c;
            out[length] = 0;
        }
    }
    void Add(const TCHAR* s)
    {
        for (; *s; ++s)
            Add(*s);
    }
};

// The list is a run of terminated strings closed by an empty one, so stepping past a word's
// terminator reaches the next word. Case is ignored.
bool InList(const std::u16string& word, const char* list)
{
    for (const char* w = list; *w; w += std::strlen(w) + 1)
        if (CompareTextNoCaseAlt(word.c_str(), NarrowToWide(w, 0, 1)) == 0)
            return true;
    return false;
}

// Words of the text are looked up in the list; what is not a word (digits, stray punctuation) is
// left out of the normal form.
bool WordListTest(const TCHAR* t, const char* list, TCHAR* out)
{
    out[0] = 0;
    OutText text{out};
    TCHAR gap[8] = {u' ', 0};
    getMessage("MGS_space", gap, 8);
    // Guarantees a terminator whatever length the message has.
    gap[7] = 0;
    const int32_t n = int32_t(TCharLength(t));
    bool found = false;
    for (int32_t k = 0; k < n;) {
        const TCHAR c = t[k];
        if (IsGap(c)) {
            text.Add(gap);
            ++k;
            continue;
        }
        if (!IsAlpha(c)) {
            ++k;
            continue;
        }
        int32_t e = k;
        while (e < n && (IsAlpha(t[e]) || t[e] == u'-' || t[e] == u'.'))
            ++e;
        const std::u16string word(t + k, t + e);
        std::u16string trimmed = word;
        // Both spellings are looked up, so "dim." matches a list entry with or without its full
        // stop. The word starts with a letter, so trimming cannot empty it.
        while (trimmed.size() > 1 && (trimmed.back() == u'-' || trimmed.back() == u'.'))
            trimmed.pop_back();
        if (InList(word, list) || InList(trimmed, list)) {
            text.Add(MatchCase(word.c_str(), word.c_str()));
            found = true;
        } else {
            text.Add(word.c_str());
        }
        // Puts back a full stop only if the copied word does not already end in one, so an
        // abbreviation ends up with exactly one.
        if (word.back() == u'.' && (text.length == 0 || out[text.length - 1] != u'.'))
            text.Add(u'.');
        if (e < n && IsGap(t[e]))
            text.Add(t[e]);
        // Also steps over the character that ended the word. A gap there was just copied; a comma
        // or digit is lost, so "a,b" becomes "ab".
        k = e + 1;
    }
    return found;
}

// Refuses text whose height or width is under a twentieth of the page resolution, for example
// under 15 at a resolution of 300.
bool TooSmall(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    const int32_t r = GetPageResolution();
    return std::abs(bottom - top) < r / 20 || std::abs(right - left) < r / 20;
}

template <int32_t Units>
int32_t Middle(const TextItemRecord<Units>& item) { return (item.top + item.bottom) / 2; }

// Steps 3 to 8 of the expression and technique classifiers: the stave or the two staves the text
// stands at and the nearest note or rest. answer: 0 go on, 1 taken unchanged, 2 not taken.
template <int32_t Units>
int32_t FindNoteAtStaves(const TextItemRecord<Units>& item, bool standsAsIs, int32_t refusal,
                         const TStaveRecord* staves, int32_t n, const TNoteCandidate* notes, int32_t noteCount,
                         const TRecognisedSymbol* symbols, int32_t symbolCount, int32_t firstStave,
                         MarkTarget& target)
{
    // The refusal value lets the callers differ: expressions pass 1 and still claim text that
    // stands at no usable stave, techniques pass 2 and give it up.
    const int32_t y = Middle(item);
    const int32_t a = NearestStaveByMiddle(staves, n, y);
    if (a < 0 || !StaveInGroup(staves, n, a, firstStave))
        return refusal;
    const int32_t r = GetPageResolution();
    // Text whose kind was given beforehand skips this test of distance and left edge, but the
    // stave must still belong to the system.
    if (!standsAsIs && (std::abs(StaveMiddle(staves[a]) - y) > r * 6 / 10 || item.right < staves[a].left))
        return refusal;
    int32_t b = NearestStaveByMiddle(staves, n, y, a);
    if (b >= 0) {
        // A second stave joins in only if the text is at least as close to the midpoint between
        // the two as to the first stave's middle. For staves at 100-140 and 200-240 the midpoint
        // is 170: text at 160 is 10 from it and 40 from the middle at 120, so both are searched;
        // text at 140 is 30 and 20 away, so only the first is.
        const int32_t halfway = (staves[a].top + staves[b].bottom) / 2;
        const bool usable = StaveInGroup(staves, n, b, firstStave) &&
                            std::abs(y - halfway) <= std::abs(y - StaveMiddle(staves[a])) &&
                            std::abs(StaveMiddle(staves[b]) - y) <= r * 6 / 10 && item.right >= staves[b].left;
        if (!usable)
            b = -1;
    }
    const int32_t gap = GetStaffSpaceHeightRounded(staves, n, a);
    NearestHead(notes, noteCount, staves[a], item.left, false, 0, target);
    // Heads on the second stave carry one staff space of extra distance, so they win only when
    // closer by more than that.
    if (b >= 0)
        NearestHead(notes, noteCount, staves[b], item.left, false, gap, target);
    // Rests are a fallback: a head on either stave, however far, is preferred to the nearest rest.
    if (!target.Found()) {
        NearestRest(symbols, symbolCount, staves[a], item.left, false, 0, target);
        if (b >= 0)
            NearestRest(symbols, symbolCount, staves[b], item.left, false, gap, target);
    }
    return target.Found() ? 0 : 1;
}

template <int32_t Units>
bool ExpressionOf(TextItemRecord<Units>& item, TTextItem* texts, int32_t textCount, TLongTextItem* longTexts,
                  int32_t longCount, bool isLong, const TStaveRecord* staves, int32_t n, TNoteCandidate* notes,
                  int32_t noteCount, TRecognisedSymbol* symbols, int32_t symbolCount, int32_t firstStave,
                  int32_t itemNumber)
{
    // A kind already set to expression bypasses the wording test, and it is the only way in while
    // handwriting is being converted.
    const bool hinted = item.kind == TextTypeExpression;
    if ((item.kind == TextTypeLyrics && (item.flags & 1)) || (HandwritingConversion() && !hinted))
        return false;
    TCHAR normal[kMarkTextUnits] = {};
    if (hinted) {
        std::copy(item.text, item.text + TCharLength(item.text), normal);
    } else if (!ReadExpressionText(item.text, item.left, item.top, item.right, item.bottom, normal)) {
        return false;
    }
    if (n <= 0)
        return false;
    // A lone "F" could be a chord name as well as a dynamic, so the chord classifier gets it first
    // and the expression reading applies only if that declines.
    if (!hinted && normal[0] == u'F' && normal[1] == 0 &&
        ClassifyChordSymbolText(texts, textCount, longTexts, longCount, isLong, staves, n, notes, noteCount, symbols,
                                symbolCount, firstStave, itemNumber))
        return true;
    MarkTarget target;
    const int32_t found = FindNoteAtStaves(item, hinted, 1, staves, n, notes, noteCount, symbols, symbolCount,
                                           firstStave, target);
    // The refusal value here is 1, so this covers both text away from the staves and text without
    // a target. Either way the item counts as handled, with its text and class left as they were.
    if (found != 0)
        return true;
    LowerCaseText(normal);
    WriteItemText(item, normal);
    AttachTextMark(target, notes, symbols, kExpressionMark, itemNumber);
    // The mark is attached before the switch is looked at, so turning expressions off changes the
    // item's class but not the attachment.
    if (!ReadsTextSwitch(SwitchExpression)) {
        item.textClass = TextTypeDropped;
        return true;
    }
    const bool replaced = EngineTextGivesWay(item, texts, textCount, longTexts, longCount, TextTypeExpression);
    item.textClass = replaced ? TextTypeDropped : TextTypeExpression;
    return true;
}

}  // namespace

// Only items with flag bit 1 can give way, and they do so when FindTextInRegion finds a text for
// the same rectangle. The comparison text is cut to kLongTextUnits - 1 units so that the zeroed
// buffer keeps its terminator.
bool EngineTextGivesWay(const TCHAR* text, uint8_t flags, int32_t left, int32_t top, int32_t right, int32_t bottom,
                        TTextItem* texts, int32_t textCount, TLongTextItem* longTexts, int32_t longCount,
                        int32_t mode)
{
    if (!(flags & 1))
        return false;
    TCHAR reference[kLongTextUnits] = {};
    std::copy(text, text + std::min<int32_t>(TCharLength(text), kLongTextUnits - 1), reference);
    return FindTextInRegion(texts, textCount, longTexts, longCount, left, top, right, bottom, reference,
                            kLongTextUnits, mode);
}

// The range test comes before the array access, so an unknown switch number reads as off.
bool ReadsTextSwitch(int32_t which) { return which >= 0 && which < kReadTextTypeCount && ReadOptions().readTextTypes[which]; }

bool HandwritingConversion() { return Interpretation().HandwritingBarActive; }

int32_t StaveMiddle(const TStaveRecord& s) { return (s.top + s.bottom) / 2; }

// Returns -1 for no staves. At equal distance the later stave wins, and skip lets a caller ask for
// the second nearest by passing the first result.
int32_t NearestStaveByMiddle(const TStaveRecord* staves, int32_t count, int32_t y, int32_t skip)
{
    int32_t best = -1, distance = 0;
    for (int32_t i = 0; staves && i < count; ++i) {
        if (i == skip)
            continue;
        const int32_t d = std::abs(StaveMiddle(staves[i]) - y);
        if (best < 0 || d <= distance)
            best = i, distance = d;
    }
    return best;
}

// Also accepts -1 and other indexes out of range and answers false, so callers can pass a search
// result unchecked and index the staves after a true answer.
bool StaveInGroup(const TStaveRecord* staves, int32_t count, int32_t stave, int32_t firstStave)
{
    return stave >= 0 && stave < count && firstStave >= 0 && firstStave < count && stave >= firstStave &&
           staves[stave].system == staves[firstStave].system;
}

// Staff numbers count from 0 and systemIndex from 1: staff 0 is on the stave with systemIndex 1.
bool OnStave(int16_t staffNumber, const TStaveRecord& stave) { return staffNumber + 1 == stave.systemIndex; }

bool IsRestSymbol(const TRecognisedSymbol& s) { return s.code >= 64 && s.code <= 74 && s.doubt <= 5; }

// Improves on best rather than starting afresh, so calls can be chained over staves and a tie
// keeps the earlier hit. Heads whose mark list is full are passed over, which leaves room for
// AttachTextMark to add one.
void NearestHead(const TNoteCandidate* notes, int32_t noteCount, const TStaveRecord& stave, int32_t x, bool byCentre,
                 int32_t penalty, MarkTarget& best)
{
    for (int32_t i = 0; notes && i < noteCount; ++i) {
        const TNoteCandidate& c = notes[i];
        if (!Counts(c) || c.markCount >= kMaxAttachedMarks || !OnStave(c.staffNumber, stave))
            continue;
        const int32_t at = byCentre ? (c.left + c.right) / 2 : c.left;
        const int32_t d = std::abs(at - x) + penalty;
        if (!best.Found() || d < best.distance)
            best = MarkTarget{i, -1, d};
    }
}

// Works like NearestHead and competes with whatever best already holds: a rest replaces a head if
// it is strictly closer. Callers that prefer heads must check Found() first.
void NearestRest(const TRecognisedSymbol* symbols, int32_t symbolCount, const TStaveRecord& stave, int32_t x,
                 bool byCentre, int32_t penalty, MarkTarget& best)
{
    for (int32_t i = 0; symbols && i < symbolCount; ++i) {
        const TRecognisedSymbol& s = symbols[i];
        if (!IsRestSymbol(s) || s.markCount >= kMaxAttachedMarks || !OnStave(s.staffNumber, stave))
            continue;
        const int32_t at = byCentre ? (s.xLeft + s.xRight) / 2 : s.xLeft;
        const int32_t d = std::abs(at - x) + penalty;
        if (!best.Found() || d < best.distance)
            best = MarkTarget{-1, i, d};
    }
}

// The item number stored in work links the mark back to its text. Since each search sets the other
// index to -1, a target names either a note or a symbol; with neither, nothing is attached and the
// result is false.
bool AttachTextMark(const MarkTarget& target, TNoteCandidate* notes, TRecognisedSymbol* symbols, int16_t code,
                    int32_t itemNumber)
{
    TAttachedMark mark{};
    mark.code = code;
    mark.work = itemNumber;
    if (target.note >= 0)
        return AddAttachedMark(notes[target.note].marks, &notes[target.note].markCount, mark);
    if (target.symbol >= 0)
        return AddAttachedMark(symbols[target.symbol].marks, &symbols[target.symbol].markCount, mark);
    return false;
}

bool IsTechniqueText(const TCHAR* text, int32_t left, int32_t top, int32_t right, int32_t bottom, TCHAR* out)
{
    out[0] = 0;
    bool codes[5];
    ReadLeadingFormatCodes(text, codes);
    // The first format code rules out only texts longer than two units; shorter ones still go to
    // the word list.
    if ((TCharLength(text) > 2 && codes[0]) || TooSmall(left, top, right, bottom) || !TextWordLists().techniques)
        return false;
    return WordListTest(text, TextWordLists().techniques, out);
}

// Accepts text in three ways, tried in turn: a note sign together with digits, a tempo word with
// code 6 or 7, or any word from the tempo list. The first two copy the text as it stands, the last
// one normalises it. The input may be changed, so callers that need the original must save it.
bool IsTempoText(TCHAR* text, int32_t left, int32_t top, int32_t right, int32_t bottom, TCHAR* out)
{
    out[0] = 0;
    if (TooSmall(left, top, right, bottom) || !TextWordLists().tempos)
        return false;
    const int32_t n = int32_t(TCharLength(text));
    int32_t note = -1;
    for (int32_t k = 0; k < n && note < 0; ++k) {
        const bool symbol = text[k] >= 1 && text[k] <= 6;
        // A plain "j" counts as a note sign only before an equals sign, with at most one space
        // between, as in "j=96" or "j = 96". The second look-ahead happens only after a space, so
        // it does not read past the terminator.
        const bool letter = text[k] == u'j' && (text[k + 1] == u'=' || (text[k + 1] == u' ' && text[k + 2] == u'='));
        if (symbol || letter)
            note = k;
    }
    // Two digits anywhere in the text are required, so "j = 8" is not taken as a metronome mark.
    if (note >= 0 && std::count_if(text, text + n, [](TCHAR c) { return c >= u'0' && c <= u'9'; }) >= 2) {
        std::copy(text, text + std::min(n, kMarkTextUnits - 1), out);
        out[std::min(n, kMarkTextUnits - 1)] = 0;
        // The copy in out was made before this and still holds the "j"; only the caller's text
        // receives the code 4. ClassifyTempoText detects the change by comparing with its saved
        // copy.
        if (text[note] == u'j')
            text[note] = 4;
        return true;
    }
    int code = 0;
    int32_t value = 0;
    if (FindTempoWord(text, &code, &value) && (code == 6 || code == 7)) {
        std::copy(text, text + std::min(n, kMarkTextUnits - 1), out);
        out[std::min(n, kMarkTextUnits - 1)] = 0;
        return true;
    }
    return WordListTest(text, TextWordLists().tempos, out);
}

// WithTextItem hands over the record chosen by isLong and itemNumber, and the generic lambda lets
// one body serve both record sizes.
bool ClassifyExpressionText(TTextItem* texts, int32_t textCount, TLongTextItem* longTexts, int32_t longCount,
                            bool isLong, const TStaveRecord* staves, int32_t staveCount, TNoteCandidate* notes,
                            int32_t noteCount, TRecognisedSymbol* symbols, int32_t symbolCount, int32_t firstStave,
                            int32_t itemNumber)
{
    return WithTextItem(texts, textCount, longTexts, longCount, isLong, itemNumber, [&](auto& item) {
        return ExpressionOf(item, texts, textCount, longTexts, longCount, isLong, staves, staveCount, notes, noteCount,
                            symbols, symbolCount, firstStave, itemNumber);
    });
}

template <int32_t Units>
bool ClassifyTechniqueText(TextItemRecord<Units>& item, bool, const TStaveRecord* staves, int32_t staveCount,
                           TNoteCandidate* notes, int32_t noteCount, TRecognisedSymbol* symbols,
                           int32_t symbolCount, int32_t firstStave, int32_t itemNumber)
{
    const bool hinted = item.kind == TextTypeTechnique;
    if ((HandwritingConversion() && !hinted) || (item.flags & 1) || staveCount <= 0)
        return false;
    TCHAR normal[kMarkTextUnits] = {};
    if (hinted)
        std::copy(item.text, item.text + TCharLength(item.text), normal);
    else if (!IsTechniqueText(item.text, item.left, item.top, item.right, item.bottom, normal))
        return false;
    MarkTarget target;
    const int32_t found = FindNoteAtStaves(item, hinted, 2, staves, staveCount, notes, noteCount, symbols,
                                           symbolCount, firstStave, target);
    // A result of 1 means the text is technique text without a free note or rest, so it is claimed
    // but not rewritten; 2 means it is left unclaimed.
    if (found != 0)
        return found == 1;
    WriteItemText(item, normal);
    AttachTextMark(target, notes, symbols, kTechniqueMark, itemNumber);
    item.textClass = ReadsTextSwitch(SwitchTechnique) ? TextTypeTechnique : TextTypeDropped;
    return true;
}

template <int32_t Units>
bool ClassifyTempoText(TextItemRecord<Units>& item, bool, const TStaveRecord* staves, int32_t staveCount,
                       TNoteCandidate* notes, int32_t noteCount, TRecognisedSymbol* symbols, int32_t symbolCount,
                       int32_t firstStave, int32_t itemNumber)
{
    const bool hinted = item.kind == TextTypeTempo;
    if ((HandwritingConversion() && !hinted) || (item.flags & 1) || staveCount <= 0)
        return false;
    TCHAR normal[kMarkTextUnits] = {};
    const std::u16string given(item.text);
    if (hinted)
        std::copy(item.text, item.text + TCharLength(item.text), normal);
    else if (!IsTempoText(item.text, item.left, item.top, item.right, item.bottom, normal))
        return false;
    // A metronome mark keeps the note code the test put in place of a "j" read for the crotchet.
    if (given != item.text)
        std::copy(item.text, item.text + TCharLength(item.text) + 1, normal);
    const int32_t y = Middle(item);
    int32_t stave = -1, best = 65536;
    for (int32_t i = 0; i < staveCount; ++i) {
        // Only a stave whose bottom edge is below that of the text qualifies, so tempo text goes
        // to a stave it stands above or overlaps, not to one over it.
        const int32_t below = staves[i].bottom - item.bottom;
        if (below > 0 && below <= best) {
            stave = i;
            best = std::abs(y - StaveMiddle(staves[i]));
        }
    }
    // Text under all the staves finds none in the loop; if its kind was given, the nearest stave
    // by middle is used instead of refusing.
    if (stave < 0 && hinted)
        stave = NearestStaveByMiddle(staves, staveCount, y);
    if (stave < 0 || !StaveInGroup(staves, staveCount, stave, firstStave))
        return false;
    const int32_t r = GetPageResolution();
    if (!hinted && (staves[stave].top - item.bottom > r || item.right < staves[stave].left))
        return false;
    MarkTarget target;
    NearestHead(notes, noteCount, staves[stave], item.left, false, 0, target);
    // Unlike in FindNoteAtStaves, heads and rests compete directly here: with a head 40 away and a
    // rest 25 away, the rest gets the mark.
    NearestRest(symbols, symbolCount, staves[stave], item.left, false, 0, target);
    if (!target.Found())
        return false;
    WriteItemText(item, normal);
    AttachTextMark(target, notes, symbols, kTempoMark, itemNumber);
    item.textClass = ReadsTextSwitch(SwitchTempo) ? TextTypeTempo : TextTypeDropped;
    return true;
}

template <int32_t Units>
bool ClassifyMiscellaneousText(TextItemRecord<Units>& item, bool, const TStaveRecord* staves, int32_t staveCount,
                               TNoteCandidate* notes, int32_t noteCount, int32_t firstStave, int32_t itemNumber)
{
    // With the switch off the text is refused outright, whereas tempo and technique texts are
    // claimed and marked as dropped.
    if (HandwritingConversion() || (item.flags & 1) || !ReadsTextSwitch(SwitchMiscellaneous))
        return false;
    if (TCharLength(item.text) <= 2 || std::none_of(item.text, item.text + TCharLength(item.text), IsAlnum))
        return false;
    const int32_t stave = NearestStaveByMiddle(staves, staveCount, Middle(item));
    if (!StaveInGroup(staves, staveCount, stave, firstStave))
        return false;
    MarkTarget target;
    // Measures from centre to centre instead of between left edges, and only heads are considered,
    // which is why AttachTextMark can be given no symbols below.
    NearestHead(notes, noteCount, staves[stave], (item.left + item.right) / 2, true, 0, target);
    if (!target.Found())
        return false;
    AttachTextMark(target, notes, nullptr, kMiscellaneousMark, itemNumber);
    item.textClass = TextTypeMiscellaneous;
    return true;
}

// The template bodies are in this source file, so other sources can link only to the record sizes
// instantiated here. A further size needs its own line below.
#define VT_NOTE_MARK_TEXTS(U)                                                                                    \
    template bool ClassifyTempoText(TextItemRecord<U>&, bool, const TStaveRecord*, int32_t, TNoteCandidate*,     \
                                    int32_t, TRecognisedSymbol*, int32_t, int32_t, int32_t);                     \
    template bool ClassifyTechniqueText(TextItemRecord<U>&, bool, const TStaveRecord*, int32_t, TNoteCandidate*, \
                                        int32_t, TRecognisedSymbol*, int32_t, int32_t, int32_t);                 \
    template bool ClassifyMiscellaneousText(TextItemRecord<U>&, bool, const TStaveRecord*, int32_t,             \
                                            TNoteCandidate*, int32_t, int32_t, int32_t);
VT_NOTE_MARK_TEXTS(kShortTextUnits)
VT_NOTE_MARK_TEXTS(kLongTextUnits)
