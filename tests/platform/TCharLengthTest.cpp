#include "platform/TChar.h"

#include <gtest/gtest.h>

TEST(TCharLength, CountsUnitsUpToTheTerminator)
{
    EXPECT_EQ(TCharLength(nullptr), 0u);
    EXPECT_EQ(TCharLength(u""), 0u);
    EXPECT_EQ(TCharLength(u"Clef"), 4u);
    // A character above U+FFFF is two units.
    EXPECT_EQ(TCharLength(u"\U0001D11E"), 2u);
}
