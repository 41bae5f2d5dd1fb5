// The sprite-area layout and the calls that create, find and describe a sprite.
#include "ImageTestSupport.h"

#include "platform/Sprite.h"

using namespace imagetest;

namespace {

// One row of the layout table: words is the row length in 32-bit words and unusedBits what is left
// over in the last word. For mode 25, 33 pixels of 1 bit need 2 words, and 64 - 33 leaves 31 bits
// unused. storedMode differs from mode where creation maps one number to another, as 25 to 18.
struct CreateCase {
    int32_t mode;
    int32_t width;
    int32_t height;
    int32_t storedMode;
    int32_t words;
    int32_t unusedBits;
};

class SpriteCreate : public ::testing::TestWithParam<CreateCase> {};

TEST_P(SpriteCreate, LaysOutTheHeaderAndReadsBackTheSize)
{
    const CreateCase c = GetParam();
    AreaBuffer buffer(4096);
    // The junk makes sure the zeros checked below are written by Sprite_Create. 64 bytes cover
    // every case, the largest image being 6 words * 4 * 2 rows = 48 bytes.
    std::memset(buffer.image(), 0xAB, 64);
    buffer.area()->firstOffset = 77; // left as it was
    ASSERT_EQ(Sprite_Create(buffer.area(), "page", c.width, c.height, c.mode), nullptr);
    const SpriteArea* a = buffer.area();
    const int32_t imageSize = c.words * 4 * c.height;
    EXPECT_EQ(a->areaSize, 4096);
    EXPECT_EQ(a->spriteCount, 1);
    EXPECT_EQ(a->firstOffset, 77);
    // The offsets grow with the image: for 33 by 3 pixels it takes 2 * 4 * 3 = 24 bytes, so
    // freeOffset is 40 and nextOffset 24.
    EXPECT_EQ(a->freeOffset, imageSize + 16);
    EXPECT_EQ(a->sprite.nextOffset, imageSize);
    EXPECT_STREQ(a->sprite.name, "page");
    // Width in words and height in rows are stored one less than their value, so a row of 2 words
    // is stored as 1.
    EXPECT_EQ(a->sprite.widthWords, c.words - 1);
    EXPECT_EQ(a->sprite.heightRows, c.height - 1);
    EXPECT_EQ(a->sprite.firstBit, 0);
    EXPECT_EQ(a->sprite.unusedBits, c.unusedBits);
    EXPECT_EQ(a->sprite.imageOffset, 44);
    // A mask offset equal to the image offset goes with a sprite without a mask, which info.mask
    // reports as 0 below.
    EXPECT_EQ(a->sprite.maskOffset, 44);
    EXPECT_EQ(a->sprite.mode, c.storedMode);
    for (int32_t i = 0; i < imageSize; ++i)
        ASSERT_EQ(buffer.image()[i], 0) << i;

    SpriteInfo info{};
    ASSERT_EQ(Sprite_ReadInfo(buffer.area(), "page", &info), nullptr);
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_EQ(info.mask, 0);
    EXPECT_EQ(info.mode, c.storedMode);
}

INSTANTIATE_TEST_SUITE_P(Modes, SpriteCreate,
                         ::testing::Values(CreateCase{18, 9, 2, 18, 1, 23},
                                           CreateCase{25, 33, 3, 18, 2, 31},
                                           CreateCase{20, 9, 2, 20, 2, 28},
                                           CreateCase{27, 16, 1, 20, 2, 0},
                                           CreateCase{21, 5, 4, 21, 2, 24},
                                           CreateCase{28, 8, 1, 21, 2, 0},
                                           // 24-bit rows keep their padding, so widths of 3 and 7
                                           // (remainder 3 by 4) read back exactly.
                                           CreateCase{24, 3, 2, 24, 3, 24},
                                           CreateCase{24, 7, 2, 24, 6, 24},
                                           CreateCase{24, 4, 2, 24, 3, 0},
                                           CreateCase{32, 5, 2, 32, 5, 0}));

TEST(Sprite, CreateRefusesWhatItCannotMake)
{
    // The two headers take 60 bytes, 16 for the area and 44 for the sprite, which leaves 8 for the
    // image.
    AreaBuffer buffer(60 + 8);
    EXPECT_TRUE(failedWith(Sprite_Create(nullptr, "x", 1, 1, 21), "ER_spritenotfound"));
    for (int32_t mode : {0, 19, 22, 23, 26, 29, 31, 33})
        EXPECT_TRUE(failedWith(Sprite_Create(buffer.area(), "x", 4, 1, mode), "ER_badscreenmode")) << mode;
    // 8 bytes of image fit exactly; one row more does not.
    EXPECT_EQ(Sprite_Create(buffer.area(), "x", 4, 2, 21), nullptr);
    EXPECT_TRUE(failedWith(Sprite_Create(buffer.area(), "x", 4, 3, 21), "ER_bitmapnomem"));
    // A negative width is refused with the same error as an image that does not fit.
    EXPECT_TRUE(failedWith(Sprite_Create(buffer.area(), "x", -4, 1, 21), "ER_bitmapnomem"));
}

TEST(Sprite, NamesAreCutAndMatchedExactly)
{
    AreaBuffer buffer(256);
    // Creation keeps the first 11 characters of a name. Lookup does not cut its argument, so the
    // full name used here no longer finds the sprite, and neither does a shorter prefix.
    ASSERT_EQ(Sprite_Create(buffer.area(), "averylongname", 1, 1, 18), nullptr);
    EXPECT_STREQ(buffer.area()->sprite.name, "averylongna");
    SpriteHeader* header = nullptr;
    EXPECT_EQ(Sprite_Select(buffer.area(), "averylongna", &header), nullptr);
    EXPECT_EQ(header, &buffer.area()->sprite);
    EXPECT_TRUE(failedWith(Sprite_Select(buffer.area(), "averylongname", &header), "ER_spritenotfound"));
    EXPECT_TRUE(failedWith(Sprite_Select(buffer.area(), "averylong", &header), "ER_spritenotfound"));
    EXPECT_TRUE(failedWith(Sprite_Select(nullptr, "averylongna", &header), "ER_spritenotfound"));
    SpriteInfo info{};
    EXPECT_TRUE(failedWith(Sprite_ReadInfo(buffer.area(), "other", &info), "ER_spritenotfound"));

    char name[12] = "junk";
    EXPECT_EQ(Sprite_GetName(buffer.area(), name, 1), 11);
    EXPECT_STREQ(name, "averylongna");
    // Sprites are numbered from 1. A number past the last one answers 0 and empties the caller's
    // buffer, so the earlier name does not linger.
    EXPECT_EQ(Sprite_GetName(buffer.area(), name, 2), 0);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(Sprite_GetName(nullptr, name, 1), 0);
}

TEST(Sprite, PlotTablesAreTheIdentityForTheDepth)
{
    struct Case {
        int32_t mode;
        int entries;
    };
    for (const Case c : {Case{18, 2}, Case{20, 16}, Case{21, 256}}) {
        AreaBuffer buffer(256);
        ASSERT_EQ(Sprite_Create(buffer.area(), "s", 1, 1, c.mode), nullptr);
        int32_t scale[4] = {};
        uint8_t table[256] = {};
        std::memset(table, 0xEE, sizeof table);
        ASSERT_EQ(Sprite_GetPlotTables(buffer.area(), scale, table), nullptr);
        for (int32_t s : scale)
            EXPECT_EQ(s, 1);
        for (int i = 0; i < c.entries; ++i)
            EXPECT_EQ(table[i], i);
        if (c.entries < 256) {
            // The first byte past the table must keep its fill, because a caller may pass only as
            // many entries as the depth has colours: 2, 16 or 256.
            EXPECT_EQ(table[c.entries], 0xEE);
        }
    }
    AreaBuffer colour(256);
    ASSERT_EQ(Sprite_Create(colour.area(), "s", 1, 1, 24), nullptr);
    int32_t scale[4] = {};
    uint8_t table[256];
    EXPECT_TRUE(failedWith(Sprite_GetPlotTables(colour.area(), scale, table), "ER_badscreenmode"));
    // The scale factors are filled in even though the call fails for a 24-bit sprite.
    for (int32_t s : scale)
        EXPECT_EQ(s, 1);
}

TEST(Sprite, ModeBitsCoverEveryModeNumber)
{
    // Indexed by mode - 18. Modes such as 19, 22 and 31 answer 1 here although Sprite_Create
    // refuses them, so a depth above 0 does not mean that a sprite can be made in that mode.
    const int expected[15] = {1, 1, 4, 8, 1, 1, 24, 1, 1, 4, 8, 1, 1, 1, 32};
    for (int32_t mode = 18; mode <= 32; ++mode)
        EXPECT_EQ(SpriteModeBits(mode), expected[mode - 18]) << mode;
    EXPECT_EQ(SpriteModeBits(17), 0);
    EXPECT_EQ(SpriteModeBits(33), 0);
}

TEST(Sprite, PathLeafName)
{
    struct Case {
        const TCHAR* path;
        std::size_t leaf;
    };
    for (const Case c : {Case{u"/a/b/c.tif", 5}, Case{u"c.tif", 0}, Case{u"/dir/", 5}, Case{u"", 0},
                         Case{u"/x", 1}}) {
        // Pointers are compared, not text: the answer must point into the path passed in. In
        // "/a/b/c.tif" the last slash is at 4, so the leaf starts at 5; a path ending in a slash
        // gives its terminator.
        EXPECT_EQ(PathLeafName(c.path), c.path + c.leaf);
    }
    TCHAR path[] = u"/a/b";
    EXPECT_EQ(PathLeafName(path), path + 3);
}

} // namespace
