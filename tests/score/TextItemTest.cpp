/*
 * Encodes text items into a buffer and reads them back to pin down their stored form. The version
 * given to the encoder has to be given to the readers too, since it sets both the width of the
 * length field and the text encoding. Items of other kinds must read as empty text.
 */
#include "reading/interpretation/StaveStreamItems.h"
#include "score/StreamDisassembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TextItems, VersionDecidesLengthFieldAndEncoding)
{
    // The offset bytes hold a sign in the top bit and a magnitude below it: 0x83 reads as -3, not
    // as -125.
    const uint8_t head[] = {0x05, 0x83};
    std::vector<uint8_t> out(600);
    // Version 2: one-byte length, Mac Roman text.
    int n = EncodeTextItemWithText(TextLyric, head, 2, u"Ré", 2, out.data());
    ASSERT_EQ(n, 6);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n),
              (std::vector<uint8_t>{0x0F, 0x04, 0x05, 0x83, 'R', 0x8E}));
    EXPECT_EQ(TextOfTextItem(out.data(), 2), u"Ré");
    EXPECT_EQ(DescribeStreamItem(out.data(), 2), "text lyric dx=5 dy=-3 \"Ré\"");
    // Version 5: two-byte length, UTF-16LE text.
    n = EncodeTextItemWithText(TextLyric, head, 2, u"Ré", 5, out.data());
    ASSERT_EQ(n, 9);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n),
              (std::vector<uint8_t>{0x0F, 0x06, 0x00, 0x05, 0x83, 'R', 0x00, 0xE9, 0x00}));
    EXPECT_EQ(TextOfTextItem(out.data(), 5), u"Ré");
    EXPECT_EQ(DescribeStreamItem(out.data(), 5), "text lyric dx=5 dy=-3 \"Ré\"");
}

TEST(TextItems, LongTextsAreCutSoThatTheLengthNeverOverflows)
{
    const std::u16string longText(300, u'a');
    const uint8_t position[] = {0x10, 0x00, 0x20, 0x00};
    std::vector<uint8_t> out(700);
    int n = EncodeTextItemWithText(TextTitle, position, 4, longText.c_str(), 2, out.data());
    // The length byte counts position and text together, here 4 + 224 = 228, which still fits in
    // one byte.
    EXPECT_EQ(n, 2 + 4 + 224);
    EXPECT_EQ(StreamItemLengthForVersion(out.data(), 2), n);
    EXPECT_EQ(TextOfTextItem(out.data(), 2).size(), 224u);
    n = EncodeTextItemWithText(TextTitle, position, 4, longText.c_str(), 5, out.data());
    EXPECT_EQ(n, 3 + 4 + 2 * 255);
    EXPECT_EQ(StreamItemLengthForVersion(out.data(), 5), n);
    EXPECT_EQ(TextOfTextItem(out.data(), 5).size(), 255u);
    // A payload of 256 is one more than a length byte can hold, so the result is 0 instead of a
    // cut item.
    EXPECT_EQ(EncodeText(TextTitle, out.data(), 256, 2, out.data() + 300), 0); // no room in one byte
}

TEST(TextItems, KindsWithoutTextGiveNone)
{
    // Shares the low three bits 7 with the text items' 0x0F, so only the higher bits tell it
    // apart.
    const uint8_t system[] = {0x87, 0x04, 0x00, 0x10, 0x00, 0x20, 0x00};
    EXPECT_EQ(TextOfTextItem(system, 5), u"");
    const uint8_t rest[] = {0x55, 0x10};
    EXPECT_EQ(TextOfTextItem(rest, 5), u"");
}

} // namespace
