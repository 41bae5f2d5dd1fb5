/*
 * Tests how the program's settings are stored and read back. Values reach a settings backend
 * either through the Registry_ functions, which take a section, an entry name and a default, or
 * through the group functions that read and write the General and Global structs. The tests plant
 * entries straight in the backend under their full key, run a read, and then check the structs, or
 * write through the upper layer and look at the backend. Backend, structs and hooks are all shared
 * by the whole program, so the fixture resets them before each test.
 */
#include "app/Settings.h"
#include "app/SettingsStore.h"
#include "platform/Folders.h"
#include "platform/Messages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Tests read defaults right after this call, so it has to leave a store with none of an
        // earlier test's entries.
        SetSettingsBackend(nullptr);
        General = GeneralOptions{};
        Global = GlobalOptions{};
        // Both hooks answer "not found", so the defaults don't depend on the machine running the
        // tests. They are set again before each test, which lets a test replace one without
        // putting it back.
        LookUpSibeliusHook = [] { return false; };
        FindDocumentsFolderHook = [](TCHAR*) { return false; };
        SetMessageTableFolder(std::string(VT_RESOURCE_DIR) + "/Messages");
    }
    void TearDown() override
    {
        SetSettingsBackend(nullptr);
        SetMessageTableFolder("");
    }
    // The marker text keeps a missing entry apart from one stored as empty text.
    std::u16string text(const char16_t* key) { return CurrentSettingsBackend().readText(key).value_or(u"<absent>"); }
};

TEST_F(SettingsTest, EntryKeyIsNameAndFullStop)
{
    Registry_SetInt(1, u"Auto save period", 7, 1);
    EXPECT_EQ(CurrentSettingsBackend().readInt(u"Auto save period.").value_or(0), 7);
    EXPECT_EQ(Registry_GetInt(1, u"Auto save period", 5, 1), 7);
    EXPECT_EQ(Registry_GetInt(1, u"Other", 5, 1), 5);
    EXPECT_EQ(std::u16string(Registry_GetString(1, u"Missing", u"dflt", 1)), u"dflt");
}

// A stored path comes back whole, not cut at 511 characters.
// Counts how often the store makes its entries persistent.
class CountingBackend : public SettingsBackend
{
public:
    // Reads find nothing and writes are only counted, so the counters reflect just the calls the
    // settings code makes.
    std::optional<std::u16string> readText(const std::u16string&) override { return std::nullopt; }
    std::optional<int32_t> readInt(const std::u16string&) override { return std::nullopt; }
    void writeText(const std::u16string&, const std::u16string&) override { ++writes; }
    void writeInt(const std::u16string&, int32_t) override { ++writes; }
    void sync() override { ++syncs; }
    int writes = 0, syncs = 0;
};

TEST_F(SettingsTest, AGroupOfWritesIsMadePersistentOnceAtItsEnd)
{
    CountingBackend counting;
    SetSettingsBackend(&counting);
    WriteGeneralSettings();
    WriteGlobalSettings();
    // More than 20 writes against two syncs shows that the sync belongs to the group and not to
    // the single write.
    EXPECT_GT(counting.writes, 20);
    EXPECT_EQ(counting.syncs, 2);   // one per settings group
    // A write outside a group is made persistent at once.
    Registry_SetInt(1, u"Auto save period", 7, 1);
    EXPECT_EQ(counting.syncs, 3);
    // A group that wrote nothing syncs nothing.
    Registry_OpenSection(u"General settings", 1);
    Registry_GetInt(1, u"Auto save period", 5, 1);
    // A null section name closes the open group, which is the point where pending writes would be
    // synced.
    Registry_OpenSection(nullptr, 0);
    EXPECT_EQ(counting.syncs, 3);
    // The backend is a local handed over by address, so it must be detached before it goes out of
    // scope. TearDown would run too late for that.
    SetSettingsBackend(nullptr);
}

TEST_F(SettingsTest, LongTextComesBackWhole)
{
    std::u16string path(700, u'a');
    Registry_SetString(1, u"Open Directory", path.c_str(), 1);
    EXPECT_EQ(std::u16string(Registry_GetString(1, u"Open Directory", u"", 1)), path);
}

TEST_F(SettingsTest, ByteBlocks)
{
    // The bytes cover a leading zero digit, upper-case letters and a zero byte that must not end
    // the block.
    const uint8_t bytes[] = {0x0A, 0xFF, 0x00};
    Registry_SetBytes(1, u"Block", bytes, 3, 1);
    EXPECT_EQ(text(u"Block."), u"0AFF00");
    uint8_t buffer[8] = {};
    // The length goes in as the buffer's capacity and comes back as the block's size. With room
    // for 2 of 3 bytes the call answers 2 and sets the length to 3, which tells the caller how
    // much room to provide.
    int32_t length = 2;
    EXPECT_EQ(Registry_GetBytes(1, u"Block", buffer, &length, nullptr, 0, 1), 2);
    EXPECT_EQ(length, 3);
    length = 8;
    EXPECT_EQ(Registry_GetBytes(1, u"Block", buffer, &length, nullptr, 0, 1), 0);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(buffer[0], 0x0A);
    EXPECT_EQ(buffer[1], 0xFF);
    EXPECT_EQ(buffer[2], 0x00);
    // Capacity below the default length.
    length = 1;
    EXPECT_EQ(Registry_GetBytes(1, u"Block", buffer, &length, bytes, 3, 1), 1);
    // Never stored: the defaults are stored and answered.
    length = 8;
    const uint8_t defaults[] = {0x12, 0x34};
    // Two default bytes fit in a capacity of 8, so the answer is 0 and the length drops from 8 to
    // 2.
    EXPECT_EQ(Registry_GetBytes(1, u"Fresh", buffer, &length, defaults, 2, 1), 0);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(buffer[1], 0x34);
    EXPECT_EQ(text(u"Fresh."), u"1234");
}

TEST_F(SettingsTest, YesNoTextsReadCaseInsensitively)
{
    struct Case { const char16_t* stored; bool expected; } cases[] = {
        {u"True", true}, {u"true", true}, {u"TRUE", true}, {u"Yes", false}, {u"False", false}, {u"", false}};
    for (const Case& c : cases) {
        CurrentSettingsBackend().writeText(u"Read articulation.", c.stored);
        ReadGeneralSettings();
        // Narrowing each char16_t to char works for the failure message because the stored texts
        // are plain ASCII.
        EXPECT_EQ(General.readArticulation, c.expected) << std::string(c.stored, c.stored + std::char_traits<char16_t>::length(c.stored));
    }
}

TEST_F(SettingsTest, GeneralDefaultsAndFixedValues)
{
    ReadGeneralSettings();
    EXPECT_TRUE(General.readText);
    // Text types 4 and 14 are the two that start switched off.
    for (int t = 0; t < kTextTypeCount; ++t)
        EXPECT_EQ(General.readTextType[t], t != 4 && t != 14) << t;
    EXPECT_EQ(General.autoSavePeriod, 5);
    EXPECT_EQ(General.outputDragMode, 1);
    EXPECT_TRUE(General.useVantorelleKeypad);
    EXPECT_EQ(General.pageListMeasure, 36);
    EXPECT_EQ(General.recognitionImageMode, 4);
    EXPECT_EQ(General.scannerResolution, 300);
}

TEST_F(SettingsTest, SibeliusInstalledChangesDefaults)
{
    // The hook has to be replaced before the read, because the read is what picks the defaults:
    // drag mode goes from 1 to 0 and the keypad from on to off.
    LookUpSibeliusHook = [] { return true; };
    ReadGeneralSettings();
    EXPECT_EQ(General.outputDragMode, 0);
    EXPECT_FALSE(General.useVantorelleKeypad);
}

TEST_F(SettingsTest, AutoSavePeriodBelowOneBecomesFive)
{
    for (int32_t stored : {-3, 0}) {
        CurrentSettingsBackend().writeInt(u"Auto save period.", stored);
        ReadGeneralSettings();
        EXPECT_EQ(General.autoSavePeriod, 5) << stored;
    }
    CurrentSettingsBackend().writeInt(u"Auto save period.", 9);
    ReadGeneralSettings();
    EXPECT_EQ(General.autoSavePeriod, 9);
}

// The store is a file the user can edit: numbers no option can take give the defaults, and the
// count of program starts cannot run over.
TEST_F(SettingsTest, NumbersOutsideTheirOptionsRangeGiveTheDefault)
{
    struct Case {
        const char16_t* key;
        int32_t stored;
        // Each row sets one of the two member pointers and leaves the other null; the check uses
        // whichever is set.
        int32_t GlobalOptions::*global;
        int32_t GeneralOptions::*general;
        // For the program run count this includes the reading itself: 41 becomes 42, while
        // INT32_MAX and -5 start over and give 1.
        int32_t expected;
    } cases[] = {
        {u"Product run.", INT32_MAX, &GlobalOptions::productRun, nullptr, 1},
        {u"Product run.", -5, &GlobalOptions::productRun, nullptr, 1},
        {u"Product run.", 41, &GlobalOptions::productRun, nullptr, 42},
        {u"Scan resolution.", 0, &GlobalOptions::scanResolution, nullptr, 300},
        {u"Preview resolution.", INT32_MIN, &GlobalOptions::previewResolution, nullptr, 50},
        {u"Preview resolution.", 75, &GlobalOptions::previewResolution, nullptr, 75},
        {u"Scanning preview area top.", -2, &GlobalOptions::previewTop, nullptr, -1},
        {u"Scanner resolution.", 1 << 30, nullptr, &GeneralOptions::scannerResolution, 300},
        {u"Auto save period.", INT32_MAX, nullptr, &GeneralOptions::autoSavePeriod, 5},
        {u"Instrument language.", 138, nullptr, &GeneralOptions::instrumentLanguage, 0},
        {u"Output Drag Mode.", 7, nullptr, &GeneralOptions::outputDragMode, 1},
    };
    for (const Case& c : cases) {
        // A new store for each row keeps a bad number from one row out of the next.
        SetSettingsBackend(nullptr);
        CurrentSettingsBackend().writeInt(c.key, c.stored);
        General = GeneralOptions{};
        Global = GlobalOptions{};
        ReadGeneralSettings();
        ReadGlobalSettings();
        EXPECT_EQ(c.global ? Global.*c.global : General.*c.general, c.expected)
            << std::string(c.key, c.key + std::char_traits<char16_t>::length(c.key)) << " " << c.stored;
    }
    // These fields sit in nested structs, which a pointer to an int32_t member of GlobalOptions
    // can't name, so they are checked outside the table.
    CurrentSettingsBackend().writeInt(u"Detail width.", -1);
    CurrentSettingsBackend().writeInt(u"Detail x-offset.", INT32_MIN);
    CurrentSettingsBackend().writeInt(u"Palette anchor.", 4);
    ReadGlobalSettings();
    EXPECT_EQ(Global.detail.width, 200);
    EXPECT_EQ(Global.detail.x, -16);
    EXPECT_EQ(Global.palette.anchor, 3);
}

TEST_F(SettingsTest, RoundTripKeepsValuesOverRestarts)
{
    ReadGeneralSettings();
    ReadGlobalSettings();
    General.readHandwrittenMusic = true;
    General.instrumentLanguage = 4;
    Global.printGuitarTabRhythm = true;
    Global.showBadTiming = false;
    Global.detail.width = 321;
    std::u16string recent = u"/home/u/a.opt";
    // copy() adds no terminating zero, so the rest of the array must already be zero for the later
    // comparison to hold.
    recent.copy(Global.recentFiles[0], recent.size());
    Global.recentFileCount = 1;
    for (int run = 0; run < 3; ++run) {
        WriteGlobalSettings();
        WriteGeneralSettings();
        // Clearing both structs between writing and reading means that surviving values can only
        // have come from the store.
        General = GeneralOptions{};
        Global = GlobalOptions{};
        ReadGeneralSettings();
        ReadGlobalSettings();
    }
    EXPECT_EQ(text(u"Print guitar tab rhythm."), u"True");
    EXPECT_EQ(text(u"Show bad timing."), u"False");
    EXPECT_TRUE(General.readHandwrittenMusic);
    EXPECT_EQ(General.instrumentLanguage, 4);
    // The test never sets this field; it follows the instrument language when the settings are
    // read.
    EXPECT_EQ(General.instrumentDialogLanguage, 4);
    EXPECT_TRUE(Global.printGuitarTabRhythm);
    EXPECT_FALSE(Global.showBadTiming);
    EXPECT_EQ(Global.detail.width, 321);
    EXPECT_EQ(std::u16string(Global.recentFiles[0]), recent);
    // One reading before the loop and three inside it make 4, so the count must also survive each
    // write.
    EXPECT_EQ(Global.productRun, 4);   // one per reading
}

TEST_F(SettingsTest, RecentFileCountLimitedToFive)
{
    CurrentSettingsBackend().writeInt(u"Number of recent files.", 9);
    // All nine entries exist, so the limit of five can't be the result of missing ones.
    for (int i = 0; i < 9; ++i)
        CurrentSettingsBackend().writeText(u"Recent file " + std::u16string(1, char16_t(u'0' + i)) + u".", u"/p");
    ReadGlobalSettings();
    EXPECT_EQ(Global.recentFileCount, 5);
    EXPECT_EQ(std::u16string(Global.recentFiles[4]), u"/p");
}

TEST_F(SettingsTest, WrittenOnlyEntriesAreSetAtEveryStart)
{
    // Each entry is stored with a value other than the one expected, so the test fails if the read
    // takes it over.
    CurrentSettingsBackend().writeText(u"Show Scanned Page Warning dialog.", u"True");
    CurrentSettingsBackend().writeText(u"Scan in grey shades.", u"False");
    CurrentSettingsBackend().writeInt(u"View Pages Pane Size X.", 99);
    ReadGlobalSettings();
    EXPECT_FALSE(Global.showScannedPageWarning);
    EXPECT_TRUE(Global.scanInGreyShades);
    EXPECT_EQ(Global.viewPagesPaneSizeX, 320);
}

TEST_F(SettingsTest, EmptySaveFolderMakesBothTheDocumentsFolder)
{
    // Static, so the lambda can use it without a capture and it outlives the test body, as the
    // hook stays installed until the next SetUp.
    static std::filesystem::path docs = std::filesystem::temp_directory_path() / "vt-settings-docs";
    std::filesystem::remove_all(docs);
    std::filesystem::create_directories(docs);
    FindDocumentsFolderHook = [](TCHAR* out) {
        std::u16string p = docs.u16string();
        p.copy(out, p.size());
        out[p.size()] = 0;
        return true;
    };
    // Only the open folder is stored. With no save folder beside it, the read drops this path and
    // uses the documents folder for both.
    CurrentSettingsBackend().writeText(u"Open Directory.", u"/somewhere");
    ReadGlobalSettings();
    std::u16string expected = (docs / "My Scanned Music").u16string();
    EXPECT_EQ(std::u16string(Global.openDirectory), expected);
    EXPECT_EQ(std::u16string(Global.saveDirectory), expected);
    // The test made only the parent folder, so the reading must have created this one.
    EXPECT_TRUE(std::filesystem::is_directory(docs / "My Scanned Music"));
    std::filesystem::remove_all(docs);
}

} // namespace
