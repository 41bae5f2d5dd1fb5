// Bar lists in the score file: every item kind and symbol type written and read back to the same
// bytes, the header placeholder of older files, and damaged or cut files refused without a crash.
#include "input/InkTestSupport.h"
#include "input/PresetTestSupport.h"

#include "handwriting/HandwritingScoreFile.h"
#include "handwriting/input/InkSymbols.h"
#include "handwriting/input/InterpPayloads.h"
#include "tracks/HandwritingHooks.h"
#include "tracks/ProjectFile.h"
#include "tracks/ProjectStreams.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class ScoreFileTest : public InkTest
{
protected:
    static std::vector<uint8_t> Bytes(std::FILE* f)
    {
        std::fflush(f);
        std::rewind(f);
        std::vector<uint8_t> out;
        for (int c; (c = std::fgetc(f)) != EOF;)
            out.push_back(static_cast<uint8_t>(c));
        return out;
    }
    static std::vector<uint8_t> Written(int32_t part)
    {
        std::FILE* f = std::tmpfile();
        EXPECT_TRUE(writeBars(f, part));
        std::vector<uint8_t> bytes = Bytes(f);
        std::fclose(f);
        return bytes;
    }
    static std::FILE* FileOf(const std::vector<uint8_t>& bytes)
    {
        std::FILE* f = std::tmpfile();
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::rewind(f);
        return f;
    }
    // Notation records of a recognised staff, each with a main event holding items and a box and
    // an extra event.
    static void AddNotes(CInkStaffNotes& staff, uint32_t count)
    {
        staff.notes = static_cast<CTrackNote*>(std::calloc(count, sizeof(CTrackNote)));
        staff.count = count;
        for (uint32_t i = 0; i < count; ++i) {
            CTrackNote& n = staff.notes[i];
            n.a0 = 0.5f * static_cast<float>(i);
            n.a1 = n.a0 + 0.25f;
            n.noteValue = 60 + static_cast<int32_t>(i);
            n.mainEventCount = 1;
            n.mainEvents.durationExponent = 3;
            n.mainEvents.items = static_cast<uint8_t*>(std::malloc(3));
            std::memcpy(n.mainEvents.items, "xyz", 3);
            n.mainEvents.itemsLength = 3;
            n.mainEvents.boxes = static_cast<CTrackBox*>(std::calloc(1, sizeof(CTrackBox)));
            n.mainEvents.boxes[0] = CTrackBox{1, 2, 3, 4, -1, 5, 0};
            n.mainEvents.boxCount = 1;
            n.extraEventCount = 1;
            n.extraEvents[0].barIndex = 2;
            n.b3 = -1;
        }
    }
    // A part's bars: a header bar, then a bar with one stroke per item kind and one per symbol type.
    void FillPart(int32_t part)
    {
        insertBar(nullptr, false, part, false, true);
        CInkBar* bar = insertBar(nullptr, false, part, true, true);
        bar->notationBlock.bytes = static_cast<uint8_t*>(std::malloc(3));
        std::memcpy(bar->notationBlock.bytes, "abc", 3);
        bar->notationBlock.length = 3;
        bar->notationBlock.rect = InkRect{1, 2, 3, 4};
        AddNotes(bar->staffNotes[0], 2);
        for (int kind = 1; kind <= 58; ++kind) {
            CInkStroke* s = AddStroke(bar, {{kind, 10}, {kind + 5, 40}, {PenLiftMarker, 0}, {kind, 50}});
            s->inkTotal = 4;
            auto* item = new CInterpItem();
            item->kind = static_cast<uint8_t>(kind);
            item->rect = InkRect{kind, -kind, kind + 9, 300000 + kind};
            item->label = kind * 3;
            item->id = 70000 + kind;
            item->parentId = -kind;
            item->staff = 1;
            item->extra = kind * 11;
            if (std::size_t size = interpPayloadSize(static_cast<uint8_t>(kind))) {
                item->payload = std::calloc(1, size);
                item->payloadSize = static_cast<uint32_t>(size);
                auto* bytes = static_cast<uint8_t*>(item->payload);
                bytes[0] = static_cast<uint8_t>(kind);   // the first byte field of every record
            }
            s->items[0] = item;
            s->itemCount = 1;
        }
        for (uint8_t type = 1; type <= 11; ++type) {
            AddStroke(bar, {{100 + type, 300}, {120 + type, 340}});
            CInkSymbol* symbol = newSymbolRecord(bar, type % 2, type * 5);
            symbol->type = type;
            symbol->payload = newSymbolPayload(type);
            placeSymbol(bar, bar->lastStroke, false);
        }
        auto* text = static_cast<InkTextPayload*>(findSymbolStroke(bar, InkSymbolText, -1, -1)->symbol->payload);
        std::memcpy(text->text, u"Allegro", 8 * sizeof(char16_t));
        auto* key =
            static_cast<InkKeySigPayload*>(findSymbolStroke(bar, InkSymbolKeySignature, -1, -1)->symbol->payload);
        key->kind = 2;
        key->count = 3;
        key->accidentals[2].value = 9;
        insertBar(nullptr, false, part, false, true);   // a bar with its barline only
    }
};

TEST_F(ScoreFileTest, ABarListReadsBackToTheSameBytes)
{
    MakeParts(2, 0);
    FillPart(0);
    std::vector<uint8_t> first = Written(0);
    std::FILE* f = FileOf(first);
    CInkBar* read = readBarsV11(f, 70, 1, nullptr);
    std::fclose(f);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read, TrackModel.tracks[1].firstBar);
    EXPECT_EQ(Written(1), first);
    CInkBar* bar = barAtIndex(1, 1);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->id, barAtIndex(0, 1)->id);
    EXPECT_EQ(StrokeCount(bar), StrokeCount(barAtIndex(0, 1)));
    EXPECT_NE(bar->firstStroke->id, barAtIndex(0, 1)->firstStroke->id);   // strokes take new ids
    EXPECT_GT(nextBarId, barAtIndex(0, 2)->id);
    // A track without bars is one 0.
    EXPECT_EQ(Written(kCurrentPart + 1), (std::vector<uint8_t>{0, 0, 0, 0}));
}

// The project file reaches the bar lists through the track model's hooks: a track of the reader's
// own table gets the bars with their notation records, and the stream goes on right after them.
TEST_F(ScoreFileTest, TheProjectFileReadsAndWritesBarListsThroughTheHooks)
{
    MakeParts(1, 0);
    FillPart(0);
    std::FILE* f = std::tmpfile();
    ProjectOutput out(f);
    ASSERT_TRUE(TrackHandwritingHooks().writeBars(out, TrackModel.tracks[0]));
    out.le32(0x5EA1);
    std::vector<uint8_t> bytes = Bytes(f);
    std::fclose(f);
    ASSERT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end() - 4), Written(0));

    static TrackTable table;   // too large for the stack
    ResetTrackTableForTests(table);
    ASSERT_EQ(XHAddTrack(table, 0, 1, false, false, -1, false), 0);
    CTrack& track = table.tracks[0];
    f = FileOf(bytes);
    ProjectInput in(f, static_cast<int64_t>(bytes.size()));
    ASSERT_TRUE(TrackHandwritingHooks().readBars(in, 75, track));
    EXPECT_EQ(in.le32(), 0x5EA1);
    EXPECT_EQ(in.left(), 0);
    std::fclose(f);
    ASSERT_NE(track.firstBar, nullptr);
    const CInkBar* bar = track.firstBar->next;
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->staffNotes[0].count, 2u);
    EXPECT_EQ(bar->staffNotes[0].notes[1].noteValue, 61);
    EXPECT_EQ(std::memcmp(bar->staffNotes[0].notes[1].mainEvents.items, "xyz", 3), 0);
    EXPECT_EQ(bar->staffNotes[0].notes[1].mainEvents.boxes[0].x1, 2);
    EXPECT_EQ(track.lastBar->next, nullptr);
    EXPECT_EQ(track.lastBar->prev, bar);

    // A list that runs past what the stream may read is refused.
    f = FileOf(bytes);
    ProjectInput shortIn(f, static_cast<int64_t>(bytes.size()) - 8);
    CTrack& other = table.tracks[XHAddTrack(table, 1, 1, false, false, -1, false)];
    EXPECT_FALSE(TrackHandwritingHooks().readBars(shortIn, 75, other));
    std::fclose(f);
    ResetAllTracks(table, true);   // frees the bars read through the installed hook
}

// A stream over bytes in memory that counts how often the byte at `watched` was taken from it.
struct CountedBytes {
    std::vector<uint8_t> bytes;
    std::size_t watched = 0;
    std::size_t at = 0;
    int taken = 0;
};

std::FILE* CountingStream(CountedBytes& source)
{
    cookie_io_functions_t calls{};
    calls.read = [](void* cookie, char* out, std::size_t size) -> ssize_t {
        auto& c = *static_cast<CountedBytes*>(cookie);
        const std::size_t n = std::min(size, c.bytes.size() - c.at);
        std::memcpy(out, c.bytes.data() + c.at, n);
        c.taken += c.watched >= c.at && c.watched < c.at + n;
        c.at += n;
        return static_cast<ssize_t>(n);
    };
    calls.seek = [](void* cookie, off64_t* position, int whence) -> int {
        auto& c = *static_cast<CountedBytes*>(cookie);
        const off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? off64_t(c.at) : off64_t(c.bytes.size());
        if (base + *position < 0 || base + *position > off64_t(c.bytes.size()))
            return -1;
        c.at = std::size_t(base + *position);
        *position = off64_t(c.at);
        return 0;
    };
    calls.close = [](void*) { return 0; };
    return fopencookie(&source, "rb", calls);
}

// The project reader's bar lists are read once: the bytes come off the file one time, and the bars
// and the rest of the stream are as the list was written.
TEST_F(ScoreFileTest, AProjectsBarListIsReadFromTheFileOnce)
{
    MakeParts(1, 0);
    FillPart(0);
    CInkBar* written = TrackModel.tracks[0].firstBar->next;
    constexpr uint32_t kBlock = 256 * 1024;
    std::free(written->notationBlock.bytes);
    written->notationBlock.bytes = static_cast<uint8_t*>(std::malloc(kBlock));
    for (uint32_t i = 0; i < kBlock; ++i)
        written->notationBlock.bytes[i] = static_cast<uint8_t>(i * 7);
    written->notationBlock.length = kBlock;
    std::FILE* f = std::tmpfile();
    ProjectOutput out(f);
    ASSERT_TRUE(TrackHandwritingHooks().writeBars(out, TrackModel.tracks[0]));
    out.le32(0x5EA1);
    CountedBytes source{Bytes(f)};
    std::fclose(f);
    // A byte in the middle of the notation block.
    const auto block = std::search(source.bytes.begin(), source.bytes.end(), written->notationBlock.bytes,
                                   written->notationBlock.bytes + 64);
    ASSERT_NE(block, source.bytes.end());
    source.watched = std::size_t(block - source.bytes.begin()) + kBlock / 2;

    static TrackTable table;   // too large for the stack
    ResetTrackTableForTests(table);
    ASSERT_EQ(XHAddTrack(table, 0, 1, false, false, -1, false), 0);
    CTrack& track = table.tracks[0];
    f = CountingStream(source);
    ASSERT_NE(f, nullptr);
    ProjectInput in(f, static_cast<int64_t>(source.bytes.size()));
    ASSERT_TRUE(TrackHandwritingHooks().readBars(in, 75, track));
    EXPECT_EQ(in.le32(), 0x5EA1);
    EXPECT_EQ(in.left(), 0);
    std::fclose(f);
    EXPECT_EQ(source.taken, 1);
    ASSERT_NE(track.firstBar, nullptr);
    const CInkBar* bar = track.firstBar->next;
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->notationBlock.length, kBlock);
    EXPECT_EQ(std::memcmp(bar->notationBlock.bytes, written->notationBlock.bytes, kBlock), 0);
    ASSERT_EQ(bar->staffNotes[0].count, 2u);
    EXPECT_EQ(bar->staffNotes[0].notes[1].noteValue, 61);
    EXPECT_EQ(track.lastBar->prev, bar);
    ResetAllTracks(table, true);
}

// As a save and an open meet it: the project file keeps the ink of every part.
TEST_F(ScoreFileTest, AProjectFileKeepsTheInkOfItsParts)
{
    MakeParts(2, 0);
    FillPart(0);
    FillPart(1);
    const std::vector<uint8_t> part0 = Written(0), part1 = Written(1);
    const std::u16string path = u"/tmp/ink-project-" + std::u16string(1, static_cast<char16_t>(u'a' + getpid() % 26)) + u".zxh";
    ASSERT_TRUE(writeProjectFile(path.c_str(), false));
    resetInkParts();
    ASSERT_EQ(readProjectFile(path.c_str(), false, false, nullptr), 0);
    ASSERT_EQ(inkPartCount(), 2);
    EXPECT_EQ(Written(0), part0);
    EXPECT_EQ(Written(1), part1);
    std::string narrow(path.begin(), path.end());
    std::remove(narrow.c_str());
}

TEST_F(ScoreFileTest, OlderFilesGetAPlaceholderBarForTheirHeader)
{
    MakeParts(2, 0);
    FillPart(0);
    freeInkStaffNotes(barAtIndex(0, 1)->staffNotes[0]);   // older files hold their records in older forms
    std::vector<uint8_t> bytes = Written(0);
    static int converted;
    converted = 0;
    ScoreFileServices().convertHeaderSymbolsToPartHeader = [](CInkBar* placeholder, CInkBar* first, int32_t part) {
        EXPECT_EQ(part, 1);
        EXPECT_EQ(placeholder->next, first);
        ++converted;
    };
    struct Case {
        int32_t version;
        int32_t bars;
        int conversions;
    } cases[] = {{60, 4, 1}, {64, 4, 1}, {65, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        truncateBarsAfter(1, nullptr);
        converted = 0;
        std::FILE* f = FileOf(bytes);
        CInkBar* read = readBarsV11(f, c.version, 1, nullptr);
        std::fclose(f);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(barIndexInPart(1, nullptr), c.bars);
        EXPECT_EQ(converted, c.conversions);
    }
    ScoreFileServices() = HandwritingScoreFileServices{};
}

TEST_F(ScoreFileTest, CutAndDamagedFilesAreRefused)
{
    MakeParts(2, 0);
    FillPart(0);
    std::vector<uint8_t> bytes = Written(0);
    // Every cut of the list, into a part and into none.
    for (size_t cut = 0; cut + 1 < bytes.size(); cut += 7) {
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        for (int32_t into : {1, -1}) {
            std::FILE* f = FileOf(part);
            EXPECT_EQ(readBarsV11(f, 70, into, nullptr), nullptr) << cut;
            std::fclose(f);
        }
    }
    // Random bytes, and the list with bytes overwritten: no crash, and damage is refused.
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> noise(bytes);
        if (round % 2) {
            noise.resize(random() % 400);
            for (uint8_t& b : noise)
                b = static_cast<uint8_t>(random());
        } else {
            for (int k = 0; k < 4; ++k)
                noise[random() % noise.size()] = static_cast<uint8_t>(random());
        }
        std::FILE* f = FileOf(noise);
        CInkBar* read = readBarsV11(f, 70, -1, nullptr);
        std::fclose(f);
        freeBarList(read);
        truncateBarsAfter(1, nullptr);
    }
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } damaged[] = {
        {"three staves", {10, 0, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0}},
        {"a huge point count", {10, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"a notation block past the end", {10, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0}},
    };
    for (const Case& c : damaged) {
        std::FILE* f = FileOf(c.bytes);
        EXPECT_EQ(readBarsV11(f, 70, -1, nullptr), nullptr) << c.name;
        std::fclose(f);
    }
}

} // namespace

namespace {

// The multi-part document: a part's bar list in the current form and one of the oldest form.
TEST_F(ScoreFileTest, AMultiPartDocumentReadsItsPartsIntoTheTrackModel)
{
    MakeParts(1, 0);
    FillPart(0);
    freeInkStaffNotes(barAtIndex(0, 1)->staffNotes[0]);
    std::vector<uint8_t> list = Written(0);
    resetInkParts();
    std::vector<uint8_t> doc = {70, 2, 0, 0, 0, 2, 0, 0, 0};
    std::u16string name(u"Flute");
    name.resize(128);
    for (char16_t c : name) {
        doc.push_back(static_cast<uint8_t>(c));
        doc.push_back(static_cast<uint8_t>(c >> 8));
    }
    doc.insert(doc.end(), list.begin(), list.end());
    doc.insert(doc.end(), {0, 0, 0, 0});   // a part with no staves stores nothing more
    char path[] = "/tmp/multipartXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::FILE* f = fdopen(fd, "wb");
    std::fwrite(doc.data(), 1, doc.size(), f);
    std::fclose(f);
    std::u16string wide(path, path + std::strlen(path));
    ASSERT_TRUE(readMultiPartDocument(wide.c_str()));
    ASSERT_EQ(inkPartCount(), 2);
    EXPECT_EQ(std::u16string(TrackModel.tracks[0].name), u"Flute");
    EXPECT_EQ(TrackModel.tracks[0].staffCount, 2u);
    EXPECT_EQ(TrackModel.tracks[0].currentBar, TrackModel.tracks[0].firstBar);
    EXPECT_EQ(barIndexInPart(0, nullptr), 3);
    // Cut short: refused.
    resetInkParts();
    f = std::fopen(path, "wb");
    std::fwrite(doc.data(), 1, doc.size() - 40, f);
    std::fclose(f);
    EXPECT_FALSE(readMultiPartDocument(wide.c_str()));
    std::remove(path);
}

// A part the program wrote without bars keeps just the end of its list: the document still reads,
// that part empty and the parts after it whole, in every version of the old bar forms (a document
// holding one was refused and its parts lost).
TEST_F(ScoreFileTest, AMultiPartDocumentWithAnEmptyPartReads)
{
    struct Case {
        int version;
        bool twoParts;   // from version 8 on a document holds a part count and named parts
    } cases[] = {{3, false}, {5, false}, {7, false}, {8, true}, {9, true}, {10, true}};
    char path[] = "/tmp/emptypartXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::u16string wide(path, path + std::strlen(path));
    auto named = [](OldBarListBytes& doc, const std::u16string& name) {
        doc.le32(1);   // one staff
        for (size_t i = 0; i < 128; ++i)
            doc.le16(i < name.size() ? name[i] : 0);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        resetInkParts();
        OldBarListBytes doc;
        doc.byte(c.version);
        if (c.twoParts) {
            doc.le32(2);
            named(doc, u"Flute");
            doc.le32(0);   // no bars
            named(doc, u"Cello");
            doc.bar(c.version, 1);
        }
        doc.le32(0);
        std::FILE* f = std::fopen(path, "wb");
        std::fwrite(doc.b.data(), 1, doc.b.size(), f);
        std::fclose(f);
        ASSERT_TRUE(readMultiPartDocument(wide.c_str()));
        ASSERT_EQ(inkPartCount(), c.twoParts ? 2 : 1);
        EXPECT_EQ(TrackModel.tracks[0].firstBar, nullptr);
        EXPECT_EQ(TrackModel.tracks[0].currentBar, nullptr);
        if (c.twoParts) {
            EXPECT_EQ(std::u16string(TrackModel.tracks[0].name), u"Flute");
            EXPECT_EQ(std::u16string(TrackModel.tracks[1].name), u"Cello");
            ASSERT_NE(TrackModel.tracks[1].firstBar, nullptr);
            EXPECT_EQ(TrackModel.tracks[1].firstBar->width, 450);
            EXPECT_EQ(TrackModel.tracks[1].currentBar, TrackModel.tracks[1].firstBar);
        }
        // Cut inside the list's end, it is still refused.
        resetInkParts();
        f = std::fopen(path, "wb");
        std::fwrite(doc.b.data(), 1, doc.b.size() - 2, f);
        std::fclose(f);
        EXPECT_FALSE(readMultiPartDocument(wide.c_str()));
    }
    resetInkParts();
    std::remove(path);
}

// The oldest lists hold strokes only: classified again, the bar to be recognised.
TEST_F(ScoreFileTest, TheOldestBarListsAreStrokesOnly)
{
    MakeParts(1, 1);
    CInkBar* bar = TrackModel.tracks[0].firstBar;
    std::vector<uint8_t> bytes = {2, 0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 0, 90, 0, 0, 0, 20, 0, 0, 0, 1, 3, 0, 0, 0, 0};
    std::FILE* f = FileOf(bytes);
    ASSERT_EQ(readBarsOld(f, 2, 0, bar), bar);
    std::fclose(f);
    ASSERT_EQ(StrokeCount(bar), 1);
    EXPECT_EQ(bar->firstStroke->points[1].x, 90);
    EXPECT_TRUE(bar->firstStroke->flags & StrokeTool30);
    EXPECT_EQ(bar->firstStroke->penWidth, 3);
    EXPECT_TRUE(bar->barFlags & BarNeedsRecognition);
    f = FileOf(std::vector<uint8_t>(bytes.begin(), bytes.end() - 6));
    EXPECT_EQ(readBarsOld(f, 2, 0, bar), nullptr);
    std::fclose(f);
    // Read into the bar given, the strokes add no bar of their own to the part.
    EXPECT_EQ(barIndexInPart(0, nullptr), 1);
}

// Versions 3 to 10 kept whole bars: they follow the bar given in the part, every version.
TEST_F(ScoreFileTest, TheOldBarFormsAreReadAsBarsOfThePart)
{
    for (int version = 3; version <= 10; ++version) {
        SCOPED_TRACE(version);
        resetInkParts();
        MakeParts(1, 1);
        OldBarListBytes file;
        file.bar(version, 1);
        file.bar(version, 1);
        file.le32(0);
        std::FILE* f = file.open();
        CInkBar* first = TrackModel.tracks[0].firstBar;
        CInkBar* read = readBarsOld(f, version, 0, first);
        std::fclose(f);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(barIndexInPart(0, nullptr), 3);
        EXPECT_EQ(first->next->width, 450);
        ASSERT_NE(first->next->firstStroke, nullptr);
        EXPECT_EQ(first->next->firstStroke->points[1].y, 200);
    }
}

} // namespace
