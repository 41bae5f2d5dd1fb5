/*
 * Checks how moving a page reorders the global PageStore and what the list's rows show. Tests fill
 * the store through Pages, call the list functions, then read back the order, the current index,
 * the shared work count and the index file. The fixture redirects the data folder to a temporary
 * one and swaps the scanned window's refresh for a counter, so neither real data nor a window is
 * involved.
 */
#include "app/PageListBox.h"
#include "pages/PageStore.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/WindowClients.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Lives at namespace scope so that the captureless lambda in SetUp can count into it.
int Retitles = 0;

class PageListBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = fs::temp_directory_path() / ("vt-pagelist-" + std::to_string(::getpid()));
        fs::create_directories(home);
        // Has to precede SetUpFolders, so that the library path asked for below lies in the
        // temporary home.
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        SetUpFolders();
        TCHAR library[kFilePathUnits];
        GetLibraryPath(library, u"");
        index = fs::path(std::u16string(library)) / "!Index";
        fs::create_directories(index.parent_path());
        fs::remove(index);
        ResetPageStore();
        ResetWindowClients();
        Retitles = 0;
        // Installed after ResetWindowClients, so that the reset cannot remove it.
        CoreWindowClients().RefreshScannedWindow = [](int32_t, int32_t) { ++Retitles; };
    }
    void TearDown() override
    {
        ResetPageStore();
        ResetWindowClients();
        unsetenv("XDG_DATA_HOME");
        fs::remove_all(home);
    }
    static void Pages(const std::u16string& names, int32_t current)
    {
        PageStore.PageCount = static_cast<int32_t>(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            // A fresh record keeps reading states and flags of an earlier fill from leaking into
            // this one.
            PageStore.records[i] = CPageRecord{};
            PageStore.records[i].pageName[0] = names[i];
            PageStore.records[i].pageId = static_cast<uint16_t>(i + 1);
        }
        PageStore.CurrentPageIndex = current;
    }
    static std::u16string Order()
    {
        std::u16string s;
        for (int32_t i = 0; i < PageStore.PageCount; ++i)
            s += PageStore.records[i].pageName[0];
        return s;
    }

    fs::path home, index;
};

TEST_F(PageListBoxTest, MovesKeepTheCurrentPage)
{
    struct Case {
        // The destination is a gap counted before the page is taken out: in ABC, moving 0 to 2
        // puts A before C, giving BAC. Moving 1 to 2 therefore changes nothing. Out-of-range gaps
        // are clamped, 10 to the end and -4 to the front.
        int32_t current, source, destination;
        const char16_t* order;
        int32_t newCurrent;
        bool written;
    } const cases[] = {
        {1, 0, 3, u"BCA", 0, true},
        {1, 2, 0, u"CAB", 2, true},
        {1, 0, 10, u"BCA", 0, true},    // past the end: to the end
        {1, 1, 1, u"ABC", 1, false},    // onto itself
        {1, 1, 2, u"ABC", 1, false},
        {0, 0, 2, u"BAC", 1, true},     // the current page itself moves
        {2, 2, -4, u"CAB", 0, true},
        {-1, 0, 3, u"BCA", -1, true},   // no current page stays none
    };
    for (const Case& c : cases) {
        Pages(u"ABC", c.current);
        // Removed for each case, so that the file's existence afterwards shows whether this move
        // wrote it.
        fs::remove(index);
        Retitles = 0;
        PageListWorkCount = 7;
        MovePageInList(0, 0, c.source, c.destination);
        EXPECT_EQ(Order(), c.order) << c.source << " to " << c.destination;
        // A real move starts the shared count again; a move onto itself leaves it alone.
        EXPECT_EQ(PageListWorkCount, c.written ? 0 : 7) << c.source << " to " << c.destination;
        EXPECT_EQ(PageStore.CurrentPageIndex, c.newCurrent) << c.source << " to " << c.destination;
        EXPECT_EQ(fs::exists(index), c.written) << c.source << " to " << c.destination;
        // With no current page the index is -1, which must not be used to look up a record or a
        // letter.
        if (c.current >= 0) {
            EXPECT_EQ(PageStore.records[c.newCurrent].pageName[0], u"ABC"[c.current]) << "the same page stays current";
        }
    }
    // Only a move that changes the current page's index gives the scanned window a new title.
    Pages(u"ABCD", 0);
    Retitles = 0;
    // C goes behind D while A stays at index 0, so no new title is due.
    MovePageInList(0, 0, 2, 4);
    EXPECT_EQ(Order(), u"ABDC");
    EXPECT_EQ(Retitles, 0);
    // C, now last, goes to the front and pushes the current page A from 0 to 1, which brings one
    // refresh.
    MovePageInList(0, 0, 3, 0);
    EXPECT_EQ(Order(), u"CABD");
    EXPECT_EQ(Retitles, 1);
}

TEST_F(PageListBoxTest, RowsShowNameStateAndReadingMark)
{
    Pages(u"PQR", 0);
    PageStore.records[0].readState = 3;
    PageStore.records[0].flags = kPageSelectedForReading;
    PageStore.records[1].readState = 9;   // no text of its own: the row before's stays
    PageStore.records[2].readState = 4;
    const std::vector<PageListRow> rows = PageListRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "P");
    EXPECT_EQ(rows[0].state, u"Read");
    EXPECT_EQ(rows[0].readingMark, u"Yes");
    EXPECT_EQ(rows[1].state, u"Read");
    EXPECT_EQ(rows[1].readingMark, u"No");
    EXPECT_EQ(rows[2].state, u"Read and saved");
    // States 0 to 4 have a key and 5 is the first without one, so the 9 above has none either.
    for (uint8_t s = 0; s < 5; ++s)
        EXPECT_NE(PageReadingStateKey(s), nullptr);
    EXPECT_EQ(PageReadingStateKey(5), nullptr);
    EXPECT_TRUE(FillPageList(PageListDialog, PageListBox, true, true));
    Pages(u"", -1);
    EXPECT_TRUE(FillPageList(0, 0, true, true));
    EXPECT_EQ(PageListDialog, 0u);
}

} // namespace
