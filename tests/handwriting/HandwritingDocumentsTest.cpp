// Page files of handwriting scores and the ".qxi" page document: paths by id, the smallest free
// id on import, a full page list, a round trip of a scanned page with its files, and crafted
// documents refused without a trace in the page list or the library.
#include "LibraryTestSupport.h"

#include "handwriting/HandwritingDocuments.h"
#include "pages/PageIndex.h"
#include "pages/PageStore.h"
#include "../platform/RecordingAlertBox.h"
#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

class DocumentsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lib_.Make("vt-hwdocs");
        root_ = lib_.root;
        library_ = lib_.library;
    }
    void TearDown() override { lib_.Remove(); }
    static std::string documentFileText(const fs::path& p) { return TestLibrary::Text(p); }
    CPageRecord& AddPage(uint16_t id, const char16_t* name)
    {
        CPageRecord& r = PageStore.records[PageStore.PageCount++];
        r = CPageRecord{};
        r.pageId = id;
        std::char_traits<char16_t>::copy(r.pageName, name, std::char_traits<char16_t>::length(name) + 1);
        r.readState = 3;
        return r;
    }
    static std::string Leaf(const TCHAR* p) { return fs::path(WideToUtf8(p)).parent_path().filename().string() + "/" +
                                                     fs::path(WideToUtf8(p)).filename().string(); }
    std::string PartFile(uint16_t id, const char* kind) const
    {
        TCHAR p[kFolderPathUnits];
        PageFilePath(p, id, kind, nullptr);
        return WideToUtf8(p);
    }
    // A document of a page record and three parts, written by hand as a foreign library would.
    std::string Document(const CPageRecord& r, const std::vector<std::string>& parts, int64_t lengthBias = 0,
                         size_t cut = 0)
    {
        std::string bytes(1, '\x01');
        bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
        for (const std::string& part : parts) {
            const uint32_t n = static_cast<uint32_t>(int64_t(part.size()) + lengthBias);
            for (int i = 0; i < 4; ++i)
                bytes += static_cast<char>((n >> (8 * i)) & 0xFF);
            bytes += part;
        }
        if (cut)
            bytes.resize(bytes.size() - cut);
        const std::string path = root_ + "/doc" + std::to_string(counter_++) + ".qxi";
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    TestLibrary lib_;
    std::string root_, library_;
    int counter_ = 0;
};

TEST_F(DocumentsTest, ScoreFilesByPageId)
{
    struct Case {
        uint16_t id;
        const char* leaf;
    } cases[] = {{0x1234, "Dir0091/VLMX1234"}, {32, "Dir0001/VLMX0020"}, {31, "Dir0000/VLMX001f"}, {0, "Dir0000/VLMX0000"}};
    for (const Case& c : cases) {
        ResetPageStore();
        AddPage(c.id, u"Etude 100% done");
        TCHAR name[kHandwritingPathUnits];
        const TCHAR* path = getHandwritingScorePath(0, name);
        ASSERT_TRUE(path);
        EXPECT_EQ(Leaf(path), c.leaf);
        EXPECT_EQ(std::u16string(name), u"Etude 100% done.vlm");
    }
    EXPECT_FALSE(getHandwritingScorePath(1, nullptr));
    EXPECT_FALSE(getHandwritingScorePath(-1, nullptr));
}

TEST_F(DocumentsTest, ImportTakesTheSmallestFreeIdAndExportRoundTrips)
{
    for (uint16_t id : {0, 1, 3})
        AddPage(id, u"Page");
    CPageRecord source{};
    std::char_traits<char16_t>::copy(source.pageName, u"Imported", 9);
    source.readState = 3;
    const std::string doc = Document(source, {"scan-bytes", "data", ""});
    ASSERT_TRUE(importPageDocument(Utf8ToWide(doc.c_str()).c_str()));
    ASSERT_EQ(PageStore.PageCount, 4);
    const CPageRecord& added = PageStore.records[3];
    EXPECT_EQ(added.pageId, 2);
    EXPECT_EQ(std::u16string(added.pageName), u"Imported");
    EXPECT_EQ(fs::path(PartFile(2, "Scan")).parent_path().filename(), "Dir0000");
    EXPECT_EQ(documentFileText(PartFile(2, "Scan")), "scan-bytes");
    EXPECT_EQ(documentFileText(PartFile(2, "Data")), "data");
    EXPECT_TRUE(fs::exists(PartFile(2, "HNPI")));

    // Exported and imported again: the same record and files under the next free id.
    const std::string out = root_ + "/out.qxi";
    ASSERT_TRUE(exportPageDocument(Utf8ToWide(out.c_str()).c_str(), 3));
    ASSERT_TRUE(importPageDocument(Utf8ToWide(out.c_str()).c_str()));
    ASSERT_EQ(PageStore.PageCount, 5);
    EXPECT_EQ(PageStore.records[4].pageId, 4);
    EXPECT_EQ(std::u16string(PageStore.records[4].pageName), u"Imported");
    EXPECT_EQ(documentFileText(PartFile(4, "Scan")), "scan-bytes");
    EXPECT_EQ(documentFileText(PartFile(4, "Data")), "data");
    // A handwritten page does not travel as a page document.
    PageStore.records[0].flags |= kPageHandwritten;
    EXPECT_FALSE(exportPageDocument(Utf8ToWide((root_ + "/hw.qxi").c_str()).c_str(), 0));
}

TEST_F(DocumentsTest, CraftedDocumentsAndAFullListAreRefused)
{
    AddPage(0, u"Page");
    CPageRecord good{};
    good.readState = 3;
    CPageRecord foreign = good;
    std::char_traits<char16_t>::copy(foreign.scorePath, u"/etc/passwd", 12);
    CPageRecord unterminated = good;
    for (auto& c : unterminated.pageName)
        c = u'A';
    CPageRecord handwritten = good;
    handwritten.flags = kPageHandwritten;
    struct Case {
        const char* what;
        std::string path;
    } cases[] = {
        {"huge length", Document(good, {"scan", "data", "hnpi"}, 0x7FFFFFF0)},
        {"cut short", Document(good, {"scan", "data", "hnpi"}, 0, 2)},
        {"record cut", Document(good, {}, 0, 2000)},
        {"foreign path", Document(foreign, {"scan", "data", "hnpi"})},
        {"name past its field", Document(unterminated, {"scan", "data", "hnpi"})},
        {"handwritten page", Document(handwritten, {"scan", "data", "hnpi"})},
        {"missing file", root_ + "/none.qxi"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(importPageDocument(Utf8ToWide(c.path.c_str()).c_str())) << c.what;
        EXPECT_EQ(PageStore.PageCount, 1) << c.what;
        EXPECT_FALSE(fs::exists(PartFile(1, "Scan"))) << c.what;
    }
    RecordingAlertBox alerts;
    PageStore.PageCount = MaxPages;
    EXPECT_FALSE(importPageDocument(Utf8ToWide(Document(good, {"a", "b", "c"}).c_str()).c_str()));
    EXPECT_EQ(PageStore.PageCount, MaxPages);
    ASSERT_EQ(alerts.alerts.size(), 1u);
    PageStore.PageCount = 1;
}

// Two programs on one library, both started on its empty page list. The other one adds a score's
// page and writes its index; the page this one adds then, a new score's or an imported one, must
// not take the same id (the ids name the pages' files), and the index keeps both.
TEST_F(DocumentsTest, APageAddedBesideAnotherProgramsGetsAnIdOfItsOwn)
{
    struct Case {
        const char* what;
        bool (*add)(const std::string& document);
    } cases[] = {
        {"a new score", [](const std::string&) { return createScoreEntry(nullptr, nullptr); }},
        {"an imported page", [](const std::string& document) {
             return importPageDocument(Utf8ToWide(document.c_str()).c_str());
         }},
    };
    CPageRecord source{};
    std::char_traits<char16_t>::copy(source.pageName, u"Imported", 9);
    source.readState = 3;
    const std::string document = Document(source, {"scan-bytes", "data", ""});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetPageStore();
        fs::remove(fs::path(library_) / "!Index");
        fs::remove(fs::path(library_) / "!Index.previous");
        ASSERT_TRUE(ReadPageIndex());
        const pid_t other = ::fork();
        if (other == 0)
            ::_exit(createScoreEntry(nullptr, nullptr) && WritePageIndex() ? 0 : 1);
        int status = 0;
        ASSERT_EQ(::waitpid(other, &status, 0), other);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        ASSERT_TRUE(c.add(document));
        ASSERT_TRUE(WritePageIndex());
        ResetPageStore();
        ASSERT_TRUE(ReadPageIndex());
        // Both pages are listed, each under an id of its own (one id for two pages lost one).
        EXPECT_EQ(PageStore.PageCount, 2);
        if (PageStore.PageCount == 2) {
            EXPECT_NE(PageStore.records[0].pageId, PageStore.records[1].pageId);
        }
        forgetHandwritingScoreName();
    }
}

} // namespace
