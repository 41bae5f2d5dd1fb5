#include "reading/interpretation/LyricTexts.h"

#include "reading/interpretation/ReadingOptions.h"
#include "reading/interpretation/RegionTextChecks.h"
#include "reading/interpretation/RepeatTexts.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/TextCharacters.h"
#include "text/OcrContext.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string_view>

bool WholeScoreConversionFlag = false;

namespace {

constexpr int32_t kLongItemBase = 4096;
constexpr int16_t kMiscellaneousMark = 24;
constexpr int32_t kLyricOverlapMode = 13;
constexpr TCHAR kExtenderCode = 17;

bool OnlyDigits(const TCHAR* t)
{
    for (; *t; ++t)
        if (*t < u'0' || *t > u'9')
            return false;
    return true;
}

// A y counts as a vowel here: "ly", "my" or "by" are syllables whose only vowel is a y, and a
// refused syllable under the page's last stave would become a footer that takes the whole lyric
// line below it with it.
bool IsSyllableVowel(TCHAR c) { return IsVowel(c) || c == u'y' || c == u'Y'; }

bool HoldsSyllableSign(const TCHAR* t)
{
    for (; *t; ++t)
        if (IsSyllableVowel(*t) || *t == u'-' || *t == u'_')
            return true;
    return false;
}

bool HoldsLetter(const TCHAR* t)
{
    return std::any_of(t, t + TCharLength(t), [](TCHAR c) { return IsAlpha(c); });
}

const TCHAR* SkipControls(const TCHAR* t)
{
    while (*t && IsControlChar(*t))
        ++t;
    return t;
}

int32_t Middle(int32_t a, int32_t b) { return (a + b) / 2; }

// Whether some short or long item answers the test.
template <typename Test>
bool AnyItem(const TTextItem* texts, int32_t textCount, const TLongTextItem* longs, int32_t longCount, Test test)
{
    for (int32_t i = 0; texts && i < textCount; ++i)
        if (test(texts[i]))
            return true;
    for (int32_t i = 0; longs && i < longCount; ++i)
        if (test(longs[i]))
            return true;
    return false;
}

// A "coda" item starting just right of a "to" makes the two the words of a coda sign.
template <int32_t Units>
bool BeforeCodaWord(const TextItemRecord<Units>& text, const TTextItem* texts, int32_t textCount,
                    const TLongTextItem* longs, int32_t longCount)
{
    if (!FindTextInString(text.text, u"to", false, false))
        return false;
    const int32_t width = text.right - text.left;
    auto follows = [&](const auto& c) {
        return !IsSignTextKind(c.textClass) && FindTextInString(c.text, u"coda", false, false) && c.top < text.bottom &&
               c.bottom > text.top && c.left >= text.right && c.left <= text.right + width;
    };
    return AnyItem(texts, textCount, longs, longCount, follows);
}

// The stave of a syllable, the later of equally near ones: by the middle rows, outside handwriting
// among the staves whose bottom line is at or above the text's bottom.
int32_t LyricStave(const TStaveRecord* staves, int32_t n, int32_t top, int32_t bottom, bool handwriting)
{
    int32_t best = -1, distance = INT32_MAX;
    for (int32_t i = 0; i < n; ++i) {
        if (!handwriting && staves[i].bottom > bottom)
            continue;
        const int32_t d = std::abs(Middle(staves[i].top, staves[i].bottom) - Middle(top, bottom));
        if (d <= distance)
            best = i, distance = d;
    }
    return best;
}

struct Carrier {
    TAttachedMark* marks = nullptr;
    int16_t* count = nullptr;
    int32_t left = 0;
};

// The note (or, with symbols, rest) of the staff whose left edge is nearest the text's, the first
// of equals; with overlap only those whose x range meets the text's.
Carrier SyllableCarrier(TNoteCandidate* notes, int32_t noteCount, TRecognisedSymbol* symbols, int32_t symbolCount,
                        int16_t staffNumber, int32_t left, int32_t right, bool overlap)
{
    Carrier c;
    int32_t distance = INT32_MAX;
    for (int32_t i = 0; notes && i < noteCount; ++i) {
        TNoteCandidate& h = notes[i];
        if (!Counts(h) || h.staffNumber != staffNumber || h.markCount >= kMaxAttachedMarks ||
            (overlap && !(h.left < right && left < h.right)))
            continue;
        if (std::abs(h.left - left) < distance)
            c = {h.marks, &h.markCount, h.left}, distance = std::abs(h.left - left);
    }
    for (int32_t i = 0; !c.marks && symbols && i < symbolCount; ++i) {
        TRecognisedSymbol& s = symbols[i];
        if (!IsRestCode(s.code) ||
            s.doubt > kLastCountingDoubt || s.staffNumber != staffNumber || s.markCount >= kMaxAttachedMarks ||
            (overlap && !(s.xLeft < right && left < s.xRight)))
            continue;
        if (std::abs(s.xLeft - left) < distance)
            c = {s.marks, &s.markCount, s.xLeft}, distance = std::abs(s.xLeft - left);
    }
    return c;
}

// Whether another lyric word stands on the item's line: a baseline within a twenty-fourth of an inch,
// beside the item. A second reading of the word itself (the other reader's, on the same spot) is no
// neighbour, nor is a word without a vowel: that is a dynamic the lyric finder put on the same line
// ("mp cresc. pp" under a piano's upper stave).
template <int32_t Units>
bool HasLineNeighbour(const TextItemRecord<Units>& item, const TTextItem* texts, int32_t textCount,
                      const TLongTextItem* longs, int32_t longCount)
{
    const int32_t t = GetPageResolution() / 24;
    auto beside = [&](const auto& c) {
        return static_cast<const void*>(&c) != static_cast<const void*>(&item) && c.kind == TextTypeLyrics &&
               std::abs(c.baseline - item.baseline) < t && (c.right <= item.left || c.left >= item.right) &&
               HoldsSyllableSign(c.text);
    };
    return AnyItem(texts, textCount, longs, longCount, beside);
}

// Whether a word stands beside the item on its line (its box level with the item's: the rows of the
// two overlap by half the lower one's height, so that a descender's rows do not part them),
// whatever took it. A second reading on the item's own spot is no word beside it, nor is a dash or
// a rule without a letter (what the text reader makes of a beam or a ledger line).
template <int32_t Units>
bool HasWordBeside(const TextItemRecord<Units>& item, const TTextItem* texts, int32_t textCount,
                   const TLongTextItem* longs, int32_t longCount)
{
    auto beside = [&](const auto& c) {
        const int32_t overlap = std::min(c.bottom, item.bottom) - std::max(c.top, item.top);
        const int32_t lower = std::min(c.bottom - c.top, item.bottom - item.top);
        return static_cast<const void*>(&c) != static_cast<const void*>(&item) && c.textClass != TextTypeDropped &&
               lower > 0 && 2 * overlap >= lower && (c.right <= item.left || c.left >= item.right) &&
               HoldsSyllableSign(c.text) && HoldsLetter(c.text);
    };
    return AnyItem(texts, textCount, longs, longCount, beside);
}

template <int32_t Units>
bool TakeSyllable(TextItemRecord<Units>& item, TTextItem* texts, int32_t textCount, TLongTextItem* longTexts,
                  int32_t longCount, const TStaveRecord* staves, int32_t staveCount, TNoteCandidate* notes,
                  int32_t noteCount, TRecognisedSymbol* symbols, int32_t symbolCount, int32_t firstStave,
                  int32_t itemNumber)
{
    const bool handwriting = Interpretation().HandwritingBarActive;
    const bool hinted = item.kind == TextTypeLyrics;
    if (!hinted && (handwriting || (item.flags & 1)))
        return false;
    if ((item.text[0] == 0 || OnlyDigits(item.text)) && !(hinted && handwriting))
        return false;
    if (!handwriting) {
        if (!HoldsSyllableSign(item.text))
            return false;
        const int32_t r = GetPageResolution();
        const TCHAR first = *SkipControls(item.text);
        if (item.bottom - item.top < r / 25 ||
            (item.right - item.left < r / 25 && first != u'I' && first != u'i' && first != u'l'))
            return false;
        if (BeforeCodaWord(item, texts, textCount, longTexts, longCount))
            return false;
        // A word of the expression list that the engine's lyric finder took for a line of its own
        // ("cresc." under a piano's upper stave) is a mark in words, not a syllable, whichever
        // reader read its letters; among the syllables of a line it stays one.
        if (hinted && IsExpressionListWord(item.text) &&
            !HasLineNeighbour(item, texts, textCount, longTexts, longCount))
            return false;
    }
    if (!staves || staveCount <= 0 || firstStave < 0 || firstStave >= staveCount)
        return false;
    const int32_t f = LyricStave(staves, staveCount, item.top, item.bottom, handwriting);
    if (f < 0 || f < firstStave || staves[f].system != staves[firstStave].system)
        return false;
    const TStaveRecord& stave = staves[f];
    if (!handwriting && (item.bottom < stave.bottom || item.left < stave.left || item.right > stave.right))
        return false;
    Carrier target = SyllableCarrier(notes, noteCount, symbols, symbolCount, int16_t(stave.systemIndex - 1),
                                     item.left, item.right, !handwriting);
    if (!target.marks && !handwriting && f + 1 < staveCount) {
        const TStaveRecord& next = staves[f + 1];
        if (next.system == stave.system && item.left >= next.left && item.right <= next.right)
            target = SyllableCarrier(notes, noteCount, nullptr, 0, int16_t(next.systemIndex - 1), item.left,
                                     item.right, true);
    }
    if (!target.marks)
        return false;
    if (!ReadsTextType(TextTypeLyrics)) {
        item.textClass = TextTypeDropped;
        return true;
    }
    TAttachedMark mark{};
    mark.code = kLyricSyllableMark;
    mark.work = itemNumber;
    const int32_t x = AddAttachedMark(target.marks, target.count, mark) ? target.left : 0;
    if (handwriting && WholeScoreConversionFlag) {
        const int32_t width = item.right - item.left;
        item.left = int16_t(x);
        item.right = int16_t(x + width);
    }
    const TCHAR* body = SkipControls(item.text);
    for (TCHAR* c = item.text; c < body; ++c) {
        if (*c != kExtenderCode)
            continue;
        const size_t n = TCharLength(item.text);
        std::copy(c + 1, item.text + n + 1, c);
        item.text[n - 1] = u'_';
        item.text[n] = 0;
        break;
    }
    std::replace(item.text, item.text + TCharLength(item.text), u'0', u'O');
    TCHAR reference[Units];
    std::copy(item.text, item.text + Units, reference);
    const bool replaced = (item.flags & 1) && FindTextInRegion(texts, textCount, longTexts, longCount, item.left,
                                                               item.top, item.right, item.bottom, reference, Units,
                                                               kLyricOverlapMode);
    item.textClass = replaced ? TextTypeDropped : TextTypeLyrics;
    return true;
}

bool InRanges(int32_t v, const int32_t* lows, const int32_t* highs, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (lows[i] <= v && v <= highs[i])
            return true;
    return false;
}

bool IsEnglish(int32_t language) { return language == 0 || language == 5; }

template <int32_t Units>
void RemoveLineCodes(TextItemRecord<Units>& item)
{
    TCHAR* end = std::remove_if(item.text, item.text + TCharLength(item.text),
                                [](TCHAR c) { return c >= 13 && c <= 18; });
    *end = 0;
}

template <int32_t Units>
void MendEnglishMisreadings(TextItemRecord<Units>& item)
{
    const std::u16string_view t(item.text);
    const char16_t* mended = t == u"rne" ? u"me" : t == u"uo" ? u"no" : nullptr;
    if (mended)
        std::copy(mended, mended + 3, item.text);
}

template <int32_t Units>
void PutInFront(TextItemRecord<Units>& item, TCHAR code)
{
    const size_t n = TCharLength(item.text);
    if (n > (Units == kShortTextUnits ? 14u : 253u))
        return;
    std::copy_backward(item.text, item.text + n + 1, item.text + n + 2);
    item.text[0] = code;
}

}  // namespace

bool ClassifyLyricText(TTextItem* texts, int32_t textCount, TLongTextItem* longTexts, int32_t longCount, bool isLong,
                       const TStaveRecord* staves, int32_t staveCount, TNoteCandidate* notes, int32_t noteCount,
                       TRecognisedSymbol* symbols, int32_t symbolCount, int32_t firstStave, int32_t itemNumber)
{
    if (isLong) {
        const int32_t k = itemNumber - kLongItemBase;
        return longTexts && k >= 0 && k < longCount &&
               TakeSyllable(longTexts[k], texts, textCount, longTexts, longCount, staves, staveCount, notes,
                            noteCount, symbols, symbolCount, firstStave, itemNumber);
    }
    return texts && itemNumber >= 0 && itemNumber < textCount &&
           TakeSyllable(texts[itemNumber], texts, textCount, longTexts, longCount, staves, staveCount, notes,
                        noteCount, symbols, symbolCount, firstStave, itemNumber);
}

namespace {

template <int32_t Units>
bool SharesWordBox(const TextItemRecord<Units>& a, const TextItemRecord<Units>& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

template <int32_t Units>
bool PieceEndsInHyphen(const TextItemRecord<Units>& item)
{
    const size_t n = TCharLength(item.text);
    return n > 0 && item.text[n - 1] == u'-';
}

template <int32_t Units>
int32_t PieceCharacters(const TextItemRecord<Units>& item)
{
    int32_t n = 0;
    for (const TCHAR* c = item.text; *c; ++c)
        n += IsControlChar(*c) ? 0 : 1;
    return n;
}

template <int32_t Units>
void ShareCutWordBoxes(TextItemRecord<Units>* items, int32_t count)
{
    for (int32_t first = 0; items && first < count;) {
        // The run of pieces: the same box, each but the last ending in its hyphen, each with a letter.
        int32_t last = first;
        auto piece = [&](int32_t k) {
            return items[k].textClass == TextUnclassified && HoldsLetter(items[k].text);
        };
        while (piece(last) && last + 1 < count && PieceEndsInHyphen(items[last]) && piece(last + 1) &&
               SharesWordBox(items[first], items[last + 1]))
            ++last;
        if (last > first) {
            int32_t total = 0;
            for (int32_t k = first; k <= last; ++k)
                total += PieceCharacters(items[k]);
            const int32_t left = items[first].left, width = items[first].right - left;
            int32_t before = 0;
            for (int32_t k = first; k <= last; ++k) {
                const int32_t own = PieceCharacters(items[k]);
                items[k].left = int16_t(left + int64_t(width) * before / total);
                items[k].right = int16_t(left + int64_t(width) * (before + own) / total);
                before += own;
            }
        }
        first = last + 1;
    }
}

}  // namespace

void ShareCutWordBoxes(TTextItem* texts, int32_t textCount, TLongTextItem* longTexts, int32_t longCount)
{
    ShareCutWordBoxes(texts, textCount);
    ShareCutWordBoxes(longTexts, longCount);
}

namespace {

// Rough widths of the letters of a book face, in tenths of an ordinary letter's: enough to place
// the cut between two syllables of a word that holds no hyphen.
int32_t LetterWidth(TCHAR c)
{
    if (std::u16string_view(u"iljtfrI").find(char16_t(c)) != std::u16string_view::npos)
        return 5;
    if (c == u'm' || c == u'w' || c == u'M' || c == u'W')
        return 15;
    return c >= u'A' && c <= u'Z' ? 13 : 10;
}

bool HoldsSyllableVowel(const TCHAR* from, const TCHAR* to)
{
    return std::any_of(from, to, [](TCHAR c) { return IsSyllableVowel(c); });
}

// The centres of the head columns of a staff whose centres lie strictly inside left..right; heads
// of one chord (centres nearer than half a head) make one column. At most three are counted.
int32_t HeadColumnsInside(const TNoteCandidate* notes, int32_t noteCount, int16_t staffNumber, int32_t left,
                          int32_t right, int32_t* centres)
{
    int32_t count = 0;
    for (int32_t i = 0; notes && i < noteCount; ++i) {
        const TNoteCandidate& h = notes[i];
        const int32_t c = Middle(h.left, h.right);
        if (!Counts(h) || h.staffNumber != staffNumber || c <= left || c >= right)
            continue;
        const int32_t half = std::max(1, (h.right - h.left) / 2);
        if (std::any_of(centres, centres + count, [&](int32_t o) { return std::abs(o - c) < half; }))
            continue;
        if (count == 3)
            return 4;
        int32_t k = count++;
        for (; k > 0 && centres[k - 1] > c; --k)
            centres[k] = centres[k - 1];
        centres[k] = c;
    }
    return count;
}

template <int32_t Units>
void SplitJoinedSyllablesOf(TextItemRecord<Units>* texts, int32_t& textCount, int32_t limit,
                            const TStaveRecord* staves, int32_t staveCount, const TNoteCandidate* notes,
                            int32_t noteCount, int32_t firstStave)
{
    const int32_t r = GetPageResolution();
    const int32_t original = std::clamp(textCount, 0, limit);
    for (int32_t i = 0; texts && i < original && textCount < limit; ++i) {
        TextItemRecord<Units>& item = texts[i];
        const TCHAR* body = SkipControls(item.text);
        const int32_t n = int32_t(TCharLength(body));
        if (item.textClass != TextUnclassified || (item.kind != TextUnclassified && item.kind != TextTypeLyrics) || (item.flags & 1) || n < 4 ||
            !std::all_of(body, body + n, [](TCHAR c) { return IsAlpha(c); }))
            continue;
        const int32_t f = LyricStave(staves, staveCount, item.top, item.bottom, false);
        if (f < firstStave || staves[f].system != staves[firstStave].system)
            continue;
        const TStaveRecord& stave = staves[f];
        if (item.top <= stave.bottom || item.top - stave.bottom > r * 6 / 10 || item.left < stave.left ||
            item.right > stave.right)
            continue;
        int32_t centres[3];
        if (HeadColumnsInside(notes, noteCount, int16_t(stave.systemIndex - 1), item.left, item.right, centres) != 2)
            continue;
        // Each syllable stands centred under its head: the first ends where it began mirrored about
        // its head, the second begins where it ends mirrored about its own. Between them lies a gap
        // of no more than a little white; a word of one syllable over two heads gives no such pair.
        const int32_t firstEnd = 2 * centres[0] - item.left, secondStart = 2 * centres[1] - item.right;
        if (firstEnd - item.left < r / 25 || item.right - secondStart < r / 25 || secondStart < firstEnd - r / 50 ||
            secondStart - firstEnd > r / 8)
            continue;
        int32_t total = 0;
        for (int32_t k = 0; k < n; ++k)
            total += LetterWidth(body[k]);
        const int32_t width = item.right - item.left;
        int32_t cut = 0, cutX = item.left, before = 0, nearest = INT32_MAX;
        for (int32_t k = 1; k < n; ++k) {
            before += LetterWidth(body[k - 1]);
            const int32_t x = item.left + int32_t(int64_t(width) * before / total);
            if (std::abs(x - firstEnd) < nearest)
                nearest = std::abs(x - firstEnd), cut = k, cutX = x;
        }
        if (cut < 2 || n - cut < 2 || !HoldsSyllableVowel(body, body + cut) ||
            !HoldsSyllableVowel(body + cut, body + n))
            continue;
        TextItemRecord<Units>& second = texts[textCount++];
        second = item;
        std::fill(std::begin(second.text), std::end(second.text), TCHAR(0));
        std::copy(body + cut, body + n, second.text);
        second.left = int16_t(cutX);
        TCHAR* end = item.text + (body - item.text) + cut;
        end[0] = u'-';
        end[1] = 0;
        item.right = int16_t(cutX);
    }
}

}  // namespace

void SplitJoinedSyllables(TTextItem* texts, int32_t& textCount, TLongTextItem* longTexts, int32_t& longCount,
                          const TStaveRecord* staves, int32_t staveCount, const TNoteCandidate* notes,
                          int32_t noteCount, int32_t firstStave)
{
    if (!staves || firstStave < 0 || firstStave >= staveCount || Interpretation().HandwritingBarActive)
        return;
    SplitJoinedSyllablesOf(texts, textCount, kShortTextItemLimit, staves, staveCount, notes, noteCount, firstStave);
    SplitJoinedSyllablesOf(longTexts, longCount, kLongTextItemLimit, staves, staveCount, notes, noteCount, firstStave);
}

void DropLoneSyllables(TTextItem* texts, int32_t textCount, TLongTextItem* longTexts, int32_t longCount)
{
    auto drop = [&](auto& item) {
        if (item.textClass == TextTypeLyrics && item.kind != TextTypeLyrics &&
            !HasWordBeside(item, texts, textCount, longTexts, longCount))
            item.textClass = TextTypeDropped;
    };
    for (int32_t i = 0; texts && i < textCount; ++i)
        drop(texts[i]);
    for (int32_t i = 0; longTexts && i < longCount; ++i)
        drop(longTexts[i]);
}

void AlignLyricLines(TTextItem* texts, int32_t textCount, TLongTextItem* longTexts, int32_t longCount,
                     const TStaveRecord* staves, int32_t staveCount, TNoteCandidate* notes, int32_t noteCount,
                     int32_t firstStave)
{
    if (!texts)
        textCount = 0;
    if (!longTexts)
        longCount = 0;
    const int32_t t = GetPageResolution() / 24;
    int32_t lows[kMaxLyricLines], highs[kMaxLyricLines], lines = 0;
    auto open = [&](const auto& item) { return !InRanges(item.baseline, lows, highs, lines); };
    while (lines < kMaxLyricLines) {
        // The line: the open syllable with the most syllables within T of its baseline.
        int32_t bestCount = 0, bestSum = 0;
        auto consider = [&](const auto& c) {
            if (c.textClass != TextTypeLyrics || !open(c))
                return;
            int32_t count = 0, sum = 0;
            auto add = [&](const auto& o) {
                if (o.textClass == TextTypeLyrics && std::abs(o.baseline - c.baseline) < t)
                    ++count, sum += o.baseline;
            };
            for (int32_t i = 0; i < textCount; ++i)
                add(texts[i]);
            for (int32_t i = 0; i < longCount; ++i)
                add(longTexts[i]);
            if (count > bestCount)
                bestCount = count, bestSum = sum;
        };
        for (int32_t i = 0; i < textCount; ++i)
            consider(texts[i]);
        for (int32_t i = 0; i < longCount; ++i)
            consider(longTexts[i]);
        if (bestCount == 0)
            break;
        const int32_t b = bestSum / bestCount;
        auto onLine = [&](const auto& c) {
            return (c.textClass == TextTypeMiscellaneous || c.textClass == TextTypeLyrics) && open(c) &&
                   std::abs(c.baseline - b) < t;
        };
        int32_t code13 = 0, code15 = 0, all = 0;
        auto tally = [&](const auto& c) {
            if (!onLine(c))
                return;
            bool codes[5];
            ReadLeadingFormatCodes(c.text, codes);
            code13 += codes[2] ? 1 : 0;
            code15 += codes[0] ? 1 : 0;
            ++all;
        };
        for (int32_t i = 0; i < textCount; ++i)
            tally(texts[i]);
        for (int32_t i = 0; i < longCount; ++i)
            tally(longTexts[i]);
        const int32_t half = all / 2;
        auto align = [&](auto& c, bool isLong, int32_t number) {
            if (!onLine(c))
                return;
            if (c.textClass == TextTypeMiscellaneous) {
                if (!ClassifyLyricText(texts, textCount, longTexts, longCount, isLong, staves, staveCount, notes,
                                       noteCount, nullptr, 0, firstStave, number))
                    return;
                for (int32_t n = 0; notes && n < noteCount; ++n)
                    for (int32_t m = notes[n].markCount - 1; m >= 0; --m)
                        if (notes[n].marks[m].code == kMiscellaneousMark && notes[n].marks[m].work == number)
                            RemoveAttachedMark(notes, n, m);
            }
            c.baseline = int16_t(b);
            RemoveLineCodes(c);
            if (IsEnglish(OcrLanguageSetting))
                MendEnglishMisreadings(c);
            if (code13 > half)
                PutInFront(c, 13);
            if (code15 > half)
                PutInFront(c, 15);
        };
        for (int32_t i = 0; i < textCount; ++i)
            align(texts[i], false, i);
        for (int32_t i = 0; i < longCount; ++i)
            align(longTexts[i], true, kLongItemBase + i);
        lows[lines] = b - t;
        highs[lines] = b + t;
        ++lines;
    }
}
