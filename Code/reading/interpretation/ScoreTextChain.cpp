/*
 * Decides what the texts read around one stave group are and which of them survive next to the
 * music. classifyScoreTexts collects its working data in a ChainRun, offers each open item to a
 * fixed sequence of classifiers, then joins the pieces of broken lines and sets smaller titles
 * apart as subtitles. Unless handwriting is being converted, it then drops texts of implausible
 * size and settles the others against notes, marks, symbols, curves and lines. The result is
 * carried in each item's textClass: a dropped text stays in its array under the class
 * TextTypeDropped. Settling can also remove notes, marks and symbols, so their arrays may shrink
 * during the run.
 */
#include "reading/interpretation/ScoreTextChain.h"

#include "reading/interpretation/CandidateChecks.h"
#include "reading/interpretation/ChordSymbolTexts.h"
#include "reading/interpretation/LyricTexts.h"
#include "reading/interpretation/NoteMarkTexts.h"
#include "reading/interpretation/NumberLinks.h"
#include "reading/interpretation/OrnamentSigns.h"
#include "reading/interpretation/RegionTextChecks.h"
#include "reading/interpretation/RepeatTexts.h"
#include "reading/interpretation/ScoreTextTests.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/task/StaveGroupPass.h"
#include "reading/interpretation/StaveGroupSteps.h"
#include "reading/interpretation/TextCharacters.h"
#include "reading/stages/NoteValueDecision.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// Kinds 50 to 99 stand for sign codes 0 to 49; SignOverlaps subtracts the 50 again.
bool IsSignKind(int32_t k) { return (k >= 19 && k <= 21) || (k >= 50 && k <= 99); }

template <int32_t Units>
int32_t Height(const TextItemRecord<Units>& item) { return item.bottom - item.top; }
template <int32_t Units>
int32_t Middle(const TextItemRecord<Units>& item) { return (item.top + item.bottom) / 2; }

// Everything one run works on.
struct ChainRun {
    TTextItem* texts;
    int32_t textCount;
    TLongTextItem* longTexts;
    int32_t longCount;
    const TStaveRecord* staves;
    int32_t n;
    TNoteCandidate* notes;
    // A reference, because a note that gives way to a text must also shorten the caller's count.
    // The same holds for symbolCount.
    int32_t& noteCount;
    // Index in staves of the group's first stave; with a note's staffNumber it leads to the note's
    // stave.
    int32_t first;
    TRecognisedSymbol* symbols;
    int32_t& symbolCount;
    const TCurveCandidate* curves;
    int32_t curveCount;
    const TLineCandidate* lines;
    int32_t lineCount;
    // True when the group belongs to the last system in staves. Some decisions about the whole
    // page are taken only then.
    bool last;
    // Page resolution, from which the size limits are derived, so that they scale with the image.
    int32_t r;
};

// Steps 3 to 18 of one open item; true when some classifier took it.
template <int32_t Units>
bool RunClassifiers(ChainRun& c, TextItemRecord<Units>& item, bool isLong, int32_t number)
{
    const TStaveRecord* s = c.staves;
    // An item that starts with a marker character is a sign, not a word. Its one classifier has
    // the final say: even when it refuses, no word classifier gets to see the item.
    if (item.text[0] == kFlowSymbolMarker)
        return ClassifyRepeatText(item, isLong, s, c.n, c.notes, c.noteCount, c.symbols, c.symbolCount, c.texts,
                                  c.textCount, c.longTexts, c.longCount, c.first, number);
    if (item.text[0] == kFloatingSymbolMarker)
        return ClassifyOrnamentSign(item, isLong, s, c.n, c.notes, c.noteCount, c.symbols, c.symbolCount, c.texts,
                                    c.textCount, c.longTexts, c.longCount, c.first, number);
    if (ClassifyRepeatText(item, isLong, s, c.n, c.notes, c.noteCount, c.symbols, c.symbolCount, c.texts,
                           c.textCount, c.longTexts, c.longCount, c.first, number))
        return true;
    int32_t sign = 0;
    // A word lying over a sign is taken as a second reading of the same ink, so the sign wins and
    // the word goes.
    if (FindOverlappingSignItem(item.left, item.top, item.right, item.bottom, c.texts, c.textCount, c.longTexts,
                                c.longCount, &sign)) {
        item.textClass = TextTypeDropped;
        return true;
    }
    // The first classifier to answer true ends the chain, so the order is the priority. Moving a
    // call changes the class of texts that more than one classifier would take.
    if (ClassifyExpressionText(c.texts, c.textCount, c.longTexts, c.longCount, isLong, s, c.n, c.notes, c.noteCount,
                               c.symbols, c.symbolCount, c.first, number) ||
        ClassifyTempoText(item, isLong, s, c.n, c.notes, c.noteCount, c.symbols, c.symbolCount, c.first, number) ||
        ClassifyTechniqueText(item, isLong, s, c.n, c.notes, c.noteCount, c.symbols, c.symbolCount, c.first, number))
        return true;
    // Large print wholly above the first stave goes straight to the title test, so that no
    // classifier for small texts can claim it. At a resolution of 300 that means more than 100
    // rows high.
    const bool tallAbove = !HandwritingConversion() && item.bottom < s[0].top && Height(item) > c.r / 3;
    // A text the reader took for a tempo is no title, credit or page number even where no note takes
    // it: the page's default tempo, made after its own group's texts were classified, is one.
    const bool header = item.kind != TextTypeTempo;
    if (!tallAbove) {
        if (ClassifyChordSymbolText(c.texts, c.textCount, c.longTexts, c.longCount, isLong, s, c.n, c.notes,
                                    c.noteCount, c.symbols, c.symbolCount, c.first, number))
            return true;
        if (!isLong && AttachFingering(item, s, c.n, c.notes, c.noteCount, c.first, number))
            return true;
        if (header && IsCopyrightText(item, s, c.n, c.last)) {
            ExtendCopyrightBelow(c.texts, c.textCount, c.longTexts, c.longCount);
            return true;
        }
        if (ClassifyLyricText(c.texts, c.textCount, c.longTexts, c.longCount, isLong, s, c.n, c.notes, c.noteCount,
                              c.symbols, c.symbolCount, c.first, number) ||
            AttachNumberAboveStave(item, s, c.n, c.notes, c.noteCount, c.first, number, c.symbols, c.symbolCount) ||
            (header && (IsPageNumberText(item, s, c.n, c.last) || IsCreditByWordList(item, s, c.last) ||
                        IsComposerByPosition(item, s, c.last) || IsLyricistByPosition(item, s, c.last))))
            return true;
        // The catch-all comes last and only for texts reaching below the top of the first stave;
        // what stands above it is left for the title test.
        if (item.bottom > s[0].top &&
            ClassifyMiscellaneousText(item, isLong, s, c.n, c.notes, c.noteCount, c.first, number))
            return true;
    }
    return header && IsTitleText(item, s, c.last);
}

template <int32_t Units>
void ClassifyOpenItems(ChainRun& c, TextItemRecord<Units>* items, int32_t count, bool isLong)
{
    // The return value is not needed, as the outcome is in the item's class. Long items are
    // numbered from kLongItemBase, so that one number tells which array an item is in.
    for (int32_t i = 0; items && i < count; ++i)
        if (items[i].textClass == TextUnclassified || items[i].textClass == TextTypeProvisional)
            RunClassifiers(c, items[i], isLong, isLong ? kLongItemBase + i : i);
}

template <int32_t Units>
void ClassifyPageBottom(ChainRun& c, TextItemRecord<Units>* items, int32_t count)
{
    for (int32_t i = 0; items && i < count; ++i) {
        // Only items without a firm class are tested; a dropped one gets another chance only when
        // bit 0 of its flags is set.
        const uint8_t k = items[i].textClass;
        if (k == TextUnclassified || k == TextTypeMiscellaneous || (k == TextTypeDropped && (items[i].flags & 1)))
            IsBelowLastStave(items[i], c.staves, c.n, true);
    }
}

bool Absorbs(int32_t k)
{
    // The kinds listed here, and the signs, never take in a neighbour's text during merging.
    switch (k) {
    case 255: case 0: case 5: case 6: case 7: case 8: case 10: case 11: case 13: case 14: case 15: case 16:
        return false;
    default:
        return !IsSignKind(k);
    }
}

// Kinds that are weak enough to be merged into a neighbour of a different class.
bool Loose(int32_t k) { return k == TextTypePageNumber || k == TextTypeMiscellaneous || k == TextTypeLyrics; }

bool HoldsItalicCode(const TCHAR* text)
{
    bool codes[5];
    ReadLeadingFormatCodes(text, codes);
    return codes[0];
}

// One pass of merging line pieces over one array; true when something merged.
template <int32_t Units>
bool MergePass(TextItemRecord<Units>* items, int32_t count)
{
    // Greatest length of a joined text, the space between the parts included. For short items 8 +
    // 1 + 5 characters just fit and 8 + 1 + 6 do not.
    const size_t limit = Units == kShortTextUnits ? 14 : 157;
    bool merged = false;
    for (int32_t a = 0; a < count; ++a) {
        TextItemRecord<Units>& A = items[a];
        // A's box and text grow while this loop runs, so later candidates are measured against the
        // enlarged item. The class is tested on each turn because A may itself have been absorbed
        // earlier.
        for (int32_t b = 0; b < count && Absorbs(A.textClass); ++b) {
            TextItemRecord<Units>& B = items[b];
            if (b == a || !(B.textClass == A.textClass || Loose(B.textClass)))
                continue;
            // A difference in italics shows that a loosely classed piece does not belong to this
            // line.
            if (Loose(B.textClass) && HoldsItalicCode(A.text) != HoldsItalicCode(B.text))
                continue;
            const int32_t h = Height(A);
            const int32_t y = Middle(A);
            // Both must stand on one line: A's middle row has to lie within B, and B may pass A's
            // top or bottom by half of A's height at most. For A from 100 to 140, B must contain
            // row 120 and stay within 80 to 160.
            if (y < B.top || y > B.bottom || B.top < A.top - h / 2 || B.bottom > A.bottom + h / 2)
                continue;
            if (TCharLength(A.text) + 1 + TCharLength(B.text) > limit)
                continue;
            // The horizontal gap must be smaller than A's height: with A ending at 300 and 40
            // high, B has to begin before 340.
            if (!(A.left - h < B.right && A.right + h > B.left))
                continue;
            // B gives up its control characters, so that its format codes do not end up inside A's
            // text. The extra element leaves room for the terminator and is trimmed off
            // afterwards.
            std::u16string clean(TCharLength(B.text) + 1, 0);
            StripControlChars(B.text, clean.data());
            clean.resize(TCharLength(clean.c_str()));
            const std::u16string own(A.text);
            // The left edges decide the reading order, since the order in the array says nothing
            // about it.
            const std::u16string joined = B.left <= A.left ? clean + u" " + own : own + u" " + clean;
            WriteItemText(A, joined.c_str());
            if (A.textClass == TextTypeCopyright)
                ReplaceCopyrightSigns(A.text);
            A.left = std::min(A.left, B.left), A.top = std::min(A.top, B.top);
            A.right = std::max(A.right, B.right), A.bottom = std::max(A.bottom, B.bottom);
            B.textClass = TextTypeDropped;
            merged = true;
        }
    }
    return merged;
}

template <int32_t Units>
void MarkSubtitles(TextItemRecord<Units>* items, int32_t count, int32_t tallest)
{
    // Titles at or below 79 percent of the tallest title's height become kind 17. The division
    // truncates: with a tallest of 200, a height of 159 gives 79 and is changed, while 160 gives
    // 80 and stays a title.
    for (int32_t i = 0; items && i < count; ++i)
        if (items[i].textClass == TextTypeTitle && int64_t(Height(items[i])) * 100 / tallest <= 79)
            items[i].textClass = 17;
}

template <int32_t Units>
void CheckSizes(TextItemRecord<Units>* items, int32_t count, bool last, int32_t r)
{
    for (int32_t i = 0; items && i < count; ++i) {
        TextItemRecord<Units>& t = items[i];
        const int32_t k = t.textClass;
        // Signs are exempt, as they can rightly be smaller or taller than words.
        if (k == TextTypeDropped || k == TextUnclassified || k == 19 || k == 20 || k == 21 || (k >= 50 && k <= 99))
            continue;
        const int32_t w = t.right - t.left, h = Height(t);
        // Beside the titles, the last system keeps no text higher than a third of the resolution
        // and none without height. At 300 the limits here are 100 rows, then 7 by 7 for specks of
        // any kind; lyrics already go when 3 or less wide or 7 or less high.
        if (last && k != TextTypeTitle && k != 17 && (h > r / 3 || t.bottom <= t.top))
            t.textClass = TextTypeDropped;
        else if (w <= r / 40 && h <= r / 40)
            t.textClass = TextTypeDropped;
        else if (k == TextTypeLyrics && (w <= r / 100 || h <= r / 40))
            t.textClass = TextTypeDropped;
    }
}

// The ranges are closed, so sharing a single coordinate is enough.
bool Touches(int32_t a0, int32_t a1, int32_t b0, int32_t b1) { return a0 <= b1 && b0 <= a1; }

// The rows of a text that count in a collision with music; SettleAgainstMusic trims them from the
// item's box.
struct CoreBox { int32_t left, right, top, bottom; };

// A head the text may stand on: one that counts and is not marked for removal. A beamed head whose
// beam side was not confirmed across the staves carries a doubt below that mark, yet it is a sure
// head of the music.
bool LiveHead(const TNoteCandidate& h)
{
    return Counts(h) && (h.doubt > kRemovedDoubt || h.doubt == kUnconfirmedBeamDoubt);
}

// Whether a head lies on its stave or within ledger-line reach of it (three line gaps over the top
// line or under the bottom line), where notes stand.
bool WithinLedgerReach(const ChainRun& c, const TNoteCandidate& h)
{
    const int32_t stave = FindStaffInSystem(c.staves, c.n, c.first, h.staffNumber);
    // A head whose stave is not found is out of reach, so EngineFlagged can still report it.
    if (stave < 0)
        return false;
    const int32_t gap = GetStaffSpaceHeightRounded(c.staves, c.n, stave);
    // With the top line at row 500 and a gap of 20, a head counts as near when its bottom is at
    // row 440 or lower on the page.
    return h.bottom >= c.staves[stave].top - 3 * gap && h.top <= c.staves[stave].bottom + 3 * gap;
}

// An engine head the engine was not sure of (below 100), standing away from the notes of its stave:
// a letter of a word that the engine took for a head, which gives way to the text. Where notes stand
// the head is the music's, and a word over it is its ink read as letters (a note on ledger lines
// between the staves reads as "se" or "6"): the word goes instead.
bool EngineFlagged(const ChainRun& c, const TNoteCandidate& h)
{
    return h.source == kSourceEngine && h.confidence < 100 && !WithinLedgerReach(c, h);
}

bool IsHeaderKind(int32_t k)
{
    return k == TextTypeTitle || k == TextTypeComposer || k == TextTypeLyricist || k == 17 ||
           k == TextTypeProvisional;
}

// Whether a head lies in the core box within ledger-line reach of its stave: a header text there is
// the ink of notes high above the stave (heads on ledger lines, grace notes) read as words. Its heads
// are the music's and stay; the text is dropped.
bool OverHeadsAboveStave(const ChainRun& c, const CoreBox& core)
{
    // One such head is enough. Nothing is removed here; the caller drops the text.
    for (int32_t i = 0; i < c.noteCount; ++i) {
        const TNoteCandidate& h = c.notes[i];
        if (LiveHead(h) && h.headCode <= 5 && Touches(h.left, h.right, core.left, core.right) &&
            Touches(h.top, h.bottom, core.top, core.bottom) && WithinLedgerReach(c, h))
            return true;
    }
    return false;
}

// Step 8 for one item; false when the text drops.
template <int32_t Units>
bool SettleAgainstMusic(ChainRun& c, TextItemRecord<Units>& item)
{
    const int32_t kind = item.textClass;
    // Chord symbols skip the letter test: a "Bm" has no vowel and would otherwise be judged as
    // noise.
    const int32_t cls = kind == TextTypeChordSymbol ? 0 : ClassifyNumberLikeText(item.text);
    const bool sign = IsSignKind(kind);
    // A weak text has neither vowel nor digit nor a single hyphen, and so yields to nearly
    // everything. An attached one belongs to the music and may push doubtful signs aside. One that
    // keeps has fewer than two letters, such as "12", and can stand beside what it touches.
    const bool weak = !sign && cls == 2;
    const bool attached = sign || (!weak && (kind == 6 || kind == 7 || kind == 8 || kind == 10));
    const bool keeps = !sign && !weak && cls == 1;
    int32_t letters = 0, digits = 0, plain = 0;
    CountLettersAndDigits(item.text, &letters, &digits);
    for (const TCHAR* p = item.text; *p; ++p)
        plain += IsControlChar(*p) ? 0 : 1;
    // A text not attached to the music needs letters or digits for more than 32 percent of its
    // visible characters: one in three passes (100 against 96), one in four does not (100 against
    // 128).
    if (!attached && (letters + digits == 0 || (letters + digits) * 100 <= 32 * plain))
        return false;
    // Cuts a quarter off the top and an eighth off the bottom, so that a slight contact is no
    // collision. A text from 100 to 140 is tested from 110 to 135.
    const CoreBox core{item.left, item.right, item.top + Height(item) / 4, item.bottom - Height(item) / 8};
    // Must run before the loop below, which could remove the very heads this test looks for.
    if (IsHeaderKind(kind) && OverHeadsAboveStave(c, core))
        return false;
    // The index moves on only when the note stays; after a removal the same index holds the next
    // note.
    for (int32_t i = 0; i < c.noteCount;) {
        const TNoteCandidate& h = c.notes[i];
        const int32_t stave = FindStaffInSystem(c.staves, c.n, c.first, h.staffNumber);
        // Heads on staves of four or six lines are left out of this test and neither drop a text
        // nor give way to one.
        const bool looked = LiveHead(h) && Touches(h.left, h.right, core.left, core.right) &&
                            Touches(h.top, h.bottom, core.top, core.bottom) &&
                            !(stave >= 0 && (c.staves[stave].lineCount == 4 || c.staves[stave].lineCount == 6));
        if (!looked) {
            ++i;
            continue;
        }
        const bool engine = EngineFlagged(c, h);
        if (!weak) {
            // A head of full confidence beats any text, attached or not.
            if (h.confidence > 99)
                return false;
            // A free-standing text also yields to an ordinary head on a stave of four or more
            // lines, unless the head has doubt 5 or is flagged as an engine misreading.
            if (!attached && stave >= 0 && c.staves[stave].lineCount >= 4 && h.headCode <= 5 && h.doubt != 5 &&
                !engine)
                return false;
            if (keeps && !engine && h.headCode < 6) {
                ++i;
                continue;
            }
        } else if (h.confidence > 99 || !engine) {
            return false;
        }
        RemoveNoteCandidate(c.notes, &c.noteCount, i);
    }
    // Two letters or digits are enough evidence for a real word. Only shorter texts, which could
    // be a misread mark, are compared with marks, symbols, curves, lines and stems.
    if (letters + digits > 1)
        return true;
    // The recorded count is capped at the array's size, so that the loop stays within marks.
    for (int32_t i = 0; i < c.noteCount; ++i)
        for (int32_t m = 0; m < std::min<int32_t>(c.notes[i].markCount, kMaxAttachedMarks);) {
            const TAttachedMark& mark = c.notes[i].marks[m];
            if (mark.code < 144 || mark.code > 159 || !Touches(mark.left, mark.right, core.left, core.right) ||
                !Touches(mark.top, mark.bottom, core.top, core.bottom)) {
                ++m;
                continue;
            }
            // Codes 144 and 145 always win over the text, as does each mark of this range over a
            // weak one.
            if (mark.code == 144 || mark.code == 145 || weak)
                return false;
            // A free-standing text holds its ground only if the mark is doubtful or the text has
            // at least two characters.
            if (!attached && !(mark.doubt > 0 || TCharLength(item.text) >= 2))
                return false;
            if (attached && keeps)
                ++m;
            else
                RemoveAttachedMark(c.notes, i, m);
        }
    for (int32_t i = 0; i < c.symbolCount;) {
        const TRecognisedSymbol& s = c.symbols[i];
        const int32_t stave = FindStaffInSystem(c.staves, c.n, c.first, s.staffNumber);
        // Only symbols with little doubt and a known stave can be compared, because their height
        // is stored in staff steps.
        bool looked = s.doubt <= 5 && stave >= 0 && Touches(s.xLeft, s.xRight, core.left, core.right);
        if (looked) {
            const int32_t y0 = GetStaffStepY(c.staves, c.n, stave, s.xLeft, s.topStep);
            // The two steps are turned into page rows at the symbol's left edge. Which one is
            // higher on the page is not assumed, hence the min and max below.
            const int32_t y1 = GetStaffStepY(c.staves, c.n, stave, s.xLeft, s.bottomStep);
            looked = Touches(std::min(y0, y1), std::max(y0, y1), core.top, core.bottom);
        }
        if (!looked) {
            ++i;
            continue;
        }
        // Only an attached text can win here, and only against a symbol of similarity below 100.
        if (!attached || s.similarity >= 100)
            return false;
        if (keeps)
            ++i;
        else
            c.symbolCount = removeSymbolRecord(c.symbols, c.symbolCount, i);
    }
    // What is left concerns free-standing texts, which may be a fragment of a curve, a line or a
    // stem.
    if (attached)
        return true;
    for (int32_t i = 0; i < c.curveCount; ++i) {
        const TCurveCandidate& k = c.curves[i];
        if (IsDroppedCurve(k) || k.x2 < item.left || k.x1 > item.right)
            continue;
        // The low seven bits give the apex height in 127ths of the chord's width: a curve 254 wide
        // with the value 64 rises 128 rows. Rows grow downwards, so an apex above the chord is
        // subtracted.
        const int32_t rise = (k.apexHeight & 0x7f) * (k.x2 - k.x1) / 127;
        const int32_t apex = (k.y1 + k.y2) / 2 + ((k.apexHeight & kApexAboveChord) ? -rise : rise);
        // The ends and the apex together bound the rows of the curve. Its columns were already
        // compared with the item's full width.
        const int32_t y0 = std::min({int32_t(k.y1), int32_t(k.y2), apex});
        const int32_t y1 = std::max({int32_t(k.y1), int32_t(k.y2), apex});
        if (Touches(y0, y1, core.top, core.bottom))
            return false;
    }
    for (int32_t i = 0; i < c.lineCount; ++i) {
        const TLineCandidate& l = c.lines[i];
        // Lines without bit 0 in their flags are not considered.
        if ((l.flags & 1) && Touches(std::min(l.x1, l.x2), std::max(l.x1, l.x2), core.left, core.right) &&
            Touches(std::min(l.y1, l.y2), std::max(l.y1, l.y2), core.top, core.bottom))
            return false;
    }
    const int32_t y = Middle(item);
    for (int32_t i = 0; i < c.noteCount; ++i) {
        const TNoteCandidate& h = c.notes[i];
        if (!LiveHead(h) || h.headCode > 5)
            continue;
        int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        GetRecordExtent(c.notes, c.noteCount, c.symbols, c.staves, c.n, c.first, kExtentStem, i, &x0, &x1, &y0, &y1);
        // This note has no stem to compare.
        if (x0 == kNoExtent)
            continue;
        // A stem passes through the text only when both its ends lie outside the text's core rows: a
        // stem whose tip ends inside them reaches into a mark set close under (or over) its note, as
        // a dynamic under a down stem, and the stem's walk may have run a few rows into its ink.
        const int32_t top = std::min(y0, y1), bottom = std::max(y0, y1);
        const bool tipInside = (top > core.top && top < core.bottom) || (bottom > core.top && bottom < core.bottom);
        if (y > top && y < bottom && !tipInside && x0 >= item.left && x1 <= item.right)
            return false;
        if (h.flagBeamWord != 0x100)
            continue;
        const int32_t stave = FindStaffInSystem(c.staves, c.n, c.first, h.staffNumber);
        // Covers the area beside the stem's tip, two and a half staff spaces high and reaching as
        // far to the right: 50 rows for a space of 20. With an unknown stave the reach is 0, and
        // the strict comparisons below can never hold.
        const int32_t reach = stave >= 0 ? GetStaffSpaceHeightRounded(c.staves, c.n, stave) * 5 / 2 : 0;
        const int32_t tip = h.stemDown ? std::max(y0, y1) : std::min(y0, y1);
        // The area runs from the tip back towards the head, so upwards for a down stem and
        // downwards for an up stem.
        const int32_t f0 = h.stemDown ? tip - reach : tip, f1 = h.stemDown ? tip : tip + reach;
        if (y > f0 && y < f1 && Touches(x0, x1 + reach, item.left, item.right))
            return false;
    }
    return true;
}

template <int32_t Units>
void SettleArray(ChainRun& c, TextItemRecord<Units>* items, int32_t count)
{
    // Unclassified items are not judged, so they neither drop nor remove any notes.
    for (int32_t i = 0; items && i < count; ++i)
        if (items[i].textClass != TextUnclassified && items[i].textClass != TextTypeDropped &&
            !SettleAgainstMusic(c, items[i]))
            items[i].textClass = TextTypeDropped;
}

template <int32_t Units>
void ClearAtEdges(TextItemRecord<Units>* items, int32_t count, const TTextItem& clearing, int32_t self, bool isLong,
                  int32_t r)
{
    for (int32_t i = 0; items && i < count; ++i) {
        TextItemRecord<Units>& t = items[i];
        const int32_t k = t.textClass;
        // The clearing text comes from the short array, so only there can the loop meet the text
        // itself. Long items of kinds 6 to 8 are left alone.
        if ((!isLong && i == self) || k == TextUnclassified || k == TextTypeDropped || (isLong && k >= 6 && k <= 8))
            continue;
        // Drops texts that overlap the clearing one in width and have their middle row close to
        // its top or bottom edge, less than 20 rows away at a resolution of 320.
        const int32_t y = Middle(t);
        if (t.right > clearing.left && t.left < clearing.right &&
            (std::abs(y - clearing.top) < r / 16 || std::abs(y - clearing.bottom) < r / 16))
            t.textClass = TextTypeDropped;
    }
}

}  // namespace

// Sorts a text by how much it resembles a word: 2 when it has no vowel, no digit and not exactly
// one hyphen ("mf"), 1 when it passes that test with fewer than two letters ("12", "a", "-"), 0
// for the others ("Bass"). Null and empty texts give 1.
int32_t ClassifyNumberLikeText(const TCHAR* text)
{
    if (!text || !*text)
        return 1;
    int32_t letters = 0, hyphens = 0;
    bool vowelOrDigit = false;
    for (const TCHAR* p = text; *p; ++p) {
        letters += IsAlpha(*p) ? 1 : 0;
        hyphens += *p == u'-' ? 1 : 0;
        vowelOrDigit = vowelOrDigit || IsVowel(*p) || (*p >= u'0' && *p <= u'9');
    }
    if (vowelOrDigit || hyphens == 1)
        return letters < 2 ? 1 : 0;
    return 2;
}

// Both ends of a range belong to it; lows and highs are read in pairs, and a count of 0 gives
// false.
bool IsValueInRanges(int32_t value, const int32_t* lows, const int32_t* highs, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (lows[i] <= value && value <= highs[i])
            return true;
    return false;
}

namespace {

template <int32_t Units>
bool SignOverlaps(const TextItemRecord<Units>& t, int32_t left, int32_t top, int32_t right, int32_t bottom,
                  int32_t* code)
{
    // A sign already dropped (read inside a word's letters, covered by the word) takes no word away.
    if (t.textClass == TextTypeDropped)
        return false;
    // Stays at -1 for an item that is no sign. A sign not yet classified is recognised by its
    // marker character, which then serves as the code.
    int32_t c = -1;
    if (t.textClass >= 19 && t.textClass <= 21)
        c = t.textClass;
    else if (t.textClass >= 50 && t.textClass <= 99)
        c = t.textClass - 50;
    else if (t.text[0] == kFlowSymbolMarker || t.text[0] == kFloatingSymbolMarker)
        c = t.text[0];
    if (c < 0 || !(t.left < right && left < t.right && t.top < bottom && top < t.bottom))
        return false;
    // The sign must be wider than three quarters of the box, so that a small sign does not take
    // away a long word: for a box of 100, a width of 75 is too little and 76 is enough.
    if (int64_t(t.right - t.left) * 4 <= int64_t(right - left) * 3)
        return false;
    *code = c;
    return true;
}

template <int32_t Units>
bool Crosses(const TextItemRecord<Units>& t, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    // Only the middle half of the text's height counts: a text from 100 to 140 is tested from 110
    // to 130.
    const int32_t q = Height(t) / 4;
    return t.left < x1 && t.right > x0 && t.top + q < y1 && t.bottom - q > y0;
}

}  // namespace

bool FindOverlappingSignItem(int32_t left, int32_t top, int32_t right, int32_t bottom, const TTextItem* texts,
                             int32_t textCount, const TLongTextItem* longTexts, int32_t longCount, int32_t* code)
{
    int32_t found = 0;
    // Short items are searched before long ones and the first match ends the search; code is
    // written only on success and may be null.
    for (int32_t i = 0; texts && i < textCount; ++i)
        if (SignOverlaps(texts[i], left, top, right, bottom, &found)) {
            if (code)
                *code = found;
            return true;
        }
    for (int32_t i = 0; longTexts && i < longCount; ++i)
        if (SignOverlaps(longTexts[i], left, top, right, bottom, &found)) {
            if (code)
                *code = found;
            return true;
        }
    return false;
}

bool FindTextOverlappingBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const TTextItem* texts,
                            int32_t textCount, const TLongTextItem* longTexts, int32_t longCount, int32_t* right)
{
    // Goes by position alone. The class is not looked at, so dropped texts are found too.
    for (int32_t i = 0; texts && i < textCount; ++i)
        if (Crosses(texts[i], x0, y0, x1, y1)) {
            if (right)
                *right = texts[i].right;
            return true;
        }
    for (int32_t i = 0; longTexts && i < longCount; ++i)
        if (Crosses(longTexts[i], x0, y0, x1, y1)) {
            if (right)
                *right = longTexts[i].right;
            return true;
        }
    return false;
}

bool classifyScoreTexts(TTextItem* texts, int32_t textCount, TLongTextItem* longTexts, int32_t longCount,
                        const TStaveRecord* staves, int32_t staveCount, TNoteCandidate* notes, int32_t& noteCount,
                        int32_t firstStave, TRecognisedSymbol* symbols, int32_t& symbolCount,
                        const TCurveCandidate* curves, int32_t curveCount, const TLineCandidate* lines,
                        int32_t lineCount)
{
    // Without a valid stave there is nothing to measure against, and the texts stay as they are.
    if (!staves || staveCount <= 0 || firstStave < 0 || firstStave >= staveCount)
        return true;
    // A null array counts as empty, and the limits keep a wrong count from running past the
    // arrays.
    textCount = texts ? std::clamp(textCount, 0, kShortTextItemLimit) : 0;
    longCount = longTexts ? std::clamp(longCount, 0, kLongTextItemLimit) : 0;
    const bool last = staves[firstStave].system == staves[staveCount - 1].system;
    ChainRun c{texts, textCount, longTexts, longCount, staves, staveCount, notes, noteCount, firstStave, symbols,
               symbolCount, curves, curves ? curveCount : 0, lines, lines ? lineCount : 0, last,
               GetPageResolution()};

    // Has to come before classification, where a sign read inside a word's letters would take the
    // whole word away.
    DropSignsInsideWords(texts, textCount, longTexts, longCount);
    ShareCutWordBoxes(texts, textCount, longTexts, longCount);
    // Long texts go first, so that short ones are classified with the long ones' classes already
    // set.
    ClassifyOpenItems(c, longTexts, longCount, true);
    ClassifyOpenItems(c, texts, textCount, false);
    if (last) {
        ClassifyPageBottom(c, longTexts, longCount);
        ClassifyPageBottom(c, texts, textCount);
        ExtendMiscellaneousBelow(texts, textCount, longTexts, longCount);
    }
    AlignLyricLines(texts, textCount, longTexts, longCount, staves, staveCount, notes, noteCount, firstStave);
    // A merge enlarges its item, which can bring further pieces within reach, so the passes repeat
    // until one changes nothing.
    while (MergePass(longTexts, longCount)) {
    }
    while (MergePass(texts, textCount)) {
    }
    // Measured over both arrays and after merging, which can make a title taller. Starting at 1
    // keeps the division in MarkSubtitles valid.
    int32_t tallest = 1;
    for (int32_t i = 0; i < textCount; ++i)
        if (texts[i].textClass == TextTypeTitle)
            tallest = std::max(tallest, Height(texts[i]));
    for (int32_t i = 0; i < longCount; ++i)
        if (longTexts[i].textClass == TextTypeTitle)
            tallest = std::max(tallest, Height(longTexts[i]));
    MarkSubtitles(texts, textCount, tallest);
    MarkSubtitles(longTexts, longCount, tallest);
    // Handwriting ends here: neither size nor contact with the music drops a text.
    if (HandwritingConversion())
        return true;
    // Sizes come before settling, so that a text dropped for its size cannot remove notes first.
    CheckSizes(texts, textCount, last, c.r);
    CheckSizes(longTexts, longCount, last, c.r);
    DropLoneSyllables(texts, textCount, longTexts, longCount);
    SettleArray(c, texts, textCount);
    SettleArray(c, longTexts, longCount);
    // Runs on what settling left: a text of class 11 that has itself been dropped no longer clears
    // its surroundings.
    for (int32_t i = 0; i < textCount; ++i)
        if (texts[i].textClass == 11) {
            ClearAtEdges(texts, textCount, texts[i], i, false, c.r);
            ClearAtEdges(longTexts, longCount, texts[i], -1, true, c.r);
        }
    if (last) {
        // A page has one number. The short text with the lowest style value is kept, the earlier
        // one on a tie.
        int32_t kept = -1;
        for (int32_t i = 0; i < textCount; ++i)
            if (texts[i].textClass == TextTypePageNumber && (kept < 0 || texts[i].style < texts[kept].style))
                kept = i;
        for (int32_t i = 0; i < textCount; ++i)
            if (texts[i].textClass == TextTypePageNumber && i != kept)
                texts[i].textClass = TextTypeDropped;
    }
    return true;
}

bool InstallScoreTextChain()
{
    return InstallStaveGroupStep("classifyScoreTexts", [](StaveGroup& g) {
        // The counts tested here are dereferenced below without a further check. Those of texts,
        // curves and lines may be missing and then stand for 0.
        if (!g.staves || !g.staveCount || !g.noteCount || !g.symbolCount)
            return true;
        int32_t none = 0;
        int32_t noLongs = 0, noShorts = 0;
        // Joined syllables are split before classification, so that each part is judged as its own
        // text. The counts are read afresh for the next call, so any change made here is seen
        // there.
        SplitJoinedSyllables(g.texts, g.textCount ? *g.textCount : noShorts, g.longTexts,
                             g.longTextCount ? *g.longTextCount : noLongs, g.staves, *g.staveCount, g.notes,
                             *g.noteCount, g.first);
        classifyScoreTexts(g.texts, g.textCount ? *g.textCount : 0, g.longTexts,
                           g.longTextCount ? *g.longTextCount : 0, g.staves, *g.staveCount, g.notes, *g.noteCount,
                           g.first, g.symbols, *g.symbolCount, g.curves, g.curveCount ? *g.curveCount : none,
                           g.lines, g.lineCount ? *g.lineCount : none);
        return true;
    });
}
