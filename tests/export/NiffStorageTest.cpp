// The NIFF storage object: what starting and ending finalizes, the string table, the chunk length
// table written, read back and looked up, and the chain of reports after a failed write.
#include <gtest/gtest.h>

#include "NiffMemoryFile.h"

using namespace niff_test;

namespace {

// Runs the NIFF writing calls against an in-memory medium and compares the bytes, seeks and error
// reports they leave. A MemoryNiff makes its storage the current one, so the writers called after
// it take no file argument and share its pending list, chunk and tag. Starting or ending an outer
// element first finalizes what is open inside it, adding pads and patching sizes, so the expected
// bytes depend on call order. Tests of failures create an ErrorLog just before the failing call
// and compare its reports in order, innermost first.
NIFFIOTag TagRecord(int id)
{
    NIFFIOTag t;
    t.id = static_cast<uint8_t>(id);
    return t;
}

// The reference to an array of five characters takes only a four-letter literal with its null, so
// a code of the wrong length does not compile.
RIFFIOChunk ChunkRecord(const char (&id)[5])
{
    RIFFIOChunk c;
    c.id = RIFFIOMakeFourCC(id);
    return c;
}

// Count of seeks to a position (each back-patch of a size seeks to its field once).
int SeeksTo(const MemoryMedium& m, int64_t position)
{
    int n = 0;
    for (int64_t s : m.seeks)
        n += s == position;
    return n;
}

}  // namespace

TEST(NiffStorage, StartingAChunkFinalizesTheLastTagThenThePendingChunk)
{
    MemoryNiff niff;
    ASSERT_TRUE(NIFFIOStoreFormNiff());
    ASSERT_TRUE(NIFFIOStorageChunkStart(ChunkRecord("stem")));
    ASSERT_TRUE(NIFFIOStorageTagStart(TagRecord(47)));
    ASSERT_TRUE(NIFFIOWriteShort(&niff.file, 2));
    // Starting tag 21 finalizes tag 47, whose two payload bytes need no pad.
    ASSERT_TRUE(NIFFIOStorageTagStart(TagRecord(21)));
    // One payload byte leaves the tag odd, but the pad is written only when the tag is finalized.
    ASSERT_TRUE(NIFFIOWriteByte(&niff.file, 9));
    EXPECT_TRUE(NIFFIOStorageIsTagPending());
    // Both levels close here: tag 21 gets its pad, then the size of 'stem' is patched. The tag's
    // own size stays 1, while the chunk's size of 8 counts the pad.
    ASSERT_TRUE(NIFFIOStorageChunkStart(ChunkRecord("augd")));
    EXPECT_FALSE(NIFFIOStorageIsTagPending());
    EXPECT_TRUE(NIFFIOStorageIsChunkPending());
    // 'stem' at 12: tag 47 (4 bytes), tag 21 (1 byte and a pad): size 8; then the new header.
    EXPECT_EQ(niff.Bytes(12), B({'s', 't', 'e', 'm', 0, 0, 0, 8, 47, 2, 0, 2, 21, 1, 9, 0, 'a', 'u', 'g', 'd', 0, 0, 0, 0}));
}

TEST(NiffStorage, ListEndWithNothingOpenWritesNothing)
{
    MemoryNiff niff;
    EXPECT_FALSE(NIFFIOStorageIsListPending());
    // Ending a list when none is open succeeds and does nothing.
    EXPECT_TRUE(NIFFIOStorageListEnd());
    EXPECT_TRUE(niff.medium.bytes.empty());
    EXPECT_TRUE(niff.medium.seeks.empty());
}

TEST(NiffStorage, EndingTheFormFinalizesInnermostFirstAndPatchesEachSizeOnce)
{
    MemoryNiff niff;
    ASSERT_TRUE(NIFFIOStoreFormNiff());     // 0
    ASSERT_TRUE(NIFFIOStartDataSection());  // 12
    ASSERT_TRUE(NIFFIOStartPage());         // 24
    ASSERT_TRUE(NIFFIOStartSystem());       // 36
    ASSERT_TRUE(NIFFIOStartStaff());        // 48
    ASSERT_TRUE(NIFFIOchunkStaffHeader());  // 60
    ASSERT_TRUE(NIFFIOtag32(1));
    // The pending 'sthd' chunk is no list, so the staff stays on top.
    EXPECT_EQ(NIFFIOStorageTopList()->type, RIFFIOMakeFourCC("staf"));
    // The staff header chunk is still pending, so ending the staff finalizes it first; that is why
    // field 64 is patched before field 52.
    ASSERT_TRUE(NIFFIOEndStaff());
    ASSERT_TRUE(NIFFIOEndSystem());
    ASSERT_TRUE(NIFFIOEndPage());
    ASSERT_TRUE(NIFFIOEndDataSection());
    ASSERT_TRUE(NIFFIOEndFormNiff());
    EXPECT_FALSE(NIFFIOStorageIsListPending());
    const auto bytes = niff.Bytes();
    // 12 bytes of form, four list headers of 12, the 'sthd' header of 8 and its tag of 4 make 72.
    ASSERT_EQ(bytes.size(), 72u);
    EXPECT_EQ(BigEndian32(bytes, 64), 4u);  // 'sthd': tag 32
    // The staff holds its 4-byte type, the 8-byte chunk header and 4 bytes of tag. Each list
    // further out adds its own type and the inner header, 12 bytes more.
    EXPECT_EQ(BigEndian32(bytes, 52), 16u);
    EXPECT_EQ(BigEndian32(bytes, 40), 28u);
    EXPECT_EQ(BigEndian32(bytes, 28), 40u);
    EXPECT_EQ(BigEndian32(bytes, 16), 52u);
    EXPECT_EQ(BigEndian32(bytes, 4), 64u);
    for (int64_t field : {4, 16, 28, 40, 52, 64})
        EXPECT_EQ(SeeksTo(niff.medium, field), 1) << "size field at " << field;
    // innermost first: the staff's size is patched before the system's and so on out.
    std::vector<int64_t> patches;
    // Seeks to other positions are skipped, so that only the order of the size fields is compared.
    for (int64_t s : niff.medium.seeks)
        if (s == 4 || s == 16 || s == 28 || s == 40 || s == 52 || s == 64)
            patches.push_back(s);
    EXPECT_EQ(patches, (std::vector<int64_t>{64, 52, 40, 28, 16, 4}));
}

TEST(NiffStorage, StringTableOffsetsAreByteOffsetsFromTheChunkData)
{
    MemoryNiff niff;
    ASSERT_TRUE(NIFFIOchunkStringTable());
    NIFFIOStblEntry entries[2];
    entries[0].str = "Piano";
    entries[1].str = "Flute";
    // The call returns how many texts it stored and fills in the offset of each entry.
    EXPECT_EQ(NIFFIOStblStore(entries, 2), 2);
    ASSERT_TRUE(NIFFIOStorageChunkEnd());
    EXPECT_EQ(entries[0].offset, 0);
    // "Piano" takes five bytes and its null, so the next text begins at 6.
    EXPECT_EQ(entries[1].offset, 6);
    EXPECT_EQ(niff.Bytes(), B({'s', 't', 'b', 'l', 0, 0, 0, 12, 'P', 'i', 'a', 'n', 'o', 0, 'F', 'l', 'u', 't', 'e', 0}));
    EXPECT_EQ(NIFFIOStblStore(entries, 0), 0);
}

TEST(NiffStorage, StringTableStopsAtTheFirstFailedText)
{
    MemoryNiff niff;
    ASSERT_TRUE(NIFFIOchunkStringTable());
    // The limit is set once the chunk header is out. It lets "abc" and its null through, 4 bytes,
    // but not the 6 of "defgh", which would make 10.
    niff.medium.writeLimit = 8;
    NIFFIOStblEntry entries[3];
    entries[0].str = "abc";
    entries[1].str = "defgh";
    entries[2].str = "i";
    ErrorLog log;
    EXPECT_EQ(NIFFIOStblStore(entries, 3), 1);
    // One text was stored, so the index reported is 1, counted from zero. The third text is not
    // tried, or there would be more reports.
    EXPECT_EQ(log.kept, (std::vector<std::string>{"NIFFIOStblWrite:Failed to write string",
                                                  "NIFFIOStblStore:Failed to write string index 1"}));
}

TEST(NiffStorage, DefaultChunkLengthTableIsWrittenSorted)
{
    MemoryNiff niff;
    ASSERT_TRUE(NIFFIOStoreFormNiff());
    ASSERT_TRUE(NIFFIOStoreDefaultCLT());
    // The table's chunk is left open; ending the form finalizes it and patches its size.
    EXPECT_TRUE(NIFFIOStorageIsChunkPending());
    ASSERT_TRUE(NIFFIOEndFormNiff());
    const auto bytes = niff.Bytes();
    // The table has 84 entries of 8 bytes, a four-letter id and a 32-bit length, which makes 672.
    ASSERT_EQ(bytes.size(), 12u + 8u + 672u);
    EXPECT_EQ(BigEndian32(bytes, 16), 672u);
    std::vector<std::string> ids;
    for (size_t at = 20; at < bytes.size(); at += 8)
        ids.emplace_back(reinterpret_cast<const char*>(&bytes[at]), 4);
    ASSERT_EQ(ids.size(), 84u);
    // Ids sort by byte value, so the 22 upper-case ones fill indexes 0 to 21, ahead of the
    // lower-case ones.
    EXPECT_EQ(ids.front(), "IARL");
    EXPECT_EQ(ids[21], "ISRF");
    EXPECT_EQ(ids[22], "acdl");
    EXPECT_EQ(ids.back(), "tupl");
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    const auto clef = std::find(ids.begin(), ids.end(), "clef");
    ASSERT_NE(clef, ids.end());
    EXPECT_EQ(*(clef + 1), "clt ");
    // -1 for raw chunks ("clt " itself), the fixed part's length otherwise ('part' 14).
    const size_t clt = 20 + 8 * static_cast<size_t>(clef + 1 - ids.begin());
    EXPECT_EQ(BigEndian32(bytes, clt + 4), 0xFFFFFFFFu);
    const size_t part = 20 + 8 * static_cast<size_t>(std::find(ids.begin(), ids.end(), "part") - ids.begin());
    EXPECT_EQ(BigEndian32(bytes, part + 4), 14u);
    EXPECT_EQ(NIFFIOCLTCount(NIFFIOFileGetCLT(&niff.file)), 84);
}

TEST(NiffStorage, ChunkLengthTableEntries)
{
    ErrorLog log;
    NIFFIOCLT* table = NIFFIOCLTNew();
    ASSERT_TRUE(NIFFIOCLTMakeEntry(table, RIFFIOMakeFourCC("note"), 6));
    // A second entry for the same id replaces the length instead of adding a row.
    ASSERT_TRUE(NIFFIOCLTMakeEntry(table, RIFFIOMakeFourCC("note"), 9));
    EXPECT_EQ(NIFFIOCLTCount(table), 1);
    NIFFIOCLTEntry entry;
    entry.id = RIFFIOMakeFourCC("note");
    // The lookup takes the id from the entry and writes the length found into it.
    ASSERT_TRUE(NIFFIOCLTLookup(table, &entry));
    EXPECT_EQ(entry.length, 9);
    entry.id = RIFFIOMakeFourCC("rest");
    // An id that is not in the table gives false without a report; reporting is left to the
    // caller, as NIFFIOSeekChunkTags does.
    EXPECT_FALSE(NIFFIOCLTLookup(table, &entry));
    EXPECT_TRUE(log.kept.empty());
    // The space between letters makes this id invalid; one at the end, as in "clt ", occurs in the
    // default table.
    EXPECT_FALSE(NIFFIOCLTMakeEntry(table, RIFFIOMakeFourCC("a b "), 1));
    EXPECT_EQ(log.kept, std::vector<std::string>{"NIFFIOCLTMakeEntry:Entry has an invalid chunkName <a b >"});
    EXPECT_EQ(NIFFIOCLTCount(table), 1);
    NIFFIOCLTDelete(table);
}

TEST(NiffStorage, ChunkLengthTableReadsBackAndFindsTags)
{
    MemoryNiff niff;
    ASSERT_TRUE(NIFFIOStoreFormNiff());
    ASSERT_TRUE(NIFFIOStoreDefaultCLT());
    ASSERT_TRUE(NIFFIOchunkNotehead(5, -3, NIFFIOMakeRational(1, 4)));
    ASSERT_TRUE(NIFFIOtag22(0, 2, 0));
    ASSERT_TRUE(NIFFIOchunkStringTable());
    ASSERT_TRUE(NIFFIOEndFormNiff());

    NIFFIOFile reader;
    MemoryMedium medium;
    medium.bytes = niff.medium.bytes;
    NIFFIOFileSetup(&reader, &medium, MemoryMedium::Read, MemoryMedium::Write, MemoryMedium::Seek, MemoryMedium::Tell);
    RIFFIOChunk form, clt, note, stbl;
    ASSERT_TRUE(NIFFIOChunkDescend(&reader, &form));
    ASSERT_TRUE(NIFFIOChunkDescend(&reader, &clt));
    // Reading the table uses up its chunk, so the next descend meets 'note' with no ascend
    // between.
    ASSERT_TRUE(NIFFIOFileReadCLT(&reader, &clt));
    EXPECT_EQ(NIFFIOCLTCount(NIFFIOFileGetCLT(&reader)), 84);
    ASSERT_TRUE(NIFFIOChunkDescend(&reader, &note));
    // The table gives 'note' a fixed part of 6 bytes; skipping it puts the reader on the first
    // tag.
    ASSERT_TRUE(NIFFIOSeekChunkTags(&reader, &note));
    NIFFIOTag tag;
    ASSERT_TRUE(NIFFIOTagDescend(&reader, &tag));
    EXPECT_EQ(tag.id, 22);
    // The tag's size is its payload alone, without the pad that follows.
    EXPECT_EQ(tag.size, 3);
    ASSERT_TRUE(NIFFIOChunkAscend(&reader, &note));
    ASSERT_TRUE(NIFFIOChunkDescend(&reader, &stbl));
    ErrorLog log;
    // The string table is listed with length -1, which means it takes no tags. That is reported
    // differently from an id missing from the table.
    EXPECT_FALSE(NIFFIOSeekChunkTags(&reader, &stbl));
    RIFFIOChunk unknown;
    unknown.id = RIFFIOMakeFourCC("zzzz");
    EXPECT_FALSE(NIFFIOSeekChunkTags(&reader, &unknown));
    EXPECT_EQ(log.kept, (std::vector<std::string>{"NIFFIOSeekChunkTags:Chunk tags not permitted, id <stbl>",
                                                  "NIFFIOSeekChunkTags:CLT lookup failed, id <zzzz>"}));
    NIFFIOCLTDelete(reader.clt);
}

TEST(NiffStorage, ChunkLengthTableCutShortIsRefused)
{
    MemoryMedium medium;
    // The chunk's size of 12 covers one entry and half of the next, though the medium holds both
    // in full. The refusal therefore comes from the chunk's size, not from the end of the data.
    medium.bytes = B({'c', 'l', 't', ' ', 0, 0, 0, 12, 'n', 'o', 't', 'e', 0, 0, 0, 6, 'r', 'e', 's', 't', 0, 0, 0, 6});
    NIFFIOFile reader;
    NIFFIOFileSetup(&reader, &medium, MemoryMedium::Read, MemoryMedium::Write, MemoryMedium::Seek, MemoryMedium::Tell);
    RIFFIOChunk clt;
    ASSERT_TRUE(NIFFIOChunkDescend(&reader, &clt));
    ErrorLog log;
    EXPECT_FALSE(NIFFIOFileReadCLT(&reader, &clt));
    // The first entry was whole, yet no partial table is attached to the reader.
    EXPECT_EQ(NIFFIOFileGetCLT(&reader), nullptr);
    EXPECT_EQ(log.kept, std::vector<std::string>{"NIFFIOFileReadCLT:Failed to read chunk length table entry"});
}

TEST(NiffStorage, FailedPadByteIsReportedOnTheWayOut)
{
    MemoryNiff niff;
    // One data byte leaves the chunk odd, so a pad is due when it is finalized.
    ASSERT_TRUE(NIFFIOchunkAccidental(3));
    niff.medium.writeLimit = 0;
    ErrorLog log;
    // Starting this chunk must first finalize the accidental, and the pad is the write that fails.
    // Each level adds its report on the way out.
    EXPECT_FALSE(NIFFIOchunkAugDot());
    EXPECT_EQ(log.kept, (std::vector<std::string>{"RIFFIOChunkFinalize:Failed to write pad byte at end of chunk",
                                                  "NIFFIOStorageChunkEnd:Couldn't finalize pending chunk",
                                                  "NIFFIOStorageChunkStart:Failed to finalize a pending chunk or tag"}));
    EXPECT_TRUE(NIFFIOStorageIsChunkPending()) << "the storage keeps the state it reached";
}

TEST(NiffStorage, InfoChunkHoldsOneText)
{
    MemoryNiff niff;
    // The call starts, fills and ends the chunk itself. Size 5 counts the text's null; the last
    // zero is the pad.
    ASSERT_TRUE(NIFFIOStoreINFO(RIFFIOMakeFourCC("INAM"), "Song"));
    EXPECT_EQ(niff.Bytes(), B({'I', 'N', 'A', 'M', 0, 0, 0, 5, 'S', 'o', 'n', 'g', 0, 0}));
}

TEST(NiffStorage, DeletingTheCurrentStorageLeavesNoneCurrent)
{
    // Allocated on the heap so that the test can choose when the storage goes away.
    auto* niff = new MemoryNiff;
    EXPECT_EQ(NIFFIOStorageGetCurrent(), niff->storage);
    delete niff;
    EXPECT_EQ(NIFFIOStorageGetCurrent(), nullptr);
    ErrorLog log;
    // With no current storage a writer returns false and reports it.
    EXPECT_FALSE(NIFFIOchunkStem());
    EXPECT_FALSE(log.kept.empty());
}
