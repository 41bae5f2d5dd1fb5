// The handwriting score as a page of the page list: saved to its page's file and opened again from
// the list, a missing file, the title, the main score made from it (its file's name, its zoom and
// its refusals), a page document through the open queue while a score is open, and the score
// backup that undo puts back.
#include "LibraryTestSupport.h"
#include "../platform/RecordingAlertBox.h"
#include "input/InkTestSupport.h"

#include "handwriting/HandwritingDocuments.h"
#include "handwriting/HandwritingParts.h"
#include "handwriting/HandwritingUndo.h"
#include "handwriting/QuiverelState.h"
#include "handwriting/input/InkSymbols.h"
#include "pages/OpenQueue.h"
#include "pages/PageManagerModel.h"
#include "pages/PageStore.h"
#include "pages/ScannedWindow.h"
#include "pages/StandIns.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "score/StaveStreams.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::u16string ScoreTitle;
std::vector<std::u16string> ScoresWritten;
std::vector<double> ZoomsShown;
std::vector<int32_t> PagesShown;
bool ReadingRun = false, DiscardRefused = false, WriteFails = false, ReadFails = false;

std::string scoreDocumentText(const fs::path& p)
{
    return TestLibrary::Text(p);
}

class ScoreDocumentsTest : public InkTest
{
protected:
    void SetUp() override
    {
        InkTest::SetUp();
        lib_.Make("vt-hwscores");
        root_ = lib_.root;
        library_ = lib_.library;
        clearUndoHistory();
        ScorePageCount = 0;
        installHandwritingDocuments();
        // The windows and the main score answered here; the roads between page list, scanned
        // window and documents stay as installed.
        DocumentServices() = {};
        DocumentServices().setWindowTitle = [](const TCHAR* t) { ScoreTitle = t; };
        DocumentServices().readingRunActive = [] { return ReadingRun; };
        DocumentServices().discardMainScore = [] { return !DiscardRefused; };
        DocumentServices().showScannedPage = [](int32_t page) { PagesShown.push_back(page); };
        DocumentServices().writeScoreFromHandwriting = [](const TCHAR* path) {
            ScoresWritten.emplace_back(path);
            return !WriteFails;
        };
        DocumentServices().readScoreFile = [](const TCHAR*) { return !ReadFails; };
        DocumentServices().showMainScore = [](double zoom) { ZoomsShown.push_back(zoom); };
        ScoreTitle.clear();
        ScoresWritten.clear();
        ZoomsShown.clear();
        PagesShown.clear();
        ReadingRun = DiscardRefused = WriteFails = ReadFails = false;
    }
    void TearDown() override
    {
        clearUndoHistory();
        forgetHandwritingScoreName();
        DocumentServices() = {};
        PageManagerHooks() = PageManagerServices{};
        ScannedWindowHooks = ScannedWindowServices{};
        ViewServices().canBeginHandwritingScore = nullptr;
        ResetOpenQueueServices();
        ResetOpenQueue();
        ScorePageCount = 0;
        lib_.Remove();
        InkTest::TearDown();
    }
    CPageRecord& AddPage(uint16_t id, const char16_t* name, bool handwritten)
    {
        CPageRecord& r = PageStore.records[PageStore.PageCount++];
        r = CPageRecord{};
        r.pageId = id;
        r.pageKey = 1000 + id;
        std::char_traits<char16_t>::copy(r.pageName, name, std::char_traits<char16_t>::length(name) + 1);
        r.readState = 3;
        if (handwritten) {
            r.flags = kPageHandwritten | 0x0002;
            std::char_traits<char16_t>::copy(r.scorePath, name, std::char_traits<char16_t>::length(name) + 1);
            r.scorePageNumber = 1;
        }
        return r;
    }
    static fs::path ScoreFile(int32_t page) { return fs::path(WideToUtf8(getHandwritingScorePath(page, nullptr))); }
    std::string PartFile(uint16_t id, const char* kind) const
    {
        TCHAR p[kFolderPathUnits];
        PageFilePath(p, id, kind, nullptr);
        return WideToUtf8(p);
    }
    // Every part's bar list as the score file writes it, with its name.
    static std::vector<std::string> Score()
    {
        std::vector<std::string> out;
        for (int32_t p = 0; p < inkPartCount(); ++p) {
            std::FILE* f = std::tmpfile();
            EXPECT_TRUE(writeBars(f, p));
            std::fflush(f);
            std::rewind(f);
            std::string bytes;
            for (int c; (c = std::fgetc(f)) != EOF;)
                bytes += static_cast<char>(c);
            std::fclose(f);
            out.push_back(WideToUtf8(TrackModel.tracks[p].name) + ":" + bytes);
        }
        return out;
    }
    // Parts with ink of their own, told apart by their strokes and names.
    void InkedParts(int32_t parts)
    {
        MakeParts(parts, 3);
        for (int32_t p = 0; p < parts; ++p) {
            CInkBar* bar = TrackModel.tracks[p].lastBar;
            ASSERT_TRUE(AddStroke(bar, {{10 + p, 20}, {80, 90 + 7 * p}}));
            ASSERT_TRUE(AddStroke(bar, {{30, 40}, {PenLiftMarker, 0}, {50 + p, 60}}));
            const std::u16string name = u"Part " + std::u16string(1, char16_t(u'A' + p));
            std::char_traits<char16_t>::copy(TrackModel.tracks[p].name, name.c_str(), name.size() + 1);
        }
    }
    // The product's name, the hyphen text and the score name.
    static std::u16string Title(const std::u16string& name)
    {
        TCHAR hyphen[64] = {};
        getMessage("MGS_spacedhyphen", hyphen, 64);
        return u"Quiverel" + std::u16string(hyphen) + name;
    }
    TestLibrary lib_;
    std::string root_, library_;
};

TEST_F(ScoreDocumentsTest, AHandwrittenPageSavedAndOpenedAgainFromThePageListGivesTheSameScore)
{
    AddPage(0, u"Scan", false);
    AddPage(5, u"Etude", true);
    PageStore.CurrentPageIndex = 1;
    EXPECT_EQ(selectPageScoreName(1), 1);
    ASSERT_TRUE(currentHandwritingScore());
    InkedParts(2);
    const auto saved = Score();
    ASSERT_TRUE(savePageHandwritingScore());
    const fs::path file = ScoreFile(1);
    EXPECT_EQ(file.parent_path().filename(), "Dir0000");
    EXPECT_EQ(file.filename(), "VLMX0005");
    EXPECT_TRUE(fs::exists(file));
    // Written whole, then renamed: neither the temporary file nor the crash marker is left.
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
    EXPECT_FALSE(fs::exists(file.string() + ".fsavecrash"));

    // The score closed and the scanned page shown; then the handwritten page opened from the list.
    clearHandwritingScoreParts(false);
    PageStore.CurrentPageIndex = 0;
    EXPECT_FALSE(currentHandwritingScore());
    ASSERT_EQ(inkPartCount(), 0);
    OpenEntryScore(1, false);
    EXPECT_EQ(Score(), saved);
    EXPECT_EQ(ScoreTitle, Title(u"Etude"));
    // And through the scanned window's road, which leaves the page current.
    clearHandwritingScoreParts(false);
    ASSERT_TRUE(ScannedWindowHooks.openHandwrittenPage);
    EXPECT_TRUE(ScannedWindowHooks.openHandwrittenPage(1));
    EXPECT_EQ(PageStore.CurrentPageIndex, 1);
    EXPECT_EQ(Score(), saved);

    // A scanned page's files are no handwriting score: nothing is written for it.
    PageStore.CurrentPageIndex = 0;
    EXPECT_FALSE(savePageHandwritingScore());
    EXPECT_FALSE(fs::exists(ScoreFile(0)));
}

// A new or renamed entry takes its place among the handwritten pages, which sort by name, at once:
// left where it was made, it moved at the next sort (the main score discarded) under the page
// list's callers, and opening it from the list opened the score beside it.
TEST_F(ScoreDocumentsTest, AScoreEntryTakesItsPlaceInThePageListAtOnce)
{
    struct Case {
        bool reuseDefault;   // the open score is an empty one under its default name: renamed in place
        const char16_t* file;
        std::vector<std::u16string> before, after;
    } cases[] = {
        {false, u"/elsewhere/Etude.vlm", {u"Scan", u"Quiverel Score 1"}, {u"Scan", u"Etude", u"Quiverel Score 1"}},
        {true, u"/elsewhere/Alto.vlm", {u"Scan", u"Aria", u"Quiverel Score 1"}, {u"Scan", u"Alto", u"Aria"}},
    };
    for (const Case& c : cases) {
        ResetPageStore();
        resetInkParts();
        forgetHandwritingScoreName();
        for (size_t i = 0; i < c.before.size(); ++i)
            AddPage(uint16_t(i), c.before[i].c_str(), i > 0);
        PageStore.CurrentPageIndex = PageStore.PageCount - 1;
        selectPageScoreName(PageStore.CurrentPageIndex);
        ASSERT_TRUE(currentHandwritingScoreFlags());
        if (c.reuseDefault)
            *currentHandwritingScoreFlags() |= kScoreEntryDefaultName;
        ASSERT_TRUE(createScoreEntry(c.file, nullptr));
        ASSERT_EQ(PageStore.PageCount, int32_t(c.after.size()));
        for (int32_t i = 0; i < PageStore.PageCount; ++i)
            EXPECT_EQ(std::u16string(PageStore.records[i].pageName), c.after[size_t(i)]) << i;
        ASSERT_TRUE(currentHandwritingScore());
        EXPECT_EQ(std::u16string(currentHandwritingScore()->name), c.after[1]);
        EXPECT_EQ(PageStore.CurrentPageIndex, 1);
        // The next sort finds nothing to move.
        EXPECT_EQ(SortPageEntries(false, 1), 1);
    }
}

// Closing the main score sorts the page list; the entry asked for is the one opened, wherever the
// sort put it (the score beside it was opened, and named after it).
TEST_F(ScoreDocumentsTest, AnEntryOpenedFromThePageListFollowsItsRecordThroughTheSort)
{
    AddPage(0, u"Scan", false);
    AddPage(1, u"Quiverel Score 1", true);
    AddPage(2, u"Etude", true);
    PageStore.CurrentPageIndex = 0;
    // The main score's discard sorts as it closes.
    PageManagerHooks().dismissScannedAndOutput = [] { SortPageEntries(false, -1); };
    OpenEntryScore(2, false);
    EXPECT_EQ(ScoreTitle, Title(u"Etude"));
    ASSERT_TRUE(currentHandwritingScore());
    EXPECT_EQ(std::u16string(currentHandwritingScore()->name), u"Etude");
    const std::u16string names[] = {u"Scan", u"Etude", u"Quiverel Score 1"};
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(std::u16string(PageStore.records[i].pageName), names[i]) << i;
}

TEST_F(ScoreDocumentsTest, AMissingScoreFileOpensAnEmptyScoreTitledWithItsName)
{
    struct Case {
        const char16_t* name;
        bool busyWorker, keptMainScore;   // either refuses the load: nothing changes
    } cases[] = {
        {u"Song 100% done", false, false},
        {u"Etude", true, false},
        {u"Etude", false, true},
    };
    for (const Case& c : cases) {
        ResetPageStore();
        resetInkParts();
        forgetHandwritingScoreName();
        ScoreTitle.clear();
        AddPage(0, u"Scan", false);
        AddPage(0x21, c.name, true);
        InkedParts(1);   // whatever was open before, the scanned page's
        PageStore.CurrentPageIndex = 0;
        bool (*busy)(int32_t) = [](int32_t) { return false; };
        ViewServices().waitForRecognitionIdle = c.busyWorker ? busy : nullptr;
        DiscardRefused = c.keptMainScore;
        const bool refused = c.busyWorker || c.keptMainScore;
        for (int road = 0; road < 2; ++road) {
            PageStore.CurrentPageIndex = 0;
            if (road == 0)
                OpenEntryScore(1, false);
            else
                EXPECT_FALSE(ScannedWindowHooks.openHandwrittenPage(1));
            EXPECT_EQ(inkPartCount(), refused ? 1 : 0) << WideToUtf8(c.name);
            EXPECT_EQ(ScoreTitle, refused ? u"" : Title(c.name)) << WideToUtf8(c.name);
            if (refused) {   // the open score's page stays current: no save goes to the other's file
                EXPECT_EQ(PageStore.CurrentPageIndex, road == 0 ? -1 : 0) << WideToUtf8(c.name);
            }
        }
        DiscardRefused = false;
        // The page keeps its name as it was, "%" and all.
        EXPECT_EQ(std::u16string(PageStore.records[1].pageName), c.name);
    }
    ViewServices().waitForRecognitionIdle = nullptr;
}

// The output window takes the handwriting window's zoom only for a score that begins: a worker
// still busy when the wait runs out, or a main score the user keeps, leaves the zoom it had.
TEST_F(ScoreDocumentsTest, AScoreThatDoesNotBeginLeavesTheZoomAsItWas)
{
    static int zoomSwitches;
    static bool workerBusy, discardDeclined;
    const HandwritingViewServices saved = ViewServices();
    ViewServices().useHandwritingWindowZoom = [] { ++zoomSwitches; };
    ViewServices().waitForRecognitionIdle = [](int32_t) { return !workerBusy; };
    ViewServices().discardMainScore = [] { return !discardDeclined; };
    struct Case {
        const char* name;
        bool busy, declined, begins;
    } cases[] = {
        {"the worker busy past the wait", true, false, false},
        {"the main score kept", false, true, false},
        {"a score that begins", false, false, true},
    };
    for (const Case& c : cases) {
        zoomSwitches = 0;
        workerBusy = c.busy;
        discardDeclined = c.declined;
        EXPECT_EQ(beginHandwritingScore(false, nullptr, 0, false), c.begins) << c.name;
        EXPECT_EQ(zoomSwitches, c.begins ? 1 : 0) << c.name;
    }
    ViewServices() = saved;
}

TEST_F(ScoreDocumentsTest, TheTitleRenamesOnlyTheOpenHandwrittenPage)
{
    AddPage(0, u"Scan", false);
    AddPage(1, u"Old", true);
    PageStore.CurrentPageIndex = 1;
    selectPageScoreName(1);
    refreshHandwritingTitle();
    EXPECT_EQ(ScoreTitle, Title(u"Old"));
    // A scanned page current: the title still names the score, the scanned page keeps its name.
    PageStore.CurrentPageIndex = 0;
    refreshHandwritingTitle();
    EXPECT_EQ(std::u16string(PageStore.records[0].pageName), u"Scan");
    // No score open: the product's name alone.
    forgetHandwritingScoreName();
    refreshHandwritingTitle();
    EXPECT_EQ(ScoreTitle, u"Quiverel");
    // A page that is not handwritten leaves the current score name as it was.
    PageStore.CurrentPageIndex = 1;
    selectPageScoreName(1);
    selectPageScoreName(0);
    ASSERT_TRUE(currentHandwritingScore());
    EXPECT_EQ(std::u16string(currentHandwritingScore()->name), u"Old");
}

TEST_F(ScoreDocumentsTest, TheMainScoreMadeFromHandwritingKeepsItsZoomInRange)
{
    AddPage(3, u"Etude", true);
    PageStore.CurrentPageIndex = 0;
    selectPageScoreName(0);
    static double fit;
    // The fit is measured in the output window, shown first (it was never made, and the score
    // read stayed out of sight).
    static std::vector<std::string> steps;
    DocumentServices().showOutputWindow = [] { steps.push_back("show"); };
    DocumentServices().fitPageZoom = [] {
        steps.push_back("fit");
        return fit;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        double fit, zoom;
    } cases[] = {{1.5, 1.5}, {0.01, 0.1}, {-3, 0.1}, {20, 8}, {inf, 8}, {nan, 0.1}, {0.1, 0.1}, {8, 8}};
    for (const Case& c : cases) {
        ZoomsShown.clear();
        fit = c.fit;
        ASSERT_TRUE(makeMainScoreFromHandwriting()) << c.fit;
        ASSERT_EQ(ZoomsShown.size(), 1u) << c.fit;
        EXPECT_DOUBLE_EQ(ZoomsShown[0], c.zoom) << c.fit;
    }
    EXPECT_EQ(steps.size(), 2 * std::size(cases));
    EXPECT_EQ(steps[0], "show");
    EXPECT_EQ(steps[1], "fit");
    steps.clear();
    // Written in the library as "<score name>.opt".
    ASSERT_FALSE(ScoresWritten.empty());
    EXPECT_EQ(fs::path(WideToUtf8(ScoresWritten.back().c_str())), fs::path(library_) / "Etude.opt");

    struct Refusal {
        const char* what;
        bool* flag;
        bool writes;
    } refusals[] = {
        {"a reading run", &ReadingRun, false},
        {"the main score kept", &DiscardRefused, false},
        {"the file not written", &WriteFails, true},
        {"the file not read", &ReadFails, true},
    };
    for (const Refusal& r : refusals) {
        ScoresWritten.clear();
        ZoomsShown.clear();
        *r.flag = true;
        EXPECT_FALSE(makeMainScoreFromHandwriting()) << r.what;
        EXPECT_EQ(ScoresWritten.size(), r.writes ? 1u : 0u) << r.what;
        EXPECT_TRUE(ZoomsShown.empty()) << r.what;
        EXPECT_TRUE(steps.empty()) << r.what;
        *r.flag = false;
    }
}

TEST_F(ScoreDocumentsTest, AScoreBeginsBesideAReadingRunOnlyWhenItsPageAllowsIt)
{
    AddPage(0, u"Reading", false);
    AddPage(1, u"Allowing", false).flags |= 1;
    static int32_t reading;
    struct Case {
        int32_t reading;
        bool begins;
    } cases[] = {{-1, true}, {0, false}, {1, true}, {7, false}};
    for (const Case& c : cases) {
        reading = c.reading;
        PageStoreHooks.readingPageIndex = [] { return reading; };
        EXPECT_EQ(canBeginHandwritingScore(), c.begins) << c.reading;
        EXPECT_EQ(ViewServices().canBeginHandwritingScore(), c.begins) << c.reading;
    }
    PageStoreHooks.readingPageIndex = nullptr;
}

TEST_F(ScoreDocumentsTest, ScoreFileLeavesStayInTheLibrary)
{
    struct Case {
        std::u16string name, leaf;
    } cases[] = {
        {u"Etude", u"Etude"},
        {u"../../etc/passwd", u"etcpasswd"},
        {u".profile", u"profile"},
        {u" . hidden", u"hidden"},
        {u"a\\b/c", u"abc"},
        {u"", u"Quiverel"},
        {u"///", u"Quiverel"},
        {std::u16string(300, u'x'), std::u16string(200, u'x')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(safeScoreFileLeaf(c.name.c_str()), c.leaf) << WideToUtf8(c.name.c_str());
    EXPECT_EQ(safeScoreFileLeaf(nullptr), u"Quiverel");
}

TEST_F(ScoreDocumentsTest, PageDocumentsThroughTheOpenQueueLeaveTheOpenScoreAlone)
{
    CPageRecord& scan = AddPage(0, u"Scanned", false);
    AddPage(1, u"Etude", true);
    PageStore.CurrentPageIndex = 1;
    selectPageScoreName(1);
    InkedParts(2);
    const auto open = Score();
    fs::create_directories(fs::path(PartFile(0, "Scan")).parent_path());
    std::ofstream(PartFile(0, "Scan"), std::ios::binary) << "scan-bytes";
    std::ofstream(PartFile(0, "Data"), std::ios::binary) << "page-data";
    const std::string doc = root_ + "/page.qxi";
    ASSERT_TRUE(exportPageDocument(Utf8ToWide(doc.c_str()).c_str(), 0));
    EXPECT_TRUE(fs::exists(doc));

    // Crafted copies of it: a length far beyond the file, cut short, a score path outside.
    const std::string bytes = scoreDocumentText(doc);
    auto write = [&](const std::string& name, std::string b) {
        const std::string path = root_ + "/" + name;
        std::ofstream(path, std::ios::binary) << b;
        return path;
    };
    std::string huge = bytes;
    huge[1 + sizeof(CPageRecord) + 3] = '\x7f';
    std::string foreign = bytes;
    const std::u16string outside = u"/etc/passwd";
    const size_t at = size_t(reinterpret_cast<const char*>(scan.scorePath) - reinterpret_cast<const char*>(&scan));
    std::memcpy(&foreign[1 + at], outside.c_str(), (outside.size() + 1) * 2);
    const std::string crafted[] = {write("huge.qxi", huge), write("cut.qxi", bytes.substr(0, bytes.size() - 3)),
                                   write("foreign.qxi", foreign)};
    installHandwritingDocuments();   // the open queue's road, with the services of this test again
    DocumentServices().showScannedPage = [](int32_t page) { PagesShown.push_back(page); };
    for (const std::string& path : crafted) {
        InsertIntoOpenQueue(OpenQueue.entries.size(), Utf8ToWide(path.c_str()), u"");
        OpenPendingFiles();
        EXPECT_EQ(PageStore.PageCount, 2) << path;
        EXPECT_EQ(Score(), open) << path;
        EXPECT_EQ(PageStore.CurrentPageIndex, 1) << path;
        EXPECT_FALSE(fs::exists(PartFile(2, "Scan"))) << path;
    }
    EXPECT_TRUE(PagesShown.empty());

    // The document itself comes back as a page with its files, under the next free id.
    InsertIntoOpenQueue(OpenQueue.entries.size(), Utf8ToWide(doc.c_str()), u"");
    OpenPendingFiles();
    ASSERT_EQ(PageStore.PageCount, 3);
    EXPECT_EQ(PageStore.records[2].pageId, 2);
    EXPECT_EQ(std::u16string(PageStore.records[2].pageName), u"Scanned");
    EXPECT_EQ(scoreDocumentText(PartFile(2, "Scan")), "scan-bytes");
    EXPECT_EQ(scoreDocumentText(PartFile(2, "Data")), "page-data");
    EXPECT_EQ(PagesShown, std::vector<int32_t>{2});
}

TEST_F(ScoreDocumentsTest, UndoPutsTheScoreBackupBackAndDropsTheHistory)
{
    AddPage(4, u"Etude", true);
    PageStore.CurrentPageIndex = 0;
    selectPageScoreName(0);
    InkedParts(1);
    const auto first = Score();
    ASSERT_TRUE(savePageHandwritingScore());
    // Taken only while the main score has pages and the handwriting score no parts.
    EXPECT_FALSE(backupScoreForUndo());
    clearHandwritingScoreParts(true);
    EXPECT_FALSE(backupScoreForUndo());
    ScorePageCount = 1;
    ASSERT_TRUE(backupScoreForUndo());
    EXPECT_TRUE(fs::exists(fs::path(library_) / "QXScoreUndo.vlm"));
    EXPECT_TRUE(canUndo());
    // Another score written over the page's file meanwhile.
    InkedParts(3);
    ASSERT_TRUE(savePageHandwritingScore());
    ASSERT_TRUE(undoOrRedo(true));
    EXPECT_EQ(Score(), first);
    EXPECT_FALSE(canUndo());
    EXPECT_FALSE(canRedo());
    EXPECT_FALSE(fs::exists(ScoreFile(0).string() + ".undo"));
    // The restored file opens as that score.
    clearHandwritingScoreParts(true);
    ASSERT_TRUE(reopenCurrentHandwritingScore());
    EXPECT_EQ(Score(), first);
    // A file cut short opens as nothing: the score stays, the file keeps its bytes.
    const std::string cut = scoreDocumentText(ScoreFile(0)).substr(0, 40);
    std::ofstream(ScoreFile(0), std::ios::binary | std::ios::trunc) << cut;
    RecordingAlertBox alerts;
    EXPECT_FALSE(reopenCurrentHandwritingScore());
    ASSERT_FALSE(alerts.alerts.empty());
    EXPECT_EQ(alerts.alerts.back().message, u"Sorry, this score may be corrupted and could not be opened.");
    EXPECT_EQ(Score(), first);
    EXPECT_EQ(scoreDocumentText(ScoreFile(0)), cut);
}

// ---- The My Scores list ---------------------------------------------------------------------------

class MyScoresTest : public ScoreDocumentsTest
{
protected:
    void SetUp() override
    {
        ScoreDocumentsTest::SetUp();
        ResetPageStore();
        HandSettings() = {};
    }
    void TearDown() override
    {
        ResetPageStore();
        HandSettings() = {};
        ScoreDocumentsTest::TearDown();
    }
    // A part of every symbol type, each on a stroke of its own in its last bar.
    static void EverySymbolType(int32_t part)
    {
        CInkBar* bar = TrackModel.tracks[part].lastBar;
        for (uint8_t type = 1; type <= 11; ++type) {
            ASSERT_TRUE(AddStroke(bar, {{100 + type, 300}, {120 + type, 340 + part}}));
            CInkSymbol* symbol = newSymbolRecord(bar, type % 2, type * 5);
            symbol->type = type;
            symbol->payload = newSymbolPayload(type);
            placeSymbol(bar, bar->lastStroke, false);
        }
    }
    static std::vector<std::u16string> Names()
    {
        std::vector<std::u16string> out;
        for (int32_t i = 0; i < savedScoreCount(); ++i)
            out.emplace_back(savedScoreAt(i)->name);
        return out;
    }
    static int32_t PageOf(const std::u16string& name)
    {
        for (int32_t i = 0; i < PageStore.PageCount; ++i)
            if (name == PageStore.records[i].pageName)
                return i;
        return -1;
    }
    fs::path Export(const std::u16string& name, const char* ending) const
    {
        return fs::path(library_) / (WideToUtf8(name.c_str()) + ending);
    }
    void Touch(const fs::path& p) { std::ofstream(p, std::ios::binary) << p.filename().string(); }
    // Entries of these names, none open.
    void Entries(std::initializer_list<const char16_t*> names)
    {
        uint16_t id = 1;
        for (const char16_t* name : names)
            AddPage(id++, name, true);
        selectPageScoreName(-1);
    }
};

TEST_F(MyScoresTest, ATwoPartScoreSavedClosedAndOpenedFromMyScoresIsEqual)
{
    AddPage(0, u"Scan", false);
    ASSERT_TRUE(createScoreEntry(nullptr, nullptr));
    InkedParts(2);
    EverySymbolType(0);
    EverySymbolType(1);
    const auto saved = Score();
    ASSERT_TRUE(savePageHandwritingScore());
    // A second score begun and saved: it takes a page and a file of its own.
    ASSERT_TRUE(createScoreEntry(nullptr, nullptr));
    clearHandwritingScoreParts(true);
    InkedParts(1);
    ASSERT_TRUE(savePageHandwritingScore());
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Quiverel Score 1", u"Quiverel Score 2"}));
    EXPECT_EQ(HandSettings().untitledCounter, 3);

    clearHandwritingScoreParts(false);
    ASSERT_TRUE(openHandwrittenPage(PageOf(u"Quiverel Score 1")));
    EXPECT_EQ(Score(), saved);
    EXPECT_EQ(ScoreTitle, Title(u"Quiverel Score 1"));
    // Opening one score never renames the other's page after the score open before.
    ASSERT_TRUE(openHandwrittenPage(PageOf(u"Quiverel Score 2")));
    EXPECT_EQ(inkPartCount(), 1);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Quiverel Score 1", u"Quiverel Score 2"}));
    EXPECT_EQ(std::u16string(currentHandwritingScore()->name), u"Quiverel Score 2");

    // A score saved without parts is whole too: it opens empty, with nothing reported.
    ASSERT_TRUE(createScoreEntry(nullptr, nullptr));
    clearHandwritingScoreParts(true);
    ASSERT_TRUE(savePageHandwritingScore());
    RecordingAlertBox alerts;
    EXPECT_FALSE(openHandwrittenPage(PageOf(u"Quiverel Score 3")));
    EXPECT_TRUE(alerts.alerts.empty());
    EXPECT_EQ(inkPartCount(), 0);
    EXPECT_EQ(std::u16string(currentHandwritingScore()->name), u"Quiverel Score 3");
}

TEST_F(MyScoresTest, ADamagedScoreFileIsRefusedAndTheOpenScoreAndTheFileStay)
{
    ASSERT_TRUE(createScoreEntry(nullptr, nullptr));
    InkedParts(2);
    EverySymbolType(0);
    ASSERT_TRUE(savePageHandwritingScore());
    const fs::path damagedFile = ScoreFile(PageStore.CurrentPageIndex);
    const std::string good = scoreDocumentText(damagedFile);
    ASSERT_GT(good.size(), 64u);
    ASSERT_TRUE(createScoreEntry(nullptr, nullptr));
    clearHandwritingScoreParts(true);
    InkedParts(1);
    const auto open = Score();
    const int32_t openPage = PageStore.CurrentPageIndex;

    std::string noise(good.size(), '\0');
    uint32_t seed = 12345;
    for (char& c : noise)
        c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {{"cut", good.substr(0, good.size() / 2)}, {"random bytes", noise}};
    const std::u16string sorry = u"Sorry, this score may be corrupted and could not be opened.";
    RecordingAlertBox alerts;
    for (const Case& c : cases) {
        std::ofstream(damagedFile, std::ios::binary | std::ios::trunc) << c.bytes;
        alerts.alerts.clear();
        EXPECT_FALSE(openHandwrittenPage(PageOf(u"Quiverel Score 1"))) << c.what;
        ASSERT_FALSE(alerts.alerts.empty()) << c.what;
        EXPECT_EQ(alerts.alerts.back().message, sorry) << c.what;
        EXPECT_EQ(Score(), open) << c.what;
        EXPECT_EQ(PageStore.CurrentPageIndex, openPage) << c.what;
        EXPECT_EQ(std::u16string(currentHandwritingScore()->name), u"Quiverel Score 2") << c.what;
        // A save goes to the open score's own file; the damaged one keeps its bytes.
        ASSERT_TRUE(savePageHandwritingScore()) << c.what;
        EXPECT_EQ(scoreDocumentText(damagedFile), c.bytes) << c.what;
        EXPECT_TRUE(ScannedWindowHooks.openHandwrittenPage(openPage)) << c.what;
        alerts.alerts.clear();
        EXPECT_FALSE(ScannedWindowHooks.openHandwrittenPage(PageOf(u"Quiverel Score 1"))) << c.what;
        ASSERT_FALSE(alerts.alerts.empty()) << c.what;
        EXPECT_EQ(alerts.alerts.back().message, sorry) << c.what;
        EXPECT_EQ(Score(), open) << c.what;
        EXPECT_EQ(scoreDocumentText(damagedFile), c.bytes) << c.what;
    }
}

TEST_F(MyScoresTest, NewEntriesAreNamedOnFromTheNamesTaken)
{
    struct Case {
        std::initializer_list<const char16_t*> entries;
        const char16_t* path;
        const char16_t* name;
    } cases[] = {
        {{u"Quiverel Score 1", u"Quiverel Score 3"}, nullptr, u"Quiverel Score 2"},
        {{u"Etude 7"}, u"/somewhere/Etude 7.vlm", u"Etude 8"},
        {{u"Song"}, u"/somewhere/Song.vlm", u"Song 2"},
    };
    for (const Case& c : cases) {
        ResetPageStore();
        resetInkParts();
        Entries(c.entries);
        ASSERT_TRUE(createScoreEntry(c.path, nullptr));
        ASSERT_TRUE(currentHandwritingScore());
        EXPECT_EQ(std::u16string(currentHandwritingScore()->name), c.name);
        EXPECT_EQ(savedScoreCount(), int32_t(c.entries.size()) + 1);
        EXPECT_EQ(*currentHandwritingScoreFlags(), kScoreEntryListed | kScoreEntryDefaultName);
    }
    // An empty score under a default name takes the next name in its own place.
    ASSERT_TRUE(createScoreEntry(nullptr, nullptr));
    const int32_t pages = PageStore.PageCount;
    ASSERT_TRUE(createScoreEntry(nullptr, u"Sketch "));
    EXPECT_EQ(PageStore.PageCount, pages);
    EXPECT_EQ(std::u16string(currentHandwritingScore()->name), u"Sketch 1");
}

TEST_F(MyScoresTest, DeletingTheOpenEmptyDefaultScoreGivesItsNumberBack)
{
    Entries({u"Etude", u"Quiverel Score 4", u"Song"});
    PageStore.CurrentPageIndex = 1;
    selectPageScoreName(1);
    HandSettings().untitledCounter = 5;
    const fs::path file = ScoreFile(1);
    fs::create_directories(file.parent_path());
    Touch(file);
    for (const char* ending : {".xml", ".mid", ".opt"})
        Touch(Export(u"Quiverel Score 4", ending));
    Touch(Export(u"Song", ".mid"));
    ASSERT_TRUE(deleteScore(1));
    EXPECT_EQ(HandSettings().untitledCounter, 4);
    EXPECT_FALSE(fs::exists(file));
    for (const char* ending : {".xml", ".mid", ".opt"})
        EXPECT_FALSE(fs::exists(Export(u"Quiverel Score 4", ending))) << ending;
    EXPECT_TRUE(fs::exists(Export(u"Song", ".mid")));
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Etude", u"Song"}));
    EXPECT_FALSE(currentHandwritingScore());
    EXPECT_EQ(ScoreTitle, u"Quiverel");

    // Another entry deleted: the open one stays open; the counter only follows its own name.
    PageStore.CurrentPageIndex = 1;
    selectPageScoreName(1);
    HandSettings().untitledCounter = 5;
    ASSERT_TRUE(deleteScore(0));
    EXPECT_EQ(std::u16string(currentHandwritingScore()->name), u"Song");
    EXPECT_EQ(HandSettings().untitledCounter, 5);
    EXPECT_FALSE(deleteScore(3));
}

TEST_F(MyScoresTest, PurgingDeletesTheMarkedEntriesAndKeepsTheOpenOne)
{
    Entries({u"A", u"B", u"C", u"D"});
    PageStore.CurrentPageIndex = 3;
    selectPageScoreName(3);
    *savedScoreFlagsAt(0) |= kScoreEntryDeleted;
    *savedScoreFlagsAt(1) |= kScoreEntryDeleted;   // two in a row: the second moves into the first's place
    *savedScoreFlagsAt(2) |= kScoreEntryChanged;
    purgeDeletedScores();
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"C", u"D"}));
    EXPECT_EQ(*savedScoreFlagsAt(0), kScoreEntryChanged);
    EXPECT_EQ(std::u16string(currentHandwritingScore()->name), u"D");
    // The open entry marked too: it goes, and none is open.
    *savedScoreFlagsAt(1) |= kScoreEntryDeleted;
    purgeDeletedScores();
    EXPECT_EQ(Names(), std::vector<std::u16string>{u"C"});
    EXPECT_FALSE(currentHandwritingScore());
}

TEST_F(MyScoresTest, RenamingKeepsNamesInsideTheLibraryAndTheExportsFollow)
{
    Entries({u"Etude", u"Song"});
    PageStore.CurrentPageIndex = 0;
    selectPageScoreName(0);
    struct Refused {
        const char16_t* name;
    } refused[] = {{u""}, {u"a:b"}, {u".hidden"}, {u"../x"}, {u"song"}, {u"a/b"}};
    for (const Refused& r : refused) {
        EXPECT_FALSE(renameScore(0, r.name)) << WideToUtf8(r.name);
        EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Etude", u"Song"})) << WideToUtf8(r.name);
    }
    // No files yet: only the entry and its page change; its own name again is no clash.
    ASSERT_TRUE(renameScore(0, u"Etude (2) [draft]"));
    EXPECT_TRUE(renameScore(0, u"etude (2) [DRAFT]"));
    EXPECT_EQ(std::u16string(PageStore.records[0].pageName), u"etude (2) [DRAFT]");
    EXPECT_EQ(ScoreTitle, Title(u"etude (2) [DRAFT]"));

    Touch(Export(u"etude (2) [DRAFT]", ".xml"));
    Touch(Export(u"etude (2) [DRAFT]", ".mid"));
    Touch(Export(u"Prelude", ".mid"));
    EXPECT_FALSE(renameScore(0, u"Prelude"));   // its ".mid" would go over another file
    EXPECT_TRUE(fs::exists(Export(u"etude (2) [DRAFT]", ".xml")));
    ASSERT_TRUE(renameScore(0, u"Nocturne"));
    EXPECT_EQ(scoreDocumentText(Export(u"Nocturne", ".xml")), "etude (2) [DRAFT].xml");
    EXPECT_TRUE(fs::exists(Export(u"Nocturne", ".mid")));
    EXPECT_FALSE(fs::exists(Export(u"etude (2) [DRAFT]", ".xml")));
    EXPECT_EQ(*savedScoreFlagsAt(0) & kScoreEntryDefaultName, 0u);
    // A long name is cut to 992 units.
    ASSERT_TRUE(renameScore(1, std::u16string(1000, u'x').c_str()));
    EXPECT_EQ(std::u16string(savedScoreAt(1)->name).size(), 992u);
}

TEST_F(MyScoresTest, FindingAnEntryIgnoresCaseAndTheScoreFileEnding)
{
    Entries({u"Etude", u"Song", u"Etude.vlm.x"});
    struct Case {
        std::u16string text;
        int32_t n, found;
        std::u16string left;
    } cases[] = {
        {u"etude", -1, 0, u"etude"},   {u"SONG.VLM", -1, 1, u"SONG"}, {u"Song.zxh", 1, -1, u"Song"},
        {u".vlm", -1, -1, u".vlm"},    {u"Etude.vlm.x", -1, 2, u"Etude.vlm.x"}, {u"Prelude", -1, -1, u"Prelude"},
    };
    for (Case& c : cases) {
        std::u16string text = c.text;
        EXPECT_EQ(findScoreEntry(text.data(), c.n), c.found) << WideToUtf8(c.text.c_str());
        EXPECT_EQ(std::u16string(text.c_str()), c.left) << WideToUtf8(c.text.c_str());
    }
}

} // namespace
