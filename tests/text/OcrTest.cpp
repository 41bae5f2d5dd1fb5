// Line OCR: character sets, line bitmaps and border cleaning, the records filled from the kit's
// words, style votes, the texts stored as items, and the set-up's language and kit failures. A
// scripted kit stands in for the recogniser here.
#include "SyntheticPage.h"
#include "text/OcrCharacterSets.h"
#include "text/OcrLanguages.h"
#include "text/OcrLineTexts.h"
#include "text/OcrTextLines.h"
#include "text/PageTextDriver.h"
#include "text/TextNotices.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::u16string Set(int32_t language)
{
    const auto block = MakeOcrCharacterSet(language);
    return block ? std::u16string(block.get()) : std::u16string(u"(none)");
}

TEST(OcrCharacterSets, Table)
{
    EXPECT_EQ(MakeOcrCharacterSet(0), nullptr);
    const std::u16string german = Set(1);
    ASSERT_EQ(german.size(), 107u);
    EXPECT_EQ(german.substr(0, 10), u"0123456789");
    EXPECT_EQ(german.substr(105), u"\u0152\u0153");
    EXPECT_EQ(Set(200).size(), size_t(kOcrCommonCharacters));
    EXPECT_EQ(Set(5).size(), size_t(kOcrCommonCharacters));
    EXPECT_EQ(Set(-1).size(), size_t(kOcrCommonCharacters));
    for (auto [a, b] : {std::pair{3, 87}, {7, 8}, {7, 42}, {10, 11}, {40, 58}, {80, 84}})
        EXPECT_EQ(Set(a), Set(b)) << a << " and " << b;
    // Breton's second capital N with tilde is its small letter.
    const std::u16string breton = Set(39);
    EXPECT_EQ(breton.size(), 102u);
    EXPECT_EQ(breton.substr(96), u"\u00CA\u00D1\u00DA\u00EA\u00F1\u00FA");
}

TEST(OcrLineSupport, FloodStopsAtItsDepth)
{
    for (int32_t bits : {1, 8}) {
        const int32_t width = 64, rowBytes = bits == 1 ? 8 : 64, height = 3;
        std::vector<uint8_t> image(size_t(rowBytes * height), bits == 1 ? 0 : 255);
        auto ink = [&](int32_t x, int32_t y) -> bool {
            return bits == 1 ? (image[size_t(y * rowBytes + x / 8)] >> (7 - x % 8)) & 1 : image[size_t(y * rowBytes + x)] < 128;
        };
        for (int32_t x = 5; x < 55; ++x) {
            if (bits == 1)
                image[size_t(rowBytes + x / 8)] |= uint8_t(0x80 >> (x % 8));
            else
                image[size_t(rowBytes + x)] = 0;
        }
        FloodClearLineBitmap(image.data(), rowBytes, width, height, 5, 0, bits);   // paper: nothing
        EXPECT_TRUE(ink(5, 1));
        FloodClearLineBitmap(image.data(), rowBytes, width, height, 5, 1, bits);
        int32_t cleared = 0;
        for (int32_t x = 5; x < 55; ++x)
            cleared += !ink(x, 1);
        EXPECT_EQ(cleared, 33) << bits << " bits a pixel";
        EXPECT_FALSE(ink(37, 1));
        EXPECT_TRUE(ink(38, 1));
    }
}

OcrCharRecord Record(uint8_t style, uint16_t flags = kOcrFromKit)
{
    OcrCharRecord r;
    r.text.style = style;
    r.flags = flags;
    return r;
}

TEST(OcrLineSupport, MostCommonStyle)
{
    std::vector<OcrCharRecord> records;
    for (int i = 0; i < 5; ++i)
        records.push_back(Record(18)), records.push_back(Record(16));
    records.push_back(Record(17, kOcrFromKit | kOcrUnknownCharacter));
    records.push_back(Record(17, 0));
    EXPECT_EQ(MostCommonStyleByte(records.data(), 0, int32_t(records.size())), 16);
    EXPECT_EQ(MostCommonStyleByte(records.data(), 0, 0), 0);
    EXPECT_EQ(MostCommonStyleByte(records.data(), -1, 4), 0);
}

TEST(OcrTextLines, ConfidenceAndBitReversal)
{
    for (auto [uncertainty, confidence] : {std::pair{0, 100}, {255, 0}, {128, 49}})
        EXPECT_EQ(OcrConfidence(uint8_t(uncertainty)), confidence) << uncertainty;
    EXPECT_EQ(ReverseByteBits(0x01), 0x80);
    EXPECT_EQ(ReverseByteBits(0xC4), 0x23);
}

// A page of 64 x 40 pixels, 1 bit, with ink where the test draws it.
struct SmallPage {
    SyntheticPage page{64, 40, 300};
    OcrPageInput Input() const
    {
        return OcrPageInput{page.bits.data(), nullptr, page.words - 1, 0, page.width, page.height, page.dpi};
    }
};

TEST(OcrTextLines, LineBitmaps)
{
    SmallPage p;
    OcrLineBitmap line;
    EXPECT_FALSE(MakeOcrLineBitmap(p.Input(), 10, 10, 30, 19, line));   // 9 pixels tall
    EXPECT_TRUE(MakeOcrLineBitmap(p.Input(), 10, 10, 30, 20, line));

    // Left' 13 and right' 30: bytes 1 to 3; the first keeps page columns 13-15, the last its top 6 bits.
    p.page.Fill(8, 15, 24, 1);   // columns 8 to 31 of row 15
    ASSERT_TRUE(MakeOcrLineBitmap(p.Input(), 16, 12, 27, 24, line));
    EXPECT_EQ(line.left, 13);
    EXPECT_EQ(line.right, 30);
    EXPECT_EQ(line.used, 3);
    EXPECT_EQ(line.x0, 8);
    EXPECT_EQ(line.stride, 32);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(line.bits) % 32, 0u);
    EXPECT_TRUE(line.allMargins);
    // The row's ink reaches the ring (the box's margins) and is cleared from there, 33 pixels at most.
    const uint8_t* row = line.bits + (15 - line.y0) * line.stride;
    EXPECT_EQ(row[0] | row[1] | row[2], 0);

    // Pieces from column 2: no left margin and no border cleaning.
    SmallPage q;
    q.page.Fill(0, 15, 20, 1);
    ASSERT_TRUE(MakeOcrLineBitmap(q.Input(), 2, 12, 16, 24, line));
    EXPECT_EQ(line.left, 2);
    EXPECT_EQ(line.right, 19);
    EXPECT_EQ(line.top, 9);
    EXPECT_EQ(line.bottom, 27);
    EXPECT_FALSE(line.allMargins);
    const uint8_t* kept = line.bits + (15 - line.y0) * line.stride;
    EXPECT_EQ(kept[0], 0x3F);   // page columns 2 to 7
    EXPECT_EQ(kept[1], 0xFF);
    EXPECT_EQ(kept[2], 0xE0);   // columns 16 to 18
}

OcrKitWord Word(const std::u16string& text, int32_t left, int32_t right, uint8_t uncertainty = 0)
{
    OcrKitWord w;
    w.text = text;
    w.uncertainty = uncertainty;
    w.left = left, w.right = right, w.top = 2, w.bottom = 30;
    return w;
}

OcrKitPage OneLine(std::vector<OcrKitWord> words)
{
    OcrKitPage page;
    page.zones.resize(1);
    page.zones[0].paragraphs.resize(1);
    page.zones[0].paragraphs[0].lines.resize(1);
    page.zones[0].paragraphs[0].lines[0].words = std::move(words);
    return page;
}

TEST(OcrTextLines, RecordsFromTheKitsWords)
{
    std::vector<OcrCharRecord> records(kOcrCharCapacity);
    std::vector<TextLine> lines(kTextLineCapacity);
    int32_t count = 0, lineCount = 0, height = 0;
    OcrKitWord word = Word(u"abcdefghijklmnopqrst", 4, 90, 128);
    for (const char16_t* alt : {u"x", u"y", u"z"})
        word.alternatives.push_back(OcrKitAlternative{alt, 255});
    FillOcrRecords(OneLine({word, Word(u"b", 95, 100)}), 100, 200, records.data(), count, lines.data(), lineCount,
                   height);
    ASSERT_EQ(count, 2);
    ASSERT_EQ(lineCount, 1);
    const OcrCharRecord& r = records[0];
    EXPECT_EQ(r.text.length, 20);
    EXPECT_EQ(r.text.cells[14].character, u'o');
    EXPECT_EQ(r.text.confidence, 49);
    EXPECT_EQ(r.left, 104);
    EXPECT_EQ(r.right, 190);
    EXPECT_EQ(r.top, 202);
    EXPECT_EQ(r.flags, kOcrFromKit);
    EXPECT_EQ(r.alternatives[2].length, 1);
    EXPECT_EQ(r.alternatives[3].length, 0);
    EXPECT_EQ(r.alternatives[4].confidence, 0);
    EXPECT_EQ(r.text.style, 0x10);   // the recogniser tells no style
    EXPECT_EQ(records[1].flags, kOcrFromKit | kOcrSpaceBefore);
    EXPECT_EQ(lines[0].end, 2);
    EXPECT_EQ(lines[0].height, 28);
}

TEST(OcrTextLines, BoldVotes)
{
    struct Case {
        int boldLength, plainLength;
        bool bold;
    };
    for (const Case c : {Case{6, 5, true}, Case{5, 5, false}}) {
        std::vector<OcrCharRecord> records(2);
        records[0].text.length = int16_t(c.plainLength);
        records[0].flags = kOcrFromKit | kOcrItalic;
        records[1].text.length = int16_t(c.boldLength);
        records[1].flags = kOcrFromKit | kOcrBold;
        TextLine line;
        line.end = 2;
        VoteOcrLineStyles(records.data(), &line, 1);
        EXPECT_EQ((records[0].flags & kOcrBold) != 0, c.bold) << c.boldLength << " of " << c.boldLength + c.plainLength;
        EXPECT_EQ(records[0].flags & kOcrItalic, 0);
        EXPECT_EQ(records[1].flags & kOcrBold, 0);
    }
}

// The item arrays of a page, with their counts.
struct Items {
    std::vector<TTextItem> shorts = std::vector<TTextItem>(kShortTextItemLimit);
    std::vector<TLongTextItem> longs = std::vector<TLongTextItem>(kLongTextItemLimit);
    int32_t shortCount = 0, longCount = 0;
    TextItemLists Lists() { return TextItemLists{shorts.data(), &shortCount, longs.data(), &longCount}; }
};

std::u16string Text(const TCHAR* t) { return std::u16string(t); }

// Records of one line: each word from the kit, a space before all but the first.
void Words(std::vector<OcrCharRecord>& records, TextLine& line, std::vector<std::pair<std::u16string, int32_t>> words,
           int32_t top)
{
    for (size_t i = 0; i < words.size(); ++i) {
        OcrCharRecord r;
        const auto& [text, left] = words[i];
        for (size_t k = 0; k < text.size() && k < 15; ++k)
            r.text.cells[k].character = text[k];
        r.text.length = int16_t(text.size());
        r.text.style = 0x10;
        r.left = int16_t(left), r.right = int16_t(left + 20 * int32_t(text.size()));
        r.top = int16_t(top), r.bottom = int16_t(top + 30);
        r.flags = uint16_t(kOcrFromKit | (i > 0 ? kOcrSpaceBefore : 0));
        records.push_back(r);
    }
    line.end = int16_t(records.size());
    line.topRow = int16_t(top), line.baselineRow = int16_t(top + 24);
}

TEST(OcrLineTexts, ItemsFromLines)
{
    const StaffEntry stave = Stave(100, 1500, 400, 480, 0);
    struct Case {
        std::vector<std::pair<std::u16string, int32_t>> words;
        int32_t top;
        bool lyric;
        std::vector<std::u16string> shorts, longs;
    };
    const Case cases[] = {
        {{{u"Allegro", 200}, {u"ma", 400}, {u"non", 500}}, 100, false, {}, {u"Allegro ma non"}},
        {{{u"Andante", 200}}, 100, false, {u"Andante"}, {}},
        {{{u"well", 200}, {u"-known", 300}}, 100, false, {u"well-known"}, {}},
        // Lyrics in the band under the stave, inside its width: one item per syllable.
        {{{u"glo", 200}, {u"-", 270}, {u"ri", 320}, {u"-", 370}, {u"a", 420}}, 500, true, {u"glo-", u"ri-", u"a"}, {}},
        // A hyphenated word that opens its line parts at its hyphens all the same (the line is
        // long, so its items are long ones); over the stave it stays one word.
        {{{u"der-sch\u00F6-nen", 200}, {u"Mo-nat", 500}}, 500, true, {}, {u"der-", u"sch\u00F6-", u"nen", u"Mo-", u"nat"}},
        {{{u"der-sch\u00F6-nen", 200}}, 100, false, {u"der-sch\u00F6-nen"}, {}},
        // Under the stave's width but below its band: one text, the hyphen joined to its left.
        {{{u"glo", 200}, {u"-", 270}, {u"ri", 320}}, 700, false, {u"glo- ri"}, {}},
        // The pilcrow is stored as the code 4.
        {{{u"a\u00B6", 200}}, 100, false, {u"a\u0004"}, {}},
    };
    for (const Case& c : cases) {
        Items items;
        std::vector<OcrCharRecord> records;
        TextLine line;
        Words(records, line, c.words, c.top);
        if (c.lyric)
            line.flags |= kLyricLineFlag;
        ASSERT_TRUE(StoreOcrLineTexts(records.data(), &line, 1, &stave, 1, 300, items.Lists()));
        std::vector<std::u16string> shorts, longs;
        for (int32_t i = 0; i < items.shortCount; ++i)
            shorts.push_back(Text(items.shorts[size_t(i)].text));
        for (int32_t i = 0; i < items.longCount; ++i)
            longs.push_back(Text(items.longs[size_t(i)].text));
        EXPECT_EQ(shorts, c.shorts) << std::string(c.words[0].first.begin(), c.words[0].first.end());
        EXPECT_EQ(longs, c.longs);
        for (int32_t i = 0; i < items.shortCount; ++i)
            EXPECT_EQ(items.shorts[size_t(i)].kind, c.lyric ? 13 : 0);
    }
}

TEST(OcrLineTexts, BoxesStylesAndFullArrays)
{
    const StaffEntry stave = Stave(100, 1500, 400, 480, 0);
    // Two records: the bottom is the baseline row; a bold line begins with the code 13, no 14 after.
    Items items;
    std::vector<OcrCharRecord> records;
    TextLine line;
    Words(records, line, {{u"Ma", 200}, {u"non", 300}}, 100);
    records[0].flags |= kOcrBold;
    ASSERT_TRUE(StoreOcrLineTexts(records.data(), &line, 1, &stave, 1, 300, items.Lists()));
    ASSERT_EQ(items.shortCount, 1);
    const TTextItem& t = items.shorts[0];
    EXPECT_EQ(Text(t.text), u"\u000DMa non");
    EXPECT_EQ(t.bottom, 124);
    EXPECT_EQ(t.top, 100 - 24 * 10 / 24);
    EXPECT_EQ(t.left, 200);
    EXPECT_EQ(t.right, 360);
    EXPECT_EQ(t.style, 0x10);

    // A record holding the code 31 gives no character; the next one gets a space.
    records.clear();
    Words(records, line, {{u"a", 200}, {u"\u001F", 240}, {u"b", 300}}, 100);
    records[1].flags = kOcrFromKit | kOcrUnknownCharacter;
    records[2].flags = kOcrFromKit | kOcrSpaceBefore;
    ASSERT_TRUE(StoreOcrLineTexts(records.data(), &line, 1, &stave, 1, 300, items.Lists()));
    EXPECT_EQ(Text(items.shorts[1].text), u"a b");
    EXPECT_EQ(items.shorts[1].bottom, 124 + 24 * 10 / 24);   // three records

    // The 1,281st short text is stored as a long item.
    items.shortCount = kShortTextItemLimit - 1;
    records.clear();
    Words(records, line, {{u"one", 200}}, 100);
    ASSERT_TRUE(StoreOcrLineTexts(records.data(), &line, 1, &stave, 1, 300, items.Lists()));
    ASSERT_TRUE(StoreOcrLineTexts(records.data(), &line, 1, &stave, 1, 300, items.Lists()));
    EXPECT_EQ(items.shortCount, kShortTextItemLimit);
    EXPECT_EQ(items.longCount, 1);
    EXPECT_EQ(Text(items.longs[0].text), u"one");
}

// A kit that answers what the test gives it and counts the lines it was handed.
class ScriptedKit : public OcrKit {
public:
    bool startAnswer = true, throwOnRead = false;
    int32_t starts = 0, reads = 0;
    std::vector<int32_t> heights;
    OcrKitPage answer;
    std::string languages;

    bool Start(const std::string& folder, const std::string& l, const char16_t*) override
    {
        ++starts;
        languages = startAnswer ? folder + "|" + l : "";
        return startAnswer;
    }
    bool Started() const override { return !languages.empty(); }
    const std::string& Languages() const override { return languages; }
    void ReadLine(const OcrLineImage& image, OcrKitPage& page) override
    {
        ++reads;
        heights.push_back(image.height);
        if (throwOnRead)
            throw OcrKitError(7, "scripted failure");
        page = answer;
    }
    void Unload() override { languages.clear(); }
};

std::vector<std::string> Notices;

class OcrRun : public testing::Test {
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() / ("vt-ocr-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        SetOcrDataFolder(folder.string());
        Install({"eng"});
        UseOcrKit(&kit);
        Notices.clear();
        SetTextNoticeHook([](const char* key) { Notices.push_back(key); });
        BeginTextReadingRun();
        OcrLanguageSetting = 0;
        kit.answer = OneLine({Word(u"Andante", 0, 100)});
    }
    void TearDown() override
    {
        UseOcrKit(nullptr);
        SetTextNoticeHook(nullptr);
        SetOcrDataFolder("");
        RefreshInstalledOcrLanguages();
        OcrLanguageSetting = 0;
        std::filesystem::remove_all(folder);
    }
    void Install(std::vector<std::string> codes)
    {
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            std::filesystem::remove(entry.path());
        for (const std::string& code : codes)
            std::ofstream(folder / (code + ".traineddata")) << "x";
        RefreshInstalledOcrLanguages();
    }
    // One text line of the given height on a small page, read through the kit.
    OcrStatus ReadLine(int32_t height)
    {
        page.page.Fill(10, 10, 30, height);
        TextPiece piece;
        piece.left = 10, piece.right = 40, piece.top = 10, piece.bottom = int16_t(10 + height);
        TextLine line;
        line.end = 1;
        return OcrTextLines(page.Input(), nullptr, 0, items.Lists(), &piece, 1, &line, 1);
    }
    std::filesystem::path folder;
    ScriptedKit kit;
    SmallPage page;
    Items items;
};

TEST_F(OcrRun, LinesUnderTenPixelsAreNotRead)
{
    EXPECT_EQ(ReadLine(9), OcrStatus::Read);
    EXPECT_EQ(kit.reads, 0);
    EXPECT_EQ(ReadLine(10), OcrStatus::Read);
    EXPECT_EQ(kit.reads, 1);
    EXPECT_EQ(kit.heights[0], 16);   // three pixels of margin above and below
    EXPECT_EQ(items.shortCount, 1);
    EXPECT_TRUE(Notices.empty());
    // The kit is started once for the reading task, not again for the same language.
    EXPECT_EQ(kit.starts, 1);
}

TEST_F(OcrRun, LanguagesTheSettingsChoose)
{
    struct Case {
        std::vector<std::string> installed;
        int32_t setting;
        OcrStatus status;
        std::string languages;
        std::vector<std::string> notices;
    };
    const Case cases[] = {
        {{"eng"}, 0, OcrStatus::Read, "eng", {}},
        {{"eng", "deu"}, 1, OcrStatus::Read, "deu+eng", {}},
        {{"deu"}, 1, OcrStatus::Read, "deu", {}},
        {{"eng", "rus"}, 26, OcrStatus::Read, "rus", {}},            // another script: alone
        {{"eng"}, 138, OcrStatus::Read, "eng", {}},                  // outside the numbers: English
        {{"eng"}, -5, OcrStatus::Read, "eng", {}},
        {{"eng"}, 2, OcrStatus::Read, "eng", {"ER_ocrlang"}},        // not installed: English
        {{"eng"}, 101, OcrStatus::Read, "eng", {"ER_ocrlang"}},      // "no language" has no files
        {{}, 0, OcrStatus::NoLanguage, "", {"ER_ocrnolang"}},
        {{"fra"}, 1, OcrStatus::NoLanguage, "", {"ER_ocrnolang"}},
    };
    for (const Case& c : cases) {
        Install(c.installed);
        OcrLanguageSetting = c.setting;
        Notices.clear();
        BeginTextReadingRun();
        items = Items();
        EXPECT_EQ(ReadLine(20), c.status) << c.setting;
        EXPECT_EQ(kit.Started() ? kit.Languages().substr(kit.Languages().find('|') + 1) : "", c.languages) << c.setting;
        EXPECT_EQ(Notices, c.notices) << c.setting;
        EXPECT_EQ(items.shortCount, c.status == OcrStatus::Read ? 1 : 0);
        // The notice shows once per reading run.
        ReadLine(20);
        EXPECT_EQ(Notices.size(), c.notices.size());
        kit.Unload();
    }
}

TEST_F(OcrRun, KitFailuresLeaveTheItemsAndShowOnce)
{
    kit.startAnswer = false;
    EXPECT_EQ(ReadLine(20), OcrStatus::KitFailed);
    EXPECT_EQ(ReadLine(20), OcrStatus::KitFailed);
    EXPECT_EQ(Notices, (std::vector<std::string>{"ER_ocrstart"}));
    kit.startAnswer = true;
    kit.throwOnRead = true;
    BeginTextReadingRun();
    Notices.clear();
    items.shortCount = 3;
    EXPECT_EQ(ReadLine(20), OcrStatus::KitFailed);
    EXPECT_EQ(items.shortCount, 3);
    EXPECT_EQ(items.longCount, 0);
    EXPECT_FALSE(kit.Started());   // unloaded: the next use starts it afresh
    EXPECT_EQ(Notices, (std::vector<std::string>{"ER_ocrstart"}));
}

// The recogniser's data is loaded for the first line read: a page without a line tall enough never
// loads it, and data that cannot be loaded is a kit failure of the run that first needs it. What
// the recogniser says of it is added to the log after what the log holds.
TEST_F(OcrRun, TheRecogniserLoadsItsDataForTheFirstLineRead)
{
    UseOcrKit(nullptr);   // the recogniser, with the fixture's "eng" data that is no such thing
    EXPECT_EQ(ReadLine(9), OcrStatus::Read);
    EXPECT_TRUE(Notices.empty());
    items.shortCount = 3;
    testing::internal::CaptureStderr();
    std::fputs("before the recogniser\n", stderr);
    EXPECT_EQ(ReadLine(20), OcrStatus::KitFailed);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.rfind("before the recogniser\n", 0), 0u) << log;
    EXPECT_NE(log.find("eng"), std::string::npos) << log;
    EXPECT_EQ(items.shortCount, 3);
    EXPECT_EQ(items.longCount, 0);
    EXPECT_EQ(Notices, (std::vector<std::string>{"ER_ocrstart"}));
    EXPECT_FALSE(ReadingOcrKit().Started());   // the next run starts it afresh
}

TEST_F(OcrRun, DriverWithoutReadTextTouchesNothing)
{
    ReadTextSetting = false;
    PageTextRun run;
    run.page = page.Input();
    run.items = items.Lists();
    OcrStatus status = OcrStatus::Read;
    EXPECT_TRUE(RecognisePageText(run, &status));
    EXPECT_EQ(status, OcrStatus::NotRead);
    ReadTextSetting = true;
    // A page without pieces: no line and nothing stored.
    FindcharsCount = 0;
    EXPECT_TRUE(RecognisePageText(run, &status));
    EXPECT_EQ(status, OcrStatus::Read);
    EXPECT_EQ(kit.reads, 0);
    EXPECT_EQ(items.shortCount + items.longCount, 0);
}

}  // namespace
