// NIFF chunk and tag writers: the byte examples, every fixed part against the default chunk length
// table, and fixed parts and tag payloads read back.
#include <gtest/gtest.h>

#include <functional>

#include "NiffMemoryFile.h"

using namespace niff_test;

namespace {

// The default length of a chunk id, from a table built by the library.
int64_t DefaultLength(RIFFIOFourCC id)
{
    NIFFIOCLT* table = NIFFIOCLTNew();
    NIFFIOCLTAddDefaults(table);
    NIFFIOCLTEntry entry;
    entry.id = id;
    // The length is copied into the local entry, so it remains valid after the table is deleted.
    const bool found = NIFFIOCLTLookup(table, &entry);
    NIFFIOCLTDelete(table);
    // A missing id gives -2, because -1 is already the length of chunks that take no tags.
    return found ? entry.length : -2;
}

}  // namespace

TEST(NiffWriters, NoteheadChunk)
{
    MemoryNiff niff;
    ASSERT_TRUE(NIFFIOchunkNotehead(5, -3, NIFFIOMakeRational(1, 4)));
    ASSERT_TRUE(NIFFIOStorageChunkEnd());
    // The staff step -3 is written as the signed byte 0xFD, and the fraction 1/4 as two 16-bit
    // numbers, high byte first.
    EXPECT_EQ(niff.Bytes(), B({0x6E, 0x6F, 0x74, 0x65, 0, 0, 0, 6, 5, 0xFD, 0, 1, 0, 4}));
}

TEST(NiffWriters, NoteheadWithLogicalPlacementTag)
{
    MemoryNiff niff;
    ASSERT_TRUE(NIFFIOchunkNotehead(5, -3, NIFFIOMakeRational(1, 4)));
    ASSERT_TRUE(NIFFIOtag22(0, 2, 0));
    ASSERT_TRUE(NIFFIOStorageChunkEnd());
    // The chunk's 12 bytes are the fixed part of 6, the tag's id and size, its 3 payload bytes and
    // a pad. The tag's size byte leaves the pad out.
    EXPECT_EQ(niff.Bytes(), B({'n', 'o', 't', 'e', 0, 0, 0, 12, 5, 0xFD, 0, 1, 0, 4, 0x16, 3, 0, 2, 0, 0}));
}

TEST(NiffWriters, TagSizesAndPads)
{
    // The write is kept as a function so that it runs only after the loop has set up a storage and
    // an open chunk for it.
    struct Case {
        const char* what;
        std::function<bool()> write;
        std::vector<uint8_t> bytes;
    };
    // Numbers go high byte first: -2 becomes FF FE, and 300, which is 256 + 44, becomes 01 2C. Tag
    // 8 keeps just the first two characters of "xyz", after a 16-bit number. Tag 24 has two 32-bit
    // and two 8-bit fields, 10 bytes.
    const Case cases[] = {
        {"no payload", [] { return NIFFIOtag38(); }, B({38, 0})},
        {"two shorts", [] { return NIFFIOtag1(-2, 300); }, B({1, 4, 0xFF, 0xFE, 1, 0x2C})},
        {"three signed bytes", [] { return NIFFIOtag31(-1, 2, -3); }, B({31, 3, 0xFF, 2, 0xFD, 0})},
        {"tuplet description",
         [] { return NIFFIOtag45(NIFFIOMakeRational(3, 8), NIFFIOMakeRational(1, 4), 1); },
         B({45, 9, 0, 3, 0, 8, 0, 1, 0, 4, 1, 0})},
        {"code", [] { return NIFFIOtag3(RIFFIOMakeFourCC("note")); }, B({3, 4, 'n', 'o', 't', 'e'})},
        {"font and characters", [] { return NIFFIOtag8(7, "xyz"); }, B({8, 4, 0, 7, 'x', 'y'})},
        {"longs", [] { return NIFFIOtag24(-1, 2, 3, 4); }, B({24, 10, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2, 3, 4})},
    };
    for (const Case& c : cases)
    {
        // A new file for each case keeps positions and pending state from carrying over.
        MemoryNiff niff;
        // A stem has no fixed part, so the tag starts at byte 8, right behind the chunk header.
        ASSERT_TRUE(NIFFIOchunkStem());
        ASSERT_TRUE(c.write()) << c.what;
        ASSERT_TRUE(NIFFIOStorageChunkEnd());
        EXPECT_EQ(niff.Bytes(8), c.bytes) << c.what;
        // The chunk's size counts the tag's pad: tag 31 states a size of 3 but adds 6 bytes to the
        // chunk.
        EXPECT_EQ(BigEndian32(niff.Bytes(), 4), c.bytes.size()) << c.what;
    }
}

TEST(NiffWriters, FixedPartsOfNamedFieldKinds)
{
    struct Case {
        const char* what;
        std::function<bool()> write;
        std::vector<uint8_t> bytes;
    };
    // The version text fills exactly 8 bytes: "6b" is padded with zeros, and nine digits are cut
    // to eight with no null. Numbers too large for their field keep their low bytes, so 2^32 + 6
    // is stored as 6, 0x101 as 1 and 0x10003 as 3. A part is one 16-bit field, two of 32 bits and
    // four of 8, together 14 bytes.
    const Case cases[] = {
        {"info with a short version", [] { return NIFFIOchunkNiffInfo("6b", 2, 1, 100, -1); },
         B({'n', 'n', 'f', 'o', 0, 0, 0, 14, '6', 'b', 0, 0, 0, 0, 0, 0, 2, 1, 0, 100, 0xFF, 0xFF})},
        {"info with a long version", [] { return NIFFIOchunkNiffInfo("123456789", 0, 0, 0, 0); },
         B({'n', 'n', 'f', 'o', 0, 0, 0, 14, '1', '2', '3', '4', '5', '6', '7', '8', 0, 0, 0, 0, 0, 0})},
        {"negative time signature", [] { return NIFFIOchunkTimeSignature(-1, 4); },
         B({'t', 'i', 'm', 'e', 0, 0, 0, 2, 0xFF, 4})},
        {"string offset beyond 32 bits", [] { return NIFFIOchunkText((int64_t(1) << 32) + 6); },
         B({'t', 'e', 'x', 't', 0, 0, 0, 4, 0, 0, 0, 6})},
        {"values cut to their width", [] { return NIFFIOchunkBarline(0x101, 2, 0x10003); },
         B({'b', 'a', 'r', 'l', 0, 0, 0, 4, 1, 2, 0, 3})},
        {"part", [] { return NIFFIOchunkPart(1, 0, 6, 1, -1, -1, -2); },
         B({'p', 'a', 'r', 't', 0, 0, 0, 14, 0, 1, 0, 0, 0, 0, 0, 0, 0, 6, 1, 0xFF, 0xFF, 0xFE})},
        {"accidental with its pad", [] { return NIFFIOchunkAccidental(3); },
         B({'a', 'c', 'd', 'l', 0, 0, 0, 1, 3, 0})},
    };
    for (const Case& c : cases)
    {
        MemoryNiff niff;
        ASSERT_TRUE(c.write()) << c.what;
        // Ending the chunk patches its size and, after an odd length such as the accidental's,
        // writes the pad.
        ASSERT_TRUE(NIFFIOStorageChunkEnd());
        EXPECT_EQ(niff.Bytes(), c.bytes) << c.what;
    }
}

TEST(NiffWriters, EveryFixedPartHasItsChunkLengthTableLength)
{
    // The lambdas name r without capturing it, so it has to remain a constant that the compiler
    // can evaluate.
    const NIFFIORational r = NIFFIOMakeRational(1, 2);
    // The arguments are mostly plain ones because only ids and lengths are compared. A writer
    // added to the library needs a row here to be covered.
    const std::pair<const char*, std::function<bool()>> writers[] = {
        {"acdl", [] { return NIFFIOchunkAccidental(1); }},
        {"artc", [] { return NIFFIOchunkArticulation(1); }},
        {"barl", [] { return NIFFIOchunkBarline(1, 1, 1); }},
        {"beam", [] { return NIFFIOchunkBeam(1, 1); }},
        {"chrd", [] { return NIFFIOchunkChordSymbol(1); }},
        {"clef", [] { return NIFFIOchunkClef(1, 1, 1); }},
        {"dynm", [] { return NIFFIOchunkDynamic(1); }},
        {"gtgr", [] { return NIFFIOchunkGuitarGrid(1, 1, 1); }},
        {"gttb", [] { return NIFFIOchunkGuitarTab(1, 1); }},
        {"hrpn", [] { return NIFFIOchunkHairpin(1); }},
        {"keys", [] { return NIFFIOchunkKeySignature(1); }},
        {"lyrc", [] { return NIFFIOchunkLyric(1, 1); }},
        {"nnfo", [] { return NIFFIOchunkNiffInfo("6b", 1, 1, 1, 1); }},
        {"note", [] { return NIFFIOchunkNotehead(1, 1, r); }},
        {"part", [] { return NIFFIOchunkPart(1, 1, 1, 1, 1, 1, 1); }},
        {"rept", [] { return NIFFIOchunkRepeatSign(1, 1); }},
        {"rest", [] { return NIFFIOchunkRest(1, 1, r); }},
        {"text", [] { return NIFFIOchunkText(1); }},
        {"time", [] { return NIFFIOchunkTimeSignature(1, 1); }},
        {"tmsl", [] { return NIFFIOchunkTimeSlice(1, r); }},
        {"altg", [] { return NIFFIOchunkAltEndingGraphic(1, 1); }},
        {"arpg", [] { return NIFFIOchunkArpeggio(1); }},
        {"cstg", [] { return NIFFIOchunkCustomGraphic(1); }},
        {"dflt", [] { return NIFFIOchunkDefaultValues(1, 1, 1, 1, 1, 1, 1, 1); }},
        {"figb", [] { return NIFFIOchunkFiguredBass(1); }},
        {"fing", [] { return NIFFIOchunkFingering(1); }},
        {"fntd", [] { return NIFFIOchunkFontDescription(1, 1, 1, 1, 1); }},
        {"font", [] { return NIFFIOchunkFontSymbol(RIFFIOMakeFourCC("abcd"), 1, 1); }},
        {"harp", [] { return NIFFIOchunkHarpPedals(1); }},
        {"keyn", [] { return NIFFIOchunkKeySignatureNonstandard(1); }},
        {"line", [] { return NIFFIOchunkLine(1); }},
        {"meas", [] { return NIFFIOchunkMeasureNumbering(1, 1, 1, 1, 1, 1, 1); }},
        {"octv", [] { return NIFFIOchunkOctaveSign(1, 1, 1, 1); }},
        {"ornm", [] { return NIFFIOchunkOrnament(1); }},
        {"pren", [] { return NIFFIOchunkParenthesis(1); }},
        {"pdlo", [] { return NIFFIOchunkPedalOrgan(1); }},
        {"pdlp", [] { return NIFFIOchunkPedalPiano(1); }},
        {"rhrs", [] { return NIFFIOchunkRehearsalMark(1, 1); }},
        {"stfg", [] { return NIFFIOchunkStaffGrouping(1, 1, 1); }},
        {"ssep", [] { return NIFFIOchunkSystemSeparation(1); }},
        {"tmpn", [] { return NIFFIOchunkTempoMarkingNonstandard(1); }},
        {"tmpo", [] { return NIFFIOchunkTempoMarking(1, r, 1); }},
        {"timn", [] { return NIFFIOchunkTimeSignatureNonstandard(1); }},
        {"tmlo", [] { return NIFFIOchunkTremolo(1, 1); }},
        {"augd", [] { return NIFFIOchunkAugDot(); }},
        {"pghd", [] { return NIFFIOchunkPageHeader(); }},
        {"slur", [] { return NIFFIOchunkSlur(); }},
        {"stem", [] { return NIFFIOchunkStem(); }},
        {"sthd", [] { return NIFFIOchunkStaffHeader(); }},
        {"syhd", [] { return NIFFIOchunkSystemHeader(); }},
        {"tie ", [] { return NIFFIOchunkTie(); }},
        {"tupl", [] { return NIFFIOchunkTuplet(); }},
        {"glis", [] { return NIFFIOchunkGlissando(); }},
        {"port", [] { return NIFFIOchunkPortamento(); }},
        {"taga", [] { return NIFFIOchunkTagActivate(); }},
        {"tagi", [] { return NIFFIOchunkTagInactivate(); }},
    };
    // Three sources must agree on each length: the size actually written, the default table and
    // the field layout. A field added to one of them alone fails here.
    for (const auto& [code, write] : writers)
    {
        MemoryNiff niff;
        ASSERT_TRUE(write()) << code;
        ASSERT_TRUE(NIFFIOStorageChunkEnd());
        const auto bytes = niff.Bytes();
        // The id and the size field are read straight from these first 8 bytes, so a shorter
        // result has to stop the test.
        ASSERT_GE(bytes.size(), 8u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 4), code);
        RIFFIOFourCC id;
        // Four characters are copied without the null, which is why a short code carries its
        // space, as in "tie ".
        std::memcpy(&id, code, 4);
        NIFFIOFieldLayout layout;
        NIFFIOChunkFixedLayout(id, &layout);
        // The size field leaves out the pad, so 'acdl' compares as 1 although it fills two bytes.
        // An id missing from the table gives -2, which no written size can equal.
        EXPECT_EQ(int64_t(BigEndian32(bytes, 4)), DefaultLength(id)) << code;
        EXPECT_EQ(NIFFIOLayoutBytes(&layout), DefaultLength(id)) << code;
    }
    // The MIDI data chunk has one byte, but takes no tags.
    EXPECT_EQ(DefaultLength(RIFFIOMakeFourCC("midi")), -1);
    MemoryNiff niff;
    ASSERT_TRUE(NIFFIOchunkMidiData(9));
    ASSERT_TRUE(NIFFIOStorageChunkEnd());
    // The size is 1 and a pad follows, although the table's length for this chunk is -1.
    EXPECT_EQ(niff.Bytes(), B({'m', 'i', 'd', 'i', 0, 0, 0, 1, 9, 0}));
}

TEST(NiffWriters, ListsOpenWithTheirTypes)
{
    // The start functions take no arguments, so they can be stored directly.
    const std::pair<const char*, std::function<bool()>> starts[] = {
        {"setp", NIFFIOStartSetupSection}, {"prts", NIFFIOStartParts},  {"data", NIFFIOStartDataSection},
        {"page", NIFFIOStartPage},         {"syst", NIFFIOStartSystem}, {"staf", NIFFIOStartStaff},
        {"grph", NIFFIOStartGraphics},     {"fnts", NIFFIOStartFontDescriptions},
        {"grup", NIFFIOStartGroupings},    {"INFO", NIFFIOStartInfo},
    };
    for (const auto& [type, start] : starts)
    {
        MemoryNiff niff;
        ASSERT_TRUE(start()) << type;
        // Nothing was put into the list, so its size is patched to 4, the type code alone.
        ASSERT_TRUE(NIFFIOStorageListEnd());
        const auto bytes = niff.Bytes();
        // The length 8 is passed explicitly because the literal contains nulls, which would
        // otherwise end the string after "LIST".
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 12), std::string("LIST\0\0\0\4", 8) + type);
    }
    MemoryNiff niff;
    ASSERT_TRUE(NIFFIOStoreFormNiff());
    // Storing the form sets the file to big-endian order, which goes with the RIFX id in place of
    // RIFF.
    EXPECT_EQ(RIFFIOFileByteOrder(&niff.file), RIFFIO_ORDER_BIG);
    ASSERT_TRUE(NIFFIOEndFormNiff());
    EXPECT_EQ(niff.Bytes(), B({'R', 'I', 'F', 'X', 0, 0, 0, 4, 'N', 'I', 'F', 'F'}));
}

TEST(NiffWriters, FixedPartsAndPayloadsReadBack)
{
    MemoryNiff niff;
    // 70000 does not fit in 16 bits, and the negative values come back right only if the single
    // bytes are read as signed.
    ASSERT_TRUE(NIFFIOchunkPart(3, 6, 70000, 1, -1, -1, -5));
    ASSERT_TRUE(NIFFIOtag45(NIFFIOMakeRational(3, 8), NIFFIOMakeRational(1, 4), 2));
    ASSERT_TRUE(NIFFIOStorageChunkEnd());
    // The file just written is read again from byte 8, behind the chunk header, since the fixed
    // part is read by id and not by descending.
    niff.medium.position = 8;
    NIFFIOFieldRecord part;
    ASSERT_TRUE(NIFFIOReadChunkFixedPart(&niff.file, RIFFIOMakeFourCC("part"), &part));
    // The loop below indexes seven fields, so a different count has to stop the test first.
    ASSERT_EQ(part.count, 7);
    const int64_t expected[] = {3, 6, 70000, 1, -1, -1, -5};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(part.fields[i].value, expected[i]) << i;
    NIFFIOTag tag;
    // Reading the fixed part leaves the position on the tag, so no seek is needed; in the same way
    // the descend leaves it on the payload.
    ASSERT_TRUE(NIFFIOTagDescend(&niff.file, &tag));
    NIFFIOFieldRecord tuplet;
    ASSERT_TRUE(NIFFIOReadTagPayload(&niff.file, tag.id, &tuplet));
    ASSERT_EQ(tuplet.count, 3);
    // A fraction is held in the field's single value, in the form NIFFIOMakeRational returns.
    EXPECT_EQ(tuplet.fields[0].value, NIFFIOMakeRational(3, 8));
    EXPECT_EQ(tuplet.fields[1].value, NIFFIOMakeRational(1, 4));
    EXPECT_EQ(tuplet.fields[2].value, 2);
    NIFFIOFieldLayout none;
    // A tag without a known layout gives false, while a known tag that carries no payload gives
    // true with no fields. The count checked last therefore belongs to tag 16.
    EXPECT_FALSE(NIFFIOTagPayloadLayout(49, &none));
    EXPECT_TRUE(NIFFIOTagPayloadLayout(16, &none));
    EXPECT_EQ(none.count, 0);
}

TEST(NiffWriters, AFailedStartLeavesTheWriterFalseWithoutItsOwnReport)
{
    MemoryNiff niff;
    niff.medium.writeLimit = 10;  // the header and two bytes of the fixed part
    ErrorLog log;
    // The notehead needs 14 bytes, 8 of header and 6 of fixed part, so it fails partway through
    // its fields. It returns false with nothing logged.
    EXPECT_FALSE(NIFFIOchunkNotehead(1, 2, NIFFIOMakeRational(1, 4)));
    // The first report is fetched only if the check fails, so front() is not called on an empty
    // log.
    EXPECT_TRUE(log.kept.empty()) << log.kept.front();
    // The next call on the same storage fails too, and this time a report is logged.
    EXPECT_FALSE(NIFFIOtag1(1, 2));
    EXPECT_FALSE(log.kept.empty());
}
