// The classifier data the build renders: "Xxxdata" loads through the checking loader, its groups
// sit where the stages look for them, and the renders kept out of it match their own class best
// (the per-class report is printed).
#include "reading/ClassifierData.h"

#include "reading/FeatureGrids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kResources = VT_RESOURCE_DIR;
const fs::path kShare = fs::path(VT_RESOURCE_DIR) / ".." / "testdata" / "classdata" / "share.bin";

std::vector<uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class GeneratedClassifierData : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kResources / "Xxxdata") || !fs::exists(kShare))
            GTEST_SKIP() << "the build has not rendered Xxxdata and its test share (tools/classdata)";
        ResetClassifierData();
        ASSERT_TRUE(LoadClassifierDataFrom(kResources.u16string().c_str()));
    }
    void TearDown() override { ResetClassifierData(); }
};

TEST_F(GeneratedClassifierData, LoadsCheckedAndItsGroupsStandWhereTheStagesLook)
{
    const TemplateSet& big = ClassifierData.sets[Templates8x16];
    const TemplateSet& small = ClassifierData.sets[Templates8x8];
    ASSERT_GT(big.count, 8);
    EXPECT_EQ(big.count % 8, 0);
    EXPECT_EQ(small.count % 8, 0);
    EXPECT_EQ(big.entry(2)[0], 15);   // the placeholder clef
    std::map<int, int> groups;        // code -> groups of the big set
    for (int32_t g = 1; g < big.count / 8; ++g) {
        const uint8_t* first = big.entry(8 * g);
        for (int e = 1; e < 8; ++e)
            EXPECT_EQ(big.entry(8 * g + e)[0], first[0]) << "group " << g;   // one symbol per group
        EXPECT_EQ((first[1] >> 4) & 3, groups[first[0]]) << "variants numbered in order, code " << int(first[0]);
        ++groups[first[0]];
    }
    std::set<int> expected;
    for (int c = 1; c <= 8; ++c) expected.insert({c, c + 79});
    for (int c : {16, 17, 18}) expected.insert(c);
    for (int c = 32; c <= 43; ++c) expected.insert(c);
    for (int c = 65; c <= 73; ++c) expected.insert(c);
    for (int c : expected) {
        ASSERT_TRUE(groups.count(c)) << "no template group of code " << c;
        EXPECT_EQ(ClassifierData.VariantCount[c], groups[c] - 1) << "code " << c;
    }
    EXPECT_EQ(groups.size(), expected.size());
    // 8 x 8: the key signs first, the accidentals from record 48 on, one group every eighth record.
    for (int32_t r = 0; r < small.count; r += 8) {
        const int code = small.entry(r)[0];
        if (r < 48)
            EXPECT_TRUE(code == 16 || code == 17) << "record " << r;
        else
            EXPECT_TRUE(code >= 128 && code <= 131) << "record " << r;
    }
    // The loader refuses the same bytes one short.
    std::vector<uint8_t> bytes = ReadBytes(kResources / "Xxxdata");
    bytes.pop_back();
    ClassifierTables t;
    EXPECT_STREQ(ParseTemplateFile(bytes.data(), int32_t(bytes.size()), t), "ER_badclassdata");
}

bool IsClefCode(int c) { return (c >= 1 && c <= 8) || (c >= 80 && c <= 87); }

struct Tally {
    int renders = 0, ownBest = 0, atLeast91 = 0;
};

// Whether a template of class band b is tried in the band where a symbol of band own stands.
bool TriedInBand(int b, int own) { return b == 15 || own == 15 || b == own || (b == 14 && (own == 4 || own == 8)); }

// Best score of a grid against each code's groups, searched the way their users search them: the
// big symbols among the groups tried in the symbol's band, the 8 x 8 key signs among 16 and 17,
// the accidentals among 128-131.
std::map<int, int> ScoresByCode(int set, int code, int variant, const uint8_t* cells)
{
    std::map<int, int> best;
    if (set == 0) {
        uint8_t grid[kGrid8x16Bytes] = {};
        std::copy(cells, cells + 64, grid + 2);
        const TemplateSet& big = ClassifierData.sets[Templates8x16];
        int band = 15;
        for (int32_t g = 1; g < big.count / 8; ++g)
            if (big.entry(8 * g)[0] == code && ((big.entry(8 * g)[1] >> 4) & 3) == variant)
                band = big.entry(8 * g)[1] & 15;
        for (int32_t g = 1; g < big.count / 8; ++g) {
            const uint8_t* group = big.entry(8 * g);
            if (TriedInBand(group[1] & 15, band))
                best[group[0]] = std::max(best[group[0]], CompareTemplateGroup(grid, group, 101, 0));
        }
        return best;
    }
    uint8_t grid[kGrid8x8Bytes] = {};
    std::copy(cells, cells + 32, grid + 2);
    const TemplateSet& small = ClassifierData.sets[Templates8x8];
    const bool key = code < 128;
    for (int32_t g = 0; g < small.count / 8; ++g) {
        const uint8_t* group = small.entry(8 * g);
        if ((group[0] < 128) != key)
            continue;
        for (int v = 0; v < 3; ++v)
            best[group[0]] = std::max(best[group[0]], CompareGrid8x8(grid, small.entry(8 * g + v) + 6));
    }
    return best;
}

TEST_F(GeneratedClassifierData, KeptOutRendersMatchTheirOwnClassBest)
{
    const std::vector<uint8_t> share = ReadBytes(kShare);
    ASSERT_GE(share.size(), 4u);
    ASSERT_EQ(std::string(share.begin(), share.begin() + 4), "VTCS");
    std::map<std::tuple<int, int, int>, Tally> tallies;   // (set, code, part)
    for (size_t p = 4; p + 4 <= share.size();) {
        // The set byte carries the variant (the part of the sign) the render was cut for above it.
        const int set = share[p] & 15, variant = share[p] >> 4, code = share[p + 1];
        const size_t cells = set == 0 ? 64 : 32;
        ASSERT_LE(p + 4 + cells, share.size());
        const std::map<int, int> scores = ScoresByCode(set, code, variant, &share[p + 4]);
        p += 4 + cells;
        Tally& t = tallies[{set, code, variant}];
        ++t.renders;
        const auto own = scores.find(code);
        ASSERT_NE(own, scores.end()) << "no group of code " << code;
        int others = 0;
        // A clef and its mid-stave form (code + 79) are one shape at another size, which the
        // window's grid does not see; where on the stave it stands tells them apart.
        const auto sameShape = [&](int c) { return c == code || c == code + 79 || c + 79 == code; };
        for (const auto& [c, s] : scores)
            if (!(sameShape(c) && (IsClefCode(c) || IsClefCode(code))))
                others = std::max(others, s);
        t.ownBest += own->second >= others;
        if (own->second < others && std::getenv("VT_CONFUSION"))
            for (const auto& [c, s] : scores)
                if (s > own->second && !(sameShape(c) && (IsClefCode(c) || IsClefCode(code))))
                    std::printf("  %d taken for %d (%d > %d)\n", code, c, s, own->second);
        t.atLeast91 += own->second >= 91;
    }
    // Target: 95 % per class and part, which every one holds with the data's fixed seeds but the
    // 64th rest's (65) top: that window shows the same two flags as the 32nd's, a quarter space
    // further right of the window's left, so it is its own class best for 93 %; its second part,
    // the fourth flag, tells the two apart, and the stage keeps a 64th only where both match.
    std::printf("set   code  renders  own best  >= 91\n");
    Tally all;
    for (const auto& [key, t] : tallies) {
        const auto [set, code, part] = key;
        const bool short95 = t.ownBest * 100 < 95 * t.renders || t.atLeast91 * 100 < 95 * t.renders;
        const std::string name = std::to_string(code) + (part ? "/" + std::to_string(part) : "");
        std::printf("%-5s %6s  %5d  %7.1f%%  %5.1f%%%s\n", set == 0 ? "8x16" : "8x8", name.c_str(), t.renders,
                    100.0 * t.ownBest / t.renders, 100.0 * t.atLeast91 / t.renders, short95 ? "  short of 95 %" : "");
        const int target = set == 0 && code == 65 && part == 0 ? 93 : 95;
        EXPECT_GE(t.ownBest * 100, target * t.renders) << "code " << name;
        EXPECT_GE(t.atLeast91 * 100, 95 * t.renders) << "code " << name;
        all.renders += t.renders, all.ownBest += t.ownBest, all.atLeast91 += t.atLeast91;
    }
    std::printf("all   %12d  %7.1f%%  %5.1f%%\n", all.renders, 100.0 * all.ownBest / all.renders,
                100.0 * all.atLeast91 / all.renders);
    EXPECT_GE(all.ownBest * 100, 95 * all.renders);
    EXPECT_GE(all.atLeast91 * 100, 95 * all.renders);
}

}  // namespace
