// The instrument dictionary: staff names to MIDI programs, transpositions, clefs and percussion
// maps, read from "GeneralMIDI.txt" (8-bit Mac Roman text) in the resource folder.
#include "score/InstrumentDictionary.h"

#include "platform/Folders.h"
#include "platform/Messages.h"
#include "score/InstrumentTextTables.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A longer line is cut into pieces of at most this many bytes, and each piece is then treated as a
// dictionary line of its own.
constexpr std::size_t LineLimit = 4095;
constexpr std::size_t TokenLimit = 255;
constexpr int StaffNameLimit = 255;

// Slot p - 48 belongs to percussion number p, the index ParseField uses. Slot 0 is never
// overwritten from the file, because the lowest number accepted there is 49.
const uint8_t PresetPercussionMap[PercussionMapSize] = {
    0,  45, 47, 48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69,
    71, 72, 74, 76, 77, 79, 81, 83, 84, 86, 88, 89, 91, 93, 95, 96};

struct Dictionary {
    // Set only after a non-empty file has been read. A missing or empty file leaves it false, so
    // the next lookup tries to load again.
    bool loaded = false;
    std::vector<std::u16string> lines;   // as wide text, cut where a line ran past the limit
    std::u16string overridePath;
};
Dictionary TheDictionary;

void LoadDictionary()
{
    TheDictionary.lines.clear();
    TCHAR path[kFolderPathUnits] = {};
    if (!TheDictionary.overridePath.empty())
        TheDictionary.overridePath.copy(path, kFolderPathUnits - 1);
    else
        GetResourcePath(path, u"GeneralMIDI.txt");
    std::ifstream in(WideToUtf8(path), std::ios::binary);
    if (!in)
        return;
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.empty())
        return;
    std::size_t i = 0;
    while (i < data.size()) {
        std::size_t end = i;
        while (end < data.size() && data[end] != '\n' && data[end] != '\r' && end - i < LineLimit)
            ++end;
        TheDictionary.lines.push_back(MacRomanToWide(data.data() + i, end - i));
        // Reached only when text really follows the limit: a line of exactly 4095 bytes ending in
        // a break or at the end of the file is not reported.
        if (end - i >= LineLimit && end < data.size() && data[end] != '\n' && data[end] != '\r') {
            reportMessage(nullptr, "ER_midilinelong");
            i = end;   // the rest is read as a further line
            continue;
        }
        if (end < data.size())
            end += 1;   // the line feed, or the carriage return and the byte after it
        if (end <= data.size() && end > 0 && data[end - 1] == '\r')
            ++end;
        i = end;
    }
    TheDictionary.loaded = true;
}

bool IsWordChar16(char16_t c)
{
    return u_isalnum(c) || IsEastAsianBlock(c);
}

// Both strings must be NUL-terminated. If the text ends first, its NUL differs from the wanted
// character, so the loop stops without reading past the end.
bool StartsWithText(const char16_t* at, const char16_t* with)
{
    for (; *with; ++with, ++at)
        if (*at != *with)
            return false;
    return true;
}

struct LookupResult {
    int8_t transposition = 0;
    uint8_t map[PercussionMapSize] = {};
    InstrumentClefs clefs;
    int polyphony = 0;
};

// Needed before each parse because the same result object is reused between candidates; otherwise
// clefs or map slots of an earlier match would remain.
void ResetResult(LookupResult& r)
{
    r = LookupResult();
    std::memcpy(r.map, PresetPercussionMap, PercussionMapSize);
}

// Reads up to four clefs from one field and appends them, so several clef fields of one instrument
// add up. An octave mark may stand before or after the name: "8TREBLE" gives code 2 with octave 2,
// "TREBLE8" code 2 with octave 1, "15BASS" code 8 with octave 4 and "BASS15" code 8 with octave 3.
void ParseClefs(const std::u16string& f, InstrumentClefs& clefs)
{
    // The first name that fits is taken, so TREBLE&BASS must stay ahead of TREBLE. The other way
    // round it would be read as two separate clefs.
    static const struct { const char16_t* name; uint8_t code; } Names[] = {
        {u"TREBLE&BASS", 12}, {u"TREBLE", 2}, {u"BASS", 8}, {u"FRENCHTREBLE", 1}, {u"SOPRANO", 3},
        {u"MEZZOSOPRANO", 4}, {u"ALTO", 5}, {u"TENOR", 6}, {u"BARITONE", 7}};
    std::size_t i = 0;
    while (i < f.size() && clefs.count < 4) {
        uint8_t octave = 0;
        std::size_t at = i;
        if (StartsWithText(f.c_str() + at, u"15")) {
            octave = 4;
            at += 2;
        } else if (f[at] == u'8') {
            octave = 2;
            at += 1;
        }
        bool found = false;
        for (const auto& n : Names) {
            if (!StartsWithText(f.c_str() + at, n.name))
                continue;
            at += std::char_traits<char16_t>::length(n.name);
            // A mark behind the name replaces one read in front of it. It is also consumed here,
            // so in "TREBLE8BASS" the 8 belongs to the treble clef and not to the bass.
            if (StartsWithText(f.c_str() + at, u"15")) {
                octave = 3;
                at += 2;
            } else if (at < f.size() && f[at] == u'8') {
                octave = 1;
                at += 1;
            }
            clefs.clefs[clefs.count] = n.code;
            clefs.octaves[clefs.count] = octave;
            ++clefs.count;
            found = true;
            break;
        }
        // Where no clef name fits, one character is skipped and the search resumes, so separators
        // and unknown words are passed over without an error.
        i = found ? at : i + 1;
    }
}

// Reads up to 255 digits; answers false when there are none.
bool ReadNumber(const std::u16string& f, std::size_t& i, long& out)
{
    std::size_t start = i, n = 0;
    out = 0;
    while (i < f.size() && f[i] >= u'0' && f[i] <= u'9') {
        // Only the first six digits count towards the value, which keeps it from overflowing.
        // Further digits are stepped over: 1234567 gives 123456.
        if (n++ < 6)
            out = out * 10 + (f[i] - u'0');
        ++i;
    }
    return i > start;
}

// Handles one field between colons. For a percussion line it can only be a pair of numbers with
// any one character between them; otherwise it is a polyphony word, a signed transposition or,
// failing those, a list of clefs.
void ParseField(const std::u16string& f, bool percussion, LookupResult& r)
{
    if (percussion) {
        std::size_t i = 0;
        long p = 0, m = 0;
        if (!ReadNumber(f, i, p) || i >= f.size())
            return;
        ++i;   // the separator
        if (!ReadNumber(f, i, m))
            return;
        // Both numbers are stored reduced: "50=48" puts 47 into slot 2. The limits keep the slot
        // within 1 to 31 and the stored value within 1 to 128, and pairs outside them are ignored.
        if (p >= 49 && p <= 79 && m >= 2 && m <= 129)
            r.map[p - 48] = uint8_t(m - 1);
        return;
    }
    if (f == u"POLY_NONE") r.polyphony = 0;
    else if (f == u"POLY_SOME") r.polyphony = 1;
    else if (f == u"POLY_MANY") r.polyphony = 2;
    else if (!f.empty() && (f[0] == u'+' || f[0] == u'-') && f.size() >= 2 && f[1] >= u'0' && f[1] <= u'9') {
        // At most two digits are used, so the value stays within -99 to 99 and fits the signed
        // byte. "-3" gives -3 and "+12" gives 12.
        int v = f[1] - u'0';
        if (f.size() >= 3 && f[2] >= u'0' && f[2] <= u'9')
            v = v * 10 + (f[2] - u'0');
        r.transposition = int8_t(f[0] == u'-' ? -v : v);
    } else
        ParseClefs(f, r.clefs);
}

// Parses the fields behind the name that ends at `i` (just past its closing quote).
void ParseFields(const std::u16string& line, std::size_t i, bool percussion, LookupResult& r)
{
    ResetResult(r);
    while (i < line.size() && line[i] == u' ')
        ++i;
    while (i < line.size() && line[i] == u':') {
        std::size_t end = i + 1;
        // A colon starts the next field, while a comma ends the fields of this name. Names sharing
        // a line can therefore each have their own fields.
        while (end < line.size() && line[end] != u':' && line[end] != u',')
            ++end;
        std::u16string field = line.substr(i + 1, std::min(end - i - 1, TokenLimit));
        // The polyphony words are compared whole, so a trailing space would send them on to the
        // clef parser.
        while (!field.empty() && field.back() == u' ')
            field.pop_back();
        ParseField(field, percussion, r);
        if (end >= line.size() || line[end] == u',')
            break;
        i = end;
    }
    // The percussion clef comes after any clefs the line names itself, and is left out when four
    // are already there.
    if (percussion && r.clefs.count < 4) {
        r.clefs.clefs[r.clefs.count] = PercussionClef;
        r.clefs.octaves[r.clefs.count] = 0;
        ++r.clefs.count;
    }
}

struct QuotedName {
    std::u16string text;
    std::size_t after;   // just past the closing quote
};

// Collects the quoted names from `from` onwards. An opening quote without a partner ends the list,
// and `after` points past the real closing quote even when the text was cut to 255 units.
std::vector<QuotedName> QuotedNames(const std::u16string& line, std::size_t from)
{
    std::vector<QuotedName> names;
    std::size_t i = from;
    while ((i = line.find(u'"', i)) != std::u16string::npos) {
        const std::size_t close = line.find(u'"', i + 1);
        if (close == std::u16string::npos)
            break;
        names.push_back({line.substr(i + 1, std::min(close - i - 1, TokenLimit)), close + 1});
        i = close + 1;
    }
    return names;
}

// Only the start of the match has to be a word start; the end is free. "Horn" is found in "French
// Horn" but not in "Foghorn", while "Bass" is also found in "Bassoon".
bool NameHasAtWordStart(const std::u16string& name, const std::u16string& q)
{
    for (std::size_t pos = 0; pos + q.size() <= name.size(); ++pos) {
        if (pos > 0 && (IsWordChar16(name[pos - 1]) || !IsWordChar16(name[pos])))
            continue;
        if (CompareTextNoCaseN(name.c_str() + pos, q.c_str(), int(q.size())) == 0)
            return true;
    }
    return false;
}

// Callers pass null for any result they don't need.
void Deliver(const LookupResult& r, int8_t* outTransposition, uint8_t* outMap, InstrumentClefs* outClefs,
             int* outPolyphony)
{
    if (outTransposition) *outTransposition = r.transposition;
    if (outMap) std::memcpy(outMap, r.map, PercussionMapSize);
    if (outClefs) *outClefs = r.clefs;
    if (outPolyphony) *outPolyphony = r.polyphony;
}

} // namespace

// A null or empty path returns to the resource file. The reset drops the lines already read, so
// the new file is loaded by the next lookup.
void SetInstrumentDictionaryFile(const TCHAR* path)
{
    TheDictionary.overridePath = path ? std::u16string(path) : std::u16string();
    ResetInstrumentDictionary();
}

void ResetInstrumentDictionary()
{
    TheDictionary.loaded = false;
    TheDictionary.lines.clear();
}

int DefaultProgram(int staff)
{
    // The range test comes first because lookups without a staff pass -1, which must not index the
    // staff tables.
    if (staff >= 0 && staff < 68 && StaffIsTab[staff])
        return StaffLineCount[staff] == 4 ? 33 : 26;
    return 1;
}

// Zero and negative values become 1, not 0, and values above 127 become 127.
int ClampMidiValue(int v)
{
    return v <= 0 ? 1 : v > 127 ? 127 : v;
}

bool ContainsBuiltInInstrumentName(const TCHAR* name)
{
    if (!name)
        return false;
    std::u16string lowered(name, std::min<std::size_t>(TCharLength(name), StaffNameLimit));
    for (auto& c : lowered)
        c = char16_t(u_tolower(c));
    std::size_t bestLength = 0;
    int bestIndex = -1;
    for (int t = 0; t < InstrumentTextTableCount; ++t) {
        std::size_t offset = 0;
        InstrumentTextEntry e;
        for (int index = 0; NextInstrumentTextEntry(InstrumentTextTables[t], offset, e); ++index) {
            std::u16string entry = MacRomanToWide(e.name, e.nameLength);
            for (auto& c : entry)
                c = char16_t(u_tolower(c));
            // Only an entry longer than the best so far is worth searching for, so on equal length
            // the earlier one stays.
            if (entry.empty() || entry.size() <= bestLength)
                continue;
            if (NameHasAtWordStart(lowered, entry)) {
                bestLength = entry.size();
                bestIndex = index;
            }
        }
    }
    if (bestIndex < 0)
        return false;
    std::size_t offset = 0;
    InstrumentTextEntry e;
    for (int index = 0; NextInstrumentTextEntry(InstrumentTextTables[0], offset, e); ++index)
        if (index == bestIndex)
            return true;
    return false;
}

namespace {
int LookupInstrumentByName(const TCHAR* name, int8_t* outTransposition, int staff, uint8_t* outPercussionMap,
                           InstrumentClefs* outClefs, int* outPolyphony);

constexpr int ChoirProgram = 53, VoiceOohsProgram = 54;

// A staff of the score other than `staff` whose name is a singing voice (Soprano, Alto, Choir ...).
bool ScoreHasVoiceStaff(int staff)
{
    const int count = std::min<int>(OutputPageData.staffCount, PageStaffEntries);
    for (int s = 1; s < count; ++s) {
        if (s == staff || !OutputPageData.staffNames[s][0])
            continue;
        // Staff -1 switches off the line-count test for percussion entries and makes the fallback
        // program 1, which is not one of the two voice programs. An unknown name therefore doesn't
        // count as a voice.
        const int program = LookupInstrumentByName(OutputPageData.staffNames[s], nullptr, -1, nullptr, nullptr, nullptr);
        if (program == ChoirProgram || program == VoiceOohsProgram)
            return true;
    }
    return false;
}
} // namespace

int LookupInstrument(const TCHAR* name, int8_t* outTransposition, int staff, uint8_t* outPercussionMap,
                     InstrumentClefs* outClefs, int* outPolyphony)
{
    // "Bass" alone names the bass guitar, but in a score with singing voices it is the bass voice.
    if (name && staff >= 1 && CompareTextNoCase(name, u"Bass") == 0 && ScoreHasVoiceStaff(staff))
        return LookupInstrumentByName(u"Bass Voice", outTransposition, staff, outPercussionMap, outClefs,
                                      outPolyphony);
    return LookupInstrumentByName(name, outTransposition, staff, outPercussionMap, outClefs, outPolyphony);
}

namespace {
// Finds the dictionary entry for a name and answers its leading number, or the staff's default
// program when nothing fits. A percussion entry answers its full number, such as 1005.
int LookupInstrumentByName(const TCHAR* name, int8_t* outTransposition, int staff, uint8_t* outPercussionMap,
                           InstrumentClefs* outClefs, int* outPolyphony)
{
    LookupResult cleared;
    ResetResult(cleared);
    // The outputs get their defaults first, so they are defined on every return path, including
    // those where no entry is found.
    Deliver(cleared, outTransposition, outPercussionMap, outClefs, outPolyphony);
    const std::u16string whole(name ? name : u"", name ? std::min<std::size_t>(TCharLength(name), StaffNameLimit) : 0);
    // This selects the matching rule: when true, only an entry equal to the whole name, ignoring
    // case, is accepted; when false, the longest entry found at a word start will do.
    const bool translated = ContainsBuiltInInstrumentName(whole.c_str());

    if (!TheDictionary.loaded)
        LoadDictionary();
    if (!TheDictionary.loaded)
        return DefaultProgram(staff);

    std::size_t best = 0;
    int candidate = -1;
    LookupResult found;
    for (const std::u16string& line : TheDictionary.lines) {
        if (line.size() >= 2 && line[0] == u'/' && line[1] == u'/')
            continue;
        std::size_t i = 0;
        while (i < line.size() && line[i] > 32)
            ++i;
        const long n = std::strtol(WideToUtf8(line.substr(0, std::min(i, TokenLimit)).c_str()).c_str(), nullptr, 10);
        // Lines without a positive number in front, such as blank lines or headings, hold no
        // entry.
        if (n <= 0)
            continue;
        const bool percussion = n >= 1000;
        // Percussion entries are numbered 1000 plus a line count, so 1005 serves only a five-line
        // staff. The test against 68 must precede the table access, and a negative staff accepts
        // percussion entries of any line count.
        if (staff >= 0 && percussion && (staff >= 68 || n - 1000 != StaffLineCount[staff]))
            continue;
        const std::vector<QuotedName> names = QuotedNames(line, i);
        if (translated) {
            for (const QuotedName& q : names)
                if (q.text.size() == whole.size() && CompareTextNoCase(q.text.c_str(), whole.c_str()) == 0) {
                    ParseFields(line, q.after, percussion, found);
                    Deliver(found, outTransposition, outPercussionMap, outClefs, outPolyphony);
                    return int(n);
                }
            continue;
        }
        for (const QuotedName& q : names) {
            if (q.text.empty())
                continue;
            // For "Bass Clarinet in Bb", "Bass" raises the best length to 4 and "Bass Clarinet" to
            // 13, after which "Clarinet" with 8 is no longer tried. Among partial matches of equal
            // length the earlier one stays.
            if (q.text.size() > best) {
                if (NameHasAtWordStart(whole, q.text)) {
                    // Parsed only for an improved match, so `found` keeps belonging to `candidate`
                    // until the scan ends.
                    ParseFields(line, q.after, percussion, found);
                    best = q.text.size();
                    candidate = int(n);
                }
            } else if (q.text.size() == whole.size() && CompareTextNoCase(q.text.c_str(), whole.c_str()) == 0) {
                ParseFields(line, q.after, percussion, found);
                Deliver(found, outTransposition, outPercussionMap, outClefs, outPolyphony);
                return int(n);
            }
        }
    }
    if (!translated && candidate >= 0) {
        Deliver(found, outTransposition, outPercussionMap, outClefs, outPolyphony);
        return candidate;
    }
    return DefaultProgram(staff);
}
} // namespace
