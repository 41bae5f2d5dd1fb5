/*
 * Checks the decisions behind the preferences dialog by plain function calls, without opening it:
 * which controls are enabled, which tab comes first and what period a typed field gives.
 */
#include "app/PreferencesDialog.h"

#include <gtest/gtest.h>

TEST(PreferencesDialog, HandwrittenReadingDisablesTheReadingDetails)
{
    struct Case { bool handwritten, text, details, advanced; } cases[] = {
        {false, false, true, false},
        {false, true, true, true},
        {true, true, false, false},
        {true, false, false, false},
    };
    for (const Case& c : cases) {
        // Handwritten reading overrides the text setting: the advanced button needs text on and
        // handwritten off.
        const PreferencesEnabling e = PreferencesEnablingFor(c.handwritten, c.text);
        EXPECT_EQ(e.readingDetails, c.details) << c.handwritten << c.text;
        EXPECT_EQ(e.textAdvanced, c.advanced) << c.handwritten << c.text;
    }
}

TEST(PreferencesDialog, OpensOnTheTabOfTheVisibleWindow)
{
    EXPECT_EQ(PreferencesOpeningTab(true, true), 1);
    EXPECT_EQ(PreferencesOpeningTab(true, false), 1);
    EXPECT_EQ(PreferencesOpeningTab(false, true), 2);
    EXPECT_EQ(PreferencesOpeningTab(false, false), 1);
}

TEST(PreferencesDialog, AutoSaveFieldReadsItsLeadingDigits)
{
    // Text without digits gives 0, not the fallback 7, and 99999999999 stops at the largest 32-bit
    // value.
    struct Case { const char16_t* field; std::int32_t period; } cases[] = {
        {u"", 7}, {u"12", 12}, {u"abc", 0}, {u" 5min", 5}, {u"0", 0}, {u"99999999999", 2147483647},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AutoSavePeriodFromField(c.field, 7), c.period);
}
