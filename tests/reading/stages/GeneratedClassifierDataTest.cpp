// The classifier data the build renders: "Xxxdata" loads through the checking loader, its groups
// sit where the stages look for them, and the renders kept out of it match their own class best
// (the per-class report is printed).
#include "DrawnStaves.h"

#include "reading/stages/ClassifierData.h"

#include "reading/stages/BigSymbolStage.h"
#include "reading/stages/FeatureGrids.h"
#include "reading/stages/RecognisedSymbol.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/StaveGroupSteps.h"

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
    int ownBestAll = 0, atLeast91All = 0;   // with every template of a group compared
};

// Whether a template of class band b is tried in the band where a symbol of band own stands.
bool TriedInBand(int b, int own) { return b == 15 || own == 15 || b == own || (b == 14 && (own == 4 || own == 8)); }

// Best score of a grid against each code's groups, searched the way their users search them: the
// big symbols among the groups tried in the symbol's band, scored as the window search scores a
// group (allTemplates: every template of the group compared, for comparison), the 8 x 8 key signs
// among 16 and 17, the accidentals among 128-131.
std::map<int, int> ScoresByCode(int set, int code, int variant, const uint8_t* cells, bool allTemplates)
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
                best[group[0]] = std::max(best[group[0]], allTemplates ? CompareTemplateGroup(grid, group, 101, 0)
                                                                       : ScoreBigSymbolWindow(grid, group));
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

// The band an 8 x 16 code's part is tried in (15 when it has none).
int PartBand(int code, int part)
{
    const TemplateSet& big = ClassifierData.sets[Templates8x16];
    for (int32_t g = 1; g < big.count / 8; ++g)
        if (big.entry(8 * g)[0] == code && ((big.entry(8 * g)[1] >> 4) & 3) == part)
            return big.entry(8 * g)[1] & 15;
    return -1;
}

// A window's grid and the parts of a sign it was cut for (-1: the render's own window).
struct Window {
    int code = 0, part = -1;
    uint8_t cells[kGrid8x16Bytes] = {};
};

// Whether the big-symbol stage keeps a record of sign `code`, read in parts, for one render:
// its own window (at the sign's first part's band) and its windows at the sign's further parts.
// Each is scored against the groups as the window search scores them, the render's own window
// against every group tried in that band, the further windows against their part's group; the
// matches stand mid-stave at one place, on a stave of the stage's scale, and go through the
// stage's passes that settle records of one place: the flagged rests' alternatives, the merge of
// parts, the flagged rests' parts and the overlaps. The passes that look at ink beyond the
// windows (the lower flags' ink above them, bar lines, multi-bar rests) find none.
// allTemplates: every template of a group compared, for comparison.
bool StageKeepsSign(int code, const std::vector<Window>& windows, bool allTemplates, bool trace = false)
{
    constexpr int16_t kGap = 20, kLeft = 50, kTop = 100;
    constexpr int32_t kX = 600;
    DrawnStaves page(1200, 400);
    for (int32_t j = 0; j < 5; ++j)
        page.line(kLeft, 1150, [j](int32_t) { return kTop + kGap * j; }, 2);
    TStaveRecord stave = DrawnStave(kLeft, 1150, kTop, kGap, 2);
    SetStaffScaleMetrics(&stave, 0);
    const int32_t T = Interpretation().StaffUnit;
    const float g = kGap, h = g / 2;
    const int32_t W = 2 * kGap;
    std::vector<TRecognisedSymbol> records(kSymbolRecordSlots);
    int32_t count = 0;
    const TemplateSet& big = ClassifierData.sets[Templates8x16];
    const int firstBand = PartBand(code, 0);
    for (const Window& w : windows)
        for (int32_t e = 8; e < big.count; e += 8) {
            const uint8_t* group = big.entry(e);
            const int part = (group[1] >> 4) & 3, band = w.part < 0 ? firstBand : PartBand(code, w.part);
            if (w.part >= 0 ? !(group[0] == code && part == w.part) : !TriedInBand(group[1] & 15, firstBand))
                continue;
            if (IsClefCode(group[0]) && group[0] < 80)
                continue;   // a clef at the stave's start only
            const int32_t score = allTemplates ? CompareTemplateGroup(w.cells, group, 101, 0)
                                               : ScoreBigSymbolWindow(w.cells, group);
            if (trace && group[0] == code)
                std::printf("  part %d of %d: %d\n", part, code, score);
            if (score < kBigSymbolMatchLimit)
                continue;
            // A window that starts left of the sign (its group's left trim) starts so far left of
            // the sign as its record's left lies right of the window's.
            const int32_t x = kX - ((group[2] & 8) ? W / 8 : 0);
            EXPECT_TRUE(AddBigSymbolMatch(records.data(), &count, group, x, W, band, h, 0, score, kTop));
        }
    SortSymbolRecordsByXFrom(records.data(), 0, count);
    AddFlaggedRestAlternatives(records.data(), &count, 0);
    MergeSymbolParts(records.data(), &count, 0, h, kLeft, g);
    const BitImage image{page.bytes(), page.wordsLess1(), page.width, page.height};
    DropFlaggedRestParts(image, &stave, 1, 0, records.data(), &count, 0, T);
    ResolveSymbolOverlaps(records.data(), &count, 0, &stave, 1, 0, T);
    for (int32_t i = 0; i < count; ++i)
        if (records[i].code == code)
            return true;
    if (trace) {
        std::printf("  %d not kept:", code);
        for (int32_t i = 0; i < count; ++i)
            std::printf(" %d/%d (%d, doubt %d)", records[i].code, records[i].variant, records[i].similarity, records[i].doubt);
        std::printf("\n");
    }
    return false;
}

// Every class the stage reads right for at least 95 % of its kept-out renders (own best, and at
// least 91), in tenths of a per cent. The stage compares a group's further templates only when its
// first scores 70 or more; the generator fits the three templates it compares to the renders the
// data is made of, against the other classes' renders and the windows of every render at the
// bands around its own.
constexpr int kClassFloor = 950;

TEST_F(GeneratedClassifierData, KeptOutRendersMatchTheirOwnClassBest)
{
    const std::vector<uint8_t> share = ReadBytes(kShare);
    ASSERT_GE(share.size(), 4u);
    ASSERT_EQ(std::string(share.begin(), share.begin() + 4), "VTCS");
    std::map<std::tuple<int, int, int>, Tally> tallies;   // (set, code, part)
    // A sign read in parts, as the stage decides it: its renders it keeps, and the renders of
    // other classes it would read as that sign, which count against it.
    struct SignTally {
        int renders = 0, kept = 0, others = 0, taken = 0;
        int keptAll = 0, takenAll = 0;   // with every template of a group compared
        std::map<int, int> takenFrom;   // code of the render -> renders
    };
    std::map<int, SignTally> signs;
    constexpr uint8_t kFurtherWindow = 8;   // a further part's window of the render before it
    for (size_t p = 4; p + 4 <= share.size();) {
        // The set byte carries the variant (the part of the sign) the render was cut for above it.
        const int set = share[p] & 7, variant = share[p] >> 4, code = share[p + 1];
        ASSERT_FALSE(share[p] & kFurtherWindow) << "a further window without its render";
        const size_t cells = set == 0 ? 64 : 32;
        ASSERT_LE(p + 4 + cells, share.size());
        const std::map<int, int> scores = ScoresByCode(set, code, variant, &share[p + 4], false);
        const std::map<int, int> scoresAll = ScoresByCode(set, code, variant, &share[p + 4], true);
        Window own;
        if (set == 0)
            std::copy(&share[p + 4], &share[p + 4] + 64, own.cells + 2);
        p += 4 + cells;
        std::vector<Window> further;
        while (p + 4 + 64 <= share.size() && (share[p] & kFurtherWindow)) {
            Window w;
            w.code = share[p + 1];
            w.part = share[p] >> 4;
            std::copy(&share[p + 4], &share[p + 4] + 64, w.cells + 2);
            further.push_back(w);
            p += 4 + 64;
        }
        std::set<int> partsOf;
        for (const Window& w : further)
            partsOf.insert(w.code);
        for (int sign : partsOf) {
            std::vector<Window> windows = {own};
            for (const Window& w : further)
                if (w.code == sign)
                    windows.push_back(w);
            const bool kept = StageKeepsSign(sign, windows, false);
            const bool keptAll = StageKeepsSign(sign, windows, true);
            if (!kept && code == sign && variant == 0 && std::getenv("VT_CONFUSION"))
                StageKeepsSign(sign, windows, false, true);
            SignTally& st = signs[sign];
            if (code == sign && variant == 0) {
                ++st.renders;
                st.kept += kept;
                st.keptAll += keptAll;
            } else {
                ++st.others;
                if (kept)
                    ++st.taken, ++st.takenFrom[code];
                st.takenAll += keptAll;
            }
        }
        Tally& t = tallies[{set, code, variant}];
        ++t.renders;
        ASSERT_TRUE(scores.count(code)) << "no group of code " << code;
        // A clef and its mid-stave form (code + 79) are one shape at another size, which the
        // window's grid does not see; where on the stave it stands tells them apart.
        const auto sameShape = [&](int c) { return c == code || c == code + 79 || c + 79 == code; };
        // Whether the render's own class scores best, and at least the stage's match limit.
        const auto tally = [&](const std::map<int, int>& byCode, int* ownBest, int* atLeast91, bool trace) {
            const int own = byCode.at(code);
            int others = 0;
            for (const auto& [c, s] : byCode)
                if (!(sameShape(c) && (IsClefCode(c) || IsClefCode(code))))
                    others = std::max(others, s);
            *ownBest += own >= others;
            *atLeast91 += own >= 91;
            if (trace && std::getenv("VT_CONFUSION")) {
                for (const auto& [c, s] : byCode)
                    if (s > own && !(sameShape(c) && (IsClefCode(c) || IsClefCode(code))))
                        std::printf("  %d taken for %d (%d > %d)\n", code, c, s, own);
                if (own < 91)
                    std::printf("  %d/%d at %d (%d with every template)\n", code, variant, own, scoresAll.at(code));
            }
        };
        tally(scores, &t.ownBest, &t.atLeast91, true);
        tally(scoresAll, &t.ownBestAll, &t.atLeast91All, false);
    }
    // Per part, as information for the signs read in parts, scored as the stage scores a window;
    // beside it, with every template of a group compared.
    std::printf("per part\nset   code  renders  own best  >= 91   (every template: own best  >= 91)\n");
    Tally all;
    for (const auto& [key, t] : tallies) {
        const auto [set, code, part] = key;
        const std::string name = std::to_string(code) + (part ? "/" + std::to_string(part) : "");
        std::printf("%-5s %6s  %5d  %7.1f%%  %5.1f%%   (%7.1f%%  %5.1f%%)\n", set == 0 ? "8x16" : "8x8", name.c_str(),
                    t.renders, 100.0 * t.ownBest / t.renders, 100.0 * t.atLeast91 / t.renders,
                    100.0 * t.ownBestAll / t.renders, 100.0 * t.atLeast91All / t.renders);
        EXPECT_GE(t.ownBest * 1000, kClassFloor * t.renders) << "code " << name;
        EXPECT_GE(t.atLeast91 * 1000, kClassFloor * t.renders) << "code " << name;
        all.renders += t.renders, all.ownBest += t.ownBest, all.atLeast91 += t.atLeast91;
        all.ownBestAll += t.ownBestAll, all.atLeast91All += t.atLeast91All;
    }
    std::printf("all   %12d  %7.1f%%  %5.1f%%   (%7.1f%%  %5.1f%%)\n", all.renders, 100.0 * all.ownBest / all.renders,
                100.0 * all.atLeast91 / all.renders, 100.0 * all.ownBestAll / all.renders,
                100.0 * all.atLeast91All / all.renders);
    EXPECT_GE(all.ownBest * 1000, 998 * all.renders);
    EXPECT_GE(all.atLeast91 * 1000, 985 * all.renders);   // 99.3 % with every template compared
    // Per class, the target: 95 %. A class of one part reads as its window does; a sign read in
    // parts is read right where the stage keeps it, and every render of another class that the
    // stage would read as it counts as one more render it missed.
    std::printf("per class\nset   code  renders  read right (own best, >= 91)   (every template)  taken from others\n");
    for (const auto& [key, t] : tallies) {
        const auto [set, code, part] = key;
        const auto sign = set == 0 ? signs.find(code) : signs.end();
        if (part != 0)
            continue;
        if (sign == signs.end()) {
            std::printf("%-5s %6d  %5d  %7.1f%%  %5.1f%%   (%7.1f%%  %5.1f%%)\n", set == 0 ? "8x16" : "8x8", code,
                        t.renders, 100.0 * t.ownBest / t.renders, 100.0 * t.atLeast91 / t.renders,
                        100.0 * t.ownBestAll / t.renders, 100.0 * t.atLeast91All / t.renders);
            EXPECT_GE(t.ownBest * 1000, kClassFloor * t.renders) << "class " << code;
            EXPECT_GE(t.atLeast91 * 1000, kClassFloor * t.renders) << "class " << code;
            continue;
        }
        const SignTally& st = sign->second;
        std::string from;
        for (const auto& [c, n] : st.takenFrom)
            from += " " + std::to_string(n) + " of " + std::to_string(c);
        const int counted = st.renders + st.taken, countedAll = st.renders + st.takenAll;
        std::printf("8x16  %6d  %5d  %7.1f%%  %5.1f%%   (%7.1f%%  %5.1f%%)  %d of %d%s\n", code, st.renders,
                    100.0 * st.kept / counted, 100.0 * st.kept / counted, 100.0 * st.keptAll / countedAll,
                    100.0 * st.keptAll / countedAll, st.taken, st.others, from.c_str());
        ASSERT_EQ(st.renders, t.renders) << "every render of class " << code << " comes with its parts";
        EXPECT_GE(st.kept * 1000, kClassFloor * counted) << "class " << code;
    }
}

}  // namespace
