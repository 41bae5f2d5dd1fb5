// The keypad's command table, glyph names, layouts, layout selection and tooltip keys.
#include "KeypadLayouts.h"

#include "platform/Messages.h"
#include "platform/MouseClicks.h"
#include "platform/WindowHandles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Counts what the keypad asks of its window through KeypadWindowHooks. A test tells a rebuilt
// window from a merely renumbered one by comparing these counts before and after a selection.
struct WindowLog {
    int placed = 0, updated = 0, redraws = 0;
    std::vector<std::pair<int, int>> sizes;
};
WindowLog Log;

class KeypadLayoutsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateDragMutex();
        ResetKeypad();
        Log = WindowLog{};
        KeypadWindowHooks.placeButton = [](int32_t, int32_t, int32_t, int32_t, int32_t) { ++Log.placed; };
        KeypadWindowHooks.updateButton = [](int32_t) { ++Log.updated; };
        KeypadWindowHooks.resizeContent = [](int32_t w, int32_t h) { Log.sizes.emplace_back(w, h); };
        KeypadWindowHooks.redrawWindow = [] { ++Log.redraws; };
        // As the window's load does: the other family current, then the tabbed one selected.
        CurrentKeypadLayout = KeypadExtendedLayout;
        // This selection is logged too: leaving the extended layout is a change of family, so a
        // test starts with one entry in Log.sizes and with buttons already placed, and has to
        // compare against those.
        SelectKeypadLayout(0);
    }
    void TearDown() override { ResetKeypad(); }
    // Takes an index into the whole button array, where the keys start at KeypadFirstKey, behind
    // the tab and voice buttons. The array is that of the current layout, so the same index means
    // another button once the family changes; the index is not checked against the count.
    static const KeypadButton& Button(int index)
    {
        int32_t count = 0;
        return CurrentKeypadButtons(&count)[index];
    }
};

TEST_F(KeypadLayoutsTest, EveryEnabledKeyHasAGlyphAndEveryExtendedCodeOccursInATab)
{
    for (int layout = 0; layout <= KeypadExtendedLayout; ++layout)
        for (int n = 0; n < KeypadKeyCount(layout); ++n) {
            const KeypadCommandEntry& e = *KeypadEntry(layout, n);
            // KeypadEntry counts keys from 0, while KeypadGlyphName takes a button index, hence
            // the KeypadFirstKey added here.
            const std::string glyph = KeypadGlyphName(layout, KeypadFirstKey + n);
            EXPECT_EQ(glyph.empty(), e.category == KeypadNoCommand) << layout << " " << n << " " << glyph;
            if (layout == KeypadExtendedLayout && e.category != KeypadNoCommand) {
                bool found = false;
                // The tabs' entries stand first in the table, KeypadTabKeys for each of the five,
                // so this range leaves out the extended layout's own entries, which would match
                // themselves.
                for (int i = 0; i < 5 * KeypadTabKeys; ++i)
                    found = found || KeypadCommandTable[i].code == e.code;
                EXPECT_TRUE(found) << int(e.code);
            }
        }
}

TEST_F(KeypadLayoutsTest, TableEntriesAndGlyphsByPosition)
{
    struct Row {
        int layout, key, code, category;
        const char* glyph;
    };
    // Disabled keys, with category 9 here, still hold a code (52 on tab 2) but have no glyph. One
    // command can stand in both families: code 54 is key 5 of tab 2 and key 22 of the extended
    // layout, with the same glyph.
    const Row rows[] = {
        {0, 0, 16, 8, "keypad_escape"},        {0, 8, 0, 1, "keypad_crotchet"},
        {0, 15, 29, 0, "keypad_tie"},          {1, 5, 54, 1, "keypad_breve"},
        {1, 16, 134, 1, "keypad_barrest"},     {1, 3, 52, 9, ""},
        {2, 17, 69, 0, "keypad_flipstem"},     {3, 16, 131, 8, "keypad_noarticulation"},
        {4, 16, 132, 4, "keypad_noaccidental"}, {5, 22, 54, 1, "keypad_breve"},
        {5, 41, 87, 0, "keypad_appoggiatura_option2"}, {5, 19, 18, 9, ""},
    };
    for (const Row& r : rows) {
        const KeypadCommandEntry& e = *KeypadEntry(r.layout, r.key);
        EXPECT_EQ(e.code, r.code) << r.layout << " " << r.key;
        EXPECT_EQ(e.category, r.category) << r.layout << " " << r.key;
        EXPECT_STREQ(KeypadGlyphName(r.layout, KeypadFirstKey + r.key), r.glyph);
    }
    EXPECT_STREQ(KeypadGlyphName(0, 2), "keypad_tab3_grey");
    EXPECT_STREQ(KeypadGlyphName(5, 2), "");
    EXPECT_STREQ(KeypadGlyphName(5, 6), "keypad_voice2_off");
    EXPECT_STREQ(KeypadGlyphName(0, KeypadLayoutSwitch), "");
    EXPECT_STREQ(KeypadGlyphName(0, CompactKeypadCapacity), "");
}

TEST_F(KeypadLayoutsTest, ARenumberingKeepsTheWindowAndAFamilyChangeRebuildsIt)
{
    ASSERT_EQ(Log.sizes.size(), 1u);
    EXPECT_EQ(Log.sizes[0], std::make_pair(112, 189));
    EXPECT_EQ(CompactKeypadCount, 28);
    const int placed = Log.placed;
    // Tabs 1 and 4 have their keys in the same places, so only codes and states change: key 5 now
    // holds code 32, and the tab button that is down moves from 0 to 3.
    SelectKeypadLayout(3);
    EXPECT_EQ(Log.sizes.size(), 1u);
    EXPECT_EQ(Log.placed, placed);
    EXPECT_EQ(Button(KeypadFirstKey + 5).code, 32);
    EXPECT_EQ(Button(3).state, KeypadDown);
    EXPECT_EQ(Button(0).state, KeypadUp);
    SelectKeypadLayout(KeypadExtendedLayout);
    ASSERT_EQ(Log.sizes.size(), 2u);
    // The grid step is 28: 336 is 12 columns and 112 is 4 rows. Key 36 opens the fourth row, so
    // its top is 3 x 28 = 84. The tab buttons keep their indices and are put at -100, above the
    // visible content.
    EXPECT_EQ(Log.sizes[1], std::make_pair(336, 112));
    EXPECT_EQ(ExtendedKeypadCount, 54);
    EXPECT_EQ(Log.placed, placed + 54);
    EXPECT_EQ(Button(KeypadFirstKey + 36).code, 128);
    EXPECT_EQ(Button(KeypadFirstKey + 36).top, 84);
    EXPECT_EQ(Button(0).top, -100);
}

TEST_F(KeypadLayoutsTest, KeysAreDownExactlyWhenLitAndDisabledKeysStayDisabled)
{
    KeypadLitFlags[0] = 1;    // quarter: tab 1 key 8
    KeypadLitFlags[52] = 1;   // a disabled key of tab 2
    KeypadLitFlags[16] = 1;   // the clearing key keeps its own state
    // Setting a flag does not move a key by itself; selecting a layout, even the current one,
    // turns the flags into button states.
    SelectKeypadLayout(0);
    EXPECT_EQ(Button(KeypadFirstKey + 8).state, KeypadDown);
    EXPECT_EQ(Button(KeypadFirstKey + 9).state, KeypadUp);
    EXPECT_EQ(Button(KeypadFirstKey).state, KeypadUp);
    SelectKeypadLayout(1);
    EXPECT_EQ(Button(KeypadFirstKey + 3).state, KeypadDisabled);
    EXPECT_EQ(Button(KeypadFirstKey + 8).state, KeypadUp);   // the 64th there
    EXPECT_TRUE(KeypadTabHasLitCodes(0));
    EXPECT_TRUE(KeypadTabHasLitCodes(1));   // 52 and the clearing key
    KeypadLitFlags[16] = 0;
    EXPECT_FALSE(KeypadTabHasLitCodes(2));
    EXPECT_EQ(CurrentKeypadVoice, 0);
    EXPECT_EQ(Button(5).state, KeypadDown);
}

TEST_F(KeypadLayoutsTest, ButtonGeometryOfTheTabbedFamily)
{
    struct Box {
        int index, left, top, width, height;
    };
    // The keys lie on a grid of 28 that starts at 25 down: button 21 is in the fourth column (3 x
    // 28 = 84) and the third row (25 + 2 x 28 = 81). Button 25 is two rows high and button 26 two
    // columns wide, and both end at 165.
    const Box boxes[] = {{0, 6, 2, 20, 18}, {8, 66, 169, 20, 18}, {9, 103, 180, 9, 9}, {10, 0, 25, 28, 28},
                         {21, 84, 81, 28, 28}, {24, 56, 109, 28, 28}, {25, 84, 109, 28, 56}, {26, 0, 137, 56, 28},
                         {27, 56, 137, 28, 28}};
    for (const Box& b : boxes) {
        const KeypadButton& k = Button(b.index);
        EXPECT_EQ(k.left, b.left) << b.index;
        EXPECT_EQ(k.top, b.top) << b.index;
        EXPECT_EQ(k.widthLess1 + 1, b.width) << b.index;
        EXPECT_EQ(k.heightLess1 + 1, b.height) << b.index;
    }
}

class KeypadTooltipTest : public KeypadLayoutsTest {
protected:
    void SetUp() override
    {
        KeypadLayoutsTest::SetUp();
        folder = std::filesystem::temp_directory_path() / ("vt-keypad-tips-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        // The three digits are the tab counted from 1 and the key counted from 01: 206 is tab 2,
        // key index 5. H3 belongs to the third tab button. The temporary stream closes at the end
        // of the statement, so the file is complete before the folder is set.
        std::ofstream(folder / "BriskenCommon.txt") << "SIBPAL_TOOLTIPS_206 = Breve\n"
                                                       "SIBPAL_TOOLTIPS_101 = Unused\n"
                                                       "SIBPAL_TOOLTIPS_H3 = Tab 3\n"
                                                       "SIBPAL_TOOLTIPS_118 = "
                                                    << std::string(100, 'x') << "\n";
        std::ofstream(folder / "Common.txt") << "\n";
        SetMessageTableFolder(folder.string());
    }
    void TearDown() override
    {
        SetMessageTableFolder("");
        std::filesystem::remove_all(folder);
        KeypadLayoutsTest::TearDown();
    }
    // The buffer starts uninitialised, so this relies on KeypadTooltipText ending the text with a
    // null even when a button has no tooltip.
    std::u16string Tip(int index)
    {
        TCHAR text[KeypadTooltipCapacity];
        KeypadTooltipText(index, text, KeypadTooltipCapacity);
        return text;
    }
    std::filesystem::path folder;
};

TEST_F(KeypadTooltipTest, KeysOfTabsAndOfTheExtendedLayout)
{
    SelectKeypadLayout(1);
    EXPECT_EQ(Tip(KeypadFirstKey + 5), u"Breve");
    EXPECT_EQ(Tip(2), u"Tab 3");
    EXPECT_EQ(Tip(KeypadFirstKey + 3), u"");   // disabled
    SelectKeypadLayout(0);
    EXPECT_EQ(Tip(KeypadFirstKey), u"");        // "Unused"
    EXPECT_EQ(Tip(KeypadFirstKey + 17).size(), size_t(KeypadTooltipCapacity - 1));
    SelectKeypadLayout(KeypadExtendedLayout);
    // The test's table has no entry for the extended layout: key 22 finds its text through code
    // 54, which it shares with key 5 of tab 2.
    EXPECT_EQ(Tip(KeypadFirstKey + 22), u"Breve");
    EXPECT_EQ(Tip(KeypadFirstKey + 19), u"");   // a filler
}

TEST_F(KeypadLayoutsTest, TheProgramsMessagesHaveATooltipForEveryButtonInUse)
{
    SetMessageTableFolder(std::string(VT_RESOURCE_DIR) + "/Messages");
    for (int layout = 0; layout <= KeypadExtendedLayout; ++layout) {
        SelectKeypadLayout(layout);
        int32_t count = 0;
        const KeypadButton* buttons = CurrentKeypadButtons(&count);
        for (int index = 0; index < count; ++index) {
            TCHAR text[KeypadTooltipCapacity] = {};
            KeypadTooltipText(index, text, KeypadTooltipCapacity);
            const std::u16string tip = text;
            // Buttons before the keys count as used in any layout, so the extended layout's hidden
            // tab buttons need a tooltip as well.
            const bool used = index < KeypadFirstKey || buttons[index].state != KeypadDisabled;
            EXPECT_EQ(tip.empty(), !used) << "layout " << layout << " button " << index;
            EXPECT_EQ(tip.find(u"SIBPAL_"), std::u16string::npos) << "layout " << layout << " button " << index;
        }
    }
    SetMessageTableFolder("");
}

} // namespace

