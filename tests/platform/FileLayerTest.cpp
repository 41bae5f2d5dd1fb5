/*
 * Runs the file layer against real files in a scratch folder and compares what lands on disk, byte
 * by byte, with hand-written expectations. Many tests repeat the same steps with a buffer size of
 * 0, which means direct access, and with tiny sizes that split values, so both paths must agree
 * except where a test pins a difference. Calls that can fail mostly return null on success and
 * otherwise the calling thread's shared error block, so its contents have to be read before the
 * next call changes them. The save tests write through a temporary file beside the target and then
 * count folder entries to see that nothing was left over.
 */
#include "platform/FileLayer.h"
#include "platform/Messages.h"

#include "RecordingAlertBox.h"
#include "ServicesTestSupport.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

using Bytes = std::vector<unsigned char>;

// Memory order differs from file order: the layer writes left, top, right, bottom, so {1, 2, 3, 4}
// here becomes 2, 1, 4, 3 on disk.
struct Rect4 {
    int32_t top, left, bottom, right;
};
struct Point2 {
    int32_t x, y;
};
// Channels have 16 bits in memory but only the high byte of each survives in the file, so a round
// trip loses the low byte.
struct Colour3 {
    uint16_t red, green, blue;
};

// Null is the layer's sign of success and gives an empty string here. The text is copied, so it
// outlives later changes to the shared block.
std::u16string Message(const FileErrorBlock* block)
{
    return block ? std::u16string(block->message) : u"";
}

class FileLayerTest : public ::testing::Test {
protected:
    // The layer keeps state between calls, such as its table of buffer slots. Resetting before and
    // after each test lets tests expect slot numbers that start at 0.
    void SetUp() override { File_ResetForTests(); }
    void TearDown() override { File_ResetForTests(); }

    std::u16string Path(const std::string& name) { return U16(dir / name); }
    FILE* OpenWrite(const std::string& name, uint32_t buffer) { return File_Open(Path(name).c_str(), kFileOpenWrite, false, buffer); }
    FILE* OpenRead(const std::string& name, uint32_t buffer) { return File_Open(Path(name).c_str(), kFileOpenRead, false, buffer); }

    ScratchFolder dir;
};

// One value in three forms: how to write it, the exact bytes it must leave in the file, and how to
// read it back. Checking the bytes separately catches a writer and a reader that share the same
// mistake.
struct TypedCase {
    const char* name;
    std::function<FileErrorBlock*(FILE*)> write;
    Bytes bytes;
    std::function<void(FILE*)> read;   // reads the value back and checks it
};

// Values are picked so that a wrong byte order shows: 0x112233 must give 33 22 11 in little-endian
// form and 11 22 33 in big-endian form. A new typed call needs only an entry here to be tested
// with each buffer size.
std::vector<TypedCase> TypedCases()
{
    return {
        {"LE16", [](FILE* f) { return File_WriteLE16(f, 0x1234); }, {0x34, 0x12},
         [](FILE* f) { EXPECT_EQ(File_ReadLE16(f), 0x1234); }},
        {"LE16Block", [](FILE* f) { return File_WriteLE16Block(f, 0xBEEF); }, {0xEF, 0xBE},
         [](FILE* f) { EXPECT_EQ(File_ReadLE16(f), 0xBEEF); }},
        {"BE16", [](FILE* f) { return File_WriteBE16(f, 0x1234); }, {0x12, 0x34},
         [](FILE* f) { EXPECT_EQ(File_ReadBE16(f), 0x1234); }},
        {"LE24", [](FILE* f) { return File_WriteLE24(f, 0x112233); }, {0x33, 0x22, 0x11},
         [](FILE* f) { EXPECT_EQ(File_ReadLE24(f), 0x112233); }},
        {"BE24", [](FILE* f) { return File_WriteBE24(f, 0x112233); }, {0x11, 0x22, 0x33},
         [](FILE* f) { EXPECT_EQ(File_ReadBE24(f), 0x112233); }},
        {"LE32", [](FILE* f) { return File_WriteLE32(f, 0x11223344); }, {0x44, 0x33, 0x22, 0x11},
         [](FILE* f) { EXPECT_EQ(File_ReadLE32(f), 0x11223344); }},
        {"BE32", [](FILE* f) { return File_WriteBE32(f, 0x11223344); }, {0x11, 0x22, 0x33, 0x44},
         [](FILE* f) { EXPECT_EQ(File_ReadBE32(f), 0x11223344); }},
        {"LE32 negative", [](FILE* f) { return File_WriteLE32(f, -2); }, {0xFE, 0xFF, 0xFF, 0xFF},
         [](FILE* f) { EXPECT_EQ(File_ReadLE32(f), -2); }},
        {"FloatLE", [](FILE* f) { return File_WriteFloatLE(f, 1.5f); }, {0x00, 0x00, 0xC0, 0x3F},
         [](FILE* f) { EXPECT_EQ(File_ReadFloatLE(f), 1.5f); }},
        {"FloatBE", [](FILE* f) { return File_WriteFloatBE(f, -2.0f); }, {0xC0, 0x00, 0x00, 0x00},
         [](FILE* f) { EXPECT_EQ(File_ReadFloatBE(f), -2.0f); }},
        {"DoubleLE", [](FILE* f) { return File_WriteDoubleLE(f, 1.0); }, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F},
         [](FILE* f) { EXPECT_EQ(File_ReadDoubleLE(f), 1.0); }},
        {"DoubleBE", [](FILE* f) { return File_WriteDoubleBE(f, 0.1); }, {0x3F, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A},
         [](FILE* f) { EXPECT_EQ(File_ReadDoubleBE(f), 0.1); }},
        {"Rect", [](FILE* f) { return File_WriteRect(f, Rect4{1, 2, 3, 4}); },
         {2, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 0},
         [](FILE* f) {
             // Four different numbers make a swap of two fields visible, which equal sides would
             // hide.
             Rect4 r{};
             File_ReadRect(f, r);
             EXPECT_EQ(r.top, 1);
             EXPECT_EQ(r.left, 2);
             EXPECT_EQ(r.bottom, 3);
             EXPECT_EQ(r.right, 4);
         }},
        {"Point", [](FILE* f) { return File_WritePoint(f, Point2{5, -6}); }, {5, 0, 0, 0, 0xFA, 0xFF, 0xFF, 0xFF},
         [](FILE* f) {
             // The negative y proves the sign survives: -6 is stored as FA FF FF FF.
             Point2 p{};
             File_ReadPoint(f, p);
             EXPECT_EQ(p.x, 5);
             EXPECT_EQ(p.y, -6);
         }},
        {"Colour", [](FILE* f) { return File_WriteColour(f, Colour3{255 * 257, 128 * 257, 0}); }, {0xFF, 0x80, 0x00, 0x00},
         [](FILE* f) {
             // 128 * 257 is 0x8080; the file keeps 0x80, and reading puts that back as the high
             // byte, giving 0x8000 and not the value written.
             Colour3 c{};
             File_ReadColour(f, c);
             EXPECT_EQ(c.red, 0xFF00);
             EXPECT_EQ(c.green, 0x8000);
             EXPECT_EQ(c.blue, 0);
         }},
        {"String16", [](FILE* f) { return File_WriteString16(f, u"Hi"); }, {0x48, 0, 0x69, 0, 0, 0},
         [](FILE* f) {
             // The capacity is passed in characters, not bytes. The terminator is part of the
             // stored string, hence the two zero bytes at the end of the expected data.
             TCHAR t[8];
             File_ReadString16(f, t, 8);
             EXPECT_EQ(std::u16string(t), u"Hi");
         }},
        {"Line16", [](FILE* f) { return File_WriteLine16(f, u"Hi"); }, {0x48, 0, 0x69, 0, 0x0D, 0, 0x0A, 0},
         [](FILE* f) {
             // The carriage return and line feed are in the file but not in the text that comes
             // back.
             TCHAR t[8];
             File_ReadLine16(f, t, 8);
             EXPECT_EQ(std::u16string(t), u"Hi");
         }},
        {"Line8", [](FILE* f) { return File_WriteLine8(f, "AB"); }, {'A', 'B', 0x0D, 0x0A},
         [](FILE* f) {
             char t[8];
             File_ReadLine8(f, t, 8);
             EXPECT_STREQ(t, "AB");
         }},
        {"Bytes", [](FILE* f) { return File_WriteBytes(f, "xyz", 3); }, {'x', 'y', 'z'},
         [](FILE* f) {
             // Raw bytes carry no terminator, so they are compared by length. A result of 0 means
             // no byte was missing.
             char t[3];
             EXPECT_EQ(File_ReadBytes(f, t, 3), 0);
             EXPECT_EQ(std::memcmp(t, "xyz", 3), 0);
         }},
    };
}

} // namespace

// Every typed value is written and read back directly and through buffers small enough that values
// cross a refill or a flush; what lands in the file is the same either way.
TEST_F(FileLayerTest, TypedValuesRoundTripBufferedAndUnbuffered)
{
    // 0 goes direct, 3 is smaller than most of the values, and 4096 holds a whole test file at
    // once.
    for (uint32_t buffer : {0u, 3u, 4096u}) {
        for (const TypedCase& c : TypedCases()) {
            SCOPED_TRACE(std::string(c.name) + " buffer " + std::to_string(buffer));
            FILE* out = OpenWrite("typed", buffer);
            ASSERT_NE(out, nullptr);
            // A leading byte shifts the value against the buffer's edge.
            EXPECT_EQ(BufferedWriteByte(out, 0xAA), nullptr);
            EXPECT_EQ(c.write(out), nullptr);
            // The close has to come before the bytes are checked, because buffered data may not be
            // in the file until then.
            EXPECT_EQ(File_Close(out), nullptr);
            Bytes expected = {0xAA};
            expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
            EXPECT_EQ(FileBytes(dir / "typed"), expected);

            FILE* in = OpenRead("typed", buffer);
            ASSERT_NE(in, nullptr);
            EXPECT_EQ(File_ReadByte(in), 0xAA);
            c.read(in);
            // The value ended exactly at the end of the file. Using up the last byte is not
            // running out; only asking for more than is there counts.
            EXPECT_FALSE(File_ReadRanOut(in));
            EXPECT_EQ(File_Close(in), nullptr);
        }
    }
}

TEST_F(FileLayerTest, RawFormsAreAlwaysDirect)
{
    // Bytes 1 to 12 each occur once, so the expected list shows directly which call swapped its
    // bytes and which did not.
    FILE* out = OpenWrite("raw", 0);
    File_WriteLE16Raw(out, 0x0102);
    File_WriteBE16Raw(out, 0x0304);
    File_WriteLE32Raw(out, 0x05060708);
    File_WriteBE32Raw(out, 0x090A0B0C);
    ASSERT_EQ(File_Close(out), nullptr);
    EXPECT_EQ(FileBytes(dir / "raw"), (Bytes{2, 1, 3, 4, 8, 7, 6, 5, 9, 10, 11, 12}));

    FILE* in = OpenRead("raw", 4096);   // buffered, but the raw reads go round the buffer
    // Opening with a buffer has already read ahead in the stream. The seek brings the stream back
    // to the start; without it the raw reads would begin after the bytes the buffer took.
    File_Seek(in, 0);
    EXPECT_EQ(File_ReadLE16Raw(in), 0x0102);
    EXPECT_EQ(File_ReadBE16Raw(in), 0x0304);
    EXPECT_EQ(File_ReadLE32Raw(in), 0x05060708);
    EXPECT_EQ(File_ReadBE32Raw(in), 0x090A0B0C);
    // Past the end every missing byte enters the value as -1.
    EXPECT_EQ(File_ReadLE32Raw(in), -1 - 256 - 65536 - 16777216);
    File_Close(in);
}

TEST_F(FileLayerTest, ReadOpenWithBufferFillsAtOnce)
{
    WriteFileBytes(dir / "f", {1, 2, 3});
    FILE* in = OpenRead("f", 64);
    ASSERT_NE(in, nullptr);
    EXPECT_GE(File_FindBufferSlot(in), 0);
    // The fill took the whole three-byte file into a 64-byte buffer, yet the end is not reached
    // while unread bytes remain there.
    EXPECT_FALSE(File_AtEnd(in));
    EXPECT_EQ(File_Length(in), 3);
    EXPECT_EQ(File_Tell(in), 0);   // the fill is not counted as read
    File_ReadByte(in);
    EXPECT_EQ(File_Tell(in), 1);
    File_Close(in);
    // Closing gives the slot up, so the stream is no longer found in the table.
    EXPECT_EQ(File_FindBufferSlot(in), -1);
}

TEST_F(FileLayerTest, NinthBufferedOpenWorksUnbuffered)
{
    // There are eight buffer slots. A ninth open must still succeed and merely work without a
    // buffer.
    std::vector<FILE*> open;
    for (int i = 0; i < 9; ++i) {
        // Each file starts with its own index, so a read served from another stream's buffer would
        // show. File 8 holds 08 55, which reads as 0x5508.
        WriteFileBytes(dir / ("f" + std::to_string(i)), {static_cast<unsigned char>(i), 0x55});
        open.push_back(OpenRead("f" + std::to_string(i), 16));
        ASSERT_NE(open.back(), nullptr);
    }
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(File_FindBufferSlot(open[i]), i);
    EXPECT_EQ(File_FindBufferSlot(open[8]), -1);
    EXPECT_EQ(File_ReadLE16(open[8]), 0x5508);
    // Dropping a slot moves the later ones down.
    File_Close(open[0]);
    // Slot numbers are positions in a packed table, so a number obtained before a close may name
    // another stream afterwards and must be looked up again.
    EXPECT_EQ(File_FindBufferSlot(open[1]), 0);
    for (int i = 1; i < 9; ++i)
        EXPECT_EQ(File_Close(open[i]), nullptr);
}

TEST_F(FileLayerTest, ShortReadsAreToldFromZeros)
{
    WriteFileBytes(dir / "short", {0x01, 0x02, 0, 0, 0, 0, 0x07, 0x08});
    for (uint32_t buffer : {0u, 4u}) {
        SCOPED_TRACE(buffer);
        FILE* in = OpenRead("short", buffer);
        // Offsets 2 to 5 hold four genuine zeros, so the value alone cannot tell a good read from
        // a failed one; the ran-out flag does.
        File_Seek(in, 2);
        EXPECT_EQ(File_ReadLE32(in), 0);   // real zeros
        EXPECT_FALSE(File_ReadRanOut(in));
        char ten[10];
        // The result counts the bytes that are missing, not those read: 10 asked for, 2 left at
        // offset 6, so 8.
        EXPECT_EQ(File_ReadBytes(in, ten, 10), 8);   // 2 of 10 arrived
        EXPECT_TRUE(File_ReadRanOut(in));
        EXPECT_TRUE(File_AtEnd(in));
        File_Close(in);
    }
    // A buffered 32-bit read with two bytes left keeps them as the low half.
    FILE* in = OpenRead("short", 4);
    // The bytes left are 07 08, which form 0x0807 with the missing upper half as zero.
    File_Seek(in, 6);
    EXPECT_EQ(File_ReadLE32(in), 0x0807);
    EXPECT_TRUE(File_ReadRanOut(in));
    EXPECT_EQ(File_ReadByte(in), 0);   // at the end a buffered byte reads as 0 ...
    File_Close(in);
    in = OpenRead("short", 0);
    // Offset 8 is the length of the file, so the next read has nothing to return.
    File_Seek(in, 8);
    EXPECT_EQ(File_ReadByte(in), -1);   // ... and a direct one as -1
    File_Close(in);
}

TEST_F(FileLayerTest, SkipCountsWhatCouldNotBeSkipped)
{
    WriteFileBytes(dir / "s", {1, 2, 3, 4});
    for (uint32_t buffer : {0u, 2u}) {
        FILE* in = OpenRead("s", buffer);
        // The result is the shortfall, so 0 means the full skip was done. After two of the four
        // bytes are gone, skipping 5 can cover only 2 and reports 3.
        EXPECT_EQ(File_Skip(in, 2), 0);
        EXPECT_EQ(File_Skip(in, 5), 3) << buffer;
        File_Close(in);
    }
}

TEST_F(FileLayerTest, LinesEndAtCarriageReturn)
{
    WriteFileBytes(dir / "l", {'A', 'B', 0x0D, 0x0A, 'C'});
    // With a buffer of 3 the carriage return is the last byte of the first fill and the line feed
    // starts the next, so the pair must be recognised across a refill.
    for (uint32_t buffer : {0u, 3u}) {
        FILE* in = OpenRead("l", buffer);
        char t[16];
        // The result is the number of characters without the line ending. Both ending bytes are
        // consumed, so the next byte read is 'C'.
        EXPECT_EQ(File_ReadLine8(in, t, 16), 2);
        EXPECT_STREQ(t, "AB");
        EXPECT_EQ(File_ReadByte(in), 'C');
        File_Close(in);
    }
    // An over-long line: direct reads leave the rest, buffered reads consume the whole line.
    WriteFileBytes(dir / "long", {'A', 'B', 'C', 'D', 'E', 0x0D, 0x0A, 'F'});
    FILE* in = OpenRead("long", 0);
    char t[3];
    // A capacity of 3 leaves room for two characters and the terminator. Where the stream stands
    // after a line that was cut depends on the buffering, so code that goes on reading must not
    // assume one position.
    File_ReadLine8(in, t, 3);
    EXPECT_STREQ(t, "AB");
    EXPECT_EQ(File_ReadByte(in), 'C');
    File_Close(in);
    in = OpenRead("long", 4);
    File_ReadLine8(in, t, 3);
    EXPECT_STREQ(t, "AB");
    EXPECT_EQ(File_ReadByte(in), 'F');
    File_Close(in);
    // A bare CR does not swallow the first character of the next line.
    WriteFileBytes(dir / "cr", {'X', 0x0D, 'Y', 0x0D});
    // With a buffer of 2 the first fill ends at the carriage return, so finding out whether a line
    // feed follows needs a refill, and the 'Y' met there must be kept.
    for (uint32_t buffer : {0u, 2u}) {
        in = OpenRead("cr", buffer);
        char line[8];
        File_ReadLine8(in, line, 8);
        File_ReadLine8(in, line, 8);
        EXPECT_STREQ(line, "Y") << buffer;
        File_Close(in);
    }
}

TEST_F(FileLayerTest, SixteenBitLinesAcrossRefills)
{
    FILE* out = OpenWrite("l16", 0);
    File_WriteLine16(out, u"Ab\u263A");
    File_WriteLine16(out, u"Z");
    ASSERT_EQ(File_Close(out), nullptr);
    // Odd sizes split 16-bit characters between fills. With 5, the first fill ends after the 3A of
    // U+263A and its 26 arrives with the next one.
    for (uint32_t buffer : {0u, 3u, 5u}) {
        FILE* in = OpenRead("l16", buffer);
        TCHAR t[16];
        File_ReadLine16(in, t, 16);
        EXPECT_EQ(std::u16string(t), u"Ab\u263A") << buffer;
        File_ReadLine16(in, t, 16);
        EXPECT_EQ(std::u16string(t), u"Z") << buffer;
        File_Close(in);
    }
}

TEST_F(FileLayerTest, StringsKeepCapacityMinusOne)
{
    WriteFileBytes(dir / "s8", {'a', 'b', 'c', 'd', 0, 'e'});
    for (uint32_t buffer : {0u, 2u}) {
        FILE* in = OpenRead("s8", buffer);
        char t[3];
        // The result is the number of characters kept, 2, and not the length of the stored string,
        // 4.
        EXPECT_EQ(File_ReadString8(in, t, 3), 2);
        EXPECT_STREQ(t, "ab");
        EXPECT_EQ(File_ReadByte(in), 'e');   // the whole string was consumed
        File_Close(in);
    }
}

TEST_F(FileLayerTest, BufferedWritePassesLargeBlocksInPieces)
{
    // Two bytes already wait in the four-byte buffer when ten more arrive, so the block cannot fit
    // and has to be split. Reversal must apply to the block as a whole: turning each piece round
    // by itself would give the wrong order, and the waiting "01" must stay in front.
    for (bool reverse : {false, true}) {
        FILE* out = OpenWrite("w", 4);
        BufferedWrite(out, "01", 2, false);
        ASSERT_EQ(BufferedWrite(out, "abcdefghij", 10, reverse), nullptr);
        EXPECT_EQ(File_Close(out), nullptr);
        Bytes expected = reverse ? Bytes{'0', '1', 'j', 'i', 'h', 'g', 'f', 'e', 'd', 'c', 'b', 'a'}
                                 : Bytes{'0', '1', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
        EXPECT_EQ(FileBytes(dir / "w"), expected);
    }
    // Without a buffer the caller is told to write directly.
    FILE* out = OpenWrite("d", 0);
    FileErrorBlock* r = BufferedWrite(out, "x", 1, false);
    // A block with number 0 is neither success, which is null, nor a system error, which has a
    // number. It means nothing was written, as the empty file confirms.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->number, 0);
    File_Close(out);
    EXPECT_TRUE(FileBytes(dir / "d").empty());
}

TEST_F(FileLayerTest, OpenFailuresAndTheirReport)
{
    RecordingAlertBox box;
    // The third argument decides whether a failure is shown to the user. The same failing open is
    // made quietly first and must raise no alert, then with reporting on, when exactly one alert
    // names the path and the error number.
    EXPECT_EQ(File_Open(Path("missing").c_str(), kFileOpenRead, false, 0), nullptr);
    EXPECT_TRUE(box.alerts.empty());
    EXPECT_EQ(File_Open(Path("missing").c_str(), kFileOpenRead, true, 0), nullptr);
    ASSERT_EQ(box.alerts.size(), 1u);
    EXPECT_NE(box.alerts.back().message.find(Path("missing")), std::u16string::npos);
    EXPECT_NE(box.alerts.back().message.find(u"(2)"), std::u16string::npos);   // ENOENT
    EXPECT_EQ(File_Open(Path("x").c_str(), 65, false, 0), nullptr);   // not an open code
}

TEST_F(FileLayerTest, DeleteReportsAndLaterSuccessKeepsTheMessage)
{
    FileErrorBlock* r = File_Delete(Path("missing").c_str());
    ASSERT_EQ(r, File_ErrorBlock());
    // The text is copied now because the next delete works on the same block.
    std::u16string text = Message(r);
    EXPECT_FALSE(text.empty());
    WriteFileBytes(dir / "there", {1});
    EXPECT_EQ(File_Delete(Path("there").c_str()), nullptr);
    // Success clears the number but leaves the old message, so whether the last call failed must
    // be judged by the number and not by the text.
    EXPECT_EQ(File_ErrorBlock()->number, 0);
    EXPECT_EQ(Message(File_ErrorBlock()), text);
}

TEST_F(FileLayerTest, ErrorRecordIsPerThread)
{
    EXPECT_EQ(File_Delete(Path("missing").c_str()), File_ErrorBlock());
    // The number is copied so that it can be compared after the other thread has done a successful
    // delete, which clears the number in its own block.
    int32_t mine = File_ErrorBlock()->number;
    EXPECT_NE(mine, 0);
    FileErrorBlock* theirs = nullptr;
    std::thread([&] {
        WriteFileBytes(dir / "t", {1});
        EXPECT_EQ(File_Delete(U16(dir / "t").c_str()), nullptr);
        theirs = File_ErrorBlock();
    }).join();
    // Only the address is compared. The other thread has ended by now, so its block is not read.
    EXPECT_NE(theirs, File_ErrorBlock());
    EXPECT_EQ(File_ErrorBlock()->number, mine);
}

TEST_F(FileLayerTest, SeekDropsBufferedBytes)
{
    WriteFileBytes(dir / "k", {10, 11, 12, 13, 14, 15});
    FILE* in = OpenRead("k", 4);
    EXPECT_EQ(File_ReadByte(in), 10);
    // After one read the buffer still holds 11, 12 and 13. If the seek kept them, the next byte
    // would be 11 instead of 14.
    ASSERT_EQ(File_Seek(in, 4), nullptr);
    EXPECT_EQ(File_Tell(in), 4);
    EXPECT_EQ(File_ReadByte(in), 14);
    File_Close(in);
    FILE* out = OpenWrite("k", 64);
    File_WriteBytes(out, "abcd", 4);
    // Position and length both count bytes that were written but may still be waiting in the
    // buffer.
    EXPECT_EQ(File_Tell(out), 4);
    EXPECT_EQ(File_Length(out), 4);
    // The seek must send "abcd" out at its old position before moving. Then 'Z' replaces only the
    // 'b' at offset 1.
    File_Seek(out, 1);
    File_WriteBytes(out, "Z", 1);
    File_Close(out);
    EXPECT_EQ(FileBytes(dir / "k"), (Bytes{'a', 'Z', 'c', 'd'}));
}

TEST_F(FileLayerTest, PathsAndTypes)
{
    // The result is written into a caller's array of this fixed size, which is also the limit the
    // over-long path below goes past.
    char out[kFilePosixPathBytes];
    File_PosixPath(u"/tmp/x", out);
    EXPECT_STREQ(out, "/tmp/x");
    // A relative path (from the command line) names a file in the working folder.
    const std::string here = std::filesystem::current_path().string();
    File_PosixPath(u"Data/x", out);
    EXPECT_EQ(std::string(out), (here == "/" ? "" : here) + "/Data/x");
    // A path too long for the system's form names no file rather than a cut one.
    const std::u16string deep = u"/" + std::u16string(kFilePosixPathBytes, u'd');
    File_PosixPath(deep.c_str(), out);
    EXPECT_STREQ(out, "");
    EXPECT_FALSE(File_Exists(deep.c_str()));
    // The last character is a surrogate pair in UTF-16 and must become one four-byte UTF-8
    // sequence, not two separate ones.
    File_PosixPath(u"/t\u00E9/\U0001D11E", out);
    EXPECT_STREQ(out, "/t\xC3\xA9/\xF0\x9D\x84\x9E");
    EXPECT_STREQ(File_Utf8Path(u"a/b"), "a/b");

    // Extensions match by case: ".BMP" has a type and ".bmp" gives 0. A dot in a folder name is
    // not an extension, and a trailing dot with nothing after it gives 0 as well.
    struct {
        const char16_t* path;
        int32_t type;
    } types[] = {{u"/a/b.DAT", 0xFFD}, {u"/a/b.BMP", 0x69C}, {u"/a/s.OPM", 0x13B},
                 {u"/a.b/c", 0}, {u"/a/b.bmp", 0}, {u"/a/b.", 0}};
    for (auto& t : types)
        EXPECT_EQ(GetFileTypeFromExtension(t.path), t.type) << std::string(t.path, t.path + TCharLength(t.path));
}

TEST_F(FileLayerTest, FilesByPath)
{
    WriteFileBytes(dir / "a", {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_TRUE(File_Exists(Path("a").c_str()));
    EXPECT_TRUE(File_Exists(U16(dir.path()).c_str()));   // a folder too
    EXPECT_FALSE(File_Exists(Path("b").c_str()));
    EXPECT_EQ(File_CheckAccess(Path("a").c_str(), R_OK), 0);
    EXPECT_EQ(File_CheckAccess(Path("b").c_str(), R_OK), -1);

    EXPECT_EQ(File_Copy(Path("a").c_str(), Path("b").c_str()), nullptr);
    EXPECT_TRUE(File_Compare(Path("a").c_str(), Path("b").c_str()));
    // Truncation answers 0 for success, as the access check does, whereas copy and rename return
    // null.
    EXPECT_EQ(File_Truncate(Path("b").c_str(), 5), 0);
    EXPECT_EQ(FileBytes(dir / "b"), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_FALSE(File_Compare(Path("a").c_str(), Path("b").c_str()));

    EXPECT_EQ(File_Rename(Path("b").c_str(), Path("c").c_str()), nullptr);
    // The first rename took "b" away, so the second has no source. Neither it nor the failed copy
    // may leave a "d" behind.
    EXPECT_NE(File_Rename(Path("b").c_str(), Path("d").c_str()), nullptr);
    EXPECT_NE(File_Copy(Path("missing").c_str(), Path("d").c_str()), nullptr);
    EXPECT_FALSE(File_Exists(Path("d").c_str()));

    unsigned char buffer[8];
    int32_t length = 0;
    EXPECT_EQ(File_LoadWhole(Path("a").c_str(), buffer, &length, 8), nullptr);
    EXPECT_EQ(length, 8);
    // One byte too little room is an error; the file is not loaded in part.
    EXPECT_NE(File_LoadWhole(Path("a").c_str(), buffer, &length, 7), nullptr);   // too large for the buffer
    EXPECT_NE(File_LoadWhole(Path("missing").c_str(), buffer, &length, 8), nullptr);
}

// Only a plain file has a length to tell; a link is one only when it is followed.
TEST_F(FileLayerTest, PlainFilesAndTheirLengths)
{
    WriteFileBytes(dir / "a", {1, 2, 3, 4, 5});
    std::filesystem::create_symlink(dir / "a", dir / "link");
    std::filesystem::create_symlink(dir / "gone", dir / "dangling");
    std::filesystem::create_directory(dir / "folder");
    const struct Case {
        const char* name;
        // The first number is the result with links followed, which is the default, the second
        // with the path taken as it is. -1 stands for anything that is not a plain file, so it
        // stays distinct from an empty file's 0.
        int64_t followed, itself;
    } cases[] = {
        {"a", 5, 5}, {"link", 5, -1}, {"dangling", -1, -1}, {"folder", -1, -1}, {"missing", -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(File_PlainFileSize(Path(c.name).c_str()), c.followed) << c.name;
        EXPECT_EQ(File_PlainFileSize(Path(c.name).c_str(), false), c.itself) << c.name;
    }
    EXPECT_EQ(File_PlainFileSize(nullptr), -1);
    FILE* file = OpenRead("a", 0);
    // A folder can be opened for reading as a stream, so a successful open does not prove there is
    // a file behind it. That is why the stream check exists.
    FILE* folder = OpenRead("folder", 0);
    ASSERT_TRUE(file && folder);
    EXPECT_TRUE(File_StreamIsPlainFile(file));
    EXPECT_FALSE(File_StreamIsPlainFile(folder));
    File_Close(file);
    File_Close(folder);
}

TEST_F(FileLayerTest, CopyBytesInChunks)
{
    // 1000 bytes in pieces of 300 make three full pieces and a last one of 100. The byte pattern
    // repeats every 256 bytes, out of step with the pieces, so a lost or repeated piece would
    // show.
    Bytes data(1000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7);
    WriteFileBytes(dir / "src", data);
    FILE* in = OpenRead("src", 0);
    FILE* out = OpenWrite("dst", 64);
    // A count of -1 copies until the source ends. With a definite count, too few bytes is a
    // failure, as the next call shows.
    EXPECT_TRUE(File_CopyBytes(out, in, -1, 300));
    EXPECT_FALSE(File_CopyBytes(out, in, 1, 300));   // nothing left to read
    File_Close(in);
    File_Close(out);
    EXPECT_EQ(FileBytes(dir / "dst"), data);
}

// ---- Saving into places that fail ----------------------------------------------------------------

namespace {

// Saves the text through a temporary file; answers whether the save succeeded.
bool SaveText(const std::u16string& target, const std::string& text, uint32_t buffer)
{
    FileSave save;
    // A save that could not begin has no stream, so there is nothing to write, finish or cancel.
    if (!File_BeginSave(&save, target.c_str(), false, buffer))
        return false;
    bool ok = File_WriteBytes(save.stream, text.data(), static_cast<int32_t>(text.size())) == nullptr;
    (void)ok;   // a write that fails must be caught at the finish whatever the caller does
    return File_FinishSave(&save) == nullptr;
}

// Counts the direct entries of the folder, subfolders included but not their contents, so one
// forgotten temporary file changes the result.
size_t EntriesIn(const std::string& folder)
{
    size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}

// Mounting needs privileges, so false is an ordinary answer and callers need another way to go on.
// After true the caller must unmount the place.
bool MountTmpfs(const std::string& where, const char* options)
{
    return ::mount("tmpfs", where.c_str(), "tmpfs", 0, options) == 0;
}

} // namespace

TEST_F(FileLayerTest, SaveReplacesTheTargetOnlyWhenEverythingSucceeded)
{
    std::u16string target = Path("score");
    ASSERT_TRUE(SaveText(target, "old", 0));
    ASSERT_TRUE(SaveText(target, "new", 16));
    EXPECT_EQ(FileBytes(dir / "score"), (Bytes{'n', 'e', 'w'}));
    EXPECT_EQ(EntriesIn(dir.path()), 1u);   // no temporary file left behind

    FileSave save;
    ASSERT_NE(File_BeginSave(&save, target.c_str(), false, 0), nullptr);
    // The stream belongs to the temporary file, so the target keeps its old content even before
    // the cancel removes the half-written data.
    File_WriteBytes(save.stream, "half", 4);
    File_CancelSave(&save);
    EXPECT_EQ(FileBytes(dir / "score"), (Bytes{'n', 'e', 'w'}));
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST_F(FileLayerTest, TemporariesOfSavesKilledPartWayAreRemovedAndLiveOnesKept)
{
    // A save killed after its first write leaves its temporary file behind.
    std::u16string target = Path("score");
    ASSERT_TRUE(SaveText(target, "old", 0));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FileSave save;
        if (File_BeginSave(&save, target.c_str(), false, 0)) {
            File_WriteBytes(save.stream, "half", 4);
            // The flush brings the data into the temporary file. The kill signal then ends the
            // child with no cleanup at all, and also keeps it from running the rest of the test as
            // a second copy.
            std::fflush(save.stream);
        }
        ::raise(SIGKILL);
    }
    int status = 0;
    // Waiting does more than collect the status: until then the ended child still occupies its
    // process number. Afterwards the number belongs to no running process, which the sweep below
    // depends on.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(EntriesIn(dir.path()), 2u);
    const std::string dead = std::to_string(child);
    const std::string self = std::to_string(::getpid());
    const std::string parent = std::to_string(::getppid());
    // A temporary's name is the target's name, ".save-", the process number, a dash and a further
    // number. Each case changes one part to show what the sweep must leave alone.
    struct Case {
        std::string name;
        bool removed;
    } cases[] = {
        {"score.save-" + dead + "-7", true},
        {"score.save-" + self + "-7", false},     // this process may be saving
        {"score.save-" + parent + "-7", false},   // so may another that still runs
        {"other.save-" + dead + "-7", false},     // another file's
        {"score.save-" + dead, false},            // not of our naming
        {"score.save-x" + dead + "-7", false},
        {"score.backup", false},
    };
    for (const Case& c : cases)
        WriteFileBytes(dir / c.name, {'x'});
    // The two are the file the killed child really left and the made-up one with the same process
    // number.
    EXPECT_EQ(File_RemoveStaleSaves(target.c_str()), 2);
    for (const Case& c : cases)
        EXPECT_EQ(std::filesystem::exists(dir / c.name), !c.removed) << c.name;
    EXPECT_EQ(FileBytes(dir / "score"), (Bytes{'o', 'l', 'd'}));
    // One target and the six cases that had to stay.
    EXPECT_EQ(EntriesIn(dir.path()), 1u + 6u);
    // A folder's sweep takes the other file's too, and only it.
    EXPECT_EQ(File_RemoveStaleSavesInFolder(U16(dir.path()).c_str()), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / ("other.save-" + dead + "-7")));
    EXPECT_EQ(EntriesIn(dir.path()), 1u + 5u);
}

TEST_F(FileLayerTest, SaveIntoAFullPlaceFailsAndKeepsTheOldFile)
{
    std::string place = dir / "full";
    std::filesystem::create_directory(place);
    bool mounted = MountTmpfs(place, "size=64k");
    std::u16string target = U16(place + "/score");
    ASSERT_TRUE(SaveText(target, "old", 0));
    // The data is larger than the place can take: 256 KiB against a 64 KiB mount, or 64 KiB
    // against the 16 KiB limit set below.
    std::string big(mounted ? 256 * 1024 : 64 * 1024, 'x');

    // Without a tmpfs, a file-size limit makes the writes fail the same way.
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    // By default this signal ends the process when the limit is passed. Ignored, it lets the write
    // fail with an error the layer can report.
    auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    if (!mounted) {
        rlimit small = previous;
        // Only the soft limit is lowered, so the process may raise it again at the end.
        small.rlim_cur = 16 * 1024;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    // Direct and buffered writes may meet the failure at different moments, but both must refuse
    // the save, keep the old file and remove the temporary.
    for (uint32_t buffer : {0u, 4096u}) {
        EXPECT_FALSE(SaveText(target, big, buffer)) << buffer;
        EXPECT_EQ(FileBytes(place + "/score"), (Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(EntriesIn(place), 1u);
    }
    // Writing in place fails visibly too: the close reports it.
    FILE* out = File_Open(target.c_str(), kFileOpenWrite, false, 4096);
    ASSERT_NE(out, nullptr);
    // The write's own result is dropped on purpose, since the close alone has to make the failure
    // known.
    File_WriteBytes(out, big.data(), static_cast<int32_t>(big.size()));
    EXPECT_NE(File_Close(out), nullptr);

    if (!mounted)
        setrlimit(RLIMIT_FSIZE, &previous);
    // Limit and signal handling apply to the whole process, so leaving them changed would affect
    // the tests that follow.
    std::signal(SIGXFSZ, oldSignal);
    if (mounted)
        ::umount(place.c_str());
}

TEST_F(FileLayerTest, SaveIntoAReadOnlyPlaceFailsAndKeepsTheOldFile)
{
    std::string place = dir / "ro";
    std::filesystem::create_directory(place);
    WriteFileBytes(place + "/score", {'o', 'l', 'd'});
    bool mounted = false;
    if (::geteuid() == 0) {
        // Permissions do not stop the superuser: make the place read-only by mounting it so.
        mounted = MountTmpfs(place, "size=64k");
        if (!mounted)
            GTEST_SKIP() << "no way to make a read-only place";
        // The mount hides the file written before it, so the old content is written again inside,
        // while the place can still be changed.
        WriteFileBytes(place + "/score", {'o', 'l', 'd'});
        ASSERT_EQ(::mount("tmpfs", place.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0);
    } else {
        // Without write permission on the folder no temporary file can be created in it, while the
        // old file stays readable for the check.
        std::filesystem::permissions(place, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    EXPECT_FALSE(SaveText(U16(place + "/score"), "new", 0));
    EXPECT_EQ(FileBytes(place + "/score"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(EntriesIn(place), 1u);
    // The place is made writable or unmounted again so that the scratch folder can be cleared
    // away.
    if (mounted)
        ::umount(place.c_str());
    else
        std::filesystem::permissions(place, std::filesystem::perms::owner_all);
}

// Looks up the text for a key, so that the expectations follow the message table and not a fixed
// wording.
std::u16string Message(const char* key)
{
    TCHAR text[252];
    lookupMessage(MessageTableReference, key, text, 252);
    return text;
}

TEST_F(FileLayerTest, SavingThroughALinkReplacesTheFileItPointsTo)
{
    std::filesystem::create_directory(dir / "real");
    WriteFileBytes(dir / "real/score", {'o', 'l', 'd'});
    // A relative link counts from the folder it lies in, not from the working folder, so the save
    // has to resolve it that way.
    std::filesystem::create_symlink("real/score", dir / "link");   // relative, as users make them
    std::filesystem::create_symlink(dir / "link", dir / "link2");  // a link to the link
    for (const char* name : {"link", "link2"}) {
        // The link's own name is the text saved, so the second round cannot pass on what the first
        // one left.
        ASSERT_TRUE(SaveText(Path(name), name, 0)) << name;
        // Moving the temporary file onto the given path would replace the link itself by a plain
        // file; the target has to be resolved first.
        EXPECT_TRUE(std::filesystem::is_symlink(dir / name)) << name;
        EXPECT_EQ(FileBytes(dir / "real/score"), Bytes(name, name + std::strlen(name))) << name;
    }
    EXPECT_EQ(EntriesIn(dir / "real"), 1u);
    EXPECT_EQ(File_CanonicalPath(Path("link2").c_str()), File_CanonicalPath(Path("real/score").c_str()));
    // A path that cannot be resolved comes back unchanged, not empty.
    EXPECT_EQ(File_CanonicalPath(Path("missing").c_str()), Path("missing"));
}

TEST_F(FileLayerTest, AFailedSaveLeavesItsCauseAndTheCauseHasAText)
{
    FileSave save;
    EXPECT_EQ(File_BeginSave(&save, Path("no-folder/score").c_str(), false, 0), nullptr);
    // Begin returns only null, so the reason must be taken from the error block before another
    // call changes it.
    EXPECT_EQ(File_ErrorBlock()->number, ENOENT);
    EXPECT_EQ(File_FailureCause(ENOENT), Message("ER_cause_missing"));
    EXPECT_EQ(File_FailureCause(EROFS), Message("ER_cause_readonly"));
    EXPECT_EQ(File_FailureCause(ENOSPC), Message("ER_cause_full"));
    // A file-size limit is no full disc.
    EXPECT_EQ(File_FailureCause(EFBIG), Message("ER_cause_filesize"));
    EXPECT_EQ(File_FailureCause(EACCES), Message("ER_cause_access"));
    // A cause without a text of its own gets the general one with the system's number added, here
    // 18 for EXDEV.
    EXPECT_EQ(File_FailureCause(EXDEV), Message("ER_cause_other") + u" (18)");
}

TEST(FileLayerPlatform, OldFileManagerCallsAreNotSupported)
{
    // The array starts with a character so that the last check proves the refused call wrote an
    // empty string.
    TCHAR out[4] = {u'x'};
    EXPECT_EQ(File_GetCatalogInfo(nullptr, u"/tmp"), kFileCallNotSupported);
    EXPECT_EQ(FindApplicationForCreator(0x54455854, nullptr), kFileCallNotSupported);
    EXPECT_FALSE(GetPathOfFileRef(nullptr, out, 4));
    EXPECT_EQ(out[0], 0);
}
