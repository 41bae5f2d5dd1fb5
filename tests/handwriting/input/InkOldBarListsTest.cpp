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

// Checks from which version on each field survives: the bar's id and the items from 5, the stored
// stroke kind from 6, symbols from 9 and the tap-selectable flag only in 10. A version 9 file, for
// example, has to give an item and a symbol but no such flag.
TEST_F(InkOldBarListsTest, EachVersionKeepsWhatItStored)
{
    for (int version = 3; version <= 10; ++version) {
        for (int32_t staves : {1, 0}) {
            SCOPED_TRACE(version * 10 + staves);
            OldBarListBytes file;
            // Two equal bars followed by a zero that ends the list. The second shows that the
            // reader consumed exactly the first one's bytes; one byte too many or too few would
            // put it out of step.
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
            // A stored staff count of 0 stands for two staves.
            EXPECT_EQ(list->staffCount, staves == 0 ? 2u : 1u);
            // Holds for every version, even those that bring items along: an old bar is to be
            // recognised again.
            EXPECT_TRUE(list->barFlags & BarNeedsRecognition);
            if (version >= 5) {
                EXPECT_EQ(list->id, 77);
            }
            EXPECT_EQ(list->notationBlock.length, 3u);
            EXPECT_EQ(list->notationBlock.point.x, 7);
            EXPECT_EQ(list->notationBlock.point.y, 8);
            const CInkStroke* s = list->firstStroke;
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->next, nullptr);
            EXPECT_EQ(s->pointCount, 2u);
            EXPECT_EQ(s->points[1].y, 200);
            EXPECT_EQ(s->penWidth, 9);
            if (version >= 6) {   // stored; before, classified anew
                EXPECT_EQ(s->strokeKind, 2);
            }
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
            // The check above doesn't stop the test, so a missing symbol has to be skipped here.
            if (s->symbol) {
                EXPECT_EQ(s->symbol->type, InkSymbolClef);
                EXPECT_EQ(s->symbol->staff, 1);
                EXPECT_EQ(s->symbol->templateOffset, 12);
                EXPECT_EQ(s->symbol->headerFlag, 1);
                EXPECT_EQ(static_cast<InkClefPayload*>(s->symbol->payload)->kind, 7);
                EXPECT_EQ(static_cast<InkClefPayload*>(s->symbol->payload)->confidence, 90);
            }
            // The reader hands the whole chain to its caller, who frees it from the first bar.
            freeBarList(list);
        }
    }
}

// Every shorter length is tried, from the empty file up to one byte short of the whole. The last
// cuts fall inside the closing zero, so a list with a complete bar but no full end mark must be
// refused too.
TEST_F(InkOldBarListsTest, CutOrDamagedListsAreRefused)
{
    for (int version : {4, 6, 9, 10}) {
        OldBarListBytes whole;
        whole.bar(version, 1);
        whole.le32(0);
        for (size_t cut = 0; cut < whole.b.size(); ++cut) {
            OldBarListBytes part;
            part.b.assign(whole.b.begin(), whole.b.begin() + static_cast<std::ptrdiff_t>(cut));
            std::FILE* f = part.open();
            EXPECT_EQ(readOldBarList(f, version, -1, nullptr), nullptr) << version << " cut at " << cut;
            std::fclose(f);
        }
    }
    // Each case changes one value, at a byte offset in an otherwise whole version 10 file, so the
    // refusal can only come from that value.
    struct Case {
        const char* name;
        size_t at;
        int32_t value;
    } cases[] = {{"three staves", 9, 3}, {"a negative width", 0, -5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OldBarListBytes file;
        file.bar(10, 1);
        file.le32(0);
        file.put32(c.at, c.value);
        std::FILE* f = file.open();
        EXPECT_EQ(readOldBarList(f, 10, -1, nullptr), nullptr);
        std::fclose(f);
    }
    OldBarListBytes any;
    any.le32(0);
    std::FILE* f = any.open();
    EXPECT_EQ(readOldBarList(f, 11, -1, nullptr), nullptr);   // not an old form
    std::fclose(f);
}

// A preset file begins with its version byte, and the reader has to choose the layout by it. From
// version 8 on, two integers and 256 bytes stand before the bars; in 3 and 7 the first bar follows
// at once. Versions 7 and 8 test both sides of that change.
TEST_F(InkOldBarListsTest, OldPresetFilesAreRead)
{
    for (int version : {3, 7, 8, 10}) {
        SCOPED_TRACE(version);
        OldBarListBytes file;
        file.byte(version);
        if (version >= 8) {
            file.le32(1);
            file.le32(2);
            file.zeros(256);
        }
        file.bar(version, 1);
        file.le32(0);
        std::FILE* f = file.open();
        // Starts at 0, which is none of the versions tried, so a match below proves that the
        // reader reported the file's own byte.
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
