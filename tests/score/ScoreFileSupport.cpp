/*
 * Gives score tests a clean starting state and known files to work on. Each test gets its own
 * temporary directory, which the installed services turn into full library paths, and the global
 * stream and page tables are cleared before and after it. On top of that state BuildScore fills
 * the globals with a three-page score of three staves and saves it. Separately, LegacyScoreFile
 * assembles the bytes of an older format in memory, without touching the globals.
 */
#include "ScoreFileSupport.h"

#include "StreamBuilder.h"
#include "platform/FileLayer.h"
#include "platform/Tasks.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"
#include "score/StreamChecker.h"

#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

// Static so that LibraryPath, a free function, can read it without a fixture object.
std::string ScoreLibraryTest::library;

namespace {

// Widens the directory byte by byte, which holds for ASCII paths only. The caller's buffer must
// have room for the whole path and its closing zero.
void LibraryPath(TCHAR* out, const TCHAR* name)
{
    std::u16string path(ScoreLibraryTest::library.begin(), ScoreLibraryTest::library.end());
    path += u"/";
    path += name;
    std::copy(path.begin(), path.end(), out);
    out[path.size()] = 0;
}

DrawnItemEntry drawn[8];
int32_t drawnCount = 0;
DrawnItemEntry* DrawnItems(int32_t* count)
{
    *count = drawnCount;
    return drawn;
}

} // namespace

void ScoreLibraryTest::SetUp()
{
    SetMainTask();
    // A writable array, because mkdtemp replaces the six X characters in place.
    char pattern[] = "/tmp/vt-scorelib-XXXXXX";
    library = mkdtemp(pattern);
    ScoreServices services;
    services.libraryPath = LibraryPath;
    services.drawnItems = DrawnItems;
    services.clearDrawnItems = [] { drawnCount = 0; };
    InstallScoreServices(services);
    for (int s = 0; s < UsedStreamSlots; ++s) {
        FreeScoreStream(s);
        StaveStreamTable.lengths[s] = 0;
    }
    ResetScoreStreamState();
    ResetScorePages();
    ResetFileFormatVersion();
    PrintGuitarTabRhythm = true;
    drawnCount = 0;
}

void ScoreLibraryTest::TearDown()
{
    // The default services go back in before the directory that LibraryPath points to is removed.
    InstallScoreServices(ScoreServices{});
    for (int s = 0; s < UsedStreamSlots; ++s) {
        FreeScoreStream(s);
        StaveStreamTable.lengths[s] = 0;
    }
    ResetScoreStreamState();
    ResetScorePages();
    ResetFileFormatVersion();
    std::filesystem::remove_all(library);
}

std::u16string ScoreLibraryTest::Path(const char* name) const
{
    std::string p = library + "/" + name;
    return std::u16string(p.begin(), p.end());
}

// Returns a copy, so it stays valid after the slot is freed; a slot without data gives an empty
// vector.
std::vector<uint8_t> ScoreLibraryTest::Stream(int slot) const
{
    const uint8_t* d = StaveStreamTable.data[slot];
    return d ? std::vector<uint8_t>(d, d + StaveStreamTable.lengths[slot]) : std::vector<uint8_t>{};
}

std::vector<uint8_t> TestStaffStream()
{
    return {0x0C, 0x16, 0x00, 0x00, 0x48, 0x4C, 0x05, 0x80, 0x00, 0x88,   // page 1
            0x05, 0x00, 0x00, 0x80, 0x00, 0x88,                           // page 2, two systems
            0x05, 0x00, 0x00, 0x90};                                       // page 3
}

std::vector<uint8_t> TestTextStream()
{
    return {0x07, 0x04, 0x00, 0x04, 0x86, 0x41, 0x00, 0x88, 0x80, 0x88, 0x00, 0x90};
}

// A failed ASSERT leaves only this function, so the calling test runs on unless it checks for
// fatal failures. The streams must be in place before BuildPageIndex, and the page count is
// checked before the per-page tables are filled.
void ScoreLibraryTest::BuildScore()
{
    SetScoreStream(0, TestTextStream());
    SetScoreStream(1, TestStaffStream());
    SetScoreStream(2, TestStaffStream());
    OutputPageData.staffCount = 3;
    const char16_t* names[] = {u"", u"Violin", u"Guitar"};
    // copy adds no closing zero, so the name arrays must already be zero beyond the text.
    for (int s = 0; s < 3; ++s)
        std::u16string(names[s]).copy(OutputPageData.staffNames[s], 20);
    StaffIsTextStaff[0] = 1;
    StaffLineCount[0] = 0;
    StaffLineCount[1] = 5;
    StaffLineCount[2] = 6;
    StaffIsTab[2] = 1;
    StaffSpareB[1] = 17;
    ASSERT_TRUE(BuildPageIndex());
    ASSERT_EQ(ScorePageCount, 3);
    ASSERT_EQ(CheckScoreStreams(), "");
    const uint16_t ids[] = {3, 0x23, 0x1234};
    for (int p = 0; p < 3; ++p) {
        // Values differ from page to page, so entries that get swapped show up; the saved key
        // repeats the entry's last value, 1001 for p = 1.
        ScorePageTable[p] = ScorePageEntry{ids[p], int16_t(300 + p), 1000 + p};
        SavedPageKeys[p] = 1000 + p;
        LayoutStamp[p] = 77 + p;
    }
    ScorePageWidth = 2480;
    ScorePageHeight = 3508;
    ScoreStaffHeight = 80;
    ScoreStaffWidth = 1800;
    CurrentScorePage = 1;
    CurrentPageStaffCount = 2;
    CurrentPageStaves[0] = StaffEntry{100, 200, 1900, 280, 0, 0, 5, 20, 0, 0, 0, 0, 20.0, -1, -1};
    CurrentPageStaves[1] = StaffEntry{100, 400, 1900, 500, 0, 1, 6, 20, 0, 0, 0, 1, 20.0, -1, -1};
    OutputPageData.rectangleCount = 2;
    OutputPageData.rectangles[0][0] = 10;
    OutputPageData.rectangles[1][3] = 40;
    OutputPageData.rectangleValues[1] = 0.5f;
    OutputPageData.pageWidth = ScorePageWidth;
    OutputPageData.pageHeight = ScorePageHeight;
    ASSERT_TRUE(SavePageData(false, true, nullptr));
}

// The version decides the layout: from 2 on two per-page tables follow the skeleton, from 3 on
// name characters take two bytes. ids needs at least as many entries as pages.
std::vector<uint8_t> LegacyScoreFile(int version, const std::vector<LegacyStaff>& staves,
                                     const std::vector<uint8_t>& skeleton, int pages,
                                     const std::vector<uint16_t>& ids)
{
    std::vector<uint8_t> out;
    // Lowest byte first: put(1240, 2) appends D8 04.
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    for (const char* s : {"Zizuvevo", "Tolvereth Vantorelle"})
        out.insert(out.end(), s, s + std::strlen(s) + 1);
    put(uint32_t(version), 1);
    put(1240, 2);
    put(1754, 2);
    put(40, 1);
    put(900, 2);
    put(uint32_t(staves.size()), 1);
    for (const LegacyStaff& staff : staves) {
        put(staff.attributes, 3);
        for (int copy = 0; copy < 2; ++copy) {
            // The cast to uint8_t stops a negative char from being sign-extended into the second
            // byte.
            for (char c : staff.name)
                put(uint8_t(c), version >= 3 ? 2 : 1);
            put(0, version >= 3 ? 2 : 1);
        }
        put(uint32_t(staff.stream.size()), 4);
        out.insert(out.end(), staff.stream.begin(), staff.stream.end());
    }
    put(uint32_t(skeleton.size()), 4);
    out.insert(out.end(), skeleton.begin(), skeleton.end());
    if (version >= 2)
        for (int table = 0; table < 2; ++table)
            for (int p = 0; p < pages; ++p)
                put(uint32_t(-1), 4);
    put(uint32_t(pages), 4);
    for (int p = 0; p < pages; ++p) {
        put(8, 2);
        put(ids[std::size_t(p)], 2);
        put(300, 2);
        put(uint32_t(500 + p), 4);
        put(12, 4);
        put(256, 4);
        put(0, 4);
        put(0, 4);
    }
    return out;
}

std::vector<uint8_t> ReadBytes(const std::u16string& path)
{
    // A file that cannot be opened reads as an empty vector, the same as an empty file.
    std::ifstream in(File_PosixPathString(path.c_str()), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held; the stream is flushed and closed on return.
void WriteBytes(const std::u16string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(File_PosixPathString(path.c_str()), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
