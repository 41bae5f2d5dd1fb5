/*
 * Shortens instrument names and answers small questions about encoded stream items. A name is
 * matched against the instrument text tables first, and its words are cut only when no entry with
 * a short form fits. The item tests read the class from the low three bits of the first byte and
 * then look at bits whose meaning depends on that class.
 */
#include "score/ItemTests.h"

#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/InstrumentTextTables.h"
#include "score/StaveStreams.h"

#include <unicode/uchar.h>

#include <string>

uint8_t NoteSelectionFlags[NoteSelectionFlagCount];

namespace {

constexpr int ShortNameCapacity = 512;
TCHAR shortNameBuffer[ShortNameCapacity];

// Upper-case letters become lower case; nothing else changes.
std::u16string Lowered(const std::u16string& s)
{
    std::u16string out = s;
    for (auto& c : out)
        if (u_isupper(c))
            c = char16_t(u_tolower(c));
    return out;
}

bool IsSpaceChar(TCHAR c) { return u_isspace(c); }

void SetResult(const std::u16string& s)
{
    // Longer results are cut to 511 units, which leaves room for the terminator.
    const size_t n = s.size() < size_t(ShortNameCapacity - 1) ? s.size() : size_t(ShortNameCapacity - 1);
    s.copy(reinterpret_cast<char16_t*>(shortNameBuffer), n);
    shortNameBuffer[n] = 0;
}

// Spaces and hyphens are copied and start a new word: "Bass Clarinet" becomes "Bas. Cla.", while
// "Sax" gets no point because nothing follows its third letter.
std::u16string Abbreviated(const std::u16string& name)
{
    std::u16string out;
    size_t i = 0;
    while (i < name.size()) {
        const TCHAR c = name[i];
        if (IsSpaceChar(c) || c == u'-') {
            out += c;
            ++i;
            continue;
        }
        size_t taken = 0;
        while (i < name.size() && !IsSpaceChar(name[i]) && name[i] != u'-') {
            if (taken < 3) {
                out += name[i];
                if (++taken == 3 && i + 1 < name.size() && !IsSpaceChar(name[i + 1]))
                    out += u'.';
            }
            ++i;
        }
    }
    return out;
}

} // namespace

bool IsWordChar(TCHAR c) { return IsCJKChar(c) || IsAlnumCode(c); }

// The longest matching entry over all tables wins, and the earlier one on a tie. If "Flute" has
// the short form "Fl.", "Solo Flute 2" matches at position 5 and becomes "Solo Fl. 2".
const TCHAR* MakeShortInstrumentName(const TCHAR* name)
{
    const std::u16string full = name ? std::u16string(name) : std::u16string();
    const std::u16string lowered = Lowered(full);
    const size_t length = lowered.size();
    size_t bestLength = 0, bestPosition = 0;
    std::u16string bestShort;
    for (const InstrumentTextTable& table : InstrumentTextTables) {
        size_t offset = 0;
        InstrumentTextEntry e;
        while (NextInstrumentTextEntry(table, offset, e)) {
            const std::u16string entry = Lowered(MacRomanToWide(e.name, e.nameLength));
            const size_t n = entry.size();
            // Also drops empty entries, and keeps the unsigned length - n below from wrapping.
            if (n <= bestLength || n > length)
                continue;
            size_t pos = 0;
            while (length - n >= pos) {
                if (e.shortForm && CompareTextNoCaseN(lowered.c_str() + pos, entry.c_str(), int(n)) == 0) {
                    bestLength = n;
                    bestPosition = pos;
                    bestShort = MacRomanToWide(e.shortForm, e.shortLength);
                    break;
                }
                // Steps over the rest of this word and the separators after it, so the next
                // comparison starts at a word.
                while (pos < length && IsWordChar(lowered[pos]))
                    ++pos;
                while (pos < length && !IsWordChar(lowered[pos]))
                    ++pos;
                if (pos >= length)
                    break;
            }
        }
    }
    if (bestLength > 0)
        SetResult(full.substr(0, bestPosition) + bestShort + full.substr(bestPosition + bestLength));
    else
        SetResult(Abbreviated(full));
    return shortNameBuffer;
}

int GetStaffVoiceMask(uint8_t* const* streams, const int32_t* lengths, int index)
{
    if (!streams || !lengths || index < 0 || index >= StreamSlotCount || !streams[index] || lengths[index] <= 0)
        return 0;
    int mask = 0;
    // Stops early once all four voices are found (mask 15). A fifth byte of 0x10 means voice 2 and
    // sets bit value 4.
    for (StreamWalk w(streams[index], lengths[index], 0, index); w.More() && mask != 15; w.Next())
        if ((w.First() & 7) == ItemClassNote)
            mask |= 1 << ((w.Item()[4] >> 3) & 3);
    return mask;
}

bool AllChordNotesSelected(const uint8_t* item)
{
    int heads = NoteSelectionFlagCount;
    // The upper five bits hold the head count, at most 31, so the index stays inside the flags.
    if (item && (item[0] & 7) == ItemClassNote)
        heads = item[0] >> 3;
    for (int i = 0; i < heads; ++i)
        if (!NoteSelectionFlags[i])
            return false;
    return true;
}

bool IsOrdinaryItem(const uint8_t* item)
{
    const uint8_t b = item[0];
    switch (b & 7) {
    case ItemClassBarLine:
    case ItemClassKeySignature:
        return b < 0x80;
    case ItemClassClef:
        return !(item[1] & 0x08);
    case ItemClassTimeSignature:
        return !(item[1] & 0x88);
    case ItemClassRest:
        // A rest fails only when both bits are set; either one alone leaves it ordinary.
        return !((b & 0x08) && (item[1] & 0x20));
    default:
        return true;
    }
}

bool TestRecordMarkBit(const uint8_t* item)
{
    switch (item[0] & 7) {
    case ItemClassSpanner:
        // The kind sits in bits 3-6, so the top bit of the byte has no influence.
        return ((item[0] >> 3) & 15) == 15;
    case ItemClassTimeSignature:
        return item[1] & 0x80;
    default:
        return false;
    }
}
