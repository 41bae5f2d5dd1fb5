/*
 * Checks the page list's index file: writing and reading it, taking in older layouts, refusing
 * damaged bytes, and merging with changes another program made to the same library. The tests work
 * on the shared PageStore, and most fill its records, write, reset the store so that nothing
 * survives in memory, and read back. Older and damaged files are built byte by byte, so the reader
 * also meets bytes that the writer did not produce. In the tests with two programs the order
 * matters: both start from one list, the other program writes first, and this run's own write then
 * has to take those changes in.
 */
#include "PagesTestSupport.h"

#include "pages/PageIndex.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Appends the low byte first whatever the host's byte order: 77 becomes 4D 00 00 00.
void Put32(std::vector<unsigned char>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Fills a text field of a fixed number of bytes, with one or two bytes to a character. The text
// must fit the field, since the final resize would cut a longer one.
void PutText(std::vector<unsigned char>& out, const std::string& text, std::size_t bytes, int unit, bool highFirst)
{
    std::size_t start = out.size();
    for (char c : text) {
        if (unit == 1) {
            out.push_back(static_cast<unsigned char>(c));
        } else if (highFirst) {
            out.push_back(0);
            out.push_back(static_cast<unsigned char>(c));
        } else {
            out.push_back(static_cast<unsigned char>(c));
            out.push_back(0);
        }
    }
    // Counts from where this field began, not from the buffer's start: "two" in an 80-byte field
    // of 16-bit units is 6 bytes of text and 74 zeros.
    out.resize(start + bytes, 0);
}

// The common head of a record: id, name, dpi, state, flags, key.
void PutRecordHead(std::vector<unsigned char>& out, uint32_t id, const std::string& name, std::size_t nameBytes,
                   int unit, bool highFirst, uint32_t flags)
{
    // The head takes 17 bytes besides the name: 57 in all with a 40-byte name, 529 with a 512-byte
    // one.
    Put32(out, id);
    PutText(out, name, nameBytes, unit, highFirst);
    Put32(out, 300);
    out.push_back(2);
    Put32(out, flags);
    Put32(out, 0x1234);
}

class PageIndexTest : public ScratchLibrary {
protected:
    std::string Name(int i) const { return WideToUtf8(PageStore.records[i].pageName); }
};

} // namespace

TEST_F(PageIndexTest, EmptyListRoundTripsWithTheCarriedWord)
{
    PageStore.IndexCarryWord = 0xCAFEF00D;
    ASSERT_TRUE(WritePageIndex());
    // An empty list is only its head: a marker of 4 bytes, a version byte, the count and the
    // carried word of 4 each.
    EXPECT_EQ(FileBytes(InLibrary("!Index")).size(), 13u);
    PageStore.IndexCarryWord = 0;
    // A wrong count and a cleared word, so that the values checked below can only have come from
    // the file.
    PageStore.PageCount = 7;
    ASSERT_TRUE(ReadPageIndex());
    EXPECT_EQ(PageStore.PageCount, 0);
    EXPECT_EQ(PageStore.IndexCarryWord, 0xCAFEF00Du);
}

TEST_F(PageIndexTest, MissingIndexIsWrittenFresh)
{
    // No index has been written at this point. Reading succeeds all the same and leaves an empty
    // index of 13 bytes behind.
    ASSERT_TRUE(ReadPageIndex());
    EXPECT_EQ(FileBytes(InLibrary("!Index")).size(), 13u);
}

TEST_F(PageIndexTest, RecordsRoundTripWithWholePathsAndMaskedFlags)
{
    PageStore.PageCount = 3;
    for (int i = 0; i < 3; ++i) {
        CPageRecord& r = PageStore.records[i];
        // Cleared first because the copies below write no terminator; the zeros that remain end
        // the name and the path.
        r = CPageRecord{};
        r.pageId = static_cast<uint16_t>(40000 + i);   // ids are unsigned
        std::u16string name = u"Page \u00e9" + std::u16string(1, static_cast<TCHAR>(u'0' + i));
        std::copy(name.begin(), name.end(), r.pageName);
        r.dpi = 300;
        r.readState = 3;
        r.pageKey = -5;
        r.reserved[0] = 0x0102030405060708ull;
        r.removedAt = 1700000000;
        r.scorePageNumber = -2;
    }
    // Bits 0x2000, 4 and 1 are all dropped in the round trip, so 0x2005 comes back as 0, while
    // 0x8002 comes back whole.
    PageStore.records[0].flags = 0x2005;
    PageStore.records[1].flags = 0x8002;
    // Not a plain round trip: state 0 stored beside flags 0x8002 comes back as 3.
    PageStore.records[1].readState = 0;
    // 600 units, well past the 130 that version 4's path field of 260 bytes can hold.
    std::u16string longPath = u"/" + std::u16string(599, u'p');
    std::copy(longPath.begin(), longPath.end(), PageStore.records[2].scorePath);
    ASSERT_TRUE(WritePageIndex());

    ResetPageStore();
    ASSERT_TRUE(ReadPageIndex());
    ASSERT_EQ(PageStore.PageCount, 3);
    EXPECT_EQ(PageStore.records[0].pageId, 40000);
    EXPECT_EQ(PageStore.records[0].flags, 0u);
    EXPECT_EQ(PageStore.records[1].flags, 0x8002u);
    EXPECT_EQ(PageStore.records[1].readState, 3);
    EXPECT_EQ(std::u16string(PageStore.records[1].pageName), u"Page \u00e91");
    EXPECT_EQ(std::u16string(PageStore.records[2].scorePath), longPath);   // never cut
    EXPECT_EQ(PageStore.records[2].pageKey, -5);
    EXPECT_EQ(PageStore.records[2].reserved[0], 0x0102030405060708ull);
    EXPECT_EQ(PageStore.records[2].removedAt, 1700000000);
    EXPECT_EQ(PageStore.records[2].scorePageNumber, -2);
}

TEST_F(PageIndexTest, RewritingKeepsThePreviousCopy)
{
    PageStore.IndexCarryWord = 1;
    ASSERT_TRUE(WritePageIndex());
    // A page is added between the two writes so that size tells the files apart: the 13-byte empty
    // list must end up as the previous copy.
    PageStore.PageCount = 1;
    PageStore.records[0] = CPageRecord{};
    ASSERT_TRUE(WritePageIndex());
    EXPECT_EQ(FileBytes(InLibrary("!Index.previous")).size(), 13u);
    EXPECT_GT(FileBytes(InLibrary("!Index")).size(), 13u);
}

TEST_F(PageIndexTest, OlderLayoutsRead)
{
    // The name expected is that of the last record and the flags are those of the first. A wrong
    // record size would show in the last name, as each record starts where the one before it ends.
    struct Case {
        const char* label;
        std::vector<unsigned char> bytes;
        int count;
        std::string name;
        uint32_t flags;
        std::string path;
    };
    std::vector<Case> cases;
    {   // headerless: the first word is the count, 8-bit names of 40 bytes
        std::vector<unsigned char> b;
        Put32(b, 3);
        Put32(b, 77);
        for (int i = 0; i < 3; ++i)
            PutRecordHead(b, i, "old" + std::to_string(i), 40, 1, false, 0xFFFF);
        // Of flags 0xFFFF the two oldest layouts keep only 0xFA.
        cases.push_back({"version 1", b, 3, "old2", 0xFA, ""});
    }
    {   // 0x0FFFFFFF: version 2, 80-byte names stored high byte first
        std::vector<unsigned char> b;
        Put32(b, 0x0FFFFFFF);
        Put32(b, 1);
        Put32(b, 77);
        PutRecordHead(b, 5, "two", 80, 2, true, 0xFFFF);
        cases.push_back({"version 2", b, 1, "two", 0xFA, ""});
    }
    {   // version 4: 512-byte names, three words and a 260-byte path
        std::vector<unsigned char> b;
        Put32(b, 0x0FFFFFFE);
        b.push_back(4);
        Put32(b, 1);
        Put32(b, 77);
        PutRecordHead(b, 5, "four", 512, 2, true, 0xFFFF);
        b.resize(b.size() + 24, 0);
        PutText(b, "/s.opt", 260, 2, true);
        b.push_back(3);
        b.push_back(0);
        // The mask comes to 0x9FFA: here the upper byte survives too, apart from bits 0x6000, and
        // bits 5 are cleared as in the older layouts.
        cases.push_back({"version 4", b, 1, "four", 0xFFFF9FFA & 0xFFFF, "/s.opt"});
    }
    {   // version 5: counted path, still high byte first
        std::vector<unsigned char> b;
        Put32(b, 0x0FFFFFFE);
        b.push_back(5);
        Put32(b, 1);
        Put32(b, 77);
        PutRecordHead(b, 5, "five", 512, 2, true, 0x2005);
        b.resize(b.size() + 24, 0);
        // The path's length is counted in bytes, not characters: 6 characters of 2 bytes each.
        Put32(b, 12);
        PutText(b, "/a.opt", 12, 2, true);
        b.push_back(1);
        b.push_back(0);
        cases.push_back({"version 5", b, 1, "five", 0, "/a.opt"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WriteFileBytes(InLibrary("!Index"), c.bytes);
        ResetPageStore();
        ASSERT_TRUE(ReadPageIndex());
        ASSERT_EQ(PageStore.PageCount, c.count);
        EXPECT_EQ(PageStore.IndexCarryWord, 77u);
        EXPECT_EQ(Name(c.count - 1), c.name);
        EXPECT_EQ(PageStore.records[0].flags, c.flags);
        EXPECT_EQ(WideToUtf8(PageStore.records[0].scorePath), c.path);
        EXPECT_EQ(PageStore.records[0].dpi, 300);
    }
}

TEST_F(PageIndexTest, Version6BytesReadAsVersion5ComeBackSwapped)
{
    PageStore.PageCount = 1;
    PageStore.records[0] = CPageRecord{};
    PageStore.records[0].pageName[0] = 0x4142;
    std::vector<uint8_t> bytes = EncodePageIndex();
    // Byte 4, just after the marker, is the version. Versions 5 and 6 differ in the byte order of
    // text, so relabelling alone turns 0x4142 into 0x4241.
    bytes[4] = 5;
    ASSERT_TRUE(DecodePageIndex(bytes));
    EXPECT_EQ(PageStore.records[0].pageName[0], 0x4241);
}

TEST_F(PageIndexTest, DamagedIndexIsKeptAsideAndThePreviousCopyRead)
{
    PageStore.PageCount = 1;
    PageStore.records[0] = CPageRecord{};
    PageStore.records[0].pageId = 9;
    ASSERT_TRUE(WritePageIndex());
    ASSERT_TRUE(WritePageIndex());   // the previous copy now holds the page too

    struct Case {
        const char* label;
        std::vector<unsigned char> bytes;
    };
    // Four ways to be damaged: one page more than the 4096 the list can hold, records missing
    // after the count, a version that does not go with this header, and a path length far beyond
    // the end of the file.
    std::vector<unsigned char> tooMany, shortFile, badVersion, hugePath;
    Put32(tooMany, 0x0FFFFFFE);
    tooMany.push_back(6);
    Put32(tooMany, 4097);
    Put32(tooMany, 0);
    Put32(shortFile, 2);   // headerless, two records claimed, none there
    Put32(shortFile, 0);
    Put32(badVersion, 0x0FFFFFFE);
    badVersion.push_back(1);
    Put32(badVersion, 0);
    Put32(badVersion, 0);
    Put32(hugePath, 0x0FFFFFFE);
    hugePath.push_back(6);
    Put32(hugePath, 1);
    Put32(hugePath, 0);
    PutRecordHead(hugePath, 1, "x", 512, 2, false, 0);
    hugePath.resize(hugePath.size() + 24, 0);
    Put32(hugePath, 0x7FFFFFFF);
    for (const Case& c : std::vector<Case>{{"count", tooMany}, {"short", shortFile}, {"version", badVersion},
                                           {"path", hugePath}}) {
        SCOPED_TRACE(c.label);
        WriteFileBytes(InLibrary("!Index"), c.bytes);
        // Emptied for each case, so that exactly one alert per damaged file can be checked.
        alerts.alerts.clear();
        ResetPageStore();
        // Still a success, because the list is recovered from the previous copy; the refused bytes
        // are kept unchanged under the other name.
        EXPECT_TRUE(ReadPageIndex());
        EXPECT_EQ(FileBytes(InLibrary("!Index.damaged")), c.bytes);
        EXPECT_EQ(alerts.alerts.size(), 1u);
        ASSERT_EQ(PageStore.PageCount, 1);
        EXPECT_EQ(PageStore.records[0].pageId, 9);
    }
    // With no previous copy to fall back on, reading fails and the list is empty, but the damaged
    // file is still set aside.
    std::filesystem::remove(InLibrary("!Index.previous"));
    WriteFileBytes(InLibrary("!Index"), tooMany);
    EXPECT_FALSE(ReadPageIndex());
    EXPECT_EQ(PageStore.PageCount, 0);
    EXPECT_EQ(FileBytes(InLibrary("!Index.damaged")), tooMany);
}

TEST_F(PageIndexTest, EveryTruncationOfTheHeadIsRefused)
{
    // Each head form with the smallest sound length: the new header, the old one, none.
    std::vector<unsigned char> current, old, headerless;
    Put32(current, 0x0FFFFFFE);
    current.push_back(6);
    Put32(current, 0);
    Put32(current, 0xABCD1234);
    Put32(old, 0x0FFFFFFF);
    Put32(old, 0);
    Put32(old, 0xABCD1234);
    Put32(headerless, 0);
    Put32(headerless, 0xABCD1234);
    struct Case {
        const char* label;
        std::vector<unsigned char> whole;
    };
    for (const Case& c : {Case{"version 6", current}, Case{"old header", old}, Case{"headerless", headerless}}) {
        // Runs up to and including the whole length, 13, 12 or 8 bytes by form. Only that last
        // step may succeed; a zero count without its carried word is refused too.
        for (std::size_t length = 0; length <= c.whole.size(); ++length) {
            SCOPED_TRACE(std::string(c.label) + ", " + std::to_string(length) + " bytes");
            // The bytes are copied into a buffer of exactly that length, so a read past it is
            // a read past the allocation.
            std::vector<uint8_t> bytes(c.whole.begin(), c.whole.begin() + static_cast<std::ptrdiff_t>(length));
            bytes.shrink_to_fit();
            PageStore.IndexCarryWord = 0;
            const bool sound = DecodePageIndex(bytes);
            EXPECT_EQ(sound, length == c.whole.size());
            if (sound) {
                EXPECT_EQ(PageStore.IndexCarryWord, 0xABCD1234u);
            }
            // Holds for both outcomes: the sound heads announce no pages, and a refused one must
            // not leave a count behind.
            EXPECT_EQ(PageStore.PageCount, 0);
        }
    }
    // An old-header index claiming the whole list with nothing after the count.
    const std::vector<uint8_t> claimsAll = {0xff, 0xff, 0xff, 0x0f, 0x00, 0x10, 0x00, 0x00};
    // The bytes are the old marker and a count of 0x1000, or 4096. The count itself is within
    // range, so the refusal has to come from the data that is not there.
    EXPECT_FALSE(DecodePageIndex(claimsAll));
    EXPECT_EQ(PageStore.PageCount, 0);
}

TEST_F(PageIndexTest, ARefusedIndexNeverReplacesItsBackup)
{
    PageStore.PageCount = 1;
    PageStore.records[0] = CPageRecord{};
    PageStore.records[0].pageId = 9;
    ASSERT_TRUE(WritePageIndex());
    ASSERT_TRUE(WritePageIndex());
    // Two writes of the same list make the index and its previous copy identical, so this one
    // value serves to check both files.
    const auto backup = FileBytes(InLibrary("!Index.previous"));
    const std::vector<unsigned char> claimsAll = {0xff, 0xff, 0xff, 0x0f, 0x00, 0x10, 0x00, 0x00};

    // Read at start-up: refused, set aside, and the list comes from the backup.
    WriteFileBytes(InLibrary("!Index"), claimsAll);
    ResetPageStore();
    EXPECT_TRUE(ReadPageIndex());
    ASSERT_EQ(PageStore.PageCount, 1);
    EXPECT_EQ(PageStore.records[0].pageId, 9);
    // Written twice because each write keeps the file before it as the previous copy: the second
    // would bring out anything wrong that the first had left in the index.
    ASSERT_TRUE(WritePageIndex());
    ASSERT_TRUE(WritePageIndex());
    EXPECT_EQ(FileBytes(InLibrary("!Index.previous")), backup);

    // A damaged index still in place when the list is written is not taken as the backup.
    WriteFileBytes(InLibrary("!Index"), claimsAll);
    // The list is in memory here, so the write goes ahead over the damaged index, but must keep
    // the older good copy as the backup.
    ASSERT_TRUE(WritePageIndex());
    EXPECT_EQ(FileBytes(InLibrary("!Index.previous")), backup);
    EXPECT_EQ(FileBytes(InLibrary("!Index")), backup);
}

TEST_F(PageIndexTest, AnIndexThatCannotBeWrittenSaysWhyAndKeepsTheFile)
{
    ASSERT_TRUE(WritePageIndex());
    const auto before = FileBytes(InLibrary("!Index"));
    PageStore.PageCount = 1;
    PageStore.records[0] = CPageRecord{};
    alerts.alerts.clear();
    {
        // One record's name field alone is 512 bytes, so the write runs past the limit of 100 and
        // fails with EFBIG. The inner block ends the limit before the files are looked at again.
        FileSizeLimit full(100);
        EXPECT_FALSE(WritePageIndex());
    }
    EXPECT_EQ(FileBytes(InLibrary("!Index")), before);
    ASSERT_EQ(alerts.alerts.size(), 1u);
    const std::string message = WideToUtf8(alerts.alerts[0].message.c_str());
    EXPECT_NE(message.find("page index"), std::string::npos) << message;
    // The message has to carry the system's own reason as well as the path, not just say that
    // saving failed.
    EXPECT_NE(message.find(std::strerror(EFBIG)), std::string::npos) << message;
    EXPECT_NE(message.find(InLibrary("!Index")), std::string::npos) << message;
}

namespace {

// A page with the given id, key and name; everything else is zero, including the read state, so it
// counts as unread.
CPageRecord ListedPage(uint16_t id, int32_t key, const std::u16string& name)
{
    CPageRecord r{};
    r.pageId = id;
    r.pageKey = key;
    std::copy(name.begin(), name.end(), r.pageName);
    return r;
}

int IndexOfNamedPage(const std::u16string& name)
{
    for (int i = 0; i < PageStore.PageCount; ++i)
        if (std::u16string(PageStore.records[i].pageName) == name)
            return i;
    return -1;
}

void RenameListedPage(int index, const std::u16string& name)
{
    CPageRecord& r = PageStore.records[index];
    // Clears the whole field first, or a shorter new name would keep the tail of the old one.
    std::fill(std::begin(r.pageName), std::end(r.pageName), 0);
    std::copy(name.begin(), name.end(), r.pageName);
}

// Changes the list in memory and writes it at once; the write is where another program's changes
// are merged in.
bool AddListedPage(const CPageRecord& r)
{
    PageStore.records[PageStore.PageCount++] = r;
    return WritePageIndex();
}

// Returns false without writing when the name is not listed, so a test's setup that went wrong
// does not pass unnoticed.
bool DeleteNamedPage(const std::u16string& name)
{
    const int index = IndexOfNamedPage(name);
    if (index < 0)
        return false;
    DeletePageRecord(index, 0);
    return WritePageIndex();
}

// Throws away the list in memory and reads the file again, so call it after the last check on this
// run's own list. The result looks like "one:0 two:0".
std::string NamesOnDisc()
{
    ResetPageStore();
    EXPECT_TRUE(ReadPageIndex());
    std::string names;
    for (int i = 0; i < PageStore.PageCount; ++i)
        names += (names.empty() ? "" : " ") + WideToUtf8(PageStore.records[i].pageName) + ":" +
                 std::to_string(PageStore.records[i].readState);
    return names;
}

} // namespace

TEST_F(PageIndexTest, TwoProgramsOnOneLibraryKeepEachOthersChanges)
{
    struct Case {
        const char* label;
        bool (*theirs)();
        bool (*ours)();
        const char* onDisc;   // name:state of every page, in order
    };
    // Where both sides add, this run's page comes first and the other's follows. In the last case
    // the new page reuses id 1 under key 201 instead of 101, so matching pages by id alone would
    // confuse it with the deleted one.
    const Case cases[] = {
        {"both add", [] { return AddListedPage(ListedPage(2, 200, u"theirs")); },
         [] { return AddListedPage(ListedPage(3, 300, u"ours")); }, "one:0 two:0 ours:0 theirs:0"},
        {"they add, we only close", [] { return AddListedPage(ListedPage(2, 200, u"theirs")); },
         [] { return WritePageIndex(); }, "one:0 two:0 theirs:0"},
        {"they delete, we add", [] { return DeleteNamedPage(u"two"); },
         [] { return AddListedPage(ListedPage(3, 300, u"ours")); }, "one:0 ours:0"},
        {"they rename and read a page we left alone",
         [] {
             // This run still holds "one" with state 0, but has not touched it since reading, so
             // the other program's name and state must win over its copy.
             RenameListedPage(0, u"uno");
             PageStore.records[0].readState = 3;
             return WritePageIndex();
         },
         [] { return AddListedPage(ListedPage(3, 300, u"ours")); }, "uno:3 two:0 ours:0"},
        {"we delete, they add", [] { return AddListedPage(ListedPage(2, 200, u"theirs")); },
         [] { return DeleteNamedPage(u"one"); }, "two:0 theirs:0"},
        {"they delete a page and give its id to a new one", [] { return DeleteNamedPage(u"two") &&
                                                                    AddListedPage(ListedPage(1, 201, u"new two")); },
         [] { return WritePageIndex(); }, "one:0 new two:0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Forgets the previous case's list, so that its pages do not turn up among those seeded
        // here.
        ResetPageStore();
        ASSERT_TRUE(AddListedPage(ListedPage(0, 100, u"one")));
        ASSERT_TRUE(AddListedPage(ListedPage(1, 101, u"two")));
        ResetPageStore();
        ASSERT_TRUE(ReadPageIndex());   // both programs started on this list
        // The other program's write comes first, so this run writes from a list that is already
        // out of date.
        ASSERT_TRUE(InOtherProgram(c.theirs));
        ASSERT_TRUE(c.ours());
        EXPECT_EQ(NamesOnDisc(), c.onDisc);
    }
}

TEST_F(PageIndexTest, APageDeletedByAnotherProgramStaysOutOfTheIndexAndKeepsTheFilesOfItsId)
{
    ASSERT_TRUE(AddListedPage(ListedPage(0, 100, u"one")));
    ResetPageStore();
    ASSERT_TRUE(ReadPageIndex());
    std::filesystem::create_directories(InLibrary("Dir0000"));
    const std::string scan = InLibrary("Dir0000/Scan0000");
    WriteFileBytes(scan, {1, 2, 3});
    ASSERT_TRUE(InOtherProgram([&scan] {
        // Their page under the freed id has files of its own.
        if (!DeleteNamedPage(u"one") || !AddListedPage(ListedPage(0, 555, u"theirs")))
            return false;
        WriteFileBytes(scan, {7});
        return true;
    }));
    // This write must not bring "one" back into the file, although the page stays in this run's
    // own list.
    ASSERT_TRUE(WritePageIndex());
    ASSERT_EQ(IndexOfNamedPage(u"one"), 0);   // still listed in this run
    EXPECT_TRUE(PageDeletedElsewhere(PageStore.records[0]));
    // Id 0 now belongs to the page with key 555. Deleting the old page here must therefore leave
    // the scan under that id alone, and the byte 7 written by the other program shows that it did.
    DeletePageRecord(0, 0);
    ASSERT_TRUE(WritePageIndex());
    EXPECT_EQ(FileBytes(scan), std::vector<unsigned char>{7});
    EXPECT_EQ(NamesOnDisc(), "theirs:0");
}

TEST_F(PageIndexTest, AnUnreadPageAddedByAnotherProgramIsSortedInAmongTheUnreadOnes)
{
    // The page manager's order in short: unread pages before read ones, each kept in its order.
    PageStoreHooks.sortPageEntries = [] {
        // The partition has to be stable to keep the order within each group. Merged in at the
        // end, the list would be unread, read, theirs; sorting brings theirs forward to second
        // place.
        std::stable_partition(PageStore.records, PageStore.records + PageStore.PageCount,
                              [](const CPageRecord& r) { return r.readState < 3; });
    };
    CPageRecord read = ListedPage(0, 100, u"read");
    read.readState = 3;
    ASSERT_TRUE(AddListedPage(ListedPage(1, 101, u"unread")));
    ASSERT_TRUE(AddListedPage(read));
    ResetPageStore();
    ASSERT_TRUE(ReadPageIndex());
    ASSERT_TRUE(InOtherProgram([] { return AddListedPage(ListedPage(2, 200, u"theirs")); }));
    ASSERT_TRUE(WritePageIndex());
    ASSERT_EQ(PageStore.PageCount, 3);
    EXPECT_EQ(std::u16string(PageStore.records[1].pageName), u"theirs");
    EXPECT_EQ(NamesOnDisc(), "unread:0 theirs:0 read:3");
}

// This program spares itself the parse of an index it wrote last; another program's change must
// still be taken in when it leaves the file looking much as it was: rewritten in place, at the same
// size, with its old modification time put back.
TEST_F(PageIndexTest, AnIndexRewrittenInPlaceByAnotherProgramAtTheSameSizeAndTimeIsTakenIn)
{
    ResetPageStore();
    ASSERT_TRUE(AddListedPage(ListedPage(0, 100, u"one")));
    ASSERT_TRUE(AddListedPage(ListedPage(1, 101, u"two")));
    const std::string index = InLibrary("!Index");
    ASSERT_TRUE(InOtherProgram([&index] {
        struct stat before {};
        if (::stat(index.c_str(), &before) != 0)
            return false;
        // One letter longer than "two", yet the file keeps its size because names are stored in
        // fields of fixed width.
        RenameListedPage(1, u"zwei");
        const std::vector<uint8_t> bytes = EncodePageIndex();
        {
            // Opening for both input and output neither truncates nor replaces the file, so it
            // keeps its inode. The block closes the stream before the times are set, since a later
            // flush would change the modification time again.
            std::fstream out(index, std::ios::in | std::ios::out | std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            if (!out)
                return false;
        }
        const timespec times[2] = {before.st_atim, before.st_mtim};
        struct stat after {};
        // Also confirms the test's premise: size and inode must really be as before, or the change
        // would be easy to notice.
        return ::utimensat(AT_FDCWD, index.c_str(), times, 0) == 0 && ::stat(index.c_str(), &after) == 0 &&
               after.st_size == before.st_size && after.st_ino == before.st_ino;
    }));
    // Nothing is read explicitly in between, so this write itself has to notice the rewritten file
    // and take in "zwei" in place of its own "two".
    ASSERT_TRUE(AddListedPage(ListedPage(3, 300, u"ours")));
    EXPECT_EQ(NamesOnDisc(), "one:0 zwei:0 ours:0");
}
