/*
 * Checks the parts of scanning that need no device: default page names, name cleaning, row sizes,
 * raw scan files, the scan log, and the texts for statuses and refused images. The naming, row and
 * status tests are tables of inputs and exact results. The file tests work in a scratch folder,
 * where a raw scan is written, read against its header and then converted in place. The log path
 * is process-wide state, so the log tests set it first and the fixture clears it afterwards.
 */
#include "pages/ScanLog.h"
#include "pages/ScanNaming.h"
#include "pages/SaneScanner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The pieces a name is built from; the expected strings below depend on them, as in "Score5, Page
// 1".
const ScanNameTexts Texts{u" ", u"Score", u", ", u"Page "};

struct NamingCase {
    // Printed when the case fails, since the parameter itself has no readable form.
    const char* what;
    std::vector<std::u16string> names;
    std::u16string stem;
    std::u16string expected;
};

class ScanNaming : public ::testing::TestWithParam<NamingCase> {};

TEST_P(ScanNaming, DefaultName)
{
    const NamingCase& c = GetParam();
    EXPECT_EQ(MakeDefaultScanName(c.names, c.stem, Texts), c.expected) << c.what;
}

// A match gives the highest number plus one, behind the blanks that page had: "Scan  7" beats
// "Scan 3" and gives "Scan  8", both blanks kept. A bare stem counts as 1, so 2 follows, while no
// match joins a 1 to the stem without a blank. 1500 and a digit run too long for an integer both
// end at 1000. The default stem counts scores instead: after Score4 comes Score5, starting at Page
// 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanNaming,
    ::testing::Values(
        NamingCase{"blanks of the highest kept", {u"Scan", u"Scan 3", u"Scan  7"}, u"Scan", u"Scan  8"},
        NamingCase{"bare stem only", {u"Scan"}, u"Scan", u"Scan 2"},
        NamingCase{"no match", {u"Other 4", u"Sca"}, u"Scan", u"Scan1"},
        NamingCase{"trailing letters are no number", {u"Scan 9b", u"Scan 2"}, u"Scan", u"Scan 3"},
        NamingCase{"highest capped", {u"Scan 1500"}, u"Scan", u"Scan 1000"},
        NamingCase{"long digit run does not overflow", {u"Scan 99999999999999999999999"}, u"Scan", u"Scan 1000"},
        NamingCase{"score-number stem", {u"Score1, Page 1", u"Score4, Page 2"}, ScanDefaultStem,
                   u"Score5, Page 1"},
        NamingCase{"score-number stem of an empty list", {}, ScanDefaultStem, u"Score1, Page 1"}));

// A name holds at most 255 units, and the stem gives way to the number. The 300-unit stem keeps
// 254 units before its "1". With 250 units, " 42" fits whole and makes 253. With 253 it would make
// 256, so the stem loses one unit and " 42" starts at 252.
TEST(ScanNamingField, LongStemIsCutToFitTheNameField)
{
    const std::u16string stem(300, u'a');
    const std::u16string name = MakeDefaultScanName({stem.substr(0, 251) + u" 41"}, stem, Texts);
    ASSERT_EQ(name.size(), 255u);
    EXPECT_EQ(name.substr(254), u"1");   // no page matched the uncut stem
    const std::u16string named = MakeDefaultScanName({stem.substr(0, 250) + u" 41"}, stem.substr(0, 250), Texts);
    EXPECT_EQ(named.size(), 253u);
    EXPECT_EQ(named.substr(250), u" 42");
    const std::u16string cut = MakeDefaultScanName({stem.substr(0, 253) + u" 41"}, stem.substr(0, 253), Texts);
    EXPECT_EQ(cut.size(), 255u);
    EXPECT_EQ(cut.substr(252), u" 42");
}

// The apostrophe and the backslash are replaced too, while the blank stays.
TEST(ScanNamingAnswer, QuotesSlashesAndColonsBecomeUnderscores)
{
    EXPECT_EQ(CleanScannedName(u"a\"b'c/d:e\\f g"), u"a_b_c_d_e_f g");
}

// Rows are padded to 4-byte words: 33 pixels of 1 bit need two words, so 8 bytes, and 3 pixels of
// 24 bits need 9 bytes, so 12. A depth that is not handled, such as 2, gives 0.
TEST(ScanRowBytes, RoundedToWords)
{
    const struct { int width, bits, bytes; } table[] = {
        {1, 1, 4}, {33, 1, 8}, {9, 4, 8}, {5, 8, 8}, {4, 8, 4}, {3, 24, 12}, {10, 2, 0}};
    for (const auto& row : table)
        EXPECT_EQ(ScanRowBytes(row.width, row.bits), row.bytes) << row.width << "x" << row.bits;
}

class ScanFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name keep test processes running side by side out of each other's
        // folders.
        folder = fs::temp_directory_path() / ("vt_scan_" + std::to_string(getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        // The path is cleared before its folder goes, so that no later log line is aimed at a
        // removed folder.
        SetScanLogPath("");
        fs::remove_all(folder);
    }
    // Writes the header values as little-endian 32-bit words, whatever the host's byte order, then
    // payload bytes counting up from fill. A short header list makes a truncated file. Each call
    // overwrites the same file, so a test must read one scan before it writes the next.
    std::string WriteRaw(std::vector<int32_t> header, size_t payload, uint8_t fill = 0)
    {
        const std::string path = (folder / "Scan.zqxs").string();
        std::ofstream out(path, std::ios::binary);
        for (int32_t v : header)
            for (int b = 0; b < 4; ++b)
                out.put(char((uint32_t(v) >> (8 * b)) & 0xFF));
        for (size_t i = 0; i < payload; ++i)
            out.put(char(fill + i));
        return path;
    }
    fs::path folder;
};

// The header starts with depth, width, height and resolution. Width 20 at 1 bit takes 4 bytes a
// row, so 3 rows need 12 bytes and 11 are refused. The huge case must be turned down by its
// arithmetic alone, as the file holds only 16 bytes of rows.
TEST_F(ScanFiles, RawScanHeaderCheckedAgainstTheLength)
{
    const struct {
        std::vector<int32_t> header;
        size_t payload;
        RawScanResult result;
    } table[] = {
        {{1, 20, 3, 300, 0}, 12, RawScanResult::Ok},            // 4 bytes a row
        {{1, 20, 3, 300, 0}, 11, RawScanResult::BadSize},       // one byte short
        {{8, 5, 2, 300, 0}, 16, RawScanResult::Ok},
        {{2, 5, 2, 300, 0}, 16, RawScanResult::BadDepth},
        {{24, 5, 2, 300, 0}, 100, RawScanResult::BadDepth},
        {{8, 0x7FFFFFFF, 0x7FFFFFFF, 300, 0}, 16, RawScanResult::BadSize},   // huge, nothing allocated
        {{8, -5, 2, 300, 0}, 16, RawScanResult::BadSize},
        {{8, 5, 2, 0, 0}, 16, RawScanResult::BadSize},
        {{8, 5}, 0, RawScanResult::BadSize},                     // header cut short
    };
    for (const auto& row : table) {
        // A fresh scan for each row, so that nothing from an earlier file can affect the result.
        RawScan scan;
        EXPECT_EQ(ReadRawScanFile(WriteRaw(row.header, row.payload), scan), row.result)
            << row.header[0] << " bits, payload " << row.payload;
    }
    RawScan scan;
    EXPECT_EQ(ReadRawScanFile((folder / "absent").string(), scan), RawScanResult::Missing);
}

// Each depth is converted its own way: 8-bit values are inverted, so 0x10 becomes 0xEF; 1-bit
// bytes have their bit order reversed, so 0x01 becomes 0x80 and 0x03 becomes 0xC0; 4-bit bytes
// stay as they are.
TEST_F(ScanFiles, RawScanRowsConverted)
{
    RawScan grey;
    ASSERT_EQ(ReadRawScanFile(WriteRaw({8, 4, 1, 200, 0}, 4, 0x10), grey), RawScanResult::Ok);
    EXPECT_EQ(grey.dpi, 200);
    ConvertRawScanRows(grey);
    EXPECT_EQ(grey.rows, (std::vector<uint8_t>{0xEF, 0xEE, 0xED, 0xEC}));
    RawScan bits;
    // Only the first byte holds pixels at width 8; the other three are row padding, and they are
    // reversed as well.
    ASSERT_EQ(ReadRawScanFile(WriteRaw({1, 8, 1, 300, 0}, 4, 0x01), bits), RawScanResult::Ok);
    ConvertRawScanRows(bits);
    EXPECT_EQ(bits.rows, (std::vector<uint8_t>{0x80, 0x40, 0xC0, 0x20}));
    RawScan nibbles;
    // One row needs 4 bytes here and the file has 8: surplus bytes are accepted.
    ASSERT_EQ(ReadRawScanFile(WriteRaw({4, 2, 1, 300, 0}, 8, 0x31), nibbles), RawScanResult::Ok);
    ConvertRawScanRows(nibbles);
    EXPECT_EQ(nibbles.rows[0], 0x31);
}

// A file that cannot be opened reads as an empty string.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A null function name repeats the last one given at that level, and a null message becomes "Last
// operation successful". Level 2 is indented by four blanks. The call at level -1 leaves nothing
// but the session line.
TEST_F(ScanFiles, LogRecordsExactly)
{
    SetScanLogPath((folder / "ScanLog.txt").string());
    ResetScanLogLevels();
    WriteScanLog(-1, nullptr);
    WriteScanLog(0, "twainacquire", "Open dialog box");
    WriteScanLog(0, nullptr, "Function successful");
    WriteScanLog(2, "TWAcquire", nullptr);
    WriteScanLog(2, nullptr, "Maximum scanned images stored (%d)", 4096);
    EXPECT_EQ(ReadAll(folder / "ScanLog.txt"), "\n*** START OF NEW LOG SESSION ***\n"
                                               "twainacquire() -> Open dialog box\n"
                                               "twainacquire() -> Function successful\n"
                                               "    TWAcquire() -> Last operation successful\n"
                                               "    TWAcquire() -> Maximum scanned images stored (4096)\n");
}

TEST_F(ScanFiles, LogRotatedOverOneMegabyteKeepingOnePrevious)
{
    const fs::path log = folder / "ScanLog.txt", old = folder / "ScanLog.old.txt";
    SetScanLogPath(log.string());
    // The limit itself still fits: exactly 1 MiB stays, and one byte more is moved to the old
    // file. The inner braces below close each stream, so the sizes are on disk before the rotation
    // looks at them.
    const struct { size_t size; bool rotated; } table[] = {{1024 * 1024, false}, {1024 * 1024 + 1, true}};
    for (const auto& row : table) {
        { std::ofstream(old) << "earlier"; }
        { std::ofstream(log) << std::string(row.size, 'x'); }
        EXPECT_EQ(RotateScanLog(), row.rotated) << row.size;
        EXPECT_EQ(fs::exists(log), !row.rotated);
        // 7 is the length of "earlier": without a rotation the previous log is untouched, with one
        // it is replaced rather than added to.
        EXPECT_EQ(fs::file_size(old), row.rotated ? row.size : 7u);
    }
    // The last row has just moved the log away.
    EXPECT_FALSE(RotateScanLog());   // no log at all
}

// An empty text means there is nothing to show. Other statuses end with their number.
TEST(ScanStatus, CancelIsSilentOtherStatusesShown)
{
    EXPECT_EQ(ScanStatusMessage(kSaneGood), u"");
    EXPECT_EQ(ScanStatusMessage(kSaneCancelled), u"");
    EXPECT_EQ(ScanStatusMessage(7), u"Error scanning:\n\nDocument feeder out of documents 7");
    EXPECT_EQ(ScanStatusMessage(3), u"Error scanning:\n\nDevice busy 3");
}

// A null refusal means the image is accepted, and EXPECT_STREQ takes two nulls as equal. Depth 8
// passes in grey but not in colour.
TEST(ScanStatus, ImagesRefusedByDepthAndColour)
{
    const struct { bool colour; int depth; const char* refusal; } table[] = {
        {false, 1, nullptr}, {false, 8, nullptr}, {true, 8, "There was a problem scanning."},
        {false, 2, "TW_X1bpp"}, {false, 16, "There was a problem scanning."}};
    for (const auto& row : table)
        EXPECT_STREQ(ScanImageRefusal(row.colour, row.depth), row.refusal) << row.depth;
}

} // namespace
