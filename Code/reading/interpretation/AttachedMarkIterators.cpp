/*
 * Walks the marks attached to a note or symbol record and hands them back one at a time through a
 * cursor that the caller keeps. The walking functions bring the mark count into range and share
 * NextMark, giving it a different test: whether the mark is written in the pass, or whether its
 * link names an unwritten word. A caller starts the cursor at 0 and repeats until -1; a further
 * pass needs a fresh cursor, since the last one ends behind the marks.
 */
#include "reading/interpretation/AttachedMarkIterators.h"

#include "reading/stages/SymbolCodes.h"

#include <algorithm>

namespace {

using namespace SymbolCode;

// A record's used marks; a damaged count never reads beyond the ten entries.
struct MarkSpan {
    const TAttachedMark* marks;
    int32_t count;
};

MarkSpan UsedMarks(const TAttachedMark* marks, int16_t markCount)
{
    // A negative count becomes 0, so such a record simply has no marks.
    return {marks, std::clamp<int32_t>(markCount, 0, kMaxAttachedMarks)};
}

bool LiveCurve(const SpanCandidateLists& spans, int32_t link)
{
    // The link is checked against the table before it serves as an index; a null table also
    // answers false.
    return spans.curves && link >= 0 && link < spans.curveCount && !IsDroppedCurve(spans.curves[link]);
}

bool AttachedLine(const SpanCandidateLists& spans, int32_t link)
{
    return spans.lines && link >= 0 && link < spans.lineCount && (spans.lines[link].flags & kLineConsumed) != 0;
}

bool WrittenInPass(const TAttachedMark& mark, int pass, const SpanCandidateLists& spans)
{
    // A code belongs to one pass at most, so running both passes writes no mark twice. A pass
    // other than 0 or 1 takes none.
    const int code = mark.code;
    if (pass == 0) {
        if (code == MarkHairpinEnd || code == MarkHairpinEnd + 1)
            return AttachedLine(spans, mark.work);
        if (code == MarkCurveEnd || code == MarkCurveEnd + 1)
            return LiveCurve(spans, mark.work);
        return false;
    }
    if (pass == 1) {
        if (IsArticulationMark(code) || code == MarkChordDiagram || code == MarkTuplet ||
            (code >= MarkSpanningFirst && code <= MarkSpanningLast))
            return true;
        if (code == MarkHairpinStart || code == MarkHairpinStart + 1)
            return AttachedLine(spans, mark.work);
        if (code >= MarkCurveStart && code <= MarkCurveStart + 2)
            return LiveCurve(spans, mark.work);
    }
    return false;
}

// The text a link names when it is still to be written as a word: a short text by its index, a
// long one by its index plus 4096; any other value names none.
template <class Item>
bool UnwrittenWord(const Item* items, const int32_t* count, int32_t index, uint8_t* textClass)
{
    if (!items || !count || index >= *count)
        return false;
    const Item& item = items[index];
    // The class is handed out only after both tests pass; on false the caller's value stays
    // untouched.
    if (item.textClass == TextTypeDropped || item.text[0] > kHighestWordCharacter)
        return false;
    *textClass = item.textClass;
    return true;
}

bool LinkedWord(const TextItemLists& texts, int32_t link, uint8_t* textClass)
{
    if (link < 0 || link >= 0x2000)
        return false;
    // The low twelve bits are the index and bit 4096 selects the long list: 5 names short text 5,
    // 4101 names long text 5. The mask also keeps the index from being negative.
    const int32_t index = link & 0x0FFF;
    return (link & 0x1000) ? UnwrittenWord(texts.longs, texts.longCount, index, textClass)
                           : UnwrittenWord(texts.shorts, texts.shortCount, index, textClass);
}

// Scans from the cursor for the first mark the test takes; the test answers the value handed back.
template <class Take>
int NextMark(MarkSpan used, int32_t* link, int32_t* cursor, Take take)
{
    // A negative cursor starts at the first mark. A hit leaves the cursor one past it, so the next
    // call resumes there without repeating it.
    for (int32_t k = std::max<int32_t>(*cursor, 0); k < used.count; ++k) {
        int answer = -1;
        if (take(used.marks[k], &answer)) {
            *link = used.marks[k].work;
            *cursor = k + 1;
            return answer;
        }
    }
    *cursor = used.count;
    return -1;
}

int NextPassMark(MarkSpan used, int32_t* link, int pass, int32_t* cursor, const SpanCandidateLists& spans)
{
    return NextMark(used, link, cursor, [&](const TAttachedMark& m, int* answer) {
        *answer = m.code;
        return WrittenInPass(m, pass, spans);
    });
}

int NextTextLink(MarkSpan used, int32_t* link, int32_t* cursor, const TextItemLists& texts, bool foldedClass)
{
    return NextMark(used, link, cursor, [&](const TAttachedMark& m, int* answer) {
        uint8_t textClass = 0;
        // The code range is tested first because the work field of other marks links to a curve or
        // line, not to a text.
        if (m.code < MarkTextFirst || m.code > MarkTextLast || !LinkedWord(texts, m.work, &textClass))
            return false;
        *answer = foldedClass ? FoldTextClass(textClass) : m.code;
        return true;
    });
}

}  // namespace

int HeadAccidental(const TNoteCandidate* notes, int32_t i)
{
    const MarkSpan used = UsedMarks(notes[i].marks, notes[i].markCount);
    // The first accidental in record order wins; subtracting MarkNatural - 1 turns the natural
    // into 1 and keeps 0 free for none.
    for (int32_t k = 0; k < used.count; ++k)
        if (IsAccidentalMark(used.marks[k].code))
            return used.marks[k].code - (MarkNatural - 1);
    return 0;
}

int NextNoteMark(const TNoteCandidate* notes, int32_t i, int32_t* link, int pass, int32_t* cursor,
                 const SpanCandidateLists& spans)
{
    return NextPassMark(UsedMarks(notes[i].marks, notes[i].markCount), link, pass, cursor, spans);
}

int NextSymbolMark(const TRecognisedSymbol* symbols, int32_t i, int32_t* link, int pass, int32_t* cursor,
                   const SpanCandidateLists& spans)
{
    return NextPassMark(UsedMarks(symbols[i].marks, symbols[i].markCount), link, pass, cursor, spans);
}

int FoldTextClass(int textClass)
{
    static constexpr struct {
        int from, to;
    } folds[] = {{6, 20}, {7, 21},  {8, 22},  {9, 24},  {10, 16}, {11, 17}, {13, 19},
                 {15, 23}, {16, 31}, {19, 25}, {20, 26}, {21, 27}, {23, 28}};
    // Folds once only, although some targets are sources themselves: 10 gives 16, not 31, and 6
    // gives 20, not 26.
    for (const auto& f : folds)
        if (f.from == textClass)
            return f.to;
    return textClass;
}

int NextNoteText(const TNoteCandidate* notes, int32_t i, int32_t* link, int32_t* cursor, const TextItemLists& texts)
{
    return NextTextLink(UsedMarks(notes[i].marks, notes[i].markCount), link, cursor, texts, true);
}

int NextSymbolText(const TRecognisedSymbol* symbols, int32_t i, int32_t* link, int32_t* cursor,
                   const TextItemLists& texts)
{
    // False hands back the mark code itself, unlike the note form above, which answers the folded
    // text class.
    return NextTextLink(UsedMarks(symbols[i].marks, symbols[i].markCount), link, cursor, texts, false);
}
