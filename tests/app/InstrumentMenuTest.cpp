#include "app/DialogLaunchers.h"
#include "app/InstrumentMenu.h"
#include "score/OutputWindowState.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const std::vector<NameBox> kBoxes = {{1, 1}, {2, 2}, {3, 2}, {4, 3}};

std::u16string Named(int32_t staff)
{
    return staff == 3 ? std::u16string() : u"Part " + std::u16string(1, char16_t(u'0' + staff));
}

TEST(InstrumentMenu, ChecksTheClickedStaffAndDisablesPlacesItsInstrumentCannotTake)
{
    // Staff count value 5: staves 1 to 4; the box of staff 2 (icon 5) of the instrument of 2 and 3.
    const std::vector<InstrumentMenuItem> items = BuildInstrumentMenu(5, kBoxes, 5, Named);
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0].title, u"Part 1");
    EXPECT_EQ(items[2].title, u"Staff 3");   // no name: the staff text and its number
    EXPECT_TRUE(items[4].separator);
    EXPECT_EQ(items[5].title, u"Instruments...");   // at the position of the staff count value
    const bool checked[] = {false, true, false, false};
    const bool enabled[] = {true, true, true, false};   // 5 - 4 <= after (1)
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(items[i].checked, checked[i]) << "staff " << i + 1;
        EXPECT_EQ(items[i].enabled, enabled[i]) << "staff " << i + 1;
    }
    EXPECT_TRUE(items[5].enabled);

    // The box of staff 3: one box of its group before it, none after.
    const std::vector<InstrumentMenuItem> lower = BuildInstrumentMenu(5, kBoxes, 6, Named);
    EXPECT_TRUE(lower[2].checked);
    EXPECT_FALSE(lower[0].enabled);   // 1 <= before
    EXPECT_TRUE(lower[1].enabled);
    EXPECT_TRUE(lower[3].enabled);
}

TEST(InstrumentMenu, AClickOutsideTheBoxesMarksNothing)
{
    for (int32_t icon : {-1, 3, 8, 100}) {
        const std::vector<InstrumentMenuItem> items = BuildInstrumentMenu(5, kBoxes, icon, Named);
        ASSERT_EQ(items.size(), 6u);
        for (const InstrumentMenuItem& item : items)
            EXPECT_TRUE(item.enabled && !item.checked) << icon;
    }
    EXPECT_EQ(BuildInstrumentMenu(0, {}, 4, Named).size(), 2u);   // separator and instruments only
}

int UndoSteps = 0;

TEST(InstrumentMenu, TheInstrumentsItemOpensTheSetUpDialogAndChangesNothingElse)
{
    ResetDialogLaunchers();
    auto saved = std::make_unique<PageData>(OutputPageData);
    OutputPageData.staffCount = 5;
    int setups = 0;
    InstallDialogHook(DialogId::InstSetup, [&setups] {
        ++setups;
        return 0;
    });
    OutputWindowCalls calls = InstalledOutputWindowCalls;
    OutputWindowCalls mine;
    UndoSteps = 0;
    mine.saveUndoStep = [] { ++UndoSteps; };
    InstallOutputWindowCalls(mine);
    ClickedNameBox = 4;
    ChooseInstrumentMenuItem(5);
    EXPECT_EQ(setups, 1);
    EXPECT_EQ(UndoSteps, 0);
    ChooseInstrumentMenuItem(4);   // the separator's place: nothing
    EXPECT_EQ(setups, 1);
    EXPECT_EQ(UndoSteps, 0);
    InstallOutputWindowCalls(calls);
    OutputPageData = *saved;
    ResetDialogLaunchers();
}

} // namespace
