/*
 * Turns coda, segno, dal segno and ending texts into marks attached to a note or rest. For one
 * item the classifier finds the stave it hangs from, then a carrier with room on that stave, then,
 * unless handwriting is active, a bar line or the stave's start. Only after that does it set the
 * item's class, draw neighbouring words into its text and attach the mark. Words taken over are
 * marked dropped, so they are not joined twice. A separate pass drops signs lying inside a word or
 * chord letter; it acts on items still unclassified, so it belongs before the classifier.
 */
#include "reading/interpretation/RepeatTexts.h"

#include "reading/interpretation/StaffGeometry.h"
#include "reading/stages/SymbolCodes.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace SymbolCode;

namespace {

bool Holds(const TCHAR* text, const char16_t* word) { return FindTextInString(text, word, false, false); }

// Items taken over by an earlier join are dropped, and sign items keep their own text, so neither
// may be joined.
bool Joinable(uint8_t k) { return k != TextTypeDropped && !IsSignTextKind(k); }

bool HasSignHint(uint8_t hint) { return hint >= TextTypeCodaSign && hint <= TextTypeEnding; }

template <class A, class B>
bool RowsOverlap(const A& a, const B& b)
{
    return a.top < b.bottom && a.bottom > b.top;
}

// Edges are worked on in 32 bits and narrowed again by SetBox; a union takes each edge from one of
// its items, so it still fits 16 bits.
struct Box {
    int32_t left, top, right, bottom;
};

template <int32_t Units>
Box BoxOf(const TextItemRecord<Units>& t)
{
    return {t.left, t.top, t.right, t.bottom};
}

template <int32_t Units>
void SetBox(TextItemRecord<Units>& t, const Box& b)
{
    t.left = int16_t(b.left), t.top = int16_t(b.top), t.right = int16_t(b.right), t.bottom = int16_t(b.bottom);
}

Box Union(const Box& a, const Box& b)
{
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

std::u16string TextOf(const TCHAR* t) { return std::u16string(t, TCharLength(t)); }

// Cuts the text at the limit or at the item's capacity less one, whichever is smaller, so the
// terminator always has room.
template <int32_t Units>
void WriteText(TextItemRecord<Units>& item, const std::u16string& t, size_t limit)
{
    const size_t n = std::min({t.size(), limit, size_t(Units - 1)});
    std::copy(t.begin(), t.begin() + n, item.text);
    item.text[n] = 0;
}

std::u16string Joined(const std::u16string& first, const std::u16string& second) { return first + u" " + second; }

bool StartsSystem(const TStaveRecord* staves, int32_t i) { return i == 0 || staves[i].system != staves[i - 1].system; }

// The stave nearest below a bottom edge (its bottom line lower), the later of equals; -1 for none.
int32_t NearestBelow(const TStaveRecord* staves, int32_t n, int32_t bottom, bool systemStartsOnly)
{
    int32_t best = -1, distance = INT32_MAX;
    for (int32_t i = 0; i < n; ++i) {
        if (staves[i].bottom <= bottom || (systemStartsOnly && !StartsSystem(staves, i)))
            continue;
        const int32_t d = staves[i].bottom - bottom;
        if (d <= distance)
            best = i, distance = d;
    }
    return best;
}

// The stave whose bottom line is nearest a bottom edge either way, the later of equals.
int32_t NearestEitherWay(const TStaveRecord* staves, int32_t n, int32_t bottom)
{
    int32_t best = -1, distance = INT32_MAX;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t d = std::abs(staves[i].bottom - bottom);
        if (d <= distance)
            best = i, distance = d;
    }
    return best;
}

// Staff numbers count from 0 and systemIndex from 1. The system itself is not compared, so the
// symbols must belong to the stave's own system.
bool OnStaff(int16_t staffNumber, const TStaveRecord& stave) { return staffNumber + 1 == stave.systemIndex; }

// A bar line near the text's left edge, or the text at the stave's start.
bool AtBarPosition(const TRecognisedSymbol* symbols, int32_t symbolCount, const TStaveRecord* staves, int32_t n,
                   int32_t f, int32_t left, int32_t right)
{
    // With a staff space of 20, a text from 500 to 600 accepts a bar line whose right edge lies
    // between 420 and 600; a text whose left edge is within 160 of the stave's needs none.
    const int32_t gap = GetStaffSpaceHeightRounded(staves, n, f);
    if (std::abs(left - staves[f].left) <= 8 * gap)
        return true;
    for (int32_t i = 0; symbols && i < symbolCount; ++i) {
        const TRecognisedSymbol& s = symbols[i];
        if (s.code >= BarSingle && s.code <= LastBar && s.doubt <= kLastCountingDoubt &&
            OnStaff(s.staffNumber, staves[f]) && s.xRight <= right && s.xRight >= left - 4 * gap)
            return true;
    }
    return false;
}

enum class SignName { Coda, Segno, Ending, Unknown };

// Compares beginnings only, so "ENDING1." is an ending whose label is "1."; label is written for
// endings alone and otherwise keeps what the caller put in it.
SignName NameOf(const TCHAR* name, const TCHAR** label)
{
    auto starts = [&](const char16_t* word) {
        const size_t k = TCharLength(word);
        return TCharLength(name) >= k && std::char_traits<char16_t>::compare(name, word, k) == 0;
    };
    if (starts(u"CODA"))
        return SignName::Coda;
    if (starts(u"SEGNO"))
        return SignName::Segno;
    if (starts(u"ENDING")) {
        *label = name + 6;
        return SignName::Ending;
    }
    return SignName::Unknown;
}

struct Page {
    TTextItem* texts;
    int32_t textCount;
    TLongTextItem* longs;
    int32_t longCount;
    // Compared by address, so the searches below pass over the sign itself in whichever list it
    // stands.
    const void* self;
};

// Every other undropped item the reader made that overlaps the ending's bracket is its label.
void DropEndingLabels(const Page& p, const Box& sign)
{
    auto drop = [&](auto* items, int32_t count) {
        for (int32_t i = 0; items && i < count; ++i) {
            auto& t = items[i];
            if (&t == p.self || t.textClass == TextTypeDropped || (t.flags & 1))
                continue;
            if (t.top < sign.bottom && sign.top <= t.bottom && t.left < sign.right && sign.left <= t.right)
                t.textClass = TextTypeDropped;
        }
    };
    drop(p.texts, p.textCount);
    drop(p.longs, p.longCount);
}

// Puts a "to" standing just left of the coda word w in front of it (joined text below limit).
template <class W>
void JoinToWord(const Page& p, W& w, int32_t signWidth, size_t limit)
{
    bool joined = false;
    auto look = [&](auto* items, int32_t count) {
        for (int32_t i = 0; items && i < count && !joined; ++i) {
            auto& t = items[i];
            if (static_cast<const void*>(&t) == static_cast<const void*>(&w) || !Joinable(t.textClass) ||
                !Holds(t.text, u"to"))
                continue;
            // The space counts too: "to" and "coda" give 7 characters. The "to" must end no
            // farther left of the word than one sign width, so with a width of 40 and a word at
            // 300 its right edge lies from 260 to 300.
            const std::u16string j = Joined(TextOf(t.text), TextOf(w.text));
            if (j.size() >= limit || !RowsOverlap(t, w) || t.right > w.left || t.right < w.left - signWidth)
                continue;
            WriteText(w, j, limit - 1);
            w.left = t.left;
            t.textClass = TextTypeDropped;
            joined = true;
        }
    };
    look(p.texts, p.textCount);
    look(p.longs, p.longCount);
}

// Accepts words above the sign within one sign height, or beside it in the same rows. There "to"
// decides the side: for a sign from 100 to 140, "coda" must start between 140 and 180, while "to
// coda" must end between 60 and 100.
template <class W>
bool CodaWordsMatch(const W& w, const Box& s)
{
    const int32_t width = s.right - s.left, height = s.bottom - s.top;
    if ((w.top + w.bottom) / 2 < s.top && w.left < s.right && w.right > s.left && s.top - w.bottom <= height)
        return true;
    if (!RowsOverlap(w, s))
        return false;
    if (!Holds(w.text, u"to"))
        return w.left >= s.right && w.left <= s.right + width;
    return w.right <= s.left && w.right >= s.left - width;
}

// The words of a coda sign: the first matching "coda" item of the short, then of the long items.
bool FindCodaWords(const Page& p, const Box& sign, std::u16string* out)
{
    bool found = false;
    auto look = [&](auto* items, int32_t count, size_t limit) {
        for (int32_t i = 0; items && i < count && !found; ++i) {
            auto& w = items[i];
            if (&w == p.self || !Joinable(w.textClass) || TCharLength(w.text) > 15 || !Holds(w.text, u"coda"))
                continue;
            const size_t n = TCharLength(w.text);
            if (n > 0 && w.text[n - 1] == u'.')
                w.text[n - 1] = 0;
            // The join comes before the position test because a word that gains a "to" is then
            // looked for left of the sign instead of right.
            if (!Holds(w.text, u"to"))
                JoinToWord(p, w, sign.right - sign.left, limit);
            if (!CodaWordsMatch(w, sign))
                continue;
            *out = TextOf(w.text);
            w.textClass = TextTypeDropped;
            found = true;
        }
    };
    look(p.texts, p.textCount, 16);
    if (!found)
        look(p.longs, p.longCount, 256);
    return found;
}

// Gathers "al", "fine" and "coda" items next to a dal segno text into it.
void GatherDalSegnoWords(const Page& p, std::u16string& out, Box& box)
{
    // Each join can widen the box and bring another word within reach, so the passes repeat until
    // one joins nothing. "D.S." with "al" and "Coda" grows to 7 and then 12 characters. The loop
    // ends because every join drops an item, and dropped items are not joinable.
    for (bool joined = true; joined;) {
        joined = false;
        auto look = [&](auto* items, int32_t count) {
            for (int32_t i = 0; items && i < count; ++i) {
                auto& t = items[i];
                if (&t == p.self || !Joinable(t.textClass) ||
                    !(Holds(t.text, u"al") || Holds(t.text, u"fine") || Holds(t.text, u"coda")))
                    continue;
                const std::u16string word = TextOf(t.text);
                if (out.size() + 1 + word.size() > 15 || !(t.top < box.bottom && t.bottom > box.top))
                    continue;
                // A word may reach into the box by less than half its own width and stand off by
                // at most the box height. For a box from 100 to 160 that is 20 high, a word from
                // 170 to 190 counts as after it, since 170 is not beyond 180.
                const int32_t m = (box.left + box.right) / 2, h = box.bottom - box.top;
                const int32_t half = (t.right - t.left) / 2;
                const bool before = t.right < m && t.right < box.left + half && t.right >= box.left - h;
                const bool after = t.left > m && t.left > box.right - half && t.left <= box.right + h;
                if (!before && !after)
                    continue;
                out = t.left < box.left ? Joined(word, out) : Joined(out, word);
                box = Union(box, BoxOf(t));
                t.textClass = TextTypeDropped;
                joined = true;
            }
        };
        look(p.texts, p.textCount);
        look(p.longs, p.longCount);
    }
}

}  // namespace

bool IsRestCode(uint16_t code) { return code >= RestFirst && code <= MultiBarRest; }

bool IsSignTextKind(uint8_t k)
{
    return k == TextTypeCodaSign || k == TextTypeSegnoSign || k == TextTypeEnding ||
           (k >= TextTypePedalEngage && k < TextTypePedalEngage + 50);
}

bool MarkCarrier::Add(const TAttachedMark& mark) const
{
    // The mark is written through the pointers, which is why a const carrier can take it; with
    // neither pointer set the result is false.
    if (note)
        return AddAttachedMark(note->marks, &note->markCount, mark);
    return symbol && AddAttachedMark(symbol->marks, &symbol->markCount, mark);
}

// Notes are searched first and a symbol must then be strictly nearer, so a note wins a tie, and
// among equals of a kind the first stays. Candidates whose marks are full are passed over, which
// leaves room for the mark on the one returned.
MarkCarrier FindNearestMarkCarrier(TNoteCandidate* notes, int32_t noteCount, TRecognisedSymbol* symbols,
                                   int32_t symbolCount, int32_t staffNumber, int32_t x,
                                   bool (*takesSymbol)(uint16_t code))
{
    MarkCarrier c;
    int32_t distance = INT32_MAX;
    for (int32_t i = 0; notes && i < noteCount; ++i) {
        TNoteCandidate& h = notes[i];
        if (!Counts(h) || h.staffNumber != staffNumber || h.markCount >= kMaxAttachedMarks)
            continue;
        const int32_t d = std::abs((h.left + h.right) / 2 - x);
        if (d < distance)
            c.note = &h, distance = d;
    }
    for (int32_t i = 0; symbols && i < symbolCount; ++i) {
        TRecognisedSymbol& s = symbols[i];
        if (s.doubt > kLastCountingDoubt || s.staffNumber != staffNumber || s.markCount >= kMaxAttachedMarks ||
            !takesSymbol(s.code))
            continue;
        const int32_t d = std::abs((s.xLeft + s.xRight) / 2 - x);
        // The note is cleared because Add looks at it first and would put the mark there.
        if (d < distance)
            c.note = nullptr, c.symbol = &s, distance = d;
    }
    return c;
}

// A true result does not always mean a new class: a plain text with "coda" but no dal segno, or a
// text that belongs to another system, returns true unchanged. The refusals all come before the
// first change to an item, so a false result leaves the page's items as they were.
template <int32_t Units>
bool ClassifyRepeatText(TextItemRecord<Units>& item, bool, const TStaveRecord* staves, int32_t staveCount,
                        TNoteCandidate* notes, int32_t noteCount, TRecognisedSymbol* symbols, int32_t symbolCount,
                        TTextItem* texts, int32_t textCount, TLongTextItem* longTexts, int32_t longCount,
                        int32_t firstStave, int32_t itemNumber)
{
    const bool handwriting = Interpretation().HandwritingBarActive;
    const bool hinted = HasSignHint(item.kind);
    if (handwriting && !hinted)
        return false;
    const bool sign = item.text[0] == kFlowSymbolMarker;
    // A dal segno read in one piece with its "al Coda" is still a dal segno, not words of a coda sign.
    if (!sign && !Holds(item.text, u"D.S.") && !Holds(item.text, u"D. S.") && !Holds(item.text, u"D-S"))
        return Holds(item.text, u"coda");
    if (!staves || staveCount <= 0 || firstStave < 0 || firstStave >= staveCount)
        return false;
    // A hinted (handwritten) sign belongs to the stave nearest it either way; anything else hangs
    // from the top of the system below it.
    const int32_t plain = NearestBelow(staves, staveCount, item.bottom, false);
    const int32_t f = hinted ? NearestEitherWay(staves, staveCount, item.bottom)
                             : NearestBelow(staves, staveCount, item.bottom, true);
    if (f < 0)
        return false;
    const TStaveRecord& stave = staves[f];
    // The text must stand near the stave but not in it. With a resolution of 300 and a stave on
    // rows 400 to 480, a text on rows 330 to 360 is 120 away and starts above row 390, so it goes
    // on; one on rows 400 to 430 is refused.
    if (!hinted && !handwriting) {
        const int32_t r = GetPageResolution(), third = (item.bottom - item.top) / 3;
        if (stave.bottom - item.bottom > r ||
            (stave.top - third <= item.top && item.bottom <= stave.bottom + third))
            return false;
    }
    // Texts for another system, or standing between the staves of one, are left unchanged here; in
    // the second case the nearest stave below is not the system start that was chosen.
    if (f < firstStave || (!hinted && f != plain && stave.top > item.top) ||
        stave.system != staves[firstStave].system)
        return true;
    const int32_t staffNumber = stave.systemIndex - 1;
    const MarkCarrier target = FindNearestMarkCarrier(notes, noteCount, symbols, symbolCount, staffNumber,
                                                      (item.left + item.right) / 2, IsRestCode);
    if (!target.found())
        return false;
    if (!handwriting && !AtBarPosition(symbols, symbolCount, staves, staveCount, f, item.left, item.right))
        return false;
    const Page page{texts, textCount, longTexts, longCount, &item};
    std::u16string out;
    // Starts as the segno code, which both the segno sign and the dal segno words keep.
    int16_t code = kSegnoMark;
    if (sign) {
        const TCHAR* label = nullptr;
        switch (NameOf(item.text + 1, &label)) {
        case SignName::Coda:
            item.textClass = TextTypeCodaSign, code = kCodaMark;
            if (!handwriting)
                FindCodaWords(page, BoxOf(item), &out);
            break;
        case SignName::Segno:
            item.textClass = TextTypeSegnoSign;
            break;
        case SignName::Ending:
            item.textClass = TextTypeEnding, code = kEndingMark;
            // The label points into the item's own text, so it is copied before WriteText
            // overwrites that text.
            out = TextOf(label);
            if (!handwriting)
                DropEndingLabels(page, BoxOf(item));
            break;
        case SignName::Unknown:
            return false;
        }
    } else {
        item.textClass = TextTypeSegnoSign;
        out = TextOf(item.text);
        Box box = BoxOf(item);
        GatherDalSegnoWords(page, out, box);
        SetBox(item, box);
    }
    // From here the item's text is the label or the gathered words, at most 15 characters, and no
    // longer the marker and sign name.
    WriteText(item, out, 15);
    TAttachedMark mark{};
    mark.code = code;
    mark.work = itemNumber;
    target.Add(mark);
    return true;
}

// The template's body stands in this source file, so both item types are instantiated here for
// callers elsewhere.
template bool ClassifyRepeatText(TTextItem&, bool, const TStaveRecord*, int32_t, TNoteCandidate*, int32_t,
                                 TRecognisedSymbol*, int32_t, TTextItem*, int32_t, TLongTextItem*, int32_t, int32_t,
                                 int32_t);
template bool ClassifyRepeatText(TLongTextItem&, bool, const TStaveRecord*, int32_t, TNoteCandidate*, int32_t,
                                 TRecognisedSymbol*, int32_t, TTextItem*, int32_t, TLongTextItem*, int32_t, int32_t,
                                 int32_t);

namespace {

// Needs the exact names, unlike the prefix test of NameOf, and an item that has no class yet;
// ending signs do not pass, so they are not dropped here.
template <int32_t Units>
bool IsCodaOrSegnoSign(const TextItemRecord<Units>& item)
{
    const std::u16string_view t(item.text);
    return item.textClass == TextUnclassified && t.size() > 1 && t[0] == kFlowSymbolMarker &&
           (t.substr(1) == u"CODA" || t.substr(1) == u"SEGNO");
}

// A word that may hold a sign's box: not a sign itself, two letters or more, as wide as two signs.
template <int32_t Units, int32_t SignUnits>
bool HoldsSign(const TextItemRecord<Units>& word, const TextItemRecord<SignUnits>& sign)
{
    if (word.textClass == TextTypeDropped || word.text[0] > kHighestWordCharacter)
        return false;
    int32_t letters = 0;
    for (const TCHAR* c = word.text; *c; ++c)
        letters += IsAlpha(*c) ? 1 : 0;
    // Edges may coincide. A sign 30 wide needs a word at least 60 wide, so a word about the sign's
    // own size does not remove it.
    return letters >= 2 && word.right - word.left >= 2 * (sign.right - sign.left) && word.left <= sign.left &&
           sign.right <= word.right && word.top <= sign.top && sign.bottom <= word.bottom;
}

// A chord name of one root letter whose box holds the sign's: the sign finder's answer to the letter
// ("C" over a bar read as a segno) when other chord names stand in the same row.
template <int32_t Units, int32_t SignUnits>
bool IsChordLetterHoldingSign(const TextItemRecord<Units>& word, const TextItemRecord<SignUnits>& sign)
{
    const TCHAR c = word.text[0];
    return word.textClass != TextTypeDropped && c >= u'A' && c <= u'G' && word.text[1] == 0 &&
           word.left <= sign.left && sign.right <= word.right && word.top <= sign.top && sign.bottom <= word.bottom;
}

template <int32_t Units>
bool StandsInChordRow(const TextItemRecord<Units>& word, const TTextItem* texts, int32_t textCount,
                      const TLongTextItem* longTexts, int32_t longCount)
{
    // Tops may differ by a quarter of the letter's height, and by at least 1: for a letter 40
    // high, by 10. The neighbour is judged by its first letter, a length of up to 8 and a place
    // wholly to one side.
    const int32_t near = std::max(1, (word.bottom - word.top) / 4);
    auto chordName = [&](const auto& c) {
        return static_cast<const void*>(&c) != static_cast<const void*>(&word) && c.textClass != TextTypeDropped &&
               c.text[0] >= u'A' && c.text[0] <= u'G' && TCharLength(c.text) <= 8 &&
               std::abs(c.top - word.top) <= near && (c.right <= word.left || c.left >= word.right);
    };
    return std::any_of(texts, texts + (texts ? textCount : 0), chordName) ||
           std::any_of(longTexts, longTexts + (longTexts ? longCount : 0), chordName);
}

template <int32_t Units>
void DropSignsInside(TextItemRecord<Units>* signs, int32_t signCount, const TTextItem* texts, int32_t textCount,
                     const TLongTextItem* longTexts, int32_t longCount)
{
    for (int32_t i = 0; signs && i < signCount; ++i) {
        TextItemRecord<Units>& sign = signs[i];
        if (!IsCodaOrSegnoSign(sign))
            continue;
        bool inside = false;
        auto holds = [&](const auto& word) {
            return HoldsSign(word, sign) || (IsChordLetterHoldingSign(word, sign) &&
                                             StandsInChordRow(word, texts, textCount, longTexts, longCount));
        };
        for (int32_t k = 0; texts && k < textCount && !inside; ++k)
            inside = holds(texts[k]);
        for (int32_t k = 0; longTexts && k < longCount && !inside; ++k)
            inside = holds(longTexts[k]);
        if (inside)
            sign.textClass = TextTypeDropped;
    }
}

}  // namespace

void DropSignsInsideWords(TTextItem* texts, int32_t textCount, TLongTextItem* longTexts, int32_t longCount)
{
    // Signs may stand in either list and so may the words that hold them, so each call takes one
    // list of signs and searches both.
    DropSignsInside(texts, textCount, texts, textCount, longTexts, longCount);
    DropSignsInside(longTexts, longCount, texts, textCount, longTexts, longCount);
}
