// The handwriting window's menus on a small score: the export rows' labels by the view's width, the
// instrument menu adding one two-staff part or two joined parts, "None" duplicating the part, the
// chord-name menu's levels, and a release on a header cell that does nothing.
#include "handwriting/HandwritingCanvasButtons.h"
#include "handwriting/HandwritingMenus.h"
#include "handwriting/HandwritingParts.h"
#include "handwriting/HandwritingPenInput.h"
#include "input/InkTestSupport.h"

#include <string>
#include <vector>

namespace {

int32_t MenuWidth = 1000, MenuHeight = 800;

class HandwritingMenusTest : public InkTest
{
protected:
    void SetUp() override
    {
        InkTest::SetUp();
        resetCanvasButtons();
        resetHandwritingMenus();
        MenuWidth = 1000;
        MenuHeight = 800;
        ViewServices().viewFrame = [](int32_t* w, int32_t* h) {
            *w = MenuWidth;
            *h = MenuHeight;
        };
    }
    void TearDown() override
    {
        resetHandwritingMenus();
        resetCanvasButtons();
        InkTest::TearDown();
    }
    // A press and a release on the item of a shown menu.
    static void Choose(uint8_t kind, uint8_t key, uint16_t id)
    {
        HandMenu* m = findMenu(kind, key);
        ASSERT_NE(m, nullptr);
        for (int32_t i = 0; i < m->itemCount; ++i)
            if (m->items[i].id == id) {
                const InkRect r = m->items[i].rect;
                ASSERT_TRUE(menuPressAtPen(m->rect.left + (r.left + r.right) / 2, m->rect.top + (r.top + r.bottom) / 2));
                ASSERT_EQ(highlightedMenuItem(), id);
                ASSERT_TRUE(onMenuRelease());
                return;
            }
        FAIL() << "no item " << id;
    }
    static std::u16string Label(int32_t id)
    {
        std::u16string s;
        EXPECT_TRUE(handMenuCommandLabel(&s, id)) << id;
        return s;
    }
};

// The bars laid out anew for another width define the menus anew: an open instrument menu stays
// open, a closed one closed.
TEST_F(HandwritingMenusTest, TheInstrumentMenuKeepsItsStateThroughANewWidth)
{
    for (bool shown : {true, false}) {
        MenuWidth = 1000;
        layoutCanvasButtons();
        if (shown)
            showMenu(3, 0, 0, 0, true);
        MenuWidth = 700;
        layoutCanvasButtons();
        const HandMenu* m = findMenu(3, 0);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->shown, shown);
        hideMenu(3, 0);
    }
}

TEST_F(HandwritingMenusTest, ExportRowsAreNamedShortInANarrowView)
{
    struct Case {
        int32_t width;
        const char16_t *quiverel, *midi, *xml;
    } cases[] = {{320, u"V.Lm ", u"MID ", u"XML "}, {321, u"Quiverel ", u"MIDI ", u"MusicXML "}};
    for (const Case& c : cases) {
        MenuWidth = c.width;
        EXPECT_TRUE(Label(2001) == c.quiverel) << c.width;
        EXPECT_TRUE(Label(2006) == c.midi) << c.width;
        EXPECT_TRUE(Label(2011) == c.xml) << c.width;
        EXPECT_TRUE(Label(2000) == std::u16string(c.quiverel) + u" |Save  |Share  |Email ") << c.width;
    }
    EXPECT_TRUE(Label(49) == u"-1" && Label(60) == u"-12" && Label(61) == u"None" && Label(73) == u"+12");
    std::u16string untouched = u"x";
    EXPECT_FALSE(handMenuCommandLabel(&untouched, 2020));
    EXPECT_TRUE(untouched == u"x");

    // The export row as cells: its header bold and not enabled; a release there does nothing.
    buildCanvasButtons();
    buildHandwritingMenus();
    showMenu(5, 4, 900, 100, false);
    HandMenu* m = findMenu(5, 4);
    ASSERT_NE(m, nullptr);
    const HandMenuItem* header = nullptr;
    for (int32_t i = 0; i < m->itemCount; ++i)
        if (m->items[i].id == 2001)
            header = &m->items[i];
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->flags & kMenuItemEnabled, 0);
    EXPECT_NE(header->flags & kMenuItemBold, 0);
    EXPECT_TRUE(menuPressAtPen(m->rect.left + header->rect.left + 5, m->rect.top + header->rect.top + 5));
    EXPECT_EQ(highlightedMenuItem(), kMenuNoHighlight);
}

TEST_F(HandwritingMenusTest, APianoIsOneTwoStaffPartOnATallAreaAndTwoJoinedPartsOnASmallOne)
{
    setHandwritingAreaMode(0);
    struct Case {
        int32_t height;
        std::vector<uint8_t> staves;
    } cases[] = {{800, {2}}, {600, {1, 1}}};   // 800 / 160 = 5 rows; 600 / 160 = 3.75, below 3.8
    for (const Case& c : cases) {
        resetInkParts();
        MenuHeight = c.height;
        buildCanvasButtons();
        buildHandwritingMenus();
        showMenu(3, 0, 0, 0, true);
        Choose(3, 0, 8);
        ASSERT_EQ(inkPartCount(), static_cast<int32_t>(c.staves.size())) << c.height;
        for (size_t p = 0; p < c.staves.size(); ++p) {
            EXPECT_EQ(TrackModel.tracks[p].staffCount, c.staves[p]) << c.height;
            EXPECT_EQ((TrackModel.tracks[p].flags & kTrackContinuesGroup) != 0, p > 0) << c.height << " part " << p;
        }
        EXPECT_FALSE(findMenu(3, 0)->shown);
    }
    // "None" duplicates the current part as it is.
    const int32_t before = inkPartCount();
    buildHandwritingMenus();
    showMenu(5, 9, 500, 100, false);
    Choose(5, 9, 61);
    EXPECT_EQ(inkPartCount(), before + 1);
}

TEST_F(HandwritingMenusTest, TheChordMenuSkipsExtensionsForAdd9AndARootAloneIsCodeZero)
{
    MakeParts(1, 3);
    CInkBar* bar = barAtIndex(0, 1);
    openChordNameMenu(bar, 100, 100, 20, 0, nullptr);
    EXPECT_EQ(chordMenuLevel(), 1);
    Choose(0, 7, 2043 + 2);     // a root
    EXPECT_EQ(chordMenuLevel(), 2);
    Choose(0, 7, 2043 + 7);     // "add9": one extension, straight to the bass
    EXPECT_EQ(chordMenuLevel(), 4);
    openChordNameMenu(bar, 100, 100, 20, 0, nullptr);
    Choose(0, 7, 2043 + 2);
    Choose(0, 7, 2043 + 5);     // "7": its extensions come next
    EXPECT_EQ(chordMenuLevel(), 3);
    struct Code {
        int32_t quality, extension, code;
    } codes[] = {{0, 0, 0}, {7, 0, 30}, {2, 0, 4}, {8, 0, 31}, {5, 6, 22}, {9, 2, 49}, {12, 1, 48}, {-1, 0, 0}};
    for (const Code& c : codes)
        EXPECT_EQ(chordCodeOf(c.quality, c.extension), c.code) << c.quality << "/" << c.extension;
    // The root alone, finished at the quality level.
    openChordNameMenu(bar, 100, 100, 20, 0, nullptr);
    Choose(0, 7, 2043 + 2);
    Choose(0, 7, 2064);
    EXPECT_EQ(chordMenuLevel(), 0);
    EXPECT_EQ(findMenu(0, 7), nullptr);
}

} // namespace

namespace {

// Every label lies inside its panel: a label longer than a cell ("Transposition...", "Choir
// (SATB)" in the instrument menu's second column) widens its row and the panel with it, and no two
// columns overlap. The fixture measures 7 units a character.
TEST_F(HandwritingMenusTest, LongLabelsStayInsideTheirPanel)
{
    buildCanvasButtons();
    const HandMenu* m = findMenu(3, 0);
    ASSERT_NE(m, nullptr);
    const int32_t panelWidth = m->rect.right - m->rect.left;
    int32_t checked = 0;
    for (int32_t i = 0; i < m->itemCount; ++i) {
        const HandMenuItem& item = m->items[i];
        if (item.id >= 10000)
            continue;
        std::u16string label;
        handMenuCommandLabel(&label, item.id);
        const int32_t labelEnd = item.rect.left + kMenuLabelInset + 7 * static_cast<int32_t>(label.size());
        EXPECT_LE(labelEnd, item.rect.right) << std::string(label.begin(), label.end());
        EXPECT_LE(item.rect.right, panelWidth) << std::string(label.begin(), label.end());
        EXPECT_GE(item.rect.left, 0);
        for (int32_t j = 0; j < m->itemCount; ++j) {
            const HandMenuItem& other = m->items[j];
            if (j != i && other.id < 10000)
                EXPECT_FALSE(item.rect.left < other.rect.right && other.rect.left < item.rect.right &&
                             item.rect.top < other.rect.bottom && other.rect.top < item.rect.bottom)
                    << item.id << " and " << other.id;
        }
        ++checked;
    }
    EXPECT_EQ(checked, 22);
}

} // namespace

#include "TestGuiApplication.h"
#include "platform/Fonts.h"

namespace {

// The start menus' labels drawn bold ("Formatted Score" with parts, "Edit Score" always) fit their
// rows as the program's own font measures them in bold: measured plain, "Formatted Score" ran 3
// units past its row's right edge, out of the band its highlight fills.
TEST_F(HandwritingMenusTest, BoldStartLabelsFitTheirRowsInTheProgramsFont)
{
    TestGuiApplication gui;
    gui.Start();
    ViewServices().measureText = nullptr;   // the font itself, as in the program
    MakeParts(1, 2);
    buildCanvasButtons();
    int32_t checked = 0;
    for (const auto [kind, key] : {std::pair<uint8_t, uint8_t>{3, 1}, {4, 3}}) {
        showMenu(kind, key, 0, 0, true);
        const HandMenu* m = findMenu(kind, key);
        ASSERT_NE(m, nullptr);
        const int32_t panelWidth = m->rect.right - m->rect.left;
        for (int32_t i = 0; i < m->itemCount; ++i) {
            const HandMenuItem& item = m->items[i];
            if (item.id >= 10000 || !(item.flags & kMenuItemBold))
                continue;
            std::u16string label;
            handMenuCommandLabel(&label, item.id);
            Font_SetFont(kMenuLabelFace, 1, kMenuLabelSize);
            const int32_t end = item.rect.left + kMenuLabelInset + Font_TextWidth(label.c_str());
            EXPECT_LE(end, item.rect.right) << item.id;
            EXPECT_LE(item.rect.right, panelWidth) << item.id;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 2);
    gui.Stop();
}

} // namespace
