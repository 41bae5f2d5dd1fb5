// The "Notation" the build writes: it loads through the checking loader with the two head blocks
// and one mark block per class the articulation stage tries, and the mark renders kept out of it
// are chosen as the stage chooses (shape rule, music-block score with the stage's bonuses, accepted
// at 92) as their own class (the per-class report is printed).
#include "reading/stages/ClassifierData.h"
#include "reading/stages/HeadMatcher.h"
#include "reading/stages/MarkShapeTests.h"
#include "reading/stages/SharedRecognition.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kNotation = fs::path(VT_RESOURCE_DIR) / "Notation";
const fs::path kShare = fs::path(VT_RESOURCE_DIR) / ".." / "testdata" / "notationdata" / "marks.bin";
constexpr int kMarkCodes[] = {144, 145, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159};

// One record of the share: the class the mark was rendered as, its size, the stave measures the
// shape rule needs, and the descriptor that is scored against the blocks.
struct KeptMark {
    int code, width, height, space, thickness;
    std::vector<uint8_t> descriptor;
};

std::vector<KeptMark> ReadShare()
{
    std::ifstream in(kShare, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<KeptMark> out;
    // Each record is six 16-bit numbers, low byte first, then as many descriptor bytes as the
    // sixth number says. Bytes 0x90 0x01 read as 400.
    for (size_t at = 0; at + 12 <= b.size();) {
        int v[6];
        for (int i = 0; i < 6; ++i)
            v[i] = b[at + 2 * size_t(i)] | b[at + 2 * size_t(i) + 1] << 8;
        at += 12;
        // A record cut short ends the reading, and the whole records before it are still returned.
        if (at + size_t(v[5]) > b.size())
            break;
        out.push_back({v[0], v[1], v[2], v[3], v[4], std::vector<uint8_t>(b.begin() + long(at), b.begin() + long(at) + v[5])});
        at += size_t(v[5]);
    }
    return out;
}

// Byte positions of the blocks of one kind in the loaded block area, by class.
std::map<int, int32_t> Blocks(uint8_t kind)
{
    std::map<int, int32_t> found;
    const std::vector<uint8_t>& area = ClassifierData.blockArea;
    for (size_t at = 0; at + 4 <= area.size();) {
        // The length counts the block's own four header bytes: two of length, then kind and class.
        // A smaller value ends the walk, since a length of 0 would never move it on.
        const int32_t length = area[at] | area[at + 1] << 8;
        if (length < 4)
            break;
        // Keyed by class, so of several blocks with the same kind and class only the last position
        // is kept.
        if (area[at + 2] == kind)
            found[area[at + 3]] = int32_t(at);
        at += size_t(length);
    }
    return found;
}

class GeneratedNotation : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kNotation) || !fs::exists(kShare))
            GTEST_SKIP() << "the build has not written Notation and its mark share (tools/notationdata)";
        ResetClassifierData();
        ASSERT_TRUE(LoadNotationFile(kNotation.u16string().c_str()));
    }
    void TearDown() override { ResetClassifierData(); }
};

TEST_F(GeneratedNotation, HoldsTheHeadBlocksAndAMarkBlockPerClass)
{
    const std::map<int, int32_t> heads = Blocks(0xFF), marks = Blocks(0xFD);
    // Counts classes, not blocks: both blocks of class 1 fall on one key.
    EXPECT_EQ(heads.size(), 1u);   // class 1, once on a line and once in a space
    EXPECT_EQ(heads.count(1), 1u);
    // With the sizes equal, finding each listed code below also rules out a class outside the
    // list.
    ASSERT_EQ(marks.size(), std::size(kMarkCodes));
    for (int code : kMarkCodes)
        EXPECT_EQ(marks.count(code), 1u) << code;
}

TEST_F(GeneratedNotation, KeptOutMarksAreChosenAsTheirOwnClass)
{
    const std::map<int, int32_t> blocks = Blocks(0xFD);
    const std::vector<KeptMark> kept = ReadShare();
    ASSERT_GT(kept.size(), 500u);
    std::vector<uint8_t> w1(kNotationWorkBytes), w2(kNotationWorkBytes), w3(kNotationWideWorkBytes);
    std::map<int, int> total, right, accepted;
    for (const KeptMark& k : kept) {
        // A mark that no class fits keeps bestCode 0 and counts as wrong; own stays 0 when the
        // shape rule refuses its own class.
        int best = 0, bestCode = 0, own = 0;
        for (const auto& [code, at] : blocks) {
            if (!MarkShapeFits(k.width, k.height, code, k.thickness, k.space))
                continue;
            int32_t cls = 0;
            int s = ScoreAgainstMusicBlock(at, k.descriptor.data(), &cls, w1.data(), w2.data(), w3.data());
            // The adjustments come before the comparison and the limit: a raw 82 is enough for
            // class 149, while class 144 needs 97 to reach 92.
            if (code == 149 || code == 155)
                s += 10;
            if (code == 144 || code == 145 || code == 153 || code == 154 || code == 156 || code == 157)
                s -= 5;
            if (code == k.code)
                own = s;
            // On equal scores the lower code stays, as the map runs in ascending order.
            if (s > best)
                best = s, bestCode = code;
        }
        ++total[k.code];
        right[k.code] += bestCode == k.code;
        // Accepted marks are a subset of the right ones: the own class must win and also reach 92.
        accepted[k.code] += bestCode == k.code && own >= 92;
    }
    int sum = 0, sumAccepted = 0, count = 0;
    for (const auto& [code, n] : total) {
        std::printf("mark %d: %d kept out, own class best %d (%.1f %%), accepted %d (%.1f %%)\n", code, n, right[code],
                    100.0 * right[code] / n, accepted[code], 100.0 * accepted[code] / n);
        // Whole-number form of at least 95 %: of 40 marks, 38 pass (3800 against 3800) and 37
        // fail.
        EXPECT_GE(100 * accepted[code], 95 * n) << "mark " << code;
        sum += right[code], sumAccepted += accepted[code], count += n;
    }
    std::printf("all marks: own class best %.1f %%, accepted %.1f %%\n", 100.0 * sum / count,
                100.0 * sumAccepted / count);
    // Stricter than the floor per class: of 1000 marks, at most 20 may be missed overall.
    EXPECT_GE(100 * sumAccepted, 98 * count);
}

}  // namespace
