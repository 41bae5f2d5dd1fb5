// Instrument lookups against our "GeneralMIDI.txt" and small dictionaries, tempo words, metronome
// marks, key-signature accidentals and the chord-diagram fields.
#include "score/InstrumentDictionary.h"

#include "reading/interpretation/StaveStreamItems.h"
#include "score/InstrumentTextTables.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

// Widens one char at a time, which is right only for ASCII: a path with multi-byte UTF-8
// characters would come out as one unit per byte.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Points the lookup at GeneralMIDI.txt before each test; a test that needs other content calls
// UseText, which replaces that choice. The dictionary, the name tables and the staff settings
// outlive a test object, so TearDown undoes them too.
class InstrumentDictionaryTest : public testing::Test {
protected:
    void SetUp() override
    {
        ResetScoreStreamState();
        ResetInstrumentTextTables();
        Use(std::string(VT_RESOURCE_DIR) + "/GeneralMIDI.txt");
    }
    void TearDown() override
    {
        SetInstrumentDictionaryFile(nullptr);
        ResetInstrumentTextTables();
        ResetScoreStreamState();
        // Only UseText sets temp_, so a test on the shipped dictionary deletes nothing.
        if (!temp_.empty())
            std::remove(temp_.c_str());
    }
    void Use(const std::string& path) { SetInstrumentDictionaryFile(Wide(path).c_str()); }
    void UseText(const std::string& text)
    {
        // Each test runs in a process of its own, in parallel, and the sanitizer build gives them the
        // same heap addresses: the process id keeps their files apart.
        temp_ = testing::TempDir() + "vt_gm_" + std::to_string(::getpid()) + ".txt";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before Use hands the path on. Binary mode keeps line ends as given, which the "\r\n"
        // line of one test depends on.
        std::ofstream(temp_, std::ios::binary) << text;
        Use(temp_);
    }
    std::string temp_;
};

TEST_F(InstrumentDictionaryTest, OurDictionaryGivesProgramsAndTranspositions)
{
    // Transpositions are in semitones: a clarinet in Bb sounds 2 lower, one in A 3 lower, a
    // glockenspiel 24 higher. Clef numbers are codes; the next test ties 5 to ALTO and 2 to
    // TREBLE.
    struct Row { const char16_t* name; int program; int transposition; int firstClef; };
    const Row rows[] = {
        {u"Piano", 1, 0, 12},
        {u"Clarinet in Bb", 72, -2, 2},
        {u"Clarinet in A", 72, -3, 2},
        {u"2nd Clarinet", 72, -2, 2},
        {u"Horn in F", 61, -7, 2},
        {u"Alto Saxophone", 66, -9, 2},
        {u"Violoncello", 43, 0, 8},
        {u"Viola", 42, 0, 5},
        {u"Glockenspiel", 10, 24, 2},
        {u"Tenor Sax", 67, -14, 2},
    };
    for (const Row& r : rows) {
        // No row expects 99, so a lookup that leaves the transposition unwritten fails even for
        // the rows with 0.
        int8_t t = 99;
        InstrumentClefs clefs;
        EXPECT_EQ(LookupInstrument(r.name, &t, -1, nullptr, &clefs, nullptr), r.program);
        EXPECT_EQ(t, r.transposition);
        ASSERT_GE(clefs.count, 1);
        EXPECT_EQ(clefs.clefs[0], r.firstClef);
    }
}

TEST_F(InstrumentDictionaryTest, LongestWordStartMatchWins)
{
    // The 0 line for Viola stands before the 42 line, and the short Horn before the longer English
    // Horn, so taking the first match in file order would give wrong programs.
    UseText("// test\n"
            "41 \"Violin\":POLY_SOME:TREBLE\n"
            "0 \"Viola\"\n"
            "42 \"Viola\":ALTO:8TREBLE15:+3\n"
            "57 \"Horn\":-7\r\n"
            "61 \"English Horn\":-7:POLY_NONE\n");
    int8_t t = 0;
    InstrumentClefs clefs;
    int poly = -1;
    // "Horn" and "English Horn" both begin at a word start in this text; the 12 characters beat
    // the 4, giving 61 and not 57. Case does not count.
    EXPECT_EQ(LookupInstrument(u"Solo English horn", &t, -1, nullptr, &clefs, &poly), 61);
    EXPECT_EQ(poly, 0);
    EXPECT_EQ(LookupInstrument(u"Horn 2", &t, -1, nullptr, nullptr, nullptr), 57);
    // Inside a word no name matches: "Shorn" is not a horn.
    EXPECT_EQ(LookupInstrument(u"Shorn", nullptr, -1, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(LookupInstrument(u"viola", &t, -1, nullptr, &clefs, nullptr), 42);
    EXPECT_EQ(t, 3);
    ASSERT_EQ(clefs.count, 2);
    EXPECT_EQ(clefs.clefs[0], 5);
    EXPECT_EQ(clefs.clefs[1], 2);
    EXPECT_EQ(clefs.octaves[1], 3);   // the suffix wins over the prefix read before it
}

TEST_F(InstrumentDictionaryTest, PercussionStaffUsesItsLineCountAndGetsThePercussionClef)
{
    // The entry is chosen by 1000 plus the staff's line count. In a pair such as 61=37 the left
    // side less 48 is the map index and the right side less 1 the value: map[13] = 36. The pair
    // 60=200 would go to index 12, which keeps its preset 64.
    UseText("1001 \"Drums\":64=39\n"
            "1005 \"Drums\":61=37:65=39:90=10:60=200\n"
            "119 \"Tom Drums\"\n");
    StaffLineCount[3] = 5;
    uint8_t map[PercussionMapSize] = {};
    InstrumentClefs clefs;
    EXPECT_EQ(LookupInstrument(u"Drums", nullptr, 3, map, &clefs, nullptr), 1005);
    EXPECT_EQ(map[13], 36);
    EXPECT_EQ(map[17], 38);
    EXPECT_EQ(map[12], 64);   // preset white key: out-of-range pairs were ignored
    EXPECT_EQ(map[1], 45);
    EXPECT_EQ(map[31], 96);
    ASSERT_EQ(clefs.count, 1);
    EXPECT_EQ(clefs.clefs[0], PercussionClef);
    StaffLineCount[3] = 1;
    EXPECT_EQ(LookupInstrument(u"Drums", nullptr, 3, map, &clefs, nullptr), 1001);
    EXPECT_EQ(map[16], 38);
    // No entry fits three lines, and "Tom Drums" is longer than the text looked up, so the default
    // 1 comes back. The clef count must fall to 0 although the call before left 1 in the same
    // object.
    StaffLineCount[3] = 3;
    EXPECT_EQ(LookupInstrument(u"Drums", nullptr, 3, map, &clefs, nullptr), 1);
    EXPECT_EQ(clefs.count, 0);
}

TEST_F(InstrumentDictionaryTest, MissingOrEmptyDictionaryGivesDefaultPrograms)
{
    // The first round names a file that is not there, the second an existing file of zero length;
    // both must give the same defaults.
    for (const std::string& text : {std::string("<missing>"), std::string()}) {
        if (text == "<missing>")
            Use(testing::TempDir() + "no-such-dictionary.txt");
        else
            UseText(text);
        StaffIsTab[1] = 1;
        StaffLineCount[1] = 4;
        StaffIsTab[2] = 1;
        StaffLineCount[2] = 6;
        int8_t t = 5;
        uint8_t map[PercussionMapSize] = {};
        EXPECT_EQ(LookupInstrument(u"Bass", &t, 1, map, nullptr, nullptr), 33);
        // The fallback writes the transposition too: the 5 set above must not survive.
        EXPECT_EQ(t, 0);
        // The map gets its preset even though no dictionary line was read.
        EXPECT_EQ(map[16], 71);
        EXPECT_EQ(LookupInstrument(u"Guitar", nullptr, 2, nullptr, nullptr, nullptr), 26);
        EXPECT_EQ(LookupInstrument(u"Flute", nullptr, 0, nullptr, nullptr, nullptr), 1);
        EXPECT_EQ(LookupInstrument(u"Flute", nullptr, -1, nullptr, nullptr, nullptr), 1);
    }
}

TEST_F(InstrumentDictionaryTest, TranslatedNamesMatchOnlyTheWholeName)
{
    // A tiny English table with one entry and a German table with one entry at the same place.
    static const uint8_t english[] = {'F', 'l', 'u', 't', 'e', 0, 'F', 'l', '.', 0, 1, 74, 0};
    // The German entry has no short form, so the byte 1 and the number follow its name directly.
    // In the English one they follow "Fl." and its NUL.
    static const uint8_t german[] = {'F', 'l', 'o', 'e', 't', 'e', 0, 1, 74, 0};
    SetInstrumentTextTable(0, english, sizeof english);
    SetInstrumentTextTable(1, german, sizeof german);
    EXPECT_TRUE(ContainsBuiltInInstrumentName(u"2. Floete"));
    EXPECT_FALSE(ContainsBuiltInInstrumentName(u"Oboe"));
    // One line may list several names for a program. "2. Floete" equals the second name of the
    // first line and gets 74, not the 73 of the shorter "Floete".
    UseText("74 \"Flute\", \"2. Floete\"\n"
            "73 \"Floete\"\n");
    EXPECT_EQ(LookupInstrument(u"2. Floete", nullptr, -1, nullptr, nullptr, nullptr), 74);
    // This text only contains "Flute", which is not enough here, so the default 1 is returned.
    EXPECT_EQ(LookupInstrument(u"Alto Flute", nullptr, -1, nullptr, nullptr, nullptr), 1);
}

TEST_F(InstrumentDictionaryTest, OverlongLineIsReadInTwoParts)
{
    std::string line = "41 \"Violin\"" + std::string(5000, ' ') + "\n";
    // The second part begins with the quoted name of a line that would otherwise be ignored.
    std::string second = std::string(4095 - 4, ' ');
    // The opening 42, space and quote are 4 characters and the spaces 4091, together 4095, so the
    // closing quote is the first character of the second part. Changing the prefix means changing
    // the 4 as well.
    UseText("42 \"" + second + "\"Fiddle\"\n" + line);
    EXPECT_EQ(LookupInstrument(u"Violin", nullptr, -1, nullptr, nullptr, nullptr), 41);
}

TEST(ClampMidiValue, LimitsToMidiRange)
{
    // The range starts at 1, not 0, so 0 is raised just as -5 is.
    EXPECT_EQ(ClampMidiValue(-5), 1);
    EXPECT_EQ(ClampMidiValue(0), 1);
    EXPECT_EQ(ClampMidiValue(64), 64);
    EXPECT_EQ(ClampMidiValue(300), 127);
}

TEST(TempoWords, TableExamples)
{
    // How value is meant depends on code: with 6 it is a tempo such as 120 or 80, with 7 a figure
    // around 100, above it for più mosso (110) and below it for meno mosso (90).
    struct Row { const char16_t* text; bool found; int code; int value; };
    const Row rows[] = {
        {u"Allegro moderato", true, 6, 120},
        {u"più mosso", true, 7, 110},
        {u"cresc.", true, 3, 10},
        {u"tre corde", true, 2, 15},     // not the shorter "tre cord" before it
        {u"una corda", true, 2, -15},
        {u"(Meno mosso)", true, 7, 90},
        {u"Andante con moto", true, 6, 80},
        {u"Swing", true, 9, 2},
        {u"senza sord.", true, 8, -1},
        {u"mf", true, 1, 66},
        {u"1. 2. 3.", false, 0, 0},
        {u"", false, 0, 0},
    };
    for (const Row& r : rows) {
        int code = 0;
        int32_t value = 0;
        // The message narrows each UTF-16 unit to a char, so a letter like ù may print wrongly;
        // the comparison is not affected.
        EXPECT_EQ(FindTempoWord(r.text, &code, &value), r.found) << std::string(r.text, r.text + TCharLength(r.text));
        if (r.found) {
            EXPECT_EQ(code, r.code);
            EXPECT_EQ(value, r.value);
        }
    }
}

TEST(MetronomeText, BeatUnitsAndTempi)
{
    // tempo counts quarters per minute, unitTempo the beats as written. A dotted quarter at 120 is
    // 120 * 3 / 2 = 180, a half at 80 is 160, and 100 of the \x01 beats are 12.5 quarters, rounded
    // to 13. Text without a beat sign counts as quarters. Keep the space after an escape: a hex
    // digit there would become part of it.
    struct Row { std::u16string text; bool ok; int tempo; int unit; int unitTempo; };
    const Row rows[] = {
        {u"\x04 = 120", true, 120, 2, 120},
        {u"\x04\x07 = 120", true, 180, 9, 120},
        {u"<Quarter><Dotted> = 60", true, 90, 9, 60},
        {u"<Half> = 80", true, 160, 1, 80},
        {u"\x03 = 132", true, 66, 3, 132},
        {u"\x06\x07 = 40", true, 240, 7, 40},
        {u"\x01 = 100", true, 13, 5, 100},
        {u"c. 96", true, 96, 2, 96},
        {u"\x04 = 5", false, 0, 0, 0},
        {u"\x04 = 1000", false, 0, 0, 0},
        {u"\x04 = fast", false, 0, 0, 0},
    };
    for (const Row& r : rows) {
        int32_t tempo = 0;
        // With a null unit pointer the caller cannot learn the beat, so the tempo comes back
        // converted to quarters.
        EXPECT_EQ(ParseMetronomeText(r.text.c_str(), &tempo, nullptr), r.ok);
        if (r.ok) {
            EXPECT_EQ(tempo, r.tempo);
        }
        int unit = -1;
        // With a unit pointer the same text gives the number as written, so "<Half> = 80" yields
        // 80 and unit 1 instead of 160.
        EXPECT_EQ(ParseMetronomeText(r.text.c_str(), &tempo, &unit), r.ok);
        if (r.ok) {
            EXPECT_EQ(unit, r.unit);
            EXPECT_EQ(tempo, r.unitTempo);
        }
    }
}

TEST(KeySignatureAccidentals, SharpsAndFlatsByClef)
{
    int16_t table[32] = {};
    BuildKeySignatureAccidentals(table, true, 3, 0);
    for (int k = 1; k <= 31; ++k) {
        // With a last argument of 0, k = 1 is a C, so g runs from 0 for C to 6 for B. Three sharps
        // are F, C and G: g = 3, 0 and 4, repeated in each octave.
        const int g = (k - 1) % 7;
        EXPECT_EQ(table[k], (g == 3 || g == 0 || g == 4) ? 1 : 0) << k;
    }
    EXPECT_EQ(table[4], 1);
    EXPECT_EQ(table[1], 1);
    EXPECT_EQ(table[5], 1);
    BuildKeySignatureAccidentals(table, false, 7, 2);
    for (int k = 1; k <= 31; ++k)
        EXPECT_EQ(table[k], -1);
    // The table still holds -1 everywhere from the seven flats, so the 0 expected at index 3 also
    // shows that a build clears old entries.
    BuildKeySignatureAccidentals(table, false, 1, 1);   // offset 0: B is (k + 4) mod 7 = 6
    EXPECT_EQ(table[2], -1);
    EXPECT_EQ(table[9], -1);
    EXPECT_EQ(table[3], 0);
}

TEST(ChordDiagrams, RoundTripAndForeignItems)
{
    ResetFileFormatVersion();
    // Both item layouts are run: before version 3 the payload starts at item[2], from then on at
    // item[3].
    for (int version : {2, 5}) {
        FileFormatVersion = uint8_t(version);
        uint8_t payload[7] = {0x03, 0x81, 0x02, 0, 0, 0, 0};
        uint8_t item[16] = {};
        ASSERT_GT(EncodeText(TextChordSymbol, payload, 7, version, item), 0);
        ASSERT_EQ(item[0], 0x77);
        ASSERT_TRUE(SetChordSymbolFields(item, true, 16, 48, 9));
        for (int fret = 0; fret < 16; ++fret)
            for (int v = 0; v < 8; ++v) {
                ChordDiagram d;
                d.firstFret = uint8_t(fret);
                // Neighbouring strings get different values from 0 to 7, so a string stored in
                // another's bits shows up in the comparison.
                for (int s = 0; s < 6; ++s)
                    d.strings[s] = uint8_t((v + s) & 7);
                ASSERT_TRUE(EncodeChordDiagram(item, true, d));
                ChordDiagram back;
                ASSERT_TRUE(DecodeChordDiagram(item, &back));
                EXPECT_EQ(back.firstFret, fret);
                for (int s = 0; s < 6; ++s)
                    EXPECT_EQ(back.strings[s], d.strings[s]);
            }
        // Key, type and bass were set once, before the 128 diagrams were written over each other,
        // and must have come through them all.
        EXPECT_EQ(GetChordKey(item), 16);
        EXPECT_EQ(GetChordType(item), 48);
        EXPECT_EQ(GetChordBass(item), 9);
        EXPECT_EQ(GetShowChordSymbol(item), 1);
        EXPECT_EQ(GetShowChordDiagram(item), 1);
        EXPECT_EQ(DecodeSignedByte(item[version < 3 ? 2 : 3]), 3);   // the offsets stay

        uint8_t other[16] = {};
        // A fingering is a text item too, but not a chord symbol: both diagram calls must refuse
        // it and the key reads as 0.
        EncodeText(TextFingering, payload, 5, version, other);
        ChordDiagram d;
        EXPECT_FALSE(DecodeChordDiagram(other, &d));
        EXPECT_FALSE(EncodeChordDiagram(other, true, d));
        EXPECT_EQ(GetChordKey(other), 0);
    }
    ResetFileFormatVersion();
}

} // namespace
