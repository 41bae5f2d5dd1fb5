/*
 * Checks the data that text recognition starts from: calculated lookup tables and preset numbers,
 * the tables loaded from the resource folder, and the outline move table, which is tried out by
 * tracing random blobs. The fixture replaces global services, folders and the trace pointer, then
 * restores or clears them. A test that needs a damaged table calls CopyResources, changes the copy
 * and only then calls LoadTextDefinitions, because the copying also points the folders at the
 * copy. Outcomes are read from the return value and from globals such as StartupFailed and
 * TextDefinitionTables.
 */
#include "app/Settings.h"
#include "app/StartCore.h"
#include "app/TextDefinitions.h"
#include "platform/Folders.h"
#include "score/InstrumentTextTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class TextDefinitionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartupFailed = false;
        // CoreServices() gives access to the global itself, so the whole set is copied before one
        // member is replaced in place.
        saved = CoreServices();
        CoreServices().report = [this](const char* key) { reported.push_back(key); };
        SetProgramFoldersForTests(nullptr, VT_RESOURCE_DIR);
        SetUpFolders();
        TextDefinitionTrace = &trace;
    }
    void TearDown() override
    {
        // The trace and the list behind the report lambda are members of the fixture, so the
        // globals must let go of both before it is destroyed.
        TextDefinitionTrace = nullptr;
        FreeTextDefinitions();
        CoreServices() = saved;
        SetProgramFoldersForTests(nullptr, nullptr);
        SetUpFolders();
        if (!scratch.empty())
            fs::remove_all(scratch);
    }
    // A resource folder holding copies of the build's tables, for damaging.
    fs::path CopyResources()
    {
        // The process id keeps test programs running at the same time out of each other's folder;
        // clearing it first removes what an interrupted run with the same id left.
        scratch = fs::temp_directory_path() / ("vt-textdefs-" + std::to_string(::getpid()));
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        for (const char* name : TextDefinitionFileNames)
            fs::copy_file(fs::path(VT_RESOURCE_DIR) / name, scratch / name);
        fs::copy_file(fs::path(VT_RESOURCE_DIR) / "otable", scratch / "otable");
        SetProgramFoldersForTests(nullptr, scratch.c_str());
        SetUpFolders();
        return scratch;
    }

    StartCoreServices saved;
    std::vector<std::string> reported, trace;
    fs::path scratch;
};

TEST(TextDefinitionTables, LookupTablesHoldTheirProducts)
{
    std::vector<uint8_t> block(kLookupBlockSize);
    uint8_t bits[256];
    FillLookupTables(block.data(), bits);
    // Each scale has a row of 64 bytes, two per position: scale*p/32, then scale*(2p+1)/64, both
    // rounded down. For scale 255 and position 31 that is 7905/32 = 247 and 16065/64 = 251. The
    // second block keeps only the first product, 32 bytes to a scale.
    struct Case { int offset; int value; } cases[] = {
        {64 * 255 + 2 * 31, 247}, {64 * 255 + 2 * 31 + 1, 251},    // scale 255, position 31
        {64 * 100 + 2 * 16, 50}, {64 * 100 + 2 * 16 + 1, 51},      // 100*16/32, 100*33/64
        {0, 0}, {64 * 255 + 1, 3},
        {kScaledProductOffset + 32 * 255 + 31, 247}, {kScaledProductOffset + 32 * 64 + 16, 32},
    };
    for (const Case& c : cases)
        EXPECT_EQ(block[c.offset], c.value) << c.offset;
    EXPECT_EQ(bits[0xFF], 8);
    EXPECT_EQ(bits[0x81], 2);
    EXPECT_EQ(bits[0], 0);
}

TEST(TextDefinitionTables, PresetSlotsAreNumberedInTheirOrder)
{
    NumberTextFontPresets();
    const TextFontPresetSlots& s = TextFontPresets;
    EXPECT_EQ(s.first, 0);
    EXPECT_EQ(s.second, 1);
    // Seven a, b, c triples fill slots 2 to 22. The rest breaks the pattern: a has a ninth member,
    // so a[7] and a[8] take 23 and 24 before b[7] and c[7].
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(s.a[i], 2 + 3 * i);
        EXPECT_EQ(s.b[i], 3 + 3 * i);
        EXPECT_EQ(s.c[i], 4 + 3 * i);
    }
    EXPECT_EQ(s.a[7], 23);
    EXPECT_EQ(s.a[8], 24);
    EXPECT_EQ(s.b[7], 25);
    EXPECT_EQ(s.c[7], 26);
    EXPECT_EQ(s.third, 27);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(s.d[i], 28 + i);
    EXPECT_EQ(s.last, 39);
}

TEST_F(TextDefinitionsTest, LoadsEveryTableOfTheBuild)
{
    ASSERT_TRUE(LoadTextDefinitions());
    EXPECT_FALSE(StartupFailed);
    EXPECT_TRUE(reported.empty());
    for (const TextDefinitionTable& t : TextDefinitionTables)
        EXPECT_NE(t.data, nullptr);
    const auto sections = TextDefinitionEntries(TextInstrumentTypes);
    ASSERT_EQ(sections.size(), 9u);
    EXPECT_EQ(sections[0], u"Woodwind");
    // Windows Latin-1 in the file, our code page in memory, the same letters once widened.
    EXPECT_EQ(TextDefinitionEntries(TextInstrumentTypesD)[0], u"Holzbläser");
    const auto tempo = TextDefinitionEntries(TextTempoWords);
    EXPECT_NE(std::find(tempo.begin(), tempo.end(), u"Allegro"), tempo.end());
    EXPECT_NE(InstrumentTextTables[0].data, nullptr);   // handed to the instrument dictionary
    // Searching for the last file's name skips the earlier entries, so the comparison also fails
    // if a step is added, dropped or moved after the final table.
    const auto last = std::find(trace.begin(), trace.end(), "tempotext");
    ASSERT_NE(last, trace.end());
    EXPECT_EQ(std::vector<std::string>(last + 1, trace.end()),
              (std::vector<std::string>{"LoadTextChrs", "FindInstalledOcrLanguages", "LoadRegionTextures",
                                        "CreateMidiPlayer"}));
}

TEST_F(TextDefinitionsTest, AMissingFileStopsTheLoadAndTheStartUp)
{
    fs::remove(CopyResources() / "lyrictext");
    EXPECT_FALSE(LoadTextDefinitions());
    EXPECT_TRUE(StartupFailed);
    EXPECT_NE(TextDefinitionTables[TextComposerWords].data, nullptr);
    // Files load in order and the first failure ends the load: the composer table before the gap
    // is kept, while the missing one and those after it have no data.
    for (TextDefinitionFile f : {TextLyricWords, TextExpressions, TextTechniques, TextTempoWords})
        EXPECT_EQ(TextDefinitionTables[f].data, nullptr) << f;
    EXPECT_EQ(std::find(trace.begin(), trace.end(), "LoadTextChrs"), trace.end());
}

TEST_F(TextDefinitionsTest, AnInstrumentTableOfOneEntryGivesOneName)
{
    const fs::path folder = CopyResources();
    const char bytes[] = {'H', 'a', 'r', 'p', 0, 1, 47, 0};
    // The stream is a temporary, closed at the end of this statement, so all eight bytes are on
    // disk before the load.
    std::ofstream(folder / "instrtext", std::ios::binary).write(bytes, sizeof bytes);
    ASSERT_TRUE(LoadTextDefinitions());
    std::size_t offset = 0;
    InstrumentTextEntry entry;
    int names = 0;
    while (NextInstrumentTextEntry(InstrumentTextTables[0], offset, entry))
        ++names;
    EXPECT_EQ(names, 1);
}

TEST_F(TextDefinitionsTest, AShortOutlineTableStopsTheStartUp)
{
    const fs::path folder = CopyResources();
    // The walk below indexes up to 7*256 + 255 = 2047, far past 100 bytes.
    fs::resize_file(folder / "otable", 100);
    EXPECT_FALSE(LoadTextDefinitions());
    EXPECT_TRUE(StartupFailed);
}

// The outline tracer's walk, as it uses the move table: from the background pixel left of the
// first ink pixel, round the blob, until it is back on the first point after the start.
struct Walk {
    bool closed = false;
    int left, top, right, bottom;
};

Walk TraceBlob(const uint8_t* moves, const std::vector<std::vector<int>>& ink, int x, int y)
{
    // Turns a move into the next heading. Move bits are 1 right, 2 down, 4 left, 8 up; headings
    // run clockwise from 0 for left. Move 9, right and up, gives heading 3.
    static const int direction[16] = {0, 4, 6, 5, 0, 0, 7, 0, 2, 3, 0, 0, 1, 0, 0, 0};
    auto at = [&](int px, int py) {
        return py >= 0 && py < int(ink.size()) && px >= 0 && px < int(ink[0].size()) && ink[py][px];
    };
    // Bit 0 is the right neighbour and the bits go on clockwise, with y growing downwards. Ink to
    // the right and below gives 1 + 4 = 5.
    auto mask = [&](int px, int py) {
        const int dx[8] = {1, 1, 0, -1, -1, -1, 0, 1}, dy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
        int m = 0;
        for (int b = 0; b < 8; ++b)
            m |= at(px + dx[b], py + dy[b]) << b;
        return m;
    };
    Walk w{false, x - 1, y - 1, x + 1, y + 1};
    int px = x - 1, py = y;
    int dir = at(px, py + 1) ? 3 : 2;
    int firstX = 0, firstY = 0;
    // The limit ends a walk that circles without meeting its first point; it then returns with
    // closed still false.
    for (int step = 0; step < 10000; ++step) {
        const int s = moves[dir * 256 + mask(px, py)];
        if (s == 0 || at(px, py))
            return w;
        px += (s & 1) - ((s >> 2) & 1);
        py += ((s >> 1) & 1) - ((s >> 3) & 1);
        dir = direction[s];
        w.left = std::min(w.left, px);
        w.right = std::max(w.right, px);
        w.top = std::min(w.top, py);
        w.bottom = std::max(w.bottom, py);
        // The first point reached is the mark for closing, not the start, so the start pixel
        // itself need not be visited again.
        if (step == 0) {
            firstX = px;
            firstY = py;
        } else if (px == firstX && py == firstY) {
            w.closed = true;
            return w;
        }
    }
    return w;
}

TEST_F(TextDefinitionsTest, TheMoveTableWalksRoundEveryBlob)
{
    ASSERT_TRUE(LoadTextDefinitions());
    // A fixed seed gives the same 300 blobs in every run, so a trial number in a failure can be
    // reproduced.
    std::mt19937 random(1234);
    for (int trial = 0; trial < 300; ++trial) {
        // A random walk over the eight neighbours makes a blob whose pixels touch at least at corners.
        std::vector<std::vector<int>> ink(30, std::vector<int>(30, 0));
        int x = 15, y = 15, minX = 15, maxX = 15, minY = 15, maxY = 15;
        const int length = 1 + trial % 60;
        for (int i = 0; i < length; ++i) {
            ink[y][x] = 1;
            minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
            // Staying within 3 to 26 leaves room in the 30 by 30 grid for the path outside the
            // ink, which reaches 2 to 27 at most.
            x = std::clamp(x + int(random() % 3) - 1, 3, 26);
            y = std::clamp(y + int(random() % 3) - 1, 3, 26);
        }
        int sx = -1, sy = -1;
        // Row by row, the first ink pixel has nothing above it or to its left, so the walk can
        // start on the pixel at its left.
        for (int r = 0; r < 30 && sx < 0; ++r)
            for (int c = 0; c < 30; ++c)
                if (ink[r][c]) {
                    sx = c, sy = r;
                    break;
                }
        const Walk w = TraceBlob(OutlineTable, ink, sx, sy);
        ASSERT_TRUE(w.closed) << trial;
        EXPECT_EQ(w.left, minX - 1) << trial;
        EXPECT_EQ(w.right, maxX + 1) << trial;
        EXPECT_EQ(w.top, minY - 1) << trial;
        EXPECT_EQ(w.bottom, maxY + 1) << trial;
    }
}

} // namespace
