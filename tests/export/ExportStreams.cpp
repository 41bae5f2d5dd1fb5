/*
 * Encodes score items as bytes and loads them into the global score tables for tests. The item
 * builders put a type tag in the first byte's low three bits and pack the other fields around it,
 * and Join strings items into one staff. InstallStaves clears the score before loading, so names,
 * line counts or another stream 0 have to be set after it.
 */
#include "ExportStreams.h"
#include "../score/StreamBuilder.h"

#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"

#include <algorithm>

namespace exporttest {

// Note(5) comes out as 0C 14 00 00 00 10: one head above tag 4, code 5 shifted left by two, and
// step 4 stored as 16.
Bytes Chord(const ChordSpec& c)
{
    Bytes b;
    b.push_back(uint8_t(c.heads.size() << 3 | 4));
    b.push_back(uint8_t((c.sharesStart ? 1 : 0) | c.code << 2 | c.dots << 6));
    b.push_back(uint8_t(c.mark << 5));
    b.push_back(uint8_t(c.articulation | (c.cue ? 0x80 : 0)));
    b.push_back(uint8_t(c.style | (c.grace ? 4 : 0) | c.voice << 3 | (c.stemDown ? 0x20 : 0) |
                        (c.inBeam ? 0x40 : 0) | (c.startsBeam ? 0x80 : 0)));
    // Adding 12 lets steps from -12 to 19 fit in five bits, which leaves the top three for the
    // accidental.
    for (const Head& h : c.heads)
        b.push_back(uint8_t(((h.step + 12) & 31) | h.accidental << 5));
    return b;
}

Bytes Note(int code, int step, int voice, int dots)
{
    ChordSpec c;
    c.code = code;
    c.heads = {{step}};
    c.voice = voice;
    c.dots = dots;
    return Chord(c);
}

Bytes Rest(int code, int voice, int dots, bool sharesStart, bool invisible)
{
    return {uint8_t(5 | code << 4 | (sharesStart ? 0x80 : 0)), uint8_t(dots | (invisible ? 0x20 : 0) | voice << 6)};
}

// Bit 3 sets this apart from a plain rest. The count is split into four low and six high bits, so
// 20 bars in voice 0 give 4D 01.
Bytes MultiBarRest(int bars, int voice)
{
    return {uint8_t(5 | 8 | (bars & 15) << 4), uint8_t(((bars >> 4) & 0x3f) | voice << 6)};
}

Bytes Bar(uint8_t kind) { return {uint8_t(kind << 3)}; }
Bytes SystemBreak() { return {0x80}; }
Bytes PageBreak() { return {0x88}; }
Bytes End() { return {0x90}; }
Bytes Clef(int type, int octave) { return {uint8_t(1 | type << 3), uint8_t(octave)}; }
Bytes Key(int count, bool sharps, bool passedOver)
{
    return {uint8_t(2 | (sharps ? 8 : 0) | count << 4 | (passedOver ? 0x80 : 0))};
}

Bytes Time(int numerator, int denominator, bool symbol)
{
    int code = 0;
    // Counts the halvings from 128 down to the denominator, so 4 gives code 5.
    while ((128 >> code) > denominator)
        ++code;
    return {uint8_t(3 | numerator << 3), uint8_t(code | (symbol ? 0x20 : 0))};
}

// The span has 14 bits, leaving two for the voice; a unit denominator of 8 is stored as 128 / 8 -
// 1 = 15.
Bytes Tuplet(int span128, int voice, int number, int unitDenominator, bool bracket)
{
    return {uint8_t(6 | 0x80), uint8_t(span128 & 0xff), uint8_t(((span128 >> 8) & 0x3f) | voice << 6),
            uint8_t(number | (bracket ? 0x80 : 0)), uint8_t(128 / unitDenominator - 1)};
}

Bytes Slur(int span128, int voice)
{
    return {uint8_t(6 | 1 << 3 | 0x80), uint8_t(span128 & 0xff), uint8_t(((span128 >> 8) & 0x3f) | voice << 6), 0, 0};
}

Bytes Tie() { return {uint8_t(6 | 2 << 3 | 0x80), 0, 0, 0, 0}; }
Bytes Spanner(int kind, uint8_t byte3) { return {uint8_t(6 | kind << 3 | 0x80), 0, 0, byte3, 0}; }

// The stored length covers header and characters, not the tag or itself. Character and length
// widths follow FileFormatVersion at the moment of the call, before InstallStaves sets its own.
Bytes Text(int kind, const Bytes& header, const std::u16string& text)
{
    Bytes payload = header;
    const bool wide = FileFormatVersion >= 3;
    for (char16_t c : text) {
        payload.push_back(uint8_t(c & 0xff));
        if (wide)
            payload.push_back(uint8_t(c >> 8));
    }
    Bytes b{uint8_t(7 | kind << 3)};
    b.push_back(uint8_t(payload.size() & 0xff));
    if (wide)
        b.push_back(uint8_t(payload.size() >> 8));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes Hairpin(bool crescendo, int x1, int spread)
{
    return Text(crescendo ? 18 : 19, {uint8_t(x1 & 0xff), uint8_t((x1 >> 8) & 0x7f), 2, 0, 1, 2, uint8_t(spread)});
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

void ClearScore()
{
    ResetStreamTable(StaveStreamTable);
    ResetScoreStreamState();
    OutputPageData.staffCount = 0;
    for (auto& name : OutputPageData.staffNames)
        std::fill(std::begin(name), std::end(name), 0);
    ResetFileFormatVersion();
}

void SetBaseStream(const Bytes& bytes)
{
    SetScoreStream(0, bytes);
}

void InstallStaves(const std::vector<Bytes>& staves, int formatVersion)
{
    ClearScore();
    // Must follow ClearScore, which resets the version.
    FileFormatVersion = uint8_t(formatVersion);
    SetBaseStream(End());
    for (std::size_t i = 0; i < staves.size(); ++i) {
        const int slot = int(i) + 1;
        AppendToScoreStream(slot, staves[i].data(), int32_t(staves[i].size()));
        SetStaffLines(slot, 5);
    }
    // Stream 0 is counted too, so two staves give 3.
    OutputPageData.staffCount = int32_t(staves.size()) + 1;
}

void SetStaffLines(int staff, int lines, bool tab, bool small)
{
    StaffLineCount[staff] = lines;
    StaffIsTab[staff] = tab ? 1 : 0;
    StaffIsSmall[staff] = small ? 1 : 0;
}

void SetStaffName(int staff, const std::u16string& name)
{
    // Zeroing the whole entry first keeps the tail of a longer earlier name from showing after a
    // shorter one.
    std::fill(std::begin(OutputPageData.staffNames[staff]), std::end(OutputPageData.staffNames[staff]), 0);
    std::copy(name.begin(), name.end(), OutputPageData.staffNames[staff]);
}

const uint8_t* StaffStream(int staff) { return StaveStreamTable.data[staff]; }

} // namespace exporttest
