// The handwriting style catalogue: its two UTF-16 resource files read with every fault reported by
// line, the user's styles written and read back, a style's parameter file, and the names that
// duplicated styles take.
#include "../platform/RecordingAlertBox.h"
#include "LibraryTestSupport.h"

#include "handwriting/HandwritingStyles.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class HandwritingStylesTest : public ::testing::Test
{
protected:
    TestLibrary library;
    // Collects the messages that would otherwise come up as alerts, so that a test can compare
    // them in order.
    RecordingAlertBox alerts;
    void SetUp() override
    {
        library.Make("vt-hwstyles");
        // The catalogue is one object for the whole process; options or styles left in it would
        // shift the indices that the tests compare.
        StyleCatalogue() = HNPCatalogue{};
    }
    void TearDown() override
    {
        StyleCatalogue() = HNPCatalogue{};
        library.Remove();
    }
    // A UTF-16 little-endian file with its byte-order mark, lines ended by CR LF.
    std::u16string Write(const char* name, const std::vector<std::u16string>& lines, bool mark = true)
    {
        const fs::path p = fs::path(library.root) / name;
        // The length is given because the mark is two raw bytes. Without the mark the same text
        // serves as the file that the reader must refuse.
        std::string bytes = mark ? std::string("\xFF\xFE", 2) : std::string();
        // Writes the low byte of each unit first, then the high byte, to match the mark.
        for (const std::u16string& line : lines)
            for (char16_t c : line + u"\r\n")
                bytes += static_cast<char>(c & 0xFF), bytes += static_cast<char>(c >> 8);
        // Binary mode keeps the line ends as written; text mode could turn each LF byte into two
        // and shift the units after it.
        std::ofstream(p, std::ios::binary) << bytes;
        return Utf8ToWide(p.c_str());
    }
    std::vector<std::u16string> Reports() const
    {
        std::vector<std::u16string> out;
        for (const RecordedAlert& a : alerts.alerts)
            out.push_back(a.message);
        return out;
    }
    // Two kinds of object with their options, as the resource gives them.
    void ReadParameters()
    {
        // Sets the indices that styles refer to: BulbHeads_On becomes option 0 and BulbHeads_Off
        // option 1.
        std::vector<std::u16string> lines = {u"// parameters", u"|| NoteHeads", u"-- BulbHeads_On", u"HEAD 1",
                                             u"HEAD 2", u"-- BulbHeads_Off", u"HEAD 0", u"|| BeamGroups"};
        // The beam options are numbered like their indices, 0 to 39, which leaves more than the 32
        // that a style can hold.
        for (int i = 0; i < 40; ++i)
            lines.push_back(u"-- Beam" + Utf8ToWide(std::to_string(i).c_str()));
        readHNPParametersFrom(Write("HNPParameters", lines).c_str());
    }
};

TEST_F(HandwritingStylesTest, ParameterLinesAreReadAndEachFaultIsReportedByItsLine)
{
    readHNPParametersFrom(Write("HNPParameters", {u"// a remark", u"-- Early", u"HEAD 9", u"|| Elbows", u"|| notEHEADS",
                                                  u"-- BulbHeads_On", u"HEAD 1", u"BULB 2", u"--",
                                                  u"-- " + std::u16string(64, u'x'), u"LOST 1", u"<< end", u"-- After"})
                              .c_str());
    EXPECT_EQ(Reports(), (std::vector<std::u16string>{
                             u"Line 2 in HNPParameters.txt - No object type header found before option",
                             u"Line 3 in HNPParameters.txt - No object type header or option index found before parameter",
                             u"Line 4 in HNPParameters.txt - Unknown object type",
                             u"Line 9 in HNPParameters.txt - Nothing found after command",
                             u"Line 10 in HNPParameters.txt - Option name string too long",
                             u"Line 11 in HNPParameters.txt - No object type header or option index found before parameter",
                         }));
    const std::vector<HNPOption>& heads = StyleCatalogue().options[objectTypeByName(u"NoteHeads")];
    // Stops the test here if the list is empty, since the checks below index into it.
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].name, u"BulbHeads_On");
    EXPECT_STREQ(heads[0].identifier, "HNPOP_BulbHeads_On");
    // The line after the refused option went to no option.
    EXPECT_EQ(heads[0].lines, (std::vector<std::u16string>{u"HEAD 1", u"BULB 2"}));
    // A file without the byte-order mark is not read: what was read stays.
    alerts.alerts.clear();
    // The earlier reports were cleared first, so an empty list shows that the missing mark is
    // passed over without an alert.
    readHNPParametersFrom(Write("Plain", {u"|| Rests", u"-- Any"}, false).c_str());
    EXPECT_TRUE(alerts.alerts.empty());
    EXPECT_EQ(StyleCatalogue().options[1].size(), 1u);
}

TEST_F(HandwritingStylesTest, StylesKeepTheirKnownOptionsUpToThirtyTwoAType)
{
    ReadParameters();
    std::vector<std::u16string> lines = {u">> Thin", u"|| NoteHeads", u"-- BulbHeads_Off", u"-- Missing",
                                         u"-- BULBHEADS_ON", u"|| BeamGroups"};
    for (int i = 0; i < 33; ++i)
        lines.push_back(u"-- Beam" + Utf8ToWide(std::to_string(i).c_str()));
    lines.push_back(u">> Broad");
    readHNPStylesFrom(Write("HNPStyles", lines).c_str());
    EXPECT_EQ(Reports(), (std::vector<std::u16string>{
                             u"Line 4 in HNPStyles.txt - Option name not found in object options parameters list",
                             u"Line 39 in HNPStyles.txt - Too many options for object type, some will be missing",
                         }));
    const HNPCatalogue& cat = StyleCatalogue();
    ASSERT_EQ(cat.styles.size(), 2u);
    EXPECT_EQ(cat.styles[0].name, u"Broad");   // sorted by name
    const HNPStyle& thin = cat.styles[1];
    EXPECT_TRUE(thin.builtIn);
    // Options are stored as indices into the catalogue's list, in the order of the style's own
    // lines: Off is 1 and comes first, On is 0.
    EXPECT_EQ(thin.options[1], (std::vector<uint16_t>{1, 0}));
    EXPECT_EQ(thin.options[5].size(), 32u);
    EXPECT_EQ(thin.options[5].back(), 31);
}

TEST_F(HandwritingStylesTest, TheUsersStylesAreWrittenAndTheParameterFileHoldsTheirLines)
{
    ReadParameters();
    readHNPStylesFrom(Write("HNPStyles", {u">> Thin", u"|| NoteHeads", u"-- BulbHeads_Off", u"-- BulbHeads_On"}).c_str());
    // Writing succeeds and makes a file even when there is no user style to put in it.
    ASSERT_TRUE(writeHNPStyles());
    const fs::path written = fs::path(library.library) / "HNPStyles.txt";
    // Only built-in styles: the header and the end line.
    readHNPStylesFrom(Utf8ToWide(written.c_str()).c_str());
    // Reading replaces the styles held before: "Thin" is gone, as the written file did not contain
    // it.
    EXPECT_TRUE(StyleCatalogue().styles.empty());
    EXPECT_TRUE(alerts.alerts.empty());
    const std::string headerOnly = TestLibrary::Text(written);
    EXPECT_EQ(headerOnly.substr(0, 2), "\xFF\xFE");

    // The read above emptied the list, so there would be no style 0 to duplicate without this.
    readHNPStylesFrom(Write("HNPStyles", {u">> Thin", u"|| NoteHeads", u"-- BulbHeads_Off", u"-- BulbHeads_On"}).c_str());
    // The copy is not built in, so it is written; "Thin" itself is left out, and one style comes
    // back.
    duplicateStyle(0);
    ASSERT_TRUE(writeHNPStyles());
    readHNPStylesFrom(Utf8ToWide(written.c_str()).c_str());
    ASSERT_EQ(StyleCatalogue().styles.size(), 1u);
    EXPECT_EQ(StyleCatalogue().styles[0].name, u"Thin 2");
    EXPECT_EQ(StyleCatalogue().styles[0].options[1], (std::vector<uint16_t>{1, 0}));

    // The lines follow the style's option order, not the parameter file's: HEAD 0 from
    // BulbHeads_Off, then HEAD 1 and HEAD 2 from BulbHeads_On.
    const std::vector<char> file = readCustomParameters();
    EXPECT_EQ(std::string(file.begin(), file.end()), "%\r\n% generated by Vantorelle\r\n\r\nHEAD 0\r\nHEAD 1\r\nHEAD 2\r\n");
    // One style is left, at index 0, so index 1 is out of range and the call reports failure.
    EXPECT_FALSE(writeStyleParameters(Utf8ToWide((library.root + "/p").c_str()).c_str(), 1));
}

TEST_F(HandwritingStylesTest, ADuplicateTakesTheNumberAfterItsNamesakes)
{
    struct Case {
        std::vector<std::u16string> names;
        int32_t copied;
        const char16_t* copy;
    } cases[] = {
        {{u"Thin 2", u"Thin 3"}, 0, u"Thin 4"},
        {{u"Thin"}, 0, u"Thin 2"},
        {{u"Pen7", u"Pen2"}, 1, u"Pen 8"},   // the base ends with a letter
    };
    for (const Case& c : cases) {
        // Clears the styles but not the selection; each duplication sets that anew.
        StyleCatalogue().styles.clear();
        for (const std::u16string& n : c.names)
            StyleCatalogue().styles.push_back(HNPStyle{n, {}, true});
        duplicateStyle(c.copied);
        ASSERT_EQ(StyleCatalogue().styles.size(), c.names.size() + 1);
        // The copy goes in directly behind its original, not at the end of the list, and becomes
        // the selected style.
        const HNPStyle& copy = StyleCatalogue().styles[static_cast<size_t>(c.copied + 1)];
        EXPECT_EQ(copy.name, c.copy);
        // The originals were added as built in, so this shows that the flag is not copied along
        // with the rest.
        EXPECT_FALSE(copy.builtIn);
        EXPECT_EQ(StyleCatalogue().selected, c.copied + 1);
    }
    std::u16string group;
    optionGroupOf(u"BeamGaps_Wide", group);
    EXPECT_EQ(group, u"BeamGaps");
    // The group is the part before the underscore. With the underscore in first place that part
    // would be empty, so the whole name is used.
    optionGroupOf(u"_Plain", group);
    EXPECT_EQ(group, u"_Plain");
}

}   // namespace
