// The bar lists of versions 3 to 10, as files our generator writes from the form each version
// stored: what every version keeps of a bar, and files cut anywhere refused.
#include "InkTestSupport.h"
#include "PresetTestSupport.h"

#include "handwriting/input/InkOldBarLists.h"
#include "handwriting/input/InkSymbolPresets.h"

#include <cstdio>
#include <vector>

namespace {

using InkOldBarListsTest = InkTest;

struct OldBytes : TestFileBytes {
    // One bar of one staff (0 stored: two) with one stroke, in the form of the version.
    void bar(int version, int32_t storedStaves)
    {
        le32(450);
        byte(0);
        if (version >= 5)
            le32(77);
        le32(storedStaves);
        const int staves = storedStaves == 0 ? 2 : storedStaves;
        for (int s = 0; s < staves && version < 7; ++s) {
            le32(1);                              // one old notation record
            const size_t record = b.size();
            zeros(480);
            b[record + 96] = 0xAB;                // the first list's entry: a pointer, a length of 5
            put32(record + 104, 5);
            put32(record + 112, 1);               // its count
            put32(record + 440, 0);               // the second list is empty
            zeros(5);                             // the block the entry points to
        }
        if (version < 9) {
            le32(2);
            zeros(8);
        } else if (version == 9) {
            zeros(92);
        }
        const size_t block = b.size();
        zeros(40);                                // the notation block, its bytes after it
        b[block] = 0x11;
        put32(block + 8, 3);
        put32(block + 12, 7);
        put32(block + 16, 8);
        zeros(3);
        le32(2);                                  // the stroke
        le32(10), le32(20), le32(10), le32(200);
        if (version <= 9)
            byte(1);                              // the tool-30 byte
        byte(9);                                  // pen width
        if (version >= 6)
            byte(2);
        if (version >= 10)
            le16(0x0403);
        if (version == 4) {
            byte(1);
            zeros(24);
        }
        if (version >= 5) {
            byte(1);                              // one raw item
            const size_t item = b.size();
            zeros(32);
            b[item] = 14;
            put32(item + 4, 30);                  // its rectangle's top
            put32(item + 24, 6);                  // label
            b[item + 28] = 5;                     // id
            b[item + 30] = 3;                     // parent id
        }
        if (version >= 9) {
            byte(1);
            le32(1);                              // staff
            le32(12);                             // value
            byte(1);                              // header flag
            byte(1);                              // a clef record
            const size_t clef = b.size();
            zeros(92);
            b[clef + 64] = 7;
            put32(clef + 88, 90);
            byte(0);                              // no time signature
            byte(0);                              // no key signature
            if (version >= 10)
                byte(0);                          // no barline
        }
        le32(0);
    }
};

TEST_F(InkOldBarListsTest, EachVersionKeepsWhatItStored)
{
    for (int version = 3; version <= 10; ++version) {
        for (int32_t staves : {1, 0}) {
            SCOPED_TRACE(version * 10 + staves);
            OldBytes file;
            file.bar(version, staves);
            file.bar(version, staves);
            file.le32(0);
            std::FILE* f = file.open();
            CInkBar* list = readOldBarList(f, version, -1, nullptr);
            std::fclose(f);
            ASSERT_NE(list, nullptr);
            ASSERT_NE(list->next, nullptr);
            EXPECT_EQ(list->next->next, nullptr);
            EXPECT_EQ(list->width, 450);
            EXPECT_EQ(list->staffCount, staves == 0 ? 2u : 1u);
            EXPECT_TRUE(list->barFlags & BarNeedsRecognition);
            if (version >= 5)
                EXPECT_EQ(list->id, 77);
            EXPECT_EQ(list->notationBlock.length, 3u);
            EXPECT_EQ(list->notationBlock.point.x, 7);
            EXPECT_EQ(list->notationBlock.point.y, 8);
            const CInkStroke* s = list->firstStroke;
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->next, nullptr);
            EXPECT_EQ(s->pointCount, 2u);
            EXPECT_EQ(s->points[1].y, 200);
            EXPECT_EQ(s->penWidth, 9);
            if (version >= 6)
                EXPECT_EQ(s->strokeKind, 2);   // stored; before, classified anew
            EXPECT_EQ(s->inkTotal, 2u);
            EXPECT_TRUE(s->flags & StrokeTool30);   // the tool byte, from 10 the flag word
            EXPECT_EQ((s->flags & StrokeTapSelectable) != 0, version == 10);
            EXPECT_EQ(s->flags & StrokeSelected, 0);
            EXPECT_EQ(s->itemCount, version >= 5 ? 1 : 0);
            if (version >= 5) {
                EXPECT_EQ(s->items[0]->kind, 14);
                EXPECT_EQ(s->items[0]->rect.top, 30);
                EXPECT_EQ(s->items[0]->label, 6);
                EXPECT_EQ(s->items[0]->id, 5);
                EXPECT_EQ(s->items[0]->parentId, 3);
            }
            EXPECT_EQ(s->symbol != nullptr, version >= 9);
            if (s->symbol) {
                EXPECT_EQ(s->symbol->type, InkSymbolClef);
                EXPECT_EQ(s->symbol->staff, 1);
                EXPECT_EQ(s->symbol->templateOffset, 12);
                EXPECT_EQ(s->symbol->headerFlag, 1);
                EXPECT_EQ(static_cast<InkClefPayload*>(s->symbol->payload)->kind, 7);
                EXPECT_EQ(static_cast<InkClefPayload*>(s->symbol->payload)->confidence, 90);
            }
            freeBarList(list);
        }
    }
}

TEST_F(InkOldBarListsTest, CutOrDamagedListsAreRefused)
{
    for (int version : {4, 6, 9, 10}) {
        OldBytes whole;
        whole.bar(version, 1);
        whole.le32(0);
        for (size_t cut = 0; cut < whole.b.size(); ++cut) {
            OldBytes part;
            part.b.assign(whole.b.begin(), whole.b.begin() + static_cast<std::ptrdiff_t>(cut));
            std::FILE* f = part.open();
            EXPECT_EQ(readOldBarList(f, version, -1, nullptr), nullptr) << version << " cut at " << cut;
            std::fclose(f);
        }
    }
    struct Case {
        const char* name;
        size_t at;
        int32_t value;
    } cases[] = {{"three staves", 9, 3}, {"a negative width", 0, -5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OldBytes file;
        file.bar(10, 1);
        file.le32(0);
        file.put32(c.at, c.value);
        std::FILE* f = file.open();
        EXPECT_EQ(readOldBarList(f, 10, -1, nullptr), nullptr);
        std::fclose(f);
    }
    OldBytes any;
    any.le32(0);
    std::FILE* f = any.open();
    EXPECT_EQ(readOldBarList(f, 11, -1, nullptr), nullptr);   // not an old form
    std::fclose(f);
}

TEST_F(InkOldBarListsTest, OldPresetFilesAreRead)
{
    for (int version : {3, 7, 8, 10}) {
        SCOPED_TRACE(version);
        OldBytes file;
        file.byte(version);
        if (version >= 8) {
            file.le32(1);
            file.le32(2);
            file.zeros(256);
        }
        file.bar(version, 1);
        file.le32(0);
        std::FILE* f = file.open();
        uint8_t read = 0;
        CInkBar* list = readPresetFile(f, &read);
        std::fclose(f);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(read, version);
        EXPECT_EQ(list->firstStroke->pointCount, 2u);
        freeBarList(list);
    }
}

} // namespace
