/*
 * Runs each sample item through length, description, decoding and encoding, and expects the
 * original bytes back. A table feeds one parameterised test, so another item form needs only
 * another row. The format version is passed along as an argument, since it decides how long a text
 * item is. A separate test prints whole streams and checks the offsets, the untouched global
 * version and the stop at damage.
 */
#include "reading/interpretation/StaveStreamItems.h"
#include "score/StreamDisassembler.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

// Bytes -> fields (as the disassembler prints them) -> bytes, for every item class.
struct CodingCase {
    std::vector<uint8_t> bytes;
    // File format version the bytes are coded in; text rows at 2 have a one-byte length field,
    // those at 5 a two-byte one.
    int version;
    const char* fields;
};

// GoogleTest finds this overload by argument-dependent lookup and so shows a failing row by its
// expected fields.
void PrintTo(const CodingCase& c, std::ostream* os) { *os << c.fields; }

class StreamItemCoding : public ::testing::TestWithParam<CodingCase> {};

TEST_P(StreamItemCoding, DecodesPrintsAndEncodesBack)
{
    const CodingCase& c = GetParam();
    ASSERT_EQ(StreamItemLengthForVersion(c.bytes.data(), c.version), int(c.bytes.size()));
    EXPECT_EQ(DescribeStreamItem(c.bytes.data(), c.version), c.fields);
    DecodedStreamItem d;
    ASSERT_TRUE(DecodeStreamItem(c.bytes.data(), c.version, d));
    // Eight spare bytes keep a slightly too long write inside the vector, and 0xEE shows up in the
    // comparison where an item byte was left unwritten.
    std::vector<uint8_t> out(c.bytes.size() + 8, 0xEE);
    ASSERT_EQ(EncodeStreamItem(d, c.version, out.data()), int(c.bytes.size()));
    out.resize(c.bytes.size());
    EXPECT_EQ(out, c.bytes);
}

// In the chord 1C 51 ... 2C, 0x1C >> 3 is the count of three heads, 0x51 holds duration 4 from bit
// 2 and one dot from bit 6, and head 0x2C splits into 12 in the low five bits and 1 above them. A
// slur's 40 41 is span 0x40 + 0x100 = 320, with voice 1 in the top two bits. Signed values keep
// sign and size apart: 0x83 is -3, and 0A 80 is -10.
INSTANTIATE_TEST_SUITE_P(
    Table, StreamItemCoding,
    ::testing::Values(
        CodingCase{{0x00}, 5, "bar standard"}, CodingCase{{0x10}, 5, "bar start-repeat"},
        CodingCase{{0x38}, 5, "bar final"}, CodingCase{{0x48}, 5, "bar coda-gap"},
        CodingCase{{0x80}, 5, "system-break"}, CodingCase{{0x88}, 5, "page-break"}, CodingCase{{0x90}, 5, "end"},
        CodingCase{{0x58}, 5, "mark 0x58"},
        CodingCase{{0x09, 0x00}, 5, "clef treble octave=0 value=0x00"},
        CodingCase{{0x39, 0x02}, 5, "clef bass octave=2 value=0x02"},
        CodingCase{{0x32}, 5, "key flats=3"}, CodingCase{{0x3A}, 5, "key sharps=3"}, CodingCase{{0x02}, 5, "key none"},
        CodingCase{{0xF2}, 5, "key flats=7 passed-over"},
        CodingCase{{0x23, 0x25}, 5, "time 4/4 symbol"}, CodingCase{{0x13, 0x26}, 5, "time 2/2 symbol"},
        CodingCase{{0x33, 0x0C}, 5, "time 6/8 no-bar-length"}, CodingCase{{0x03, 0x80}, 5, "bar-start"},
        CodingCase{{0x23, 0x45}, 5, "time 4/4 inferred"},
        CodingCase{{0x0C, 0x16, 0x00, 0x00, 0x48, 0x4C}, 5, "note dur=5 dots=0 voice=1 heads=[12/2] certain beamed"},
        CodingCase{{0x1C, 0x51, 0x94, 0x81, 0xA5, 0x04, 0x08, 0x2C}, 5,
                   "note dur=4 dots=1 voice=0 heads=[4 8 12/1] simultaneous simultaneous-first stem-pos artic=4 "
                   "ornaments=0x01 cue form=1+ stem-down beam-start"},
        CodingCase{{0x55, 0x10}, 5, "rest dur=5 dots=0 voice=0 certain"},
        CodingCase{{0x35, 0x10}, 5, "rest dur=3 dots=0 voice=0 certain"},
        CodingCase{{0xC5, 0xE9}, 5, "rest dur=4 dots=1 voice=3 mark=2 style flag"},
        CodingCase{{0x4D, 0x41}, 5, "multirest bars=20 voice=1"},
        CodingCase{{0x86, 0x20, 0x00, 0x83, 0x0F}, 5, "tuplet span=32 voice=0 n=3 value=16 bracket"},
        CodingCase{{0x8E, 0x40, 0x41, 0x20, 0x90}, 5, "slur span=320 voice=1 apex=32 height=16 above"},
        CodingCase{{0x96, 0x01, 0x80, 0x40, 0x10}, 5, "tie span=1 voice=2 apex=64 height=16"},
        CodingCase{{0xD6, 0x00, 0x00, 0x02, 0x00}, 5, "mark10 form=2"},
        CodingCase{{0xE6, 0x00, 0x00, 0x04, 0x00}, 5, "mark12 form=4"},
        CodingCase{{0xFE, 0x00, 0x00, 0x00, 0x00}, 5, "deleted"},
        CodingCase{{0x87, 0x04, 0x00, 0x10, 0x00, 0x20, 0x00}, 5, "text system x=16 y=32"},
        CodingCase{{0x87, 0x04, 0x10, 0x00, 0x20, 0x00}, 2, "text system x=16 y=32"},
        CodingCase{{0x2F, 0x08, 0x00, 0x64, 0x00, 0xC8, 0x00, 'A', 0, 'b', 0}, 5, "text title x=100 y=200 \"Ab\""},
        CodingCase{{0x0F, 0x04, 0x05, 0x83, 'l', 'a'}, 2, "text lyric dx=5 dy=-3 \"la\""},
        CodingCase{{0x67, 0x05, 0x00, 0x00, 0x01, 0x02, '1', 0}, 5, "text ending dx=0 dy=1 style=2 \"1\""},
        CodingCase{{0x77, 0x07, 0x00, 0x02, 0x81, 0xC7, 0xF7, 0x68, 0x63, 0x11}, 5,
                   "text chord dx=2 dy=-1 grid fret=1 strings=737123 name root=3 quality=11 bass=2"},
        CodingCase{{0x7F, 0x05, 0x00, 0x21, 0x43, 0x0A, 0x00, 0x00}, 5, "text fingering fingers=[1 2 3 4 10 0 0 0 0 0]"},
        CodingCase{{0x97, 0x07, 0x00, 0x0A, 0x80, 0x03, 0x40, 0x01, 0x05, 0x06}, 5,
                   "text crescendo dx=-10 dy0=3 length=320 dy1=5 opening=6"},
        CodingCase{{0x17, 0x02, 0x00, 0xAB, 0xCD}, 5, "text kind=2 L=2 AB CD"}));

TEST(StreamDisassembly, PrintsOneLinePerItemAndStopsAtDamage)
{
    const uint8_t stream[] = {0x09, 0x00, 0x55, 0x10, 0x00, 0x80, 0x88, 0x90};
    const std::string text = DisassembleStream(stream, sizeof stream, 5);
    EXPECT_EQ(text,
              "0000  09 00                                 clef treble octave=0 value=0x00\n"
              "0002  55 10                                 rest dur=5 dots=0 voice=0 certain\n"
              "0004  00                                    bar standard\n"
              "0005  80                                    system-break\n"
              "0006  88                                    page-break\n"
              "0007  90                                    end\n");
    // The version given decides the text lengths; the program's version stays as it is.
    const uint8_t old[] = {0x87, 0x04, 0x10, 0x00, 0x20, 0x00, 0x90};
    // At version 2 the length is the single byte 04, so the item takes 2 + 4 = 6 bytes. Read as
    // version 5 the length would be 0x1004, far past the end.
    EXPECT_EQ(DisassembleStream(old, sizeof old, 2),
              "0000  87 04 10 00 20 00                     text system x=16 y=32\n"
              "0006  90                                    end\n");
    EXPECT_EQ(FileFormatVersion, CurrentFileFormatVersion);
    // 0x1C needs eight bytes and two are left; the bar before it is still printed, then the offset
    // of the damage.
    const uint8_t cut[] = {0x00, 0x1C, 0x20};
    EXPECT_EQ(DisassembleStream(cut, sizeof cut, 5),
              "0000  00                                    bar standard\n"
              "damaged at 0001\n");
}

} // namespace
