/*
 * Checks a debug stream that gathers text in its buffer until a flush, which prints or drops it
 * according to DebugSwitch, and a version comparison with a replaceable source. The stream tests
 * capture standard error around their writes, and the fixture saves and restores the switch.
 */
#include "platform/DebugStream.h"
#include "platform/SystemVersion.h"

#include <gtest/gtest.h>

namespace {

class DebugStreamTest : public ::testing::Test {
protected:
    void SetUp() override { saved = DebugSwitch; }
    void TearDown() override { DebugSwitch = saved; }
    int saved = 0;
};

TEST_F(DebugStreamTest, TextIsDroppedAtTheFlushWhileTheSwitchIsOff)
{
    DebugSwitch = 0;
    testing::internal::CaptureStderr();
    DebugStream << "page " << 3 << " read";
    EXPECT_EQ(DebugStream.rdbuf()->str(), "page 3 read");
    DebugStream.flush();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The buffer is emptied although nothing was printed, so dropped text cannot turn up once the
    // switch is on.
    EXPECT_EQ(DebugStream.rdbuf()->str(), "");
}

TEST_F(DebugStreamTest, FlushedTextGoesToStandardErrorWhenSwitchedOn)
{
    DebugSwitch = 1;
    testing::internal::CaptureStderr();
    // std::endl flushes as well, so this line is already out and the later flush adds only "next".
    DebugStream << "staves " << 12 << std::endl;
    DebugStream << "next";
    DebugStream.flush();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "staves 12\nnext");
    EXPECT_EQ(DebugStream.rdbuf()->str(), "");
}

TEST_F(DebugStreamTest, DestroyingABufferHandsOnWhatWasNotFlushed)
{
    DebugSwitch = 1;
    testing::internal::CaptureStderr();
    {
        // The inner scope ends before the capture is read, so the output of the destructor is
        // included.
        dostream local;
        local << "left over";
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "left over");
}

int32_t StandInMajor = 0, StandInMinor = 0;
int StandInAsked = 0;
bool StandIn(int32_t* major, int32_t* minor)
{
    ++StandInAsked;
    *major = StandInMajor;
    *minor = StandInMinor;
    return true;
}

TEST(SystemVersion, ComparesMajorThenMinor)
{
    SystemVersionSource previous = SetSystemVersionSource(StandIn);
    StandInMajor = 6;
    StandInMinor = 1;
    // With 6.1 reported, 5.99 is met and 6.2 is not: the minor number matters only when the majors
    // are equal.
    struct Case { int32_t major, minor; bool expected; } cases[] = {
        {5, 99, true}, {6, 0, true}, {6, 1, true}, {6, 2, false}, {7, 0, false}, {10, 8, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSystemVersionAtLeast(c.major, c.minor), c.expected) << c.major << "." << c.minor;
    StandInAsked = 0;
    // StandIn would still report 6.1, so this true cannot come from a comparison; 10.8 in the
    // table above is false.
    EXPECT_TRUE(IsSystemVersionAtLeast(10, 7));
    EXPECT_EQ(StandInAsked, 0);  // answered without asking the system
    SetSystemVersionSource(previous);
    EXPECT_TRUE(IsSystemVersionAtLeast(2, 0));  // the running kernel is newer than 2.0
}

} // namespace
