// The score files the program tests open (tests/fixtures/program/melody.opt and overfull.opt): a one-page melody on
// one treble staff in two systems, made here by the score file writer. With VT_WRITE_FIXTURES set
// in the environment the test writes the fixture anew; otherwise it checks that the committed file
// still reads into the same staves.
#include "../render/StreamBuilder.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"
#include "score/StaveStreams.h"
#include "score/StreamChecker.h"
#include "reading/interpretation/StaveStreamItems.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// The page is a 300 dpi scan; the places below are meant in its pixels.
constexpr int PageDpi = 300;

// A staff record's place is stored in 1/127 inch, not in the page's pixels. The file keeps places in
// units of two of the stream's, so they are even, as a read gives them.
int StoredPosition(int pixels) { return 2 * int(std::lround(pixels * 127.0 / PageDpi / 2)); }

// The page size is kept in tenths of a millimetre, also even in the file.
int StoredPageSize(int pixels) { return 2 * int(std::lround(pixels * 254.0 / PageDpi / 2)); }

// Each 4/4 bar: four quavers and two crotchets; overfull, the last crotchet is a minim (five beats).
// Staff `index` of a system of `staves` (the melody alone: index 0 of 1).
std::vector<uint8_t> MelodyStaff(bool overfull, int index = 0, int staves = 1)
{
    StreamBuilder b;
    NoteSpec half;
    half.duration = overfull ? 6 : 5;
    const int systemGap = staves == 1 ? 160 : 180, staffGap = 55;
    for (int system = 0; system < 2; ++system) {
        b.StaffRecord(StoredPosition(60), StoredPosition((staves == 1 ? 120 : 60) + systemGap * system + staffGap * index));
        b.Clef(1).Key(1, true);
        if (system == 0)
            b.Time(4, 5);
        for (int bar = 0; bar < 3; ++bar) {
            b.Beamed({14 + bar, 15 + bar, 16 + bar, 17 + bar}).Note({18 - bar}, 5);
            half.positions = {12 + 2 * bar};
            b.Note(half);
            b.Bar(system == 1 && bar == 2 ? 7 : 0);
        }
        b.SystemBreak();   // every system's part of a staff ends with a system break
    }
    b.PageBreak().EndOfStream();
    return b.bytes;
}

std::vector<uint8_t> SlotBytes(int slot)
{
    const uint8_t* d = StaveStreamTable.data[slot];
    return d ? std::vector<uint8_t>(d, d + StaveStreamTable.lengths[slot]) : std::vector<uint8_t>{};
}

void ClearStreams()
{
    for (int s = 0; s < UsedStreamSlots; ++s) {
        FreeScoreStream(s);
        StaveStreamTable.lengths[s] = 0;
    }
    ResetScoreStreamState();
    ResetScorePages();
}

// The one page of the streams made: its index, size and staff metrics.
void MakeOnePage()
{
    ASSERT_TRUE(BuildPageIndex());
    ASSERT_EQ(ScorePageCount, 1);
    ASSERT_EQ(CheckScoreStreams(), "");
    ScorePageTable[0] = ScorePageEntry{1, PageDpi, 1000};
    // A page of 640 by 420 of its pixels.
    ScorePageWidth = OutputPageData.pageWidth = StoredPageSize(640);
    ScorePageHeight = OutputPageData.pageHeight = StoredPageSize(420);
    // A staff of 7 mm on a staff width of 170 mm (tenths of a millimetre), as a printed part has.
    ScoreStaffHeight = 70;
    ScoreStaffWidth = 1700;
    CurrentScorePage = 1;
}

class ScoreFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("vt-scorefixture-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        SetUpFolders();
        SetUpZozerEruroFolder(false);
        ScoreServices services;
        services.libraryPath = GetLibraryPath;
        InstallScoreServices(services);
        ClearStreams();
    }
    void TearDown() override
    {
        ClearStreams();
        InstallScoreServices(ScoreServices{});
        unsetenv("XDG_DATA_HOME");
        fs::remove_all(root);
    }
    fs::path root;
};

TEST_F(ScoreFixture, TheProgramTestsScoreIsWhatTheWriterMakes)
{
  for (const bool overfull : {false, true}) {
    SCOPED_TRACE(overfull);
    ClearStreams();
    const std::vector<uint8_t> staff = MelodyStaff(overfull);
    const std::vector<uint8_t> base = {SystemBreakItem, SystemBreakItem, PageBreakItem, EndOfStreamItem};
    ASSERT_TRUE(AppendToScoreStream(0, base.data(), int32_t(base.size())));
    ASSERT_TRUE(AppendToScoreStream(1, staff.data(), int32_t(staff.size())));
    StaffIsTextStaff[0] = 1;
    StaffLineCount[0] = 0;
    StaffLineCount[1] = 5;
    OutputPageData.staffCount = 2;
    std::u16string(u"Flute").copy(OutputPageData.staffNames[1], 20);
    MakeOnePage();
    if (HasFatalFailure())
        return;

    const char* name = overfull ? "overfull.opt" : "melody.opt";
    const fs::path written = root / name;
    const std::string wide = written.string();
    ASSERT_TRUE(WriteScoreFile(std::u16string(wide.begin(), wide.end()).c_str(), false, 0, false, false, true));
    const fs::path fixture = fs::path(VT_FIXTURES_DIR) / "program" / name;
    if (std::getenv("VT_WRITE_FIXTURES")) {
        fs::create_directories(fixture.parent_path());
        fs::copy_file(written, fixture, fs::copy_options::overwrite_existing);
    }

    ClearStreams();
    const std::string path = fixture.string();
    ASSERT_TRUE(ReadScoreFile(std::u16string(path.begin(), path.end()).c_str(), false, false));
    EXPECT_EQ(ScorePageCount, 1);
    EXPECT_EQ(SlotBytes(1), staff);
    EXPECT_EQ(std::u16string(OutputPageData.staffNames[1]), u"Flute");
    EXPECT_EQ(OutputPageData.pageWidth, StoredPageSize(640));
    EXPECT_EQ(OutputPageData.pageHeight, StoredPageSize(420));
  }
}

// The trio (tests/fixtures/program/trio.opt): the melody on three staves of one system each time, for
// what acts on every staff at once.
TEST_F(ScoreFixture, TheProgramTestsTrioIsWhatTheWriterMakes)
{
    const std::vector<uint8_t> base = {SystemBreakItem, SystemBreakItem, PageBreakItem, EndOfStreamItem};
    ASSERT_TRUE(AppendToScoreStream(0, base.data(), int32_t(base.size())));
    StaffIsTextStaff[0] = 1;
    StaffLineCount[0] = 0;
    const char16_t* names[] = {u"Flute", u"Oboe", u"Clarinet"};
    std::vector<std::vector<uint8_t>> staves;
    for (int s = 0; s < 3; ++s) {
        staves.push_back(MelodyStaff(false, s, 3));
        ASSERT_TRUE(AppendToScoreStream(1 + s, staves.back().data(), int32_t(staves.back().size())));
        StaffLineCount[1 + s] = 5;
        std::u16string(names[s]).copy(OutputPageData.staffNames[1 + s], 20);
    }
    OutputPageData.staffCount = 4;
    MakeOnePage();
    if (HasFatalFailure())
        return;
    const fs::path written = root / "trio.opt";
    const std::string wide = written.string();
    ASSERT_TRUE(WriteScoreFile(std::u16string(wide.begin(), wide.end()).c_str(), false, 0, false, false, true));
    const fs::path fixture = fs::path(VT_FIXTURES_DIR) / "program" / "trio.opt";
    if (std::getenv("VT_WRITE_FIXTURES"))
        fs::copy_file(written, fixture, fs::copy_options::overwrite_existing);

    ClearStreams();
    const std::string path = fixture.string();
    ASSERT_TRUE(ReadScoreFile(std::u16string(path.begin(), path.end()).c_str(), false, false));
    EXPECT_EQ(ScorePageCount, 1);
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(SlotBytes(1 + s), staves[s]) << s;
        EXPECT_EQ(std::u16string(OutputPageData.staffNames[1 + s]), names[s]);
    }
}

} // namespace
