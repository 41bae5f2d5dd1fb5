// RIFF chunks and NIFF tags: byte layout, byte order, padding, back-patching and error reports.
#include <gtest/gtest.h>
#include <unistd.h>

#include "NiffMemoryFile.h"
#include "export/RiffChunks.h"

using namespace niff_test;

namespace {

// A file kept in memory. The setup receives the address of the medium member, so a RawFile has to
// stay where it was built and must not be copied.
struct RawFile {
    MemoryMedium medium;
    RIFFIOFile file;
    RawFile() { RIFFIOFileSetup(&file, &medium, MemoryMedium::Read, MemoryMedium::Write, MemoryMedium::Seek, MemoryMedium::Tell); }
};

// The array references accept only literals of exactly four characters. The type matters just for
// ids that carry one, such as RIFX and LIST; "abcd" chunks are written without it.
RIFFIOChunk Record(const char (&id)[5], const char (&type)[5] = "    ")
{
    RIFFIOChunk c;
    c.id = RIFFIOMakeFourCC(id);
    c.type = RIFFIOMakeFourCC(type);
    return c;
}

}  // namespace

TEST(RiffChunks, OddChunkIsPaddedAndTheParentCountsThePad)
{
    RawFile f;
    RIFFIOChunk form = Record("RIFX", "NIFF");
    ASSERT_TRUE(RIFFIOChunkCreate(&f.file, &form));
    RIFFIOChunk data = Record("abcd");
    ASSERT_TRUE(RIFFIOChunkCreate(&f.file, &data));
    const uint8_t three[3] = {7, 8, 9};
    ASSERT_EQ(RIFFIOWrite(&f.file, three, 3), 3);
    // The inner chunk is finished first, since its pad byte has to be in place before the form's
    // length is measured.
    ASSERT_TRUE(RIFFIOChunkFinalize(&f.file, &data));
    ASSERT_TRUE(RIFFIOChunkFinalize(&f.file, &form));
    // The form holds 4 bytes of type, 8 of header, 3 of data and 1 of padding, 16 in all. The
    // inner size stays 3 and leaves the pad out.
    EXPECT_EQ(f.medium.bytes, B({'R', 'I', 'F', 'X', 0, 0, 0, 16, 'N', 'I', 'F', 'F', 'a', 'b', 'c', 'd', 0, 0, 0, 3,
                                 7, 8, 9, 0}));
    EXPECT_EQ(data.size, 3u);
    EXPECT_EQ(form.size, 16u);
    // After filling in the sizes, finalize returns to the end, 8 + 16 = 24, so that another chunk
    // could follow.
    EXPECT_EQ(f.medium.position, 24);
}

TEST(RiffChunks, EmptyListHoldsItsTypeOnly)
{
    RawFile f;
    RIFFIOChunk list = Record("LIST", "page");
    ASSERT_TRUE(RIFFIOChunkCreate(&f.file, &list));
    ASSERT_TRUE(RIFFIOChunkFinalize(&f.file, &list));
    // The type counts as content, so a list with nothing in it has size 4 and not 0.
    EXPECT_EQ(f.medium.bytes, B({'L', 'I', 'S', 'T', 0, 0, 0, 4, 'p', 'a', 'g', 'e'}));
}

TEST(RiffChunks, FinalizeLeavesACorrectPlaceholderAlone)
{
    RawFile f;
    // The order otherwise comes from an outermost RIFX or RIFF id, which this chunk does not have.
    f.file.byteOrder = RIFFIO_ORDER_BIG;
    RIFFIOChunk c = Record("abcd");
    // The size set here is written with the header as a placeholder. The two data bytes below make
    // it right, so finalize has nothing to patch.
    c.size = 2;
    ASSERT_TRUE(RIFFIOChunkCreate(&f.file, &c));
    ASSERT_TRUE(NIFFIOWriteShort(&f.file, 0x0506));
    ASSERT_TRUE(RIFFIOChunkFinalize(&f.file, &c));
    EXPECT_EQ(f.medium.bytes, B({'a', 'b', 'c', 'd', 0, 0, 0, 2, 5, 6}));
    // Position 10 is the end of the chunk, 8 of header plus 2 of data. A patch would have to seek
    // to 4, where the size is stored.
    for (int64_t target : f.medium.seeks)
        EXPECT_EQ(target, 10) << "finalize sought back to the size field";
}

TEST(RiffChunks, ByteOrderFollowsTheOutermostId)
{
    struct Case {
        const char* id;
        std::vector<uint8_t> shortBytes;
        uint8_t order;
    };
    for (const Case& c : {Case{"RIFX", B({1, 2}), RIFFIO_ORDER_BIG}, Case{"RIFF", B({2, 1}), RIFFIO_ORDER_LITTLE}})
    {
        RawFile f;
        EXPECT_EQ(RIFFIOFileByteOrder(&f.file), RIFFIO_ORDER_UNSET);
        RIFFIOChunk form;
        // Record takes only literals, and the id here is a pointer.
        std::memcpy(&form.id, c.id, 4);
        form.type = RIFFIOMakeFourCC("NIFF");
        ASSERT_TRUE(RIFFIOChunkCreate(&f.file, &form));
        EXPECT_EQ(RIFFIOFileByteOrder(&f.file), c.order);
        const size_t at = f.medium.bytes.size();
        ASSERT_TRUE(NIFFIOWriteShort(&f.file, 0x0102));
        ASSERT_TRUE(RIFFIOWriteFourCC(&f.file, RIFFIOMakeFourCC("note")));
        ASSERT_TRUE(NIFFIOWriteRational(&f.file, NIFFIOMakeRational(3, 8)));
        // Four-character codes keep the same bytes in either order. A rational is two 16-bit
        // numbers, each in the file's order: 3/8 becomes 0 3 0 8 or 3 0 8 0.
        std::vector<uint8_t> expected = c.shortBytes;
        for (uint8_t b : B({'n', 'o', 't', 'e'}))
            expected.push_back(b);
        if (c.order == RIFFIO_ORDER_BIG)
            for (uint8_t b : B({0, 3, 0, 8}))
                expected.push_back(b);
        else
            for (uint8_t b : B({3, 0, 8, 0}))
                expected.push_back(b);
        EXPECT_EQ(std::vector<uint8_t>(f.medium.bytes.begin() + static_cast<long>(at), f.medium.bytes.end()), expected)
            << c.id;
    }
}

TEST(RiffChunks, TypedValuesReadBackWithTheirSigns)
{
    RawFile f;
    f.file.byteOrder = RIFFIO_ORDER_BIG;
    ASSERT_TRUE(NIFFIOWriteSignedByte(&f.file, -3));
    ASSERT_TRUE(NIFFIOWriteShort(&f.file, -2));
    ASSERT_TRUE(NIFFIOWriteLong(&f.file, -1));
    // The offset takes four bytes in the file, so the 5 in the upper half is dropped and
    // 0x01020304 reads back.
    ASSERT_TRUE(NIFFIOWriteStringOffset(&f.file, (int64_t(5) << 32) | 0x01020304));
    ASSERT_TRUE(RIFFIOWriteUInt32(&f.file, 0xFFFFFFFEu));
    EXPECT_EQ(f.medium.bytes, B({0xFD, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFE}));
    f.medium.position = 0;
    int8_t sb;
    int16_t sh;
    int64_t lo, off;
    uint64_t u;
    ASSERT_TRUE(NIFFIOReadSignedByte(&f.file, &sb));
    ASSERT_TRUE(NIFFIOReadShort(&f.file, &sh));
    ASSERT_TRUE(NIFFIOReadLong(&f.file, &lo));
    ASSERT_TRUE(NIFFIOReadStringOffset(&f.file, &off));
    ASSERT_TRUE(RIFFIOReadUInt32(&f.file, &u));
    EXPECT_EQ(sb, -3);
    EXPECT_EQ(sh, -2);
    // Four bytes of 0xFF come back as -1 in 64 bits because a long is sign-extended; the unsigned
    // value below must not be.
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(off, 0x01020304);
    EXPECT_EQ(u, 0xFFFFFFFEull);
    // The values fill 1 + 2 + 4 + 4 + 4 = 15 bytes, and all of them have been read.
    EXPECT_FALSE(NIFFIOReadByte(&f.file, reinterpret_cast<uint8_t*>(&sb))) << "read past the end";
}

TEST(RiffChunks, DescendReadsHeadersAndRefusesShortLists)
{
    RawFile f;
    // The form's 14 bytes are the type, a header of 8, one data byte and its pad, so it ends at
    // 22, where the list begins. The list claims 2 bytes, too few for its own type.
    f.medium.bytes = B({'R', 'I', 'F', 'X', 0, 0, 0, 14, 'N', 'I', 'F', 'F', 'a', 'b', 'c', 'd', 0, 0, 0, 1, 9, 0,
                        'L', 'I', 'S', 'T', 0, 0, 0, 2, 'x', 'y'});
    RIFFIOChunk form, child, list;
    ASSERT_TRUE(RIFFIOChunkDescend(&f.file, &form));
    EXPECT_EQ(form.type, RIFFIOMakeFourCC("NIFF"));
    EXPECT_EQ(form.size, 14u);
    EXPECT_EQ(RIFFIOFileByteOrder(&f.file), RIFFIO_ORDER_BIG);
    ASSERT_TRUE(RIFFIOChunkDescend(&f.file, &child));
    EXPECT_EQ(child.id, RIFFIOMakeFourCC("abcd"));
    EXPECT_EQ(child.size, 1u);
    // The form's header and type take 12 bytes and the child's header 8 more.
    EXPECT_EQ(RIFFIOChunkContentOffset(&child), 20);
    ASSERT_TRUE(RIFFIOChunkSeekData(&f.file, &child));
    EXPECT_FALSE(RIFFIOChunkAtDataEnd(&f.file, &child));
    ASSERT_TRUE(RIFFIOChunkAscend(&f.file, &child));
    // One data byte and the pad after 20: ascending has to skip the pad as well, or the next
    // header would be read one byte early.
    EXPECT_EQ(f.medium.position, 22);
    EXPECT_TRUE(RIFFIOChunkAtEnd(&f.file, &child));
    // Created just before the failing call, so the log holds that one report.
    ErrorLog log;
    EXPECT_FALSE(RIFFIOChunkDescend(&f.file, &list));
    EXPECT_EQ(log.kept, std::vector<std::string>{"RIFFIOChunkDescend:Found list data size less than four bytes"});
}

TEST(RiffChunks, TagsArePaddedToEvenLengths)
{
    RawFile f;
    NIFFIOTag five;
    five.id = 45;
    ASSERT_TRUE(NIFFIOTagCreate(&f.file, &five));
    const uint8_t data[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(RIFFIOWrite(&f.file, data, 5), 5);
    ASSERT_TRUE(NIFFIOTagFinalize(&f.file, &five));
    NIFFIOTag empty;
    empty.id = 16;
    ASSERT_TRUE(NIFFIOTagCreate(&f.file, &empty));
    ASSERT_TRUE(NIFFIOTagFinalize(&f.file, &empty));
    // The size byte says 5 and leaves out the pad that follows the data. The empty tag is just its
    // id and a size of 0.
    EXPECT_EQ(f.medium.bytes, B({45, 5, 1, 2, 3, 4, 5, 0, 16, 0}));

    f.medium.position = 0;
    NIFFIOTag back;
    ASSERT_TRUE(NIFFIOTagDescend(&f.file, &back));
    EXPECT_EQ(back.id, 45);
    EXPECT_EQ(back.size, 5);
    ASSERT_TRUE(NIFFIOTagAscend(&f.file, &back));
    // Id, size, five data bytes and the pad: 2 + 5 + 1 = 8.
    EXPECT_EQ(f.medium.position, 8) << "the next tag starts 8 bytes after";
}

TEST(RiffChunks, TagDataTooLongForItsSizeByteFails)
{
    RawFile f;
    NIFFIOTag tag;
    tag.id = 1;
    ASSERT_TRUE(NIFFIOTagCreate(&f.file, &tag));
    // One byte more than the 255 a size byte can hold. Writing the data still succeeds; only
    // finalize sees the length.
    const std::vector<uint8_t> data(256, 7);
    ASSERT_EQ(RIFFIOWrite(&f.file, data.data(), data.size()), 256);
    ErrorLog log;
    EXPECT_FALSE(NIFFIOTagFinalize(&f.file, &tag));
    ASSERT_EQ(log.kept.size(), 1u);
    EXPECT_EQ(log.kept[0].rfind("NIFFIOTagFinalize:", 0), 0u);
}

TEST(RiffChunks, FourCCValidity)
{
    struct Case {
        const char* code;
        bool valid;
    };
    // Letters may be followed by spaces, even four spaces and no letter, but a space before a
    // letter makes the code invalid, as do a hyphen, a zero byte and bytes outside ASCII.
    for (const Case& c : {Case{"note", true}, Case{"clt ", true}, Case{"ab  ", true}, Case{"    ", true},
                          Case{"IARL", true}, Case{"a b ", false}, Case{" abc", false}, Case{"ab-c", false},
                          Case{"ab\0c", false}, Case{"\xe9t\xe9 ", false}})
    {
        RIFFIOFourCC code;
        // Copies four bytes regardless of content, so the zero inside "ab\0c" reaches the check
        // instead of ending the code.
        std::memcpy(&code, c.code, 4);
        EXPECT_EQ(RIFFIOFourCCIsValid(code), c.valid) << c.code;
    }
    // Four characters and the closing zero.
    char text[5];
    RIFFIOFourCCToString(RIFFIOMakeFourCC("clt "), text);
    EXPECT_STREQ(text, "clt ");
    EXPECT_LT(RIFFIOFourCCCompare(RIFFIOMakeFourCC("clef"), RIFFIOMakeFourCC("clt ")), 0);
    EXPECT_LT(RIFFIOFourCCCompare(RIFFIOMakeFourCC("ISRF"), RIFFIOMakeFourCC("acdl")), 0);
    EXPECT_EQ(RIFFIOFourCCCompare(RIFFIOMakeFourCC("tupl"), RIFFIOMakeFourCC("tupl")), 0);
}

TEST(RiffChunks, FailuresAreReportedOnceByTheFailingFunction)
{
    RawFile f;
    f.medium.writeLimit = 6;  // the id and half the size
    RIFFIOChunk c = Record("abcd");
    ErrorLog log;
    EXPECT_FALSE(RIFFIOChunkCreate(&f.file, &c));
    // The four bytes of the id fit within the limit and those of the size do not, so the report
    // names the size.
    EXPECT_EQ(log.kept, std::vector<std::string>{"RIFFIOChunkCreate:Failed to write chunk size"});
}

TEST(RiffChunks, DefaultHandlerPrintsOneLineAndNullHandlerNothing)
{
    testing::internal::CaptureStderr();
    RIFFIOReportError("NIFFIOTagCreate", "Failed to write tag id %u", 7u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "RIFFIO:ERROR:NIFFIOTagCreate:Failed to write tag id 7\n");

    RawFile f;
    f.medium.writeLimit = 0;
    // The handler is shared by the whole process. The last line of this test puts the former one
    // back and, from the value returned, checks that null was in force until then.
    const RIFFIOErrorHandler previous = RIFFIOSetErrorHandler(nullptr);
    testing::internal::CaptureStderr();
    RIFFIOChunk c = Record("abcd");
    EXPECT_FALSE(RIFFIOChunkCreate(&f.file, &c));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(RIFFIOSetErrorHandler(previous), nullptr);
}

TEST(RiffChunks, StdioFileWritesAndReadsAChunk)
{
    // The process id in the name keeps test runs at the same time from sharing a file.
    const std::string path = testing::TempDir() + "riffchunks_" + std::to_string(getpid()) + ".niff";
    std::FILE* stream = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(stream, nullptr);
    NIFFIOFile* file = NIFFIOFileNewSTDC(stream);
    ASSERT_NE(file, nullptr);
    RIFFIOChunk form = Record("RIFX", "NIFF");
    ASSERT_TRUE(RIFFIOChunkCreate(file, &form));
    ASSERT_TRUE(NIFFIOWriteShort(file, 0x0102));
    ASSERT_TRUE(RIFFIOChunkFinalize(file, &form));
    // Origin 0 counts from the start of the file. A C stream opened for update also needs a
    // reposition between writing and reading.
    ASSERT_TRUE(NIFFIOSeek(file, 0, 0));
    RIFFIOChunk back;
    ASSERT_TRUE(NIFFIOChunkDescend(file, &back));
    // 4 bytes of type and 2 for the short; with the header of 8 the file ends at 14.
    EXPECT_EQ(back.size, 6u);
    int16_t value;
    ASSERT_TRUE(NIFFIOReadShort(file, &value));
    EXPECT_EQ(value, 0x0102);
    EXPECT_EQ(NIFFIOTell(file), 14);
    EXPECT_EQ(NIFFIORead(file, &value, 2), 0) << "at the end";
    // Deleting the wrapper leaves the stream open, so the test closes it itself.
    NIFFIOFileDelete(file);
    std::fclose(stream);
    std::remove(path.c_str());
}
