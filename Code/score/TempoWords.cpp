// Tempo words, metronome marks and the key signature's accidentals by staff position.
#include "score/InstrumentDictionary.h"

#include <unicode/uchar.h>

#include <string>

// Fields are the text, whether it matches as a beginning, then the code and value FindTempoWord
// hands out. Order matters, since the first match wins unless a longer entry further down extends
// it. "Allarg" with true also takes "allargando", while "Vivo" must be the whole group. Accented
// entries have unaccented twins with the same result, to be changed together. TempoWordCount must
// equal the number of rows, or zeroed rows remain at the end.
const TempoWord TempoWordTable[TempoWordCount] = {
    {u"Adagio", false, 6, 60},
    {u"Allarg", true, 7, 80},
    {u"Allegretto", false, 6, 100},
    {u"Allegro", false, 6, 120},
    {u"Andante", false, 6, 80},
    {u"Con brio", false, 6, 120},
    {u"Con moto", false, 6, 120},
    {u"Grave", false, 6, 50},
    {u"Largo", false, 6, 50},
    {u"Lento", false, 6, 60},
    {u"Maestoso", false, 6, 70},
    {u"Meno mosso", false, 7, 90},
    {u"Moderato", false, 6, 100},
    {u"Molto allarg", true, 7, 70},
    {u"Più allegro", false, 7, 110},
    {u"Piu allegro", false, 7, 110},
    {u"Più lento", false, 7, 90},
    {u"Piu lento", false, 7, 90},
    {u"Più mosso", false, 7, 110},
    {u"Piu mosso", false, 7, 110},
    {u"Poco allarg", true, 7, 110},
    {u"Prestissimo", false, 6, 180},
    {u"Presto", false, 6, 160},
    {u"Stringendo", false, 7, 110},
    {u"Stretto", false, 7, 120},
    {u"Vivace", false, 6, 120},
    {u"Vivo", false, 6, 120},
    {u"Dotted eighths", false, 9, 5},
    {u"Fast", false, 6, 120},
    {u"Faster", false, 7, 110},
    {u"Quickly", false, 6, 120},
    {u"Heavy swing", false, 9, 3},
    {u"Light swing", false, 9, 1},
    {u"Lively", false, 6, 120},
    {u"Moderate", true, 6, 100},
    {u"Notes inégales", false, 9, 4},
    {u"Notes inegales", false, 9, 4},
    {u"Slow", false, 6, 60},
    {u"Slowly", false, 6, 60},
    {u"Slower", false, 7, 90},
    {u"Straight", false, 9, 0},
    {u"Swing", false, 9, 2},
    {u"Swung", false, 9, 2},
    {u"Very fast", false, 6, 160},
    {u"Very slow", false, 6, 40},
    {u"With movement", false, 6, 120},
    {u"En pressant", false, 7, 110},
    {u"En retenant", false, 7, 90},
    {u"Lent", true, 6, 60},
    {u"Vif", false, 6, 120},
    {u"Vite", false, 6, 120},
    {u"Vivement", false, 6, 160},
    {u"Bewegt", false, 6, 100},
    {u"Langsam", false, 6, 60},
    {u"Lebhaft", false, 6, 120},
    {u"Mässig", false, 6, 100},
    {u"Schnell", false, 6, 160},
    {u"Schneller", false, 6, 180},
    {u"ppp", true, 1, 34},
    {u"pp", false, 1, 40},
    {u"p", false, 1, 48},
    {u"mp", false, 1, 56},
    {u"mf", false, 1, 66},
    {u"f", false, 1, 77},
    {u"ff", false, 1, 89},
    {u"fff", true, 1, 100},
    {u"loud", true, 1, 77},
    {u"fort", true, 1, 77},
    {u"dehors", false, 1, 77},
    {u"soft", true, 1, 38},
    {u"quiet", true, 1, 48},
    {u"stacc", true, 5, 50},
    {u"legato", false, 5, 100},
    {u"non legato", true, 5, 90},
    {u"decres", true, 3, -10},
    {u"cres", true, 3, 10},
    {u"augment", true, 2, 10},
    {u"dim", true, 3, -10},
    {u"marcato", true, 4, 30},
    {u"senza sord", true, 8, -1},
    {u"sans sourd", true, 8, -1},
    {u"sord", true, 2, -15},
    {u"sourd", true, 2, -15},
    {u"una corda", false, 2, -15},
    {u"tre cord", true, 2, -15},
    {u"solo", true, 2, 15},
    {u"sf", true, 4, 30},
    {u"fz", false, 4, 30},
    {u"rf", true, 4, 30},
    {u"pizz", true, 8, 45},
    {u"arco", true, 8, -1},
    {u"Alto Sax", true, 8, 65},
    {u"Baritone Sax", true, 8, 67},
    {u"Cel", false, 8, 8},
    {u"Celest", true, 8, 8},
    {u"Cl", false, 8, 71},
    {u"Clar", true, 8, 71},
    {u"Cor A", true, 8, 69},
    {u"Eng H", true, 8, 69},
    {u"English H", true, 8, 69},
    {u"fp", true, 1, 48},
    {u"Fl", false, 8, 73},
    {u"Flute", true, 8, 73},
    {u"Glock", true, 8, 9},
    {u"Mar", false, 8, 12},
    {u"Marim", true, 8, 12},
    {u"meno f", true, 1, 71},
    {u"meno p", true, 1, 52},
    {u"nat", false, 8, -1},
    {u"naturale", false, 8, -1},
    {u"non leg", true, 5, 90},
    {u"Ob", false, 8, 68},
    {u"Oboe", true, 8, 68},
    {u"ord", false, 8, -1},
    {u"Picc", true, 8, 72},
    {u"più f", true, 1, 83},
    {u"piu f", true, 1, 83},
    {u"più p", true, 1, 44},
    {u"piu p", true, 1, 44},
    {u"Sax", true, 8, 66},
    {u"silent", true, 1, 0},
    {u"snap pizz", true, 8, 45},
    {u"Soprano Sax", true, 8, 64},
    {u"tacet", false, 1, 0},
    {u"Tenor Sax", true, 8, 66},
    {u"tenuto", false, 5, 100},
    {u"tre corde", false, 2, 15},
    {u"tutti", false, 8, -1},
    {u"Xyl", true, 8, 13},
};

namespace {

// Caps the collected group in UTF-16 units. Entries that match as a beginning are compared with
// the raw text and are not affected.
constexpr std::size_t WordGroupLimit = 255;

// Control characters never separate words.
bool IsSeparatingSpace(char16_t c)
{
    // u_isspace alone would also accept tab, line feed and U+0085.
    if (c < 32 || (c >= 127 && c <= 159))
        return false;
    return u_isspace(c);
}

std::size_t EntryLength(const TempoWord& w)
{
    std::size_t n = 0;
    while (w.text[n])
        ++n;
    return n;
}

// Whole entries are compared with the group, from which punctuation has been removed, so "Vivo,"
// matches "Vivo". Beginnings are compared with the raw text from the word's start, so "cresc."
// matches "cres".
bool EntryMatches(const TempoWord& w, const TCHAR* raw, std::size_t rawLength, const std::u16string& group)
{
    if (!w.prefix)
        return CompareTextNoCase(group.c_str(), reinterpret_cast<const TCHAR*>(w.text)) == 0;
    const std::size_t n = EntryLength(w);
    // Fewer units than the entry has cannot match, and the comparison below needs that many.
    if (rawLength < n)
        return false;
    return CompareTextNoCaseN(raw, reinterpret_cast<const TCHAR*>(w.text), int(n)) == 0;
}

// The first entry that matches wins, except that a shorter entry never stands for a longer entry
// further down whose text it begins and which matches as well ("tre cord" against "tre corde").
int MatchTempoWord(const TCHAR* raw, std::size_t rawLength, const std::u16string& group)
{
    for (int i = 0; i < TempoWordCount; ++i) {
        if (!EntryMatches(TempoWordTable[i], raw, rawLength, group))
            continue;
        // For "tre corde" the first hit is "tre cord" with value -15. The later "tre corde" is
        // longer, begins with it and matches the group, so its value 15 is used.
        int best = i;
        std::size_t bestLength = EntryLength(TempoWordTable[i]);
        const TCHAR* first = reinterpret_cast<const TCHAR*>(TempoWordTable[i].text);
        for (int j = i + 1; j < TempoWordCount; ++j) {
            const std::size_t n = EntryLength(TempoWordTable[j]);
            // Strictly longer is required, so among entries of equal length the earlier one stays.
            if (n <= bestLength)
                continue;
            const TCHAR* longer = reinterpret_cast<const TCHAR*>(TempoWordTable[j].text);
            // The comparison is with the entry first hit, not with the best so far; a longer entry
            // that does not extend it cannot take over.
            if (CompareTextNoCaseN(longer, first, int(EntryLength(TempoWordTable[i]))) != 0)
                continue;
            if (EntryMatches(TempoWordTable[j], raw, rawLength, group)) {
                best = j;
                bestLength = n;
            }
        }
        return best;
    }
    return -1;
}

} // namespace

// Scans from word to word and stops at the first one that matches, so the order in the text
// decides before the table does. Either output pointer may be null, and on false neither output is
// written.
bool FindTempoWord(const TCHAR* text, int* outCode, int32_t* outValue)
{
    if (!text)
        return false;
    const std::size_t length = TCharLength(text);
    std::size_t p = 0;
    while (p < length) {
        // Digits, blanks and signs before a word are skipped, so a group starts with a letter.
        while (p < length && !u_isalpha(text[p]))
            ++p;
        if (p >= length)
            break;
        std::size_t stop = p;
        // The first pass lets one separator into the group, giving two words, and the second none.
        // "Very slow" is thus found as a pair with value 40 before "slow" could be found alone
        // with 60.
        for (int allowed = 1; allowed >= 0; --allowed) {
            std::u16string group;
            int spaces = 0;
            std::size_t i = p;
            for (; i < length && group.size() < WordGroupLimit; ++i) {
                const char16_t c = text[i];
                if (IsSeparatingSpace(c)) {
                    if (spaces == allowed)
                        break;
                    ++spaces;
                    group.push_back(c);
                    continue;
                }
                // Punctuation is left out of the group but still advances the position, so "Slow."
                // is compared as "Slow".
                if (u_ispunct(c))
                    continue;
                group.push_back(c);
            }
            // A separator at the group's end belongs to no word.
            while (!group.empty() && IsSeparatingSpace(group.back()))
                group.pop_back();
            // After both passes this holds the end of the single word, so the second word of a
            // failed pair is tried next as a first word: "molto Vivace" fails at "molto" and is
            // found at "Vivace".
            stop = i;
            // The raw remainder goes along with the group because entries that match as a
            // beginning need the text with its punctuation.
            const int hit = MatchTempoWord(text + p, length - p, group);
            if (hit >= 0) {
                if (outCode)
                    *outCode = TempoWordTable[hit].code;
                if (outValue)
                    *outValue = TempoWordTable[hit].value;
                return true;
            }
        }
        // Moves on by at least one unit, which guarantees that the loop ends.
        p = stop > p ? stop : p + 1;
    }
    return false;
}

// Length of the beat unit in quarter notes. Units 7 to 12 are 1.5 times units 0 to 5: unit 1 gives
// 2 and unit 8 gives 3. The unused 6 and other values give 0.
double BeatUnitFactor(int beatUnit)
{
    switch (beatUnit) {
    case 0: return 4;
    case 1: return 2;
    case 2: return 1;
    case 3: return 0.5;
    case 4: return 0.25;
    case 5: return 0.125;
    case 7: return 6;
    case 8: return 3;
    case 9: return 1.5;
    case 10: return 0.75;
    case 11: return 0.375;
    case 12: return 0.1875;
    default: return 0;
    }
}

// Collects note signs from anywhere in the text, written as tags or as the characters 1 to 7, and
// takes the last number as the tempo. On false the outputs are untouched.
bool ParseMetronomeText(const TCHAR* text, int32_t* outTempo, int* outBeatUnit)
{
    if (!text)
        return false;
    bool thirtySecond = false, sixteenth = false, eighth = false, quarter = false, half = false, whole = false,
         dot = false;
    // Tags are looked for from eighth to whole and for the dot; sixteenth and thirty-second come
    // from the characters 2 and 1 alone.
    eighth = FindTextInString(text, u"<Eighth>", false, false);
    quarter = FindTextInString(text, u"<Quarter>", false, false);
    half = FindTextInString(text, u"<Half>", false, false);
    whole = FindTextInString(text, u"<Whole>", false, false);
    dot = FindTextInString(text, u"<Dotted>", false, false);
    const std::size_t length = TCharLength(text);
    long number = -1;
    for (std::size_t i = 0; i < length; ++i) {
        switch (text[i]) {
        case 1: thirtySecond = true; break;
        case 2: sixteenth = true; break;
        case 3: eighth = true; break;
        case 4: quarter = true; break;
        case 5: half = true; break;
        case 6: whole = true; break;
        case 7: dot = true; break;
        default: break;
        }
        // True at the first digit of a run, so the inner loop reads each number once and from its
        // start.
        if (text[i] >= u'0' && text[i] <= u'9' && (i == 0 || text[i - 1] < u'0' || text[i - 1] > u'9')) {
            // A new run: count up to 4 digits, enough to tell 1,000 and more from the range.
            long value = 0;
            std::size_t j = i;
            // Growth stops once the value has reached 10000, so it cannot pass 99999 however long
            // the run is; the range test then rejects it.
            for (; j < length && text[j] >= u'0' && text[j] <= u'9'; ++j)
                if (value < 10000)
                    value = value * 10 + (text[j] - u'0');
            // A later run replaces an earlier one: "120-132" gives 132. In "1,000" the last run is
            // 000, so the number is 0 and is refused.
            number = value;
        }
    }
    // This also covers text without digits, where the number is still -1.
    if (number < 10 || number > 999)
        return false;

    // Several signs may be present, and the shortest value wins: with the dot from thirty-second
    // to half, then without it. Dotted whole is handled further down. Without any note sign the
    // unit is 2, the quarter, even if a dot was found.
    int unit;
    if (dot && thirtySecond) unit = 12;
    else if (dot && sixteenth) unit = 11;
    else if (dot && eighth) unit = 10;
    else if (dot && quarter) unit = 9;
    else if (dot && half) unit = 8;
    else if (!eighth && !thirtySecond && !sixteenth && !(dot && whole))
        unit = quarter ? 2 : half ? 1 : whole ? 0 : 2;
    else if (thirtySecond) unit = 5;
    else if (dot && whole) unit = 7;
    else if (sixteenth) unit = 4;
    else unit = 3;

    // A caller that takes the unit gets the number as written. One that does not gets it converted
    // to quarters and rounded: dotted quarter = 60 gives 60 * 1.5 = 90.
    if (outBeatUnit) {
        *outBeatUnit = unit;
        if (outTempo)
            *outTempo = int32_t(number);
    } else if (outTempo) {
        *outTempo = int32_t(double(number) * BeatUnitFactor(unit) + 0.5);
    }
    return true;
}

// Fills entries 1 to 31 with 1, -1 or 0, so the table needs room for 32; entry 0 is not written.
void BuildKeySignatureAccidentals(int16_t* table, bool sharps, int n, int clef)
{
    static const int ClefOffsets[8] = {0, 0, 5, 3, 1, 6, 4, 2};
    // Notes are numbered from C = 0 to B = 6.
    static const int SharpOrder[7] = {3, 0, 4, 1, 5, 2, 6};   // F C G D A E B
    static const int FlatOrder[7] = {6, 2, 5, 1, 4, 0, 3};    // B E A D G C F
    if (!table)
        return;
    for (int k = 1; k <= 31; ++k) {
        // Finds the note at this position. For clef 1, position 6 gives (6 + 0 + 4) % 7 = 3, which
        // is F, so one sharp marks entries 6, 13, 20 and 27. Clefs outside 1 to 7 start with C at
        // position 1.
        const int g = clef >= 1 && clef <= 7 ? (k + ClefOffsets[clef] + 4) % 7 : (k - 1) % 7;
        int16_t v = 0;
        const int* order = sharps ? SharpOrder : FlatOrder;
        // A count of zero or less leaves the entries at 0, and one above 7 acts as 7.
        for (int i = 0; i < 7 && i < n; ++i)
            if (order[i] == g)
                v = sharps ? 1 : -1;
        table[k] = v;
    }
}
