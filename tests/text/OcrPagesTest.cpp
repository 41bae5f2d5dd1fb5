// The OCR through the recogniser on the generated text test pages: the items read, their boxes
// against the recogniser's own command-line tool on the same line image, and the share of the
// truth's words read exactly. Skips where English's data or the pages are missing.
#include "PageImages.h"
#include "text/OcrCharacterSets.h"
#include "text/OcrLanguages.h"
#include "text/PageTextDriver.h"
#include "text/TextNotices.h"

#include <QImage>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

namespace {

// The page images are generated and may be absent, while the truth texts come from the fixtures
// folder; that is why the tests skip when an image does not load.
const std::string kMade = std::string(VT_RESOURCE_DIR) + "/../testdata/reading/text/";
const std::string kTruth = std::string(VT_FIXTURES_DIR) + "/text/pages/";

// The arrays have their full size from the start because the driver fills them through raw
// pointers and cannot grow them. Only the entries below the two counts belong to the page.
struct ReadPage {
    std::vector<TTextItem> shorts = std::vector<TTextItem>(kShortTextItemLimit);
    std::vector<TLongTextItem> longs = std::vector<TLongTextItem>(kLongTextItemLimit);
    int32_t shortCount = 0, longCount = 0;
    // Each pointer refers into shorts of the same object, so shorts must not be resized while
    // these are in use, and a copy of a ReadPage would still point into the original.
    std::vector<std::pair<std::string, const TTextItem*>> shortTexts;
    std::vector<std::string> all;
};

// Encodes one 16-bit unit at a time up to the terminating zero, in one, two or three bytes. For
// example U+00F6 gives 0xC0 | 3 and 0x80 | 0x36, the bytes C3 B6.
std::string Utf8(const TCHAR* t)
{
    std::string out;
    for (; *t; ++t) {
        const char32_t c = *t;
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6))), out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xE0 | (c >> 12))), out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Each test reads generated pages through the whole text driver. The settings, the data folder and
// the notice hook are global, so SetUp puts them in a known state before the test changes them.
class OcrPages : public testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_MOVE_TABLE();
        SetOcrDataFolder("");
        // The list is refreshed after the folder is set, so that it describes that folder. A skip
        // here also keeps the test body from running.
        if (!RefreshInstalledOcrLanguages()->at(kOcrEnglish))
            GTEST_SKIP() << "no English data for the text recogniser (tesseract-ocr-eng not installed)";
        SetTextNoticeHook([](const char* key) { notices.push_back(key); });
        notices.clear();
        // A notice shows once per reading run, so without a new run a notice shown in an earlier
        // test could be missing from this one.
        BeginTextReadingRun();
        ReadTextSetting = true;
        ReadLyricsSetting = true;
        OcrLanguageSetting = 0;
    }
    // The hook and the language setting would otherwise outlast the test and reach the next one.
    void TearDown() override { SetTextNoticeHook(nullptr); OcrLanguageSetting = 0; }

    // Returns false only when the page image does not load, which callers turn into a skip. A
    // wrong status or a failed step is reported as a test failure here and the result is still
    // true. Counts that the caller has set in out are handed to the driver as they are.
    bool Read(const std::string& name, ReadPage& out, OcrStatus expected = OcrStatus::Read)
    {
        page = LoadPageImage(kMade + name + ".png");
        if (!page)
            return false;
        // Whatever follows "-300" in the name is dropped before the ending is added:
        // "textpage-300" becomes "textpage" and then "textpage-300.txt".
        truth = ReadPageTruth(kTruth + name.substr(0, name.find("-300")) + "-300.txt");
        // The run below carries no pieces of its own, so Findchars must go over this page before
        // RecognisePageText is called.
        EXPECT_TRUE(Findchars(page->Input(), truth.staves.data(), int32_t(truth.staves.size())));
        PageTextRun run;
        run.page = OcrPageInput{page->bits.data(), nullptr, page->words - 1, 0, page->width, page->height, page->dpi};
        run.staves = truth.staves.data();
        run.staveCount = int32_t(truth.staves.size());
        run.items = TextItemLists{out.shorts.data(), &out.shortCount, out.longs.data(), &out.longCount};
        // Starts as NotRead so that a driver that never sets the status cannot pass for one that
        // read the page.
        OcrStatus status = OcrStatus::NotRead;
        // The return value is true even where no language is installed; what became of the reading
        // is told by the status alone.
        EXPECT_TRUE(RecognisePageText(run, &status));
        EXPECT_EQ(status, expected);
        for (int32_t i = 0; i < out.shortCount; ++i) {
            out.shortTexts.emplace_back(Utf8(out.shorts[size_t(i)].text), &out.shorts[size_t(i)]);
            out.all.push_back(out.shortTexts.back().first);
        }
        for (int32_t i = 0; i < out.longCount; ++i)
            out.all.push_back(Utf8(out.longs[size_t(i)].text));
        return true;
    }

    // The share of the truth's words that some item holds exactly, as one of its words.
    int32_t WordsReadExactly(const ReadPage& read, int32_t& words)
    {
        // Counts the words instead of just noting them, so that one word read can match only one
        // word of the truth. If the truth has "a" twice and the items hold it once, one of the two
        // is exact.
        std::map<std::string, int> found;
        for (const std::string& text : read.all) {
            // Splitting at white space also drops the code 13 that begins a bold text, since it is
            // a carriage return; the first word of such a text still compares equal.
            std::istringstream in(text);
            for (std::string w; in >> w;)
                ++found[w];
        }
        int32_t exact = 0;
        words = 0;
        for (const TruthLine& line : truth.lines) {
            std::istringstream in(line.text);
            for (std::string w; in >> w;) {
                if (w == ".")
                    continue;   // the leader's last dot
                ++words;
                // Each match uses up one reading of the word. A word that was not read gets an
                // entry of zero, which changes nothing.
                if (found[w] > 0)
                    --found[w], ++exact;
            }
        }
        return exact;
    }

    // Static because the hook's lambda captures nothing and so cannot reach a member of the
    // fixture object. It therefore keeps its contents between tests until SetUp clears it.
    static std::vector<std::string> notices;
    std::unique_ptr<SyntheticPage> page;
    // Replaced by each call of Read, so it describes the page read last.
    PageTruth truth;
};
std::vector<std::string> OcrPages::notices;

TEST_F(OcrPages, TempoWordsAndLyrics)
{
    ReadPage systems, one;
    if (!Read("textsystems-300", systems))
        GTEST_SKIP() << "the text test pages were not made (lilypond or ImageMagick missing)";
    int32_t words = 0;
    // Has to be counted before the second Read, which replaces the truth this compares with. The
    // staves are copied below for the same reason.
    const int32_t exact = WordsReadExactly(systems, words);
    const std::vector<StaffEntry> staves = truth.staves;
    ASSERT_TRUE(Read("textpage-300", one));
    std::string listed;
    for (const auto& [text, item] : systems.shortTexts)
        listed += "[" + text + " " + std::to_string(item->left) + "," + std::to_string(item->top) + " " +
                  std::to_string(item->kind) + "] ";
    std::printf("textsystems-300 items: %s\n", listed.c_str());

    // The search ends at longCount, as the array behind it has its full capacity and the rest is
    // unused.
    const bool allegro = std::any_of(systems.longs.begin(), systems.longs.begin() + systems.longCount,
                                     [](const TLongTextItem& t) { return Utf8(t.text) == "Allegro ma non"; });
    EXPECT_TRUE(allegro) << "\"Allegro ma non\" as one long item";
    const bool andante = std::any_of(one.shortTexts.begin(), one.shortTexts.end(),
                                     [](const auto& t) { return t.first == "Andante"; });
    EXPECT_TRUE(andante) << "\"Andante\" as a short item";

    // "glo- ri- a" of the second system, under its upper stave: three items with the lyric hint.
    const StaffEntry& stave = staves[2];
    std::vector<std::string> lyric;
    // Keeps the items that start at or below the stave's bottom line and end less than 180 pixels
    // under it, which is 0.6 inch at 300 dpi.
    for (const auto& [text, item] : systems.shortTexts)
        if (item->top >= stave.bottom && item->bottom < stave.bottom + 180 && item->kind == TextTypeLyrics)
            lyric.push_back(text);
    // Only the presence of the syllables is checked, so their order and further items in the band
    // do not matter.
    for (const char* syllable : {"glo-", "ri-", "a"})
        EXPECT_NE(std::find(lyric.begin(), lyric.end(), syllable), lyric.end()) << syllable;

    std::printf("textsystems-300: %d of %d truth words read exactly\n", exact, words);
    RecordProperty("exact", exact);
    // At least 70 percent, compared without a division that would round: 7 of 10 words pass with
    // 700 against 700, 6 of 10 fail.
    EXPECT_GE(exact * 100, words * 70);
    EXPECT_TRUE(notices.empty());
}

TEST_F(OcrPages, AMissingLanguageReadsInEnglish)
{
    // Set after SetUp, which has put the setting back to 0.
    OcrLanguageSetting = 101;   // "no language": never installed
    ReadPage one;
    if (!Read("textpage-300", one))
        GTEST_SKIP() << "the text test pages were not made (lilypond or ImageMagick missing)";
    // Exactly one notice: the fallback to English is told to the user although the page is read.
    EXPECT_EQ(notices, (std::vector<std::string>{"ER_ocrlang"}));
    EXPECT_NE(std::find(one.all.begin(), one.all.end(), "Andante"), one.all.end());
}

TEST_F(OcrPages, WithNoLanguageTheItemsStay)
{
    const std::filesystem::path empty = std::filesystem::temp_directory_path() / "vt-no-tessdata";
    std::filesystem::create_directories(empty);
    SetOcrDataFolder(empty.string());
    // Changing the folder is not enough; the list of installed languages has to be made again from
    // it.
    RefreshInstalledOcrLanguages();
    ReadPage one;
    // Stands for items already stored. A count other than zero shows whether the driver resets or
    // overwrites it when it cannot read.
    one.shortCount = 2;
    // The result is kept and judged later, because a skip leaves the test at once and the empty
    // folder would stay set for the tests that follow.
    const bool made = Read("textpage-300", one, OcrStatus::NoLanguage);
    SetOcrDataFolder("");
    RefreshInstalledOcrLanguages();
    if (!made)
        GTEST_SKIP() << "the text test pages were not made (lilypond or ImageMagick missing)";
    EXPECT_EQ(one.shortCount, 2);
    EXPECT_EQ(one.longCount, 0);
    EXPECT_EQ(notices, (std::vector<std::string>{"ER_ocrnolang"}));
}

// A line of type as a 1-bit line image at 300 dpi (a set bit is ink, leftmost pixel in the top bit).
struct TypedLine {
    int32_t width = 0, height = 0, rowBytes = 0;
    std::vector<uint8_t> bits;
};

// Draws the characters one by one from left to right with FreeType and copies their ink into the
// line image. Returns false when the library or the font cannot be opened.
bool TypeLine(const char* font, const std::u16string& text, int32_t pixels, TypedLine& out)
{
    FT_Library library;
    if (FT_Init_FreeType(&library))
        return false;
    FT_Face face;
    if (FT_New_Face(library, font, 0, &face)) {
        FT_Done_FreeType(library);
        return false;
    }
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels));
    // Allows a full type size in width per character and 20 pixels at each end. Sixteen characters
    // at 50 pixels give a width of 840, a height of 100 and rows of 105 bytes.
    out.width = pixels * int32_t(text.size()) + 40, out.height = pixels * 2, out.rowBytes = (out.width + 7) / 8;
    out.bits.assign(size_t(out.rowBytes) * size_t(out.height), 0);
    // Three quarters of the way down, at row 75 of 100 for a size of 50, which leaves room below
    // for descenders.
    const int32_t baseline = pixels * 3 / 2;
    int32_t pen = 20;
    for (const char16_t c : text) {
        // The mono target gives a bitmap of one bit a pixel with the leftmost pixel in the top
        // bit, the same packing as the line image.
        FT_Load_Char(face, FT_ULong(c), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO);
        const FT_GlyphSlot g = face->glyph;
        // Rows are found by the bitmap's pitch, which can be larger than its width needs. The cast
        // to a signed 64-bit type keeps the product right for a signed pitch.
        for (uint32_t r = 0; r < g->bitmap.rows; ++r)
            for (uint32_t k = 0; k < g->bitmap.width; ++k)
                if (g->bitmap.buffer[int64_t(r) * g->bitmap.pitch + k / 8] & (0x80 >> (k % 8))) {
                    // bitmap_top counts upwards from the baseline while rows count downwards,
                    // hence the subtraction. Ink that falls outside the image is left out by the
                    // test below.
                    const int32_t x = pen + g->bitmap_left + int32_t(k), y = baseline - g->bitmap_top + int32_t(r);
                    if (x >= 0 && x < out.width && y >= 0 && y < out.height)
                        out.bits[size_t(y) * size_t(out.rowBytes) + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
                }
        // The advance is in 64ths of a pixel, so the shift gives whole pixels.
        pen += int32_t(g->advance.x >> 6);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return true;
}

// A language's own letters are read, and its words stay apart, when its character set is imposed
// on the recogniser: the set names the letters only, yet the words of a line are parted by spaces.
TEST(OcrLanguageLines, TheLettersOfTheLanguageInWordsApart)
{
    const char* const font = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
    if (!std::filesystem::exists(font))
        GTEST_SKIP() << "no font " << font;
    SetOcrDataFolder("");
    struct Case {
        int32_t language;
        std::u16string line;
        std::vector<std::u16string> words;
    };
    const Case cases[] = {
        {1, u"Im wundersch\u00F6nen Monat Mai", {u"Im", u"wundersch\u00F6nen", u"Monat", u"Mai"}},
        {1, u"als alle V\u00F6gel sangen", {u"als", u"alle", u"V\u00F6gel", u"sangen"}},
        {2, u"la f\u00EAte de No\u00EBl", {u"la", u"f\u00EAte", u"de", u"No\u00EBl"}},
        {3, u"el ni\u00F1o cant\u00F3", {u"el", u"ni\u00F1o", u"cant\u00F3"}},
        {0, u"Anna sang a song", {u"Anna", u"sang", u"a", u"song"}},   // English: no set imposed
    };
    for (const Case& c : cases) {
        const std::string code = OcrLanguageCode(c.language);
        // A missing language passes over its own cases only; the others are still checked.
        if (!RefreshInstalledOcrLanguages()->at(size_t(c.language))) {
            std::printf("skipped: no %s data for the text recogniser\n", code.c_str());
            continue;
        }
        SCOPED_TRACE(code);
        TypedLine line;
        ASSERT_TRUE(TypeLine(font, c.line, 50, line));
        // Null for English, so that case runs without an imposed set.
        const std::unique_ptr<char16_t[]> characters = MakeOcrCharacterSet(c.language);
        std::unique_ptr<OcrKit> kit = MakeTesseractKit();
        // Other languages are started together with English, as in "deu+eng"; English is started
        // alone.
        ASSERT_TRUE(kit->Start(OcrDataFolder(), c.language == 0 ? code : code + "+eng", characters.get()));
        OcrKitPage result;
        kit->ReadLine(OcrLineImage{line.bits.data(), line.width, line.height, line.rowBytes, 1, 300}, result);
        std::vector<std::u16string> words;
        for (const OcrKitZone& zone : result.zones)
            for (const OcrKitParagraph& paragraph : zone.paragraphs)
                for (const OcrKitLine& kitLine : paragraph.lines)
                    for (const OcrKitWord& word : kitLine.words)
                        words.push_back(word.text);
        // The lists must be equal, so a lost space that joins two words fails just as a misread
        // letter does.
        EXPECT_EQ(words, c.words);
    }
}

// The boxes of a line read by our layer sit where the recogniser's command-line tool puts them on
// the same line image, moved by the line's place on the page.
TEST_F(OcrPages, BoxesMatchTheCommandLineTool)
{
    if (std::system("tesseract --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "the tesseract command-line tool is not installed";
    // Loads the image directly instead of through Read, since the line's box is given here and
    // neither the truth nor the driver is needed.
    page = LoadPageImage(kMade + "textpage-300.png");
    if (!page)
        GTEST_SKIP() << "the text test pages were not made (lilypond or ImageMagick missing)";
    // The composer's line: 1332-1594, 207-242.
    const OcrPageInput input{page->bits.data(), nullptr, page->words - 1, 0, page->width, page->height, page->dpi};
    OcrLineBitmap line;
    ASSERT_TRUE(MakeOcrLineBitmap(input, 1332, 207, 1594, 242, line));
    QImage image(line.width, line.height, QImage::Format_Grayscale8);
    // Turns set bits into black and clear ones into white. Pixel 10, for example, is in byte 1 and
    // is brought down by a shift of 5.
    for (int y = 0; y < line.height; ++y)
        for (int x = 0; x < line.width; ++x)
            image.scanLine(y)[x] = (line.bits[y * line.stride + x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
    const std::string file = (std::filesystem::temp_directory_path() / "vt-ocr-line.png").string();
    ASSERT_TRUE(image.save(QString::fromStdString(file)));
    // Page segmentation mode 7 takes the image as a single text line, and the resolution is the
    // one given to the kit below, so both read under like conditions. The table goes to standard
    // output.
    const std::string command = "OMP_THREAD_LIMIT=1 tesseract " + file + " - --psm 7 --dpi 300 tsv 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::array<int, 4>> tool;
    char row[1024];
    // The heading row holds no numbers and fails the scan. Of the others only level 5, the words,
    // is kept, with width and height turned into right and bottom edges.
    while (std::fgets(row, sizeof row, pipe)) {
        int level, p, b, pa, l, w, left, top, width, height;
        if (std::sscanf(row, "%d %d %d %d %d %d %d %d %d %d", &level, &p, &b, &pa, &l, &w, &left, &top, &width,
                        &height) == 10 &&
            level == 5)
            tool.push_back({left, top, left + width, top + height});
    }
    pclose(pipe);
    // Removed only after pclose, which waits for the tool to end.
    std::filesystem::remove(file);

    std::unique_ptr<OcrKit> kit = MakeTesseractKit();
    // English with no character set imposed, matching the tool, which is given no language and no
    // set.
    ASSERT_TRUE(kit->Start(OcrDataFolder(), "eng", nullptr));
    OcrKitPage result;
    kit->ReadLine(OcrLineImage{line.bits, line.width, line.height, line.stride, 1, 300}, result);
    std::vector<OcrCharRecord> records(kOcrCharCapacity);
    std::vector<TextLine> lines(kTextLineCapacity);
    int32_t count = 0, lineCount = 0, height = 0;
    // The line's origin is passed in, so the records come out in page coordinates, while the
    // tool's boxes are relative to the line image.
    FillOcrRecords(result, line.x0, line.y0, records.data(), count, lines.data(), lineCount, height);
    // Both counts have to agree before the loop uses one index for the two lists.
    ASSERT_EQ(size_t(count), tool.size());
    ASSERT_EQ(count, 2);   // "Anna Weller"
    // The origin is added to the tool's edges to bring them onto the page; one pixel of difference
    // is allowed.
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_NEAR(records[size_t(i)].left, tool[size_t(i)][0] + line.x0, 1);
        EXPECT_NEAR(records[size_t(i)].top, tool[size_t(i)][1] + line.y0, 1);
        EXPECT_NEAR(records[size_t(i)].right, tool[size_t(i)][2] + line.x0, 1);
        EXPECT_NEAR(records[size_t(i)].bottom, tool[size_t(i)][3] + line.y0, 1);
    }
    // And on the page: the words lie inside the line's ink box.
    EXPECT_GE(records[0].left, 1330);
    // Two pixels of slack beyond the ink box on either side: 1332 - 2 and 1594 + 2.
    EXPECT_LE(records[1].right, 1596);
}

}  // namespace
