/*
 * Keeps a list of base staves that lasts across pages and gives the staves of a page their numbers
 * in it. SetUpBaseStaves drives the work: it finds the fullest system, sizes the list by it, lets
 * texts to the left of the staves name or number staves, describes the new entries, then numbers
 * system by system from the top down. A clef comparison may afterwards move a shorter system to
 * other numbers. The order matters, because name reading uses the page state set just before it
 * and can lengthen the list that the numbering then relies on. Entry 0 is a placeholder, so real
 * staves count from 1.
 */
#include "reading/interpretation/BaseStaves.h"

#include "platform/Messages.h"
#include "reading/interpretation/EngineResultView.h"
#include "reading/interpretation/NoteMarkTexts.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/PageStaffMetrics.h"
#include "reading/interpretation/TextCharacters.h"
#include "score/InstrumentTextTables.h"
#include "score/PageData.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// What the page being set up tells the name reader.
struct SetUpState {
    // On the first score page names are written into the list; on later pages they are looked up
    // in it.
    bool firstScorePage = false;
    // The system number of the fullest system, whose name texts may fill the list along with those
    // of system 0.
    int16_t mainSystem = -1;
    // Indexed by line count, 0 to 6: a stave lower than its value counts as small.
    int32_t smallHeight[7] = {};
};
// Filled by SetUpBaseStaves before any name is read; AssignInstrumentNamesToBaseStaves and IsSmall
// depend on it and see the values of the last page set up.
SetUpState gPage;

// Does no range check, so k must already lie in 0 to kBaseStaveLimit - 1.
TCHAR* NameOf(int32_t k) { return ReadingPageData.staffNames[k]; }

// Stores a name for base stave k, cut to StaffNameLength - 1 characters so that the terminator
// fits; a k out of range is ignored.
void SetName(int32_t k, const std::u16string& name)
{
    if (k < 0 || k >= kBaseStaveLimit)
        return;
    const size_t n = std::min(name.size(), size_t(StaffNameLength - 1));
    std::copy(name.begin(), name.begin() + n, NameOf(k));
    NameOf(k)[n] = 0;
}

// Compares the stave's height with the page's limit for its line count. Staves of kind 2 are never
// small, and the clamp keeps an odd line count inside the seven-entry table.
bool IsSmall(const TStaveRecord& s)
{
    const int32_t lines = std::clamp<int32_t>(s.lineCount, 0, 6);
    return s.kind != 2 && s.bottom - s.top < gPage.smallHeight[lines];
}

// Drops control characters and turns digits and marks that resemble letters into those letters, so
// that "Violin 1" becomes "Violin I" and can be compared letter by letter with the word list.
std::u16string Cleaned(const TCHAR* text)
{
    std::u16string out;
    const int32_t n = int32_t(TCharLength(text));
    for (int32_t i = 0; i < n; ++i) {
        const TCHAR c = text[i];
        if (IsControlChar(c))
            continue;
        if (c == u'1')
            out += u'I';
        else if (c == u'0')
            out += u'O';
        else if (c == u'5')
            out += u'S';
        else if (c == u'!') {
            bool last = true;
            for (int32_t j = i + 1; j < n && last; ++j)
                last = IsControlChar(text[j]);
            if (last && !out.empty() && IsAlpha(out.back()))
                out += u' ';
            out += u'I';
        } else {
            out += c;
        }
    }
    return out;
}

// Counts the letters left from index on. The index is a copy, so the caller's position does not
// move.
int32_t LettersFrom(const TCHAR* text, int32_t length, int32_t index)
{
    int32_t n = 0;
    for (; NextLetterOfText(text, length, index) != u'\n'; ++index)
        ++n;
    return n;
}

// Compares two texts letter by letter, ignoring case and everything that is not a letter: 2 for
// each differing pair, 1 for each letter left over in the longer text. "Flute" against "Flutes"
// gives 1. Positions are not realigned, so "Vioin" against "Violin" already reaches 4 at the fifth
// letter, where the loop gives up.
int32_t SpellingScore(const std::u16string& a, const std::u16string& b)
{
    const int32_t na = int32_t(a.size()), nb = int32_t(b.size());
    int32_t ia = 0, ib = 0, sum = 0;
    while (sum <= 2) {
        // The look ahead uses copies, since NextLetterOfText moves the index it is given; ia and
        // ib move when the letters are compared.
        int32_t ja = ia, jb = ib;
        if (NextLetterOfText(a.c_str(), na, ja) == u'\n' || NextLetterOfText(b.c_str(), nb, jb) == u'\n')
            break;
        sum += CompareInitialLetters(a.c_str(), na, ia, b.c_str(), nb, ib);
        ++ia, ++ib;
    }
    return sum + LettersFrom(a.c_str(), na, ia) + LettersFrom(b.c_str(), nb, ib);
}

// The list word nearest the cleaned text (score at most 2), empty when none.
std::u16string ListSpelling(const std::u16string& cleaned)
{
    std::u16string best;
    // One above the worst score accepted, so one wrong letter or two surplus letters still pass.
    // The strict comparison below keeps the earlier word on equal scores, and a score of 0 ends
    // the search.
    int32_t bestScore = 3;
    for (const InstrumentTextTable& table : InstrumentTextTables) {
        std::size_t offset = 0;
        InstrumentTextEntry e;
        while (bestScore > 0 && NextInstrumentTextEntry(table, offset, e)) {
            for (const char* w : {e.name, e.shortForm}) {
                if (!w)
                    continue;
                // Skips leading pairs made of a byte from 1 to 3 and the byte after it. The test
                // of w[1] keeps the step of two from jumping over the terminator.
                while (*w >= 1 && *w <= 3 && w[1])
                    w += 2;
                const std::u16string word(NarrowToWide(w, 0, 1));
                const int32_t score = word.empty() ? 3 : SpellingScore(cleaned, word);
                if (score < bestScore)
                    best = word, bestScore = score;
            }
        }
    }
    return best;
}

// Whether another stave of the same system already has this number; the stave itself is left out.
// Staves not yet numbered hold -1 and so never clash with a real number.
bool UsedInSystem(const TStaveRecord* staves, int32_t count, int32_t self, int32_t number)
{
    for (int32_t i = 0; i < count; ++i)
        if (i != self && staves[i].system == staves[self].system && staves[i].systemIndex == number)
            return true;
    return false;
}

// Relies on the staves of one system standing next to each other in the array.
int32_t SystemFirst(const TStaveRecord* staves, int32_t i)
{
    while (i > 0 && staves[i - 1].system == staves[i].system)
        --i;
    return i;
}

// Gives the staves first to end - 1 rising numbers. Each takes the first entry from its start on
// that agrees in line count, tablature and size, and otherwise the nearest one of its family. A
// number already set from a name serves as the lowest candidate.
void NumberSystem(TStaveRecord* staves, int32_t first, int32_t end, const BaseStaveList& list)
{
    int32_t g = 1;
    for (int32_t j = first; j < end; ++j) {
        TStaveRecord& s = staves[j];
        const int32_t below = end - j - 1;
        // An unnumbered stave holds -1, so g, one past the stave above, decides; a number from a
        // name can only move the start further down the list.
        const int32_t start = std::max<int32_t>(g, s.systemIndex);
        const bool small = IsSmall(s), tab = s.kind == 1;
        int32_t match = -1, firstTab = start, firstOther = start;
        // Stops early enough to leave one entry for each stave still below in the system.
        for (int32_t m = start; m < list.count - below && m < kBaseStaveLimit; ++m) {
            const BaseStaveEntry& e = list.entries[m];
            if (m > start && e.tablature && firstTab == start)
                firstTab = m;
            if (m > start && !e.tablature && firstOther == start)
                firstOther = m;
            // Size is not compared for kind 2, which IsSmall never reports as small.
            if (match < 0 && e.lineCount == s.lineCount && (e.tablature != 0) == tab &&
                (s.kind == 2 || (e.small != 0) == small)) {
                match = m;
                break;
            }
        }
        // Without a full match, a tablature stave goes to the next tablature entry and any other
        // stave to the next ordinary one; if there is none, both fallbacks are still start itself.
        int32_t number = match >= 0 ? match : (tab ? firstTab : firstOther);
        const int32_t left = end - j;
        // Too few numbers remain for this stave and those below it, while there is slack above, so
        // it moves up. With list.count 5 and two staves, the upper one named as 4: 5 - 4 is less
        // than 2, so it takes 5 - 2 = 3 and the lower one gets 4.
        if (list.count - number < left && j - first < number - 1) {
            number = list.count - left;
            int32_t beneath = number;
            // Pushes the staves above upwards as well, until one already lies below the number
            // beneath it, so that the order stays strictly rising.
            for (int32_t k = j - 1; k >= first; --k) {
                if (staves[k].systemIndex < beneath)
                    break;
                // No room is left above 1, so the staves down to this one are numbered 1, 2, 3 and
                // on from the top of the system.
                if (beneath - 1 < 1) {
                    for (int32_t t = first; t <= j; ++t)
                        staves[t].systemIndex = int16_t(t - first + 1);
                    number = j - first + 1;
                    break;
                }
                staves[k].systemIndex = int16_t(--beneath);
            }
        }
        s.systemIndex = int16_t(number);
        g = s.systemIndex + 1;
    }
}

// The clef the engine read at the start of a stave: 1 G, 2 F, 3 and above a C clef by its line; 0
// when it read none.
int32_t EngineStartClef(const TStaveRecord* staves, int32_t n, int32_t first)
{
    // An empty or unknown stave in the engine's results gives 0, which NumberByClefs treats as no
    // evidence. Clef kinds not listed here are passed over and the next one is tried.
    const EngineResultView& view = EngineResults();
    const int32_t system = staves[n].system, k = n - first;
    if (system < 0 || system >= view.SystemCount() || k < 0 || k >= view.StaveCount(system) ||
        view.BarCount(system, k) <= 0)
        return 0;
    EngineClef clefs[4];
    const int32_t count = view.BarClefs(system, k, 0, clefs, 4);
    for (int32_t i = 0; i < count; ++i)
        switch (clefs[i].kind) {
        case 0: case 3: case 4: return 1;
        case 1: case 5: case 6: return 2;
        case 2: return 3 + std::clamp(clefs[i].line + 4, 0, 8);
        default: break;
        }
    return 0;
}

// A system that leaves out staves of the fullest one (a song whose first system prints only the
// piano) is numbered from the top down, so that its staves take the parts of the staves above
// the ones they continue. Where the clefs the engine read at the staves' starts match the fullest
// system's better under another numbering in the same order (each stave of a part its line count
// and kind), that numbering is taken; on equal matches the numbering stands.
void NumberByClefs(TStaveRecord* staves, int32_t first, int32_t end, int32_t mainFirst, int32_t mainCount,
                   const BaseStaveList& list)
{
    const int32_t m = end - first;
    // A system as full as the fullest one has no other placing in the same order, and the fullest
    // one is the standard itself.
    if (m <= 0 || m >= mainCount || staves[first].system == staves[mainFirst].system)
        return;
    std::vector<int32_t> startClef(static_cast<size_t>(m)), fullClef(static_cast<size_t>(mainCount));
    for (int32_t j = 0; j < m; ++j)
        startClef[size_t(j)] = EngineStartClef(staves, first + j, first);
    for (int32_t k = 0; k < mainCount; ++k)
        fullClef[size_t(k)] = EngineStartClef(staves, mainFirst + k, mainFirst);
    // Base stave k here counts from 0 within the fullest system, hence entry k + 1, past the
    // placeholder.
    auto fits = [&](int32_t j, int32_t k) {
        const TStaveRecord& s = staves[first + j];
        const BaseStaveEntry& e = list.entries[k + 1];
        return e.lineCount == s.lineCount && (e.tablature != 0) == (s.kind == 1);
    };
    // Two unread clefs are both 0 and must not count as a match.
    auto matches = [&](int32_t j, int32_t k) { return startClef[size_t(j)] != 0 && startClef[size_t(j)] == fullClef[size_t(k)]; };
    // Clef matches under the numbering that already stands, the figure a new placing is measured
    // against.
    int32_t numbered = 0;
    for (int32_t j = 0; j < m; ++j) {
        const int32_t k = staves[first + j].systemIndex - 1;
        if (k < 0 || k >= mainCount || !fits(j, k))
            return;   // numbered by a name or beyond the fullest system: the clefs do not judge it
        numbered += matches(j, k);
    }
    // at[j][k]: the best placing of staves j.. with stave j on base stave k, in order; the clefs
    // matched weigh first, then how close together the staves stay (the staves of one instrument
    // are printed together in every system).
    constexpr int64_t none = INT64_MIN / 4, weight = 1 << 16;
    // The table is filled from the last stave and the last base stave backwards, because at[j][k]
    // is built from the row of stave j + 1.
    const size_t M = size_t(m), N = size_t(mainCount);
    std::vector<std::vector<int64_t>> at(M, std::vector<int64_t>(N, none));
    for (int32_t j = m - 1; j >= 0; --j)
        for (int32_t k = mainCount - 1; k >= 0; --k) {
            if (!fits(j, k))
                continue;
            // The last stave has nothing below it and starts at 0; for the others, none remains
            // when the staves below cannot be placed, and then this cell stays none too.
            int64_t rest = j == m - 1 ? 0 : none;
            // Each base stave skipped between two neighbours costs 1, while a clef match earns
            // 65536, so closeness decides between placings with equally many matches.
            for (int32_t next = k + 1; j < m - 1 && next < mainCount; ++next)
                if (at[size_t(j) + 1][size_t(next)] != none)
                    rest = std::max(rest, at[size_t(j) + 1][size_t(next)] - (next - k - 1));
            if (rest != none)
                at[size_t(j)][size_t(k)] = rest + weight * matches(j, k);
        }
    // On equal values the topmost start is kept. Base staves skipped above the first stave cost
    // nothing.
    int32_t start = -1;
    for (int32_t k = 0; k < mainCount; ++k)
        if (at[0][size_t(k)] != none && (start < 0 || at[0][size_t(k)] > at[0][size_t(start)]))
            start = k;
    if (start < 0 || at[0][size_t(start)] / weight <= numbered)
        return;
    // The table stores values and not choices, so the walk finds each next stave again as the
    // first one whose value, less its gap, equals what the current cell was built from.
    for (int32_t j = 0, k = start; j < m; ++j) {
        staves[first + j].systemIndex = int16_t(k + 1);
        if (j == m - 1)
            break;
        int32_t next = k + 1;
        for (int32_t c = k + 1; c < mainCount; ++c)
            if (at[size_t(j) + 1][size_t(c)] != none &&
                at[size_t(j) + 1][size_t(c)] - (c - k - 1) == at[size_t(j)][size_t(k)] - weight * matches(j, k)) {
                next = c;
                break;
            }
        k = next;
    }
}

} // namespace

// One list for the whole program, created at first use and kept from page to page until
// ResetBaseStaves.
BaseStaveList& BaseStaves()
{
    static BaseStaveList list;
    return list;
}

// The count includes the placeholder entry 0.
int32_t GetBaseStaveCount() { return BaseStaves().count; }

// Clears the list alone; the names in ReadingPageData and the page state here stay as they are.
void ResetBaseStaves() { BaseStaves() = BaseStaveList{}; }

// Moves index onto the next letter, not past it, so a caller must step on before asking again. A
// line feed marks the end, being no letter itself; an index out of range gives it at once.
TCHAR NextLetterOfText(const TCHAR* text, int32_t length, int32_t& index)
{
    for (; index >= 0 && index < length && text[index]; ++index)
        if (IsAlpha(text[index]))
            return text[index];
    return u'\n';
}

// Leaves both indexes on the letters compared. The result is 0 for the same letter in either case
// and 2 otherwise; two ended texts compare as equal, one ended text as different.
int32_t CompareInitialLetters(const TCHAR* a, int32_t aLength, int32_t& aIndex, const TCHAR* b, int32_t bLength,
                              int32_t& bIndex)
{
    const TCHAR x = NextLetterOfText(a, aLength, aIndex), y = NextLetterOfText(b, bLength, bIndex);
    return ToLowerChar(x) == ToLowerChar(y) ? 0 : 2;
}

// Tries a text as the name for stave staveIndex, with -1 standing for a text that belongs to no
// stave. True means the text was taken as a name and its kind marked as dropped, even if no base
// stave received it; false leaves the text for another stave's turn.
bool AssignInstrumentNamesToBaseStaves(const TCHAR* text, int32_t top, int32_t right, int32_t bottom,
                                       TStaveRecord* staves, int32_t staveCount, uint8_t* kind, int32_t staveIndex)
{
    if (!ReadsTextSwitch(SwitchInstrumentNames) || HandwritingConversion() || !text)
        return false;
    const std::u16string cleaned = Cleaned(text);
    if (std::none_of(cleaned.begin(), cleaned.end(), [](TCHAR c) { return IsAlpha(c); }))
        return false;
    // The first stave that starts to the right of the text and shares rows with it decides. A text
    // lying wholly in the gap between two staves of one system belongs to the upper one, with
    // between set, as for a name centred on a pair.
    int32_t decides = -1;
    bool between = false;
    for (int32_t i = 0; i < staveCount && decides < 0; ++i) {
        const TStaveRecord& s = staves[i];
        if (s.left <= right)
            continue;
        const bool rows = top <= s.bottom && bottom >= s.top;
        const bool next = i + 1 < staveCount && staves[i + 1].system == s.system && top >= s.bottom &&
                          bottom <= staves[i + 1].top;
        if (rows || next)
            decides = i, between = !rows && next;
    }
    if (decides >= 0 ? decides != staveIndex : staveIndex != -1)
        return false;
    const std::u16string spelled = ListSpelling(cleaned);
    const std::u16string name = MatchCase(cleaned.c_str(), spelled.empty() ? cleaned.c_str() : spelled.c_str());
    if (kind)
        *kind = TextTypeDropped;
    if (staveIndex < 0 || staveIndex >= staveCount)
        return true;
    BaseStaveList& list = BaseStaves();
    const TStaveRecord& s = staves[staveIndex];
    if (gPage.firstScorePage && (s.system == 0 || s.system == gPage.mainSystem)) {
        const int32_t place = staveIndex - SystemFirst(staves, staveIndex) + 1;
        // Entries are chosen by place in the system, counted from 1, and a name between two staves
        // goes to both. A longer name replaces a shorter one, so an abbreviation does not
        // overwrite the full form.
        for (int32_t k : {place, between ? place + 1 : -1})
            if (k > 0 && k < kBaseStaveLimit && name.size() > TCharLength(NameOf(k)))
                SetName(k, name);
        return true;
    }
    if (list.count < 2)
        return true;
    // Elsewhere the name must equal one in the list. Where several entries share it, the first
    // whose number is still free in this system is taken.
    for (int32_t k = 1; k < list.count; ++k) {
        if (CompareText(NameOf(k), name.c_str()) != 0 || UsedInSystem(staves, staveCount, staveIndex, k))
            continue;
        staves[staveIndex].systemIndex = int16_t(k);
        const int32_t nextNumber = k + 1;
        if (between && staveIndex + 1 < staveCount && nextNumber <= 65 &&
            !UsedInSystem(staves, staveCount, staveIndex + 1, nextNumber)) {
            staves[staveIndex + 1].systemIndex = int16_t(nextNumber);
            // The lower stave of the pair would lie just past the list, so the list grows by one
            // entry under the same name; SetUpBaseStaves fills in that entry's description
            // afterwards.
            if (nextNumber >= list.count && nextNumber < kBaseStaveLimit) {
                list.count = nextNumber + 1;
                SetName(nextNumber, name);
            }
        }
        break;
    }
    return true;
}

// Prepares the list for one page and sets systemIndex on the page's staves. Counts are cut to the
// array limits, and a null text array is read as empty.
bool SetUpBaseStaves(TTextItem* texts, int32_t textCount, TLongTextItem* longTexts, int32_t longCount,
                     TStaveRecord* staves, int32_t staveCount, bool firstScorePage)
{
    if (!staves || staveCount <= 0)
        return true;
    staveCount = std::min<int32_t>(staveCount, kStaveRecordSlots);
    textCount = texts ? std::clamp(textCount, 0, kShortTextItemLimit) : 0;
    longCount = longTexts ? std::clamp(longCount, 0, kLongTextItemLimit) : 0;
    BaseStaveList& list = BaseStaves();

    // The small-staff heights of this page, without disturbing the thread's own scale record.
    {
        // ComputeStaffTableMetrics writes into the shared scale record, so the record is saved,
        // the seven heights are copied out, and the record is put back.
        const InterpretationScale kept = Interpretation();
        std::vector<StaffEntry> entries(static_cast<size_t>(staveCount));
        for (int32_t i = 0; i < staveCount; ++i)
            StaveRecordToEntry(staves[i], &entries[size_t(i)]);
        ComputeStaffTableMetrics(GetPageResolution(), entries.data(), staveCount);
        std::copy(Interpretation().NormalStaffMinHeight, Interpretation().NormalStaffMinHeight + 7, gPage.smallHeight);
        Interpretation() = kept;
    }

    // Finds the system with the most staves; the first one wins on equal counts.
    int32_t mainFirst = 0, mainCount = 0;
    for (int32_t i = 0; i < staveCount;) {
        int32_t e = i;
        while (e < staveCount && staves[e].system == staves[i].system)
            ++e;
        if (e - i > mainCount)
            mainFirst = i, mainCount = e - i;
        i = e;
    }
    // n0 is the count left by earlier pages and l the count this page needs, placeholder included.
    // With n0 = 3 and a fullest system of four staves, l is 5 and the names of entries 3 and 4 are
    // emptied.
    const int32_t n0 = std::clamp(list.count, 0, kBaseStaveLimit);
    const int32_t l = std::min(mainCount + 1, kBaseStaveLimit);
    if (n0 < l)
        for (int32_t k = n0; k < l; ++k)
            NameOf(k)[0] = 0;
    // The first score page sets the length outright, even to a smaller one; later pages can only
    // lengthen the list.
    if (firstScorePage || n0 < l)
        list.count = l;
    // Must come before the names are read, since old numbers would look taken to UsedInSystem and
    // would raise the starting point in NumberSystem.
    for (int32_t i = 0; i < staveCount; ++i)
        staves[i].systemIndex = -1;
    gPage.firstScorePage = firstScorePage;
    gPage.mainSystem = staves[mainFirst].system;

    // Offers all texts not yet dropped to one stave, the long ones first. Texts that begin with a
    // symbol marker are not tried as names, though their class is reset as well.
    auto readNames = [&](int32_t stave) {
        for (int32_t i = 0; i < longCount; ++i) {
            TLongTextItem& t = longTexts[i];
            if (t.textClass == TextTypeDropped)
                continue;
            t.textClass = TextUnclassified;
            if (t.text[0] != kFlowSymbolMarker && t.text[0] != kFloatingSymbolMarker)
                AssignInstrumentNamesToBaseStaves(t.text, t.top, t.right, t.bottom, staves, staveCount, &t.textClass,
                                                  stave);
        }
        for (int32_t i = 0; i < textCount; ++i) {
            TTextItem& t = texts[i];
            if (t.textClass == TextTypeDropped)
                continue;
            t.textClass = TextUnclassified;
            if (t.text[0] != kFlowSymbolMarker && t.text[0] != kFloatingSymbolMarker)
                AssignInstrumentNamesToBaseStaves(t.text, t.top, t.right, t.bottom, staves, staveCount, &t.textClass,
                                                  stave);
        }
    };
    // The fullest system goes first, so that on the first score page its names are in the list
    // before texts of other systems are compared with it.
    for (int32_t i = mainFirst; i < mainFirst + mainCount; ++i)
        readNames(i);
    for (int32_t i = 0; i < staveCount; ++i)
        if (i < mainFirst || i >= mainFirst + mainCount)
            readNames(i);

    // Describes the entries added on this page; those below n0 keep what an earlier page gave
    // them. It runs after the names, which may have lengthened the list, and before NumberSystem,
    // which compares against these fields.
    for (int32_t k = n0; k < list.count; ++k) {
        BaseStaveEntry& e = list.entries[k];
        e = BaseStaveEntry{};
        if (k == 0) {
            e.placeholder = 1;
            TCHAR name[StaffNameLength] = {};
            getMessage("MGS_basestave", name, StaffNameLength);
            SetName(0, name);
            continue;
        }
        // Entry k is modelled on stave k - 1 of the fullest system; an entry beyond that system
        // has no model and gets five lines.
        if (k <= mainCount) {
            const TStaveRecord& s = staves[mainFirst + k - 1];
            e.lineCount = s.lineCount;
            e.tablature = s.kind == 1 ? 1 : 0;
            e.small = IsSmall(s) ? 1 : 0;
        } else {
            e.lineCount = 5;
        }
    }

    for (int32_t i = 0; i < staveCount;) {
        int32_t e = i;
        while (e < staveCount && staves[e].system == staves[i].system)
            ++e;
        NumberSystem(staves, i, e, list);
        // The clef comparison pairs entry k + 1 with stave k of the fullest system, so the list
        // must hold exactly that many staves.
        if (!Interpretation().HandwritingBarActive && mainCount == list.count - 1)
            NumberByClefs(staves, i, e, mainFirst, mainCount, list);
        i = e;
    }
    return true;
}

// Runs the same set-up with the handwriting flag on, which leaves out the renumbering by clefs,
// and with the given resolution in the scale record. Both fields are saved first and restored
// afterwards.
bool SetUpHandwritingBaseStaves(TTextItem* texts, int32_t textCount, TLongTextItem* longTexts, int32_t longCount,
                                TStaveRecord* staves, int32_t staveCount, bool firstScorePage, int32_t resolution)
{
    InterpretationScale& scale = Interpretation();
    const bool active = scale.HandwritingBarActive;
    const int32_t dpi = scale.barImageResolution;
    scale.HandwritingBarActive = true;
    scale.barImageResolution = resolution;
    SetUpBaseStaves(texts, textCount, longTexts, longCount, staves, staveCount, firstScorePage);
    // The caller's conversion state stands again: the set-up is one step of its preparation.
    Interpretation().HandwritingBarActive = active;
    Interpretation().barImageResolution = dpi;
    return true;
}
