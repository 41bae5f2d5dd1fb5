/*
 * Pins down how long stream items are and how their packed numbers are read. The table test puts a
 * version in the global FileFormatVersion and asks for the length; its fixture resets the global
 * so that later tests don't inherit the version. Further tests cover the bounded length lookup,
 * duration arithmetic, signed numbers, and the decoding of time signatures, keys and rests.
 */
#include "reading/interpretation/StaveStreamItems.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

struct LengthCase {
    // Often just the leading bytes that decide the length: {0x0C} stands for a six-byte chord.
    std::vector<uint8_t> bytes;
    int version;
    int length;
};

void PrintTo(const LengthCase& c, std::ostream* os)
{
    for (uint8_t b : c.bytes)
        *os << std::hex << int(b) << ' ';
    *os << "v" << std::dec << c.version;
}

class StreamItemLength : public ::testing::TestWithParam<LengthCase> {
protected:
    void TearDown() override { ResetFileFormatVersion(); }
};

TEST_P(StreamItemLength, FollowsClassAndVersion)
{
    const LengthCase& c = GetParam();
    // GetStreamItemLength takes no version, so the global has to be set before the call.
    FileFormatVersion = uint8_t(c.version);
    EXPECT_EQ(GetStreamItemLength(c.bytes.data()), c.length);
}

// A chord is five bytes plus the head count in the top five bits: 0x0C gives 5 + 1, 0xFC gives 5 +
// 31 = 36. A text item adds its own header: 10 01 means 0x10 + 2 at version 2 but 0x110 + 3 at
// version 5.
INSTANTIATE_TEST_SUITE_P(
    Table, StreamItemLength,
    ::testing::Values(LengthCase{{0x00}, 5, 1}, LengthCase{{0x90}, 5, 1}, LengthCase{{0x0F, 0x0F, 0x00}, 5, 0x0F + 3},
                      LengthCase{{0x39, 0x00}, 5, 2}, LengthCase{{0x32}, 5, 1}, LengthCase{{0x23, 0x25}, 5, 2},
                      LengthCase{{0x0C}, 5, 6}, LengthCase{{0xFC}, 5, 36}, LengthCase{{0x55, 0x10}, 5, 2},
                      // A class-6 item is always five bytes, whatever its first byte.
                      LengthCase{{0x06}, 5, 5}, LengthCase{{0x86}, 5, 5}, LengthCase{{0xFE}, 5, 5},
                      // The text item's length field: one byte before version 3, two from 3.
                      LengthCase{{0x87, 0x04, 0x00}, 2, 6}, LengthCase{{0x87, 0x04, 0x00}, 3, 7},
                      LengthCase{{0x07, 0x10, 0x01}, 2, 0x12}, LengthCase{{0x07, 0x10, 0x01}, 5, 0x110 + 3}));

TEST(StreamItemLengthWithin, RefusesItemsThatRunPastTheEnd)
{
    // The chord at 1 takes six bytes and ends exactly at 7, so a size of 7 accepts it and 6
    // doesn't.
    const uint8_t stream[] = {0x00, 0x0C, 0x20, 0x00, 0x00, 0x00, 0x0C};
    EXPECT_EQ(StreamItemLengthWithin(stream, 7, 0), 1);
    EXPECT_EQ(StreamItemLengthWithin(stream, 7, 1), 6);
    EXPECT_EQ(StreamItemLengthWithin(stream, 6, 1), 0);  // a chord cut short
    EXPECT_EQ(StreamItemLengthWithin(stream, 7, 7), 0);  // at the end
    EXPECT_EQ(StreamItemLengthWithin(stream, 7, -1), 0);
    const uint8_t text[] = {0x07, 0x02}; // length field cut off at version 5
    EXPECT_EQ(StreamItemLengthWithin(text, 2, 0), 0);
    EXPECT_EQ(StreamItemLengthWithin(nullptr, 5, 0), 0);
}

TEST(DurationHelpers, CodesAndDottedLengths)
{
    // These codes fall as lengths grow: 4 gives 7 - 2 = 5. DottedLength counts the other way, 1 <<
    // 5 = 32, so the two aren't inverses.
    EXPECT_EQ(DurationCodeOfLength(128), 0);
    EXPECT_EQ(DurationCodeOfLength(1), 7);
    EXPECT_EQ(DurationCodeOfLength(4), 5);
    EXPECT_EQ(DurationCodeOfLength(3), 6); // rounded toward zero
    EXPECT_EQ(DurationCodeOfLength(0), 7);
    EXPECT_EQ(DottedLength(5, 0), 32);
    EXPECT_EQ(DottedLength(5, 1), 48);
    EXPECT_EQ(DottedLength(5, 2), 56);
    EXPECT_EQ(DottedLength(1, 3), 3); // halving stops at whole units
    EXPECT_EQ(DottedLength(15, 2), 1);
}

TEST(SignedCoding, ByteClampsAndWordKeepsMagnitude)
{
    EXPECT_EQ(EncodeSignedByte(5), 5);
    // Sign and magnitude, not two's complement: 128 + 5 = 133. The magnitude stops at 127, so -300
    // becomes 128 + 127 = 255.
    EXPECT_EQ(EncodeSignedByte(-5), 133);
    EXPECT_EQ(EncodeSignedByte(300), 127);
    EXPECT_EQ(EncodeSignedByte(-300), 255);
    EXPECT_EQ(DecodeSignedByte(133), -5);
    EXPECT_EQ(EncodeSignedWord(-1000), 0x8000 | 1000);
    EXPECT_EQ(DecodeSignedWord(0x8000 | 1000), -1000);
}

} // namespace

namespace {

TEST(ItemMeaning, TimeSignaturesKeysAndRests)
{
    const uint8_t common[] = {0x23, 0x25}, cut[] = {0x13, 0x26}, placeholder[] = {0x03, 0x80};
    EXPECT_TRUE(IsRealTimeSignature(common));
    EXPECT_TRUE(IsRealTimeSignature(cut));
    EXPECT_FALSE(IsRealTimeSignature(placeholder));
    TimeSignatureItem t;
    ASSERT_TRUE(DecodeTimeSignature(cut, t));
    EXPECT_EQ(t.Denominator(), 2);
    EXPECT_TRUE(t.ShownAsSymbol());
    KeySignatureItem k;
    const uint8_t flats[] = {0x32}, sharps[] = {0x3A}, none[] = {0x02};
    ASSERT_TRUE(DecodeKeySignature(flats, k));
    // Three flats give 7 + 3 = 10, which keeps them apart from three sharps, 3.
    EXPECT_EQ(k.KeyNumber(), 10);
    ASSERT_TRUE(DecodeKeySignature(sharps, k));
    EXPECT_EQ(k.KeyNumber(), 3);
    ASSERT_TRUE(DecodeKeySignature(none, k));
    EXPECT_EQ(k.KeyNumber(), 0);
    RestItem r;
    const uint8_t multi[] = {0x4D, 0x41};
    ASSERT_TRUE(DecodeRest(multi, r));
    EXPECT_TRUE(r.multiBar);
    // The count is split over both bytes: 0x41 & 0x3F = 1 and 0x4D >> 4 = 4 make 1 * 16 + 4 = 20.
    EXPECT_EQ(r.barCount, 20);
    EXPECT_EQ(r.voice, 1);
    EXPECT_FALSE(DecodeRest(common, r)); // not a rest
}

} // namespace
