// A parse with its metrics set for S = 10 and one stem at x `kStemX` (its region from y 40 to 80),
// for the tests of heads, their ratings and their dots.
#pragma once
#include "ParserFixture.h"

class StemHeadsTest : public ParserTest
{
protected:
    TStemConstruct* stem = nullptr;
    virtual int32_t StemXAt() const { return 100; }
    virtual uint32_t StemRole() const { return kStemHeadsAtUpperEnd; }
    void SetUp() override
    {
        ParserTest::SetUp();
        RunParseStep(*dispatcher, 10);
        stem = Stem(StemXAt());
        stem->role = StemRole();
    }
};
