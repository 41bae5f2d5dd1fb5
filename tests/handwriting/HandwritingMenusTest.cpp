// The handwriting window's menus on a small score: the export rows' labels by the view's width, the
// instrument menu adding one two-staff part or two joined parts with the instrument's clefs and
// option word, "Other..." asking for a name, "None" duplicating the part, the chord-name menu's
// levels, and a release on a header cell that does nothing.
#include "handwriting/HandwritingCanvasButtons.h"
#include "handwriting/HandwritingMenus.h"
#include "handwriting/HandwritingParts.h"
#include "handwriting/HandwritingPenInput.h"
#include "input/InkTestSupport.h"
#include "../platform/RecordingAlertBox.h"
#include "platform/ShellBridges.h"
#include "platform/TChar.h"
#include "score/InstrumentDictionary.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

int32_t MenuWidth = 1000, MenuHeight = 800;

// The clefs each new part's header was asked for, kept in the parts' order: "kind.variant" per
// staff, "default" for a part given no clefs.
std::vector<std::array<uint8_t, 4>> HeaderClefs;
std::vector<bool> HeaderGiven;

// The answers the "Enter instrument" prompt gives in turn (null: cancelled), and the titles asked.
std::vector<const char16_t*> PromptAnswers;
std::vector<std::u16string> PromptTitles;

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
        HeaderClefs.clear();
        HeaderGiven.clear();
        PartsServices().writeStartSymbols = [](int32_t part, const StartSymbolTemplate* templ) {
            std::array<uint8_t, 4> clefs{};
            if (templ)
                std::copy(templ->bytes, templ->bytes + 4, clefs.begin());
            HeaderClefs.insert(HeaderClefs.begin() + part, clefs);
            HeaderGiven.insert(HeaderGiven.begin() + part, templ != nullptr);
        };
        PromptAnswers.clear();
        PromptTitles.clear();
        InstallTextPromptHook([](const TCHAR* title, TCHAR* answer, int32_t capacity, const TCHAR*, PromptCallback) {
            PromptTitles.emplace_back(title);
            if (PromptAnswers.empty())
                return false;
            const char16_t* next = PromptAnswers.front();
            PromptAnswers.erase(PromptAnswers.begin());
            if (!next)
                return false;
            std::u16string text(next);
            text.resize(std::min<size_t>(text.size(), static_cast<size_t>(capacity - 1)));
            std::char_traits<char16_t>::copy(answer, text.c_str(), text.size() + 1);
            return true;
        });
        SetInstrumentDictionaryFile(Utf8ToWide((std::string(VT_RESOURCE_DIR) + "/GeneralMIDI.txt").c_str()).c_str());
        TransposingQuestionAsked = WriteTransposedPitch = false;
    }
    void TearDown() override
    {
        SetInstrumentDictionaryFile(nullptr);
        InstallTextPromptHook(nullptr);
        PartsServices() = {};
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
    // The parts as "name/staves/joined/clefs/option word", the clefs "kind.variant" per staff as
    // their headers were asked for.
    static std::vector<std::string> Parts()
    {
        std::vector<std::string> out;
        for (int32_t p = 0; p < inkPartCount(); ++p) {
            const CTrack& t = TrackModel.tracks[p];
            std::string clefs;
            for (int32_t s = 0; s < t.staffCount; ++s) {
                if (!HeaderGiven.at(p)) {
                    clefs = "default";
                    break;
                }
                clefs += (s ? "," : "") + std::to_string(HeaderClefs.at(p)[s]) + "." +
                         std::to_string(HeaderClefs.at(p)[s + 2]);
            }
            out.push_back(WideToUtf8(t.name) + "/" + std::to_string(t.staffCount) + "/" +
                          ((t.flags & kTrackContinuesGroup) ? "+" : "-") + "/" + clefs + "/" +
                          std::to_string(t.instrumentCode));
        }
        return out;
    }
    // An empty score, the instrument menu open over a view of the height, the item chosen.
    static void ChooseInstrument(int32_t height, uint16_t id)
    {
        resetInkParts();
        HeaderClefs.clear();
        HeaderGiven.clear();
        MenuHeight = height;
        buildCanvasButtons();
        buildHandwritingMenus();
        showMenu(3, 0, 0, 0, true);
        Choose(3, 0, id);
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

// Each instrument's parts carry its clefs to their headers and its option word: the piano's lower
// staff a bass clef also when it is a part of its own, the tenor's treble clef in its octave form.
TEST_F(HandwritingMenusTest, AnInstrumentsPartsGetItsClefsAndOptionWord)
{
    setHandwritingAreaMode(0);
    RecordingAlertBox alerts;   // the horns and trumpets are written transposed or not: "no"
    alerts.answer = AlertAnswerNo;
    const int32_t tall = 800, small = 600;   // 800 / 160 = 5 rows; 600 / 160 = 3.75, below 3.8
    struct Case {
        const char* what;
        int32_t height;
        uint16_t id;
        std::vector<std::string> parts;
    } cases[] = {
        {"piano, tall", tall, 8, {"Piano/2/-/1.0,7.0/9472"}},
        {"piano, small", small, 8, {"Piano/1/-/1.0/9472", "Piano/1/+/7.0/9472"}},
        {"cello", tall, 13, {"Cello/1/-/7.0/75520"}},
        {"viola", tall, 12, {"Viola/1/-/4.0/75520"}},
        {"flute", tall, 0, {"Flute/1/-/1.0/17664"}},
        {"trombone", tall, 6, {"Trombone/1/-/7.0/18176"}},
        {"drum set", tall, 17, {"Drum Set/1/-/9.0/9472"}},
        {"orchestra", tall, 19,
         {"Flutes/1/-/1.0/9472", "Oboes/1/-/1.0/9472", "Clarinets/1/-/1.0/9472", "Bassoons/1/-/7.0/9472",
          "French Horns/1/-/1.0/9472", "French Horns/1/-/1.0/9472", "Trumpets/1/-/1.0/9472",
          "Trombones/1/-/7.0/9984", "Tuba/1/-/7.0/9472", "Timpani/1/-/7.0/9984", "Violins I/1/-/1.0/75520",
          "Violins II/1/-/1.0/75520", "Violas/1/-/4.0/75520", "Violoncellos/1/-/7.0/75520",
          "Double Basses/1/-/7.0/75520"}},
        {"choir", tall, 36,
         {"Soprano/1/-/1.0/1792", "Alto/1/-/1.0/1792", "Tenor/1/-/1.1/1792", "Bass/1/-/7.0/1792"}},
        {"organ, tall", tall, 42, {"Organ/2/-/1.0,7.0/9472", "Pedals/1/+/7.0/9472"}},
        {"organ, small", small, 42, {"Organ/1/-/1.0/9472", "Organ/1/+/7.0/9472", "Pedals/1/+/7.0/9472"}},
    };
    for (const Case& c : cases) {
        ChooseInstrument(c.height, c.id);
        EXPECT_EQ(Parts(), c.parts) << c.what;
    }
    // A second instrument goes after the current part, its clefs with it.
    ChooseInstrument(tall, 13);
    buildHandwritingMenus();
    showMenu(3, 0, 0, 0, true);
    Choose(3, 0, 8);
    EXPECT_EQ(Parts(), (std::vector<std::string>{"Cello/1/-/7.0/75520", "Piano/2/-/1.0,7.0/9472"}));
}

// On a view lower than the instrument menu the menu moves up and its rows shorten until every item
// lies within the view, in order and apart, the last one still chosen by the pen.
TEST_F(HandwritingMenusTest, AMenuTallerThanTheViewShortensItsRows)
{
    setHandwritingAreaMode(0);
    for (int32_t height : {800, 590, 560, 400, 300}) {
        resetInkParts();
        MenuHeight = height;
        buildCanvasButtons();
        buildHandwritingMenus();
        showMenu(3, 0, 0, 0, true);
        const HandMenu* m = findMenu(3, 0);
        ASSERT_NE(m, nullptr);
        EXPECT_GE(m->rect.top, 0) << height;
        EXPECT_LE(m->rect.bottom, height) << height;
        for (int32_t i = 0; i < m->itemCount; ++i) {
            const InkRect& r = m->items[i].rect;
            EXPECT_GE(m->rect.top + r.top, 0) << height << " item " << m->items[i].id;
            EXPECT_LE(m->rect.top + r.bottom, height) << height << " item " << m->items[i].id;
            EXPECT_LT(r.top, r.bottom) << height << " item " << m->items[i].id;
            // The next row of the same column starts where this one ends.
            if (i + 1 < m->itemCount && m->items[i + 1].rect.left == r.left) {
                EXPECT_EQ(m->items[i + 1].rect.top, r.bottom) << height << " item " << m->items[i].id;
            }
        }
        Choose(3, 0, 8);   // the piano, last of the first column
        EXPECT_EQ(inkPartCount(), height >= 608 ? 1 : 2) << height;
    }
}

// "Transposition..." opens its pop-up beside its own row, level with it, ending where the item
// begins.
TEST_F(HandwritingMenusTest, TranspositionOpensItsPopupBesideTheItem)
{
    setHandwritingAreaMode(0);
    ChooseInstrument(2000, 0);
    MenuWidth = 1800;
    buildCanvasButtons();
    buildHandwritingMenus();
    showMenu(3, 0, 0, 0, true);
    const HandMenu* m = findMenu(3, 0);
    ASSERT_NE(m, nullptr);
    InkRect item{};
    for (int32_t i = 0; i < m->itemCount; ++i)
        if (m->items[i].id == 46)
            item = m->items[i].rect;
    const InkRect menu = m->rect;
    Choose(3, 0, 46);
    const HandMenu* popup = findMenu(5, 9);
    ASSERT_TRUE(popup && popup->shown);
    // Wider than the room left of the item, it is held at the view's left edge.
    EXPECT_EQ(popup->rect.right, std::max(menu.left + item.left, popup->rect.right - popup->rect.left));
    EXPECT_EQ(popup->rect.top, menu.top + item.top);
    EXPECT_GT(item.top, 0);
    EXPECT_EQ(inkPartCount(), 1);
}

// "Other..." asks for the name and takes the staves and clef the instrument dictionary gives it; a
// name it does not know is one staff as any part starts, an invalid one is asked for again.
TEST_F(HandwritingMenusTest, OtherAsksForTheInstrumentAndLooksItUp)
{
    setHandwritingAreaMode(0);
    RecordingAlertBox alerts;
    const std::u16string invalid = u"This instrument name is not valid.";
    struct Case {
        const char* what;
        int32_t height;
        std::vector<const char16_t*> answers;
        std::vector<std::string> parts;
        int invalidReports;
    } cases[] = {
        {"bass clef", 800, {u"Violoncello"}, {"Violoncello/1/-/7.0/75520"}, 0},
        {"alto clef", 800, {u"Bratsche"}, {"Bratsche/1/-/4.0/75520"}, 0},
        {"treble clef an octave down", 800, {u"Classical Guitar"}, {"Classical Guitar/1/-/1.1/75520"}, 0},
        {"percussion", 800, {u"Snare Drum"}, {"Snare Drum/1/-/9.0/75520"}, 0},
        {"treble and bass, tall", 800, {u"Harpsichord"}, {"Harpsichord/2/-/1.0,7.0/75520"}, 0},
        {"treble and bass, small", 600, {u"Harpsichord"},
         {"Harpsichord/1/-/1.0/75520", "Harpsichord/1/+/7.0/75520"}, 0},
        {"unknown", 800, {u"Theremin"}, {"Theremin/1/-/default/75520"}, 0},
        {"invalid, then valid", 800, {u"\u266F sharp", u"", u"Cello"}, {"Cello/1/-/7.0/75520"}, 2},
        {"cancelled", 800, {nullptr}, {}, 0},
        {"invalid, then cancelled", 800, {u"Bell\a", nullptr}, {}, 1},
    };
    for (const Case& c : cases) {
        alerts.alerts.clear();
        PromptAnswers = c.answers;
        PromptTitles.clear();
        ChooseInstrument(c.height, 47);
        EXPECT_EQ(Parts(), c.parts) << c.what;
        EXPECT_EQ(PromptTitles, std::vector<std::u16string>(c.answers.size(), u"Enter instrument")) << c.what;
        int reports = 0;
        for (const RecordedAlert& a : alerts.alerts)
            reports += a.message == invalid;
        EXPECT_EQ(reports, c.invalidReports) << c.what;
        EXPECT_EQ(static_cast<int>(alerts.alerts.size()), c.invalidReports) << c.what;
        EXPECT_EQ(highlightedMenuItem(), kMenuNoHighlight) << c.what;
    }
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
            if (j != i && other.id < 10000) {
                EXPECT_FALSE(item.rect.left < other.rect.right && other.rect.left < item.rect.right &&
                             item.rect.top < other.rect.bottom && other.rect.top < item.rect.bottom)
                    << item.id << " and " << other.id;
            }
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
    for (const auto& [kind, key] : {std::pair<uint8_t, uint8_t>{3, 1}, {4, 3}}) {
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
