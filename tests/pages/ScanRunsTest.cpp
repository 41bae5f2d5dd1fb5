/*
 * Pins the byte coding of stored scans in both directions, along with the length computed for a
 * sprite area. The code is a series of pairs: a value and a count from 1 to 255 is a run, while a
 * length followed by 0 announces that many bytes as they are. Tests code a source through one
 * helper, compare exact bytes or sizes, and expand the result again. Damaged streams and
 * impossible dimensions must be refused.
 */
#include "pages/ScanImageStore.h"
#include "platform/Sprite.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Codes source into out and trims it to the coded length. The length argument goes in as the
// capacity and comes back as the bytes written. The buffer has kScanRunRoom bytes beyond the
// capacity because the coder may pass it by a little. After a refusal out keeps its full size and
// its contents mean nothing.
bool Code(const Bytes& source, int32_t capacity, Bytes& out)
{
    out.assign(static_cast<std::size_t>(capacity) + kScanRunRoom, 0xEE);
    int32_t length = capacity;
    if (!CompressScanRuns(source.data(), static_cast<int32_t>(source.size()), out.data(), &length))
        return false;
    out.resize(static_cast<std::size_t>(length));
    return true;
}

// Data that hardly compresses. Equal neighbours are rare: at index 170 the even value is itself
// 0xAA, which makes three alike, still too short for a run.
Bytes Alternating(std::size_t n)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i % 2 ? 0xAA : i % 251);
    return b;
}

} // namespace

// In the first case five zeros become 00 05, the 1 a span of one, and the last byte a run of one.
// In the second, three equal bytes stay inside the span. 600 sevens split into runs of 255, 255
// and 90.
TEST(ScanRuns, CodesAsTheExamples)
{
    struct Case {
        Bytes source, coded;
    } cases[] = {
        {{0, 0, 0, 0, 0, 1, 2}, {0x00, 0x05, 0x01, 0x00, 0x01, 0x02, 0x01}},
        {{1, 2, 2, 2, 3}, {0x04, 0x00, 0x01, 0x02, 0x02, 0x02, 0x03, 0x01}},
        {Bytes(600, 7), {7, 255, 7, 255, 7, 90}},
        {{9}, {9, 1}},
    };
    for (const Case& c : cases) {
        Bytes out;
        ASSERT_TRUE(Code(c.source, static_cast<int32_t>(c.source.size()) + 16, out));
        EXPECT_EQ(out, c.coded);
        Bytes back(c.source.size());
        EXPECT_TRUE(ExpandScanRuns(out.data(), static_cast<int32_t>(out.size()), back.data(),
                                   static_cast<int32_t>(back.size())));
        EXPECT_EQ(back, c.source);
    }
}

TEST(ScanRuns, LongVerbatimSpansAreSplitAt255)
{
    Bytes source = Alternating(301);   // a span of 300, then the final run of one
    Bytes out;
    ASSERT_TRUE(Code(source, 400, out));
    // Two header bytes and 255 data bytes, two and 45, then the final pair: 306 in all. The second
    // header therefore starts at 257, and 0x2D is 45.
    ASSERT_EQ(out.size(), 2u + 255 + 2 + 45 + 2);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0x00);
    EXPECT_EQ(out[257], 0x2D);
    EXPECT_EQ(out[258], 0x00);
    EXPECT_EQ(out[out.size() - 1], 1);
}

// 100 bytes become a span of 99 (0x63) and a final pair, 2 + 99 + 2 = 103, three past the capacity
// and still accepted. With 200,000 bytes the headers of some 785 spans add about 1,570, and the
// coder gives up.
TEST(ScanRuns, CapacityIsTestedOnlyBeforeEachByte)
{
    Bytes out;
    ASSERT_TRUE(Code(Alternating(100), 100, out));
    EXPECT_EQ(out.size(), 103u);
    EXPECT_EQ(out[0], 0x63);
    EXPECT_FALSE(Code(Alternating(200000), 200000, out));
}

TEST(ScanRuns, ExpandingGivesTheSourceBack)
{
    Bytes source(5000);
    // A fixed seed gives the same source on each run: mostly zeros, with other bytes at about one
    // place in five.
    uint32_t state = 12345;
    for (std::size_t i = 0; i < source.size(); ++i) {
        state = state * 1103515245 + 12345;
        source[i] = (state >> 16) % 5 == 0 ? static_cast<uint8_t>(state >> 24) : 0;
    }
    Bytes out;
    ASSERT_TRUE(Code(source, 5000, out));
    Bytes back(source.size());
    ASSERT_TRUE(ExpandScanRuns(out.data(), static_cast<int32_t>(out.size()), back.data(), 5000));
    EXPECT_EQ(back, source);
}

// Success means the stream ends exactly when the length is filled. In the last case 7, 2 already
// fills both bytes, yet the stray 7 after it makes the stream invalid.
TEST(ScanRuns, DamagedStreamsAreRefused)
{
    struct Case {
        const char* label;
        Bytes stream;
        int32_t length;
    } cases[] = {
        {"overrun by a run", {7, 200}, 100},
        {"overrun by a span", {5, 0, 1, 2, 3, 4, 5}, 4},
        {"underrun", {7, 3}, 4},
        {"span cut by the end", {5, 0, 1, 2}, 5},
        {"code cut by the end", {7, 2, 7}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // One byte more than the length, as a marker that an overrun would change.
        Bytes destination(static_cast<std::size_t>(c.length) + 1, 0x55);
        EXPECT_FALSE(ExpandScanRuns(c.stream.data(), static_cast<int32_t>(c.stream.size()), destination.data(),
                                    c.length));
        EXPECT_EQ(destination.back(), 0x55);   // nothing past the length
    }
    Bytes destination(3);
    // The leading 0, 0 is a span of no bytes, which is allowed and writes nothing.
    Bytes empty = {0, 0, 2, 0, 1, 2, 9, 1};
    EXPECT_TRUE(ExpandScanRuns(empty.data(), 8, destination.data(), 3));
    EXPECT_EQ(destination, (Bytes{1, 2, 9}));
}

// A length of 0 means the dimensions are not usable. 2^31 words of 4 bytes times 2^31 rows is
// 2^64, which wraps to 0 in 64 bits, so the product cannot simply be formed and then tested.
TEST(ScanRuns, AreaLengthsBeyondABlockAreNotSound)
{
    const struct {
        // Both fields hold one less than the real count: 9 and 19 stand for 10 words, or 40 bytes,
        // and 20 rows. A width of -1 is therefore no words at all.
        int32_t widthWords, heightRows;
        int64_t length;  // with an image offset of 44
    } cases[] = {
        {9, 19, 16 + 44 + 40 * 20},
        {INT32_MAX, 0, 0},
        {0, INT32_MAX, 0},
        {INT32_MAX, INT32_MAX, 0},   // the product overflowed before
        {1616928865, 1616928864, 0},
        {-1, 5, 0},
    };
    for (const auto& c : cases) {
        SpriteArea area{};
        area.sprite.widthWords = c.widthWords, area.sprite.heightRows = c.heightRows, area.sprite.imageOffset = 44;
        EXPECT_EQ(ScanAreaLength(&area), c.length) << c.widthWords << " x " << c.heightRows;
    }
}

// Seeded sources of runs of every length about the 255 a code holds, one byte before and after them,
// and mixed bytes between, coded with room to spare and with too little: the codes are those of the
// coder that took a byte at a time, pinned as their lengths and a digest.
TEST(ScanRuns, SeededRunsCodeAsPinned)
{
    // The order of the draws is part of the pinned result: one draw added, dropped or moved
    // changes the sources after it, and with them both expected numbers.
    uint32_t state = 777;
    auto next = [&](uint32_t below) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % below;
    };
    uint64_t digest = 1469598103934665603ull;
    int32_t refused = 0;
    for (int n = 0; n < 40; ++n) {
        Bytes source;
        while (source.size() < 3000) {
            const uint32_t kind = next(4);
            const uint8_t value = kind == 0 ? 0 : kind == 1 ? 0xFF : uint8_t(next(256));
            // Zeros and 0xFF come in runs of 240 to 259, on both sides of 255; other values come
            // in runs of 1 to 12.
            const uint32_t length = kind < 2 ? next(20) + 240 : next(12) + 1;
            source.insert(source.end(), length, value);
            if (next(3) == 0)
                source.push_back(uint8_t(next(256)));
        }
        // The small capacity is 75 to 81 bytes. Long runs shrink so far that many sources fit even
        // there: 17 of the 80 attempts are refused.
        for (const int32_t capacity : {4000, int32_t(source.size() / 40)}) {
            Bytes out;
            if (!Code(source, capacity, out)) {
                ++refused;
                continue;
            }
            // The size goes in before the bytes, so the digest also depends on where one output
            // ends and the next begins.
            digest = (digest ^ out.size()) * 1099511628211ull;
            for (const uint8_t b : out)
                digest = (digest ^ b) * 1099511628211ull;
        }
    }
    EXPECT_EQ(refused, 17);
    EXPECT_EQ(digest, 13187197646309972461ull);
}
