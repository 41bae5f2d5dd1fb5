#include "fitting.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "reading/stages/BigSymbolStage.h"
#include "reading/stages/FeatureGrids.h"

namespace {

constexpr int kEntryBytes = EntryBytes(0);
constexpr int kCompared = 3;         // entries of a group the stage compares
constexpr int kGateScore = 70;       // the first entry's score the others need
constexpr int kSureScore = 96;       // a score that ends the comparison of a group
constexpr int kMatchScore = kBigSymbolMatchLimit;
constexpr int kPenaltyLimit = 287;   // penalties over this score 0
constexpr int kMaxCellPenalty = 30;  // what one cell adds to the penalties at most
constexpr int kCells = 96;           // rows 1-6 and 9-14: the others are never compared
constexpr int kRounds = 2;
constexpr int kMaxSweeps = 40;
constexpr int kMargin = 2;           // what a render read right with room to spare keeps above the limits
constexpr int kGateSlope = 240;      // the first entry's penalties from which the fit lowers them
// What a window at another band that no group takes is worth against a render read right: less,
// as the stage sees many such windows of every symbol and its closing passes settle some.
constexpr int kAsideWeight = 500;

int GridCell(int j)
{
    const int r = j / 8;
    return (r < 6 ? r + 1 : r + 3) * 8 + j % 8;
}

// The comparison's sums as penalties: template cells of 0 (which leave the ink ratio's count), the
// ink ratio's penalties and the match ratio's.
struct Sums {
    int zeros = 0, ink = 0, match = 0;
};

struct CostTable {
    Sums of[16][16];   // [template][grid]
    CostTable()
    {
        for (int t = 0; t < 16; ++t)
            for (int f = 0; f < 16; ++f) {
                Sums& s = of[t][f];
                if (t == 0) {
                    s.zeros = 1;
                    s.match = f > 2 ? f : 0;
                    continue;
                }
                const int diff = std::abs(t - f);
                if (f > 0)
                    s.match = diff > 6 ? diff : 0, s.ink = diff > 8 ? diff : 0;
                else
                    s.match = diff > 2 ? diff : 0, s.ink = diff >= 5 ? diff : 0;
            }
    }
};
const CostTable kCost;

// The 8 x 16 comparison from its sums (no column left out), for scoring changes of one cell.
int Score(const Sums& s, int ceiling)
{
    if (s.ink + s.match > kPenaltyLimit)
        return 0;
    const int n = 1440 - 15 * s.zeros;
    if (n == 0)
        return 0;
    return (ceiling * (n - s.ink) / n + ceiling * (1440 - s.match) / 1440) >> 1;
}

// A group's score as the stage takes it from its entries' scores.
int StageScore(const int* s)
{
    int best = 0;
    for (int v = 0; v < kCompared; ++v) {
        best = std::max(best, s[v]);
        if ((v == 0 && s[v] < kGateScore) || s[v] >= kSureScore)
            break;
    }
    return best;
}

using Cells = std::array<uint8_t, kCells>;

bool IsFlaggedRest(int c) { return c >= 65 && c <= 68; }

enum class Role { None, Own, Rival };

struct Render {
    int group;       // the group it was rendered for
    int band;        // the band its window is cut at
    bool elsewhere;  // cut at another band than the group's: a window no group should take
    const uint8_t* grid;   // its feature grid buffer, as the stage compares it
    Cells cells;           // the compared cells of it, for the fit's running sums
};

Render RenderOf(int group, int band, bool elsewhere, const std::vector<uint8_t>& grid)
{
    Render r{group, band, elsewhere, grid.data(), {}};
    for (int j = 0; j < kCells; ++j)
        r.cells[size_t(j)] = uint8_t(Cell(grid.data() + 2, GridCell(j)));
    return r;
}

class Fitter {
public:
    explicit Fitter(std::vector<FittedGroup>& groups) : groups_(groups)
    {
        for (size_t g = 0; g < groups_.size(); ++g) {
            for (const std::vector<uint8_t>& grid : groups_[g].grids)
                renders_.push_back(RenderOf(int(g), groups_[g].band, false, grid));
            for (const auto& [band, grid] : groups_[g].elsewhere)
                renders_.push_back(RenderOf(int(g), band, true, grid));
        }
        scores_.assign(groups_.size(), std::vector<int16_t>(renders_.size(), -1));
        for (size_t g = 0; g < groups_.size(); ++g)
            Rescore(int(g));
    }

    void Run()
    {
        for (int round = 0; round < kRounds; ++round)
            for (size_t g = 0; g < groups_.size(); ++g) {
                for (int k = 0; k < kCompared; ++k)
                    FitEntry(int(g), k);
                Rescore(int(g));
            }
    }

private:
    Role RoleOf(int g, const Render& r) const
    {
        const FittedGroup& a = groups_[size_t(g)];
        const FittedGroup& b = groups_[size_t(r.group)];
        if (!TriedInBand(a.band, r.band))
            return Role::None;
        if (a.code == b.code)
            return r.elsewhere ? Role::None : Role::Own;
        // The stage never tries common time; a flagged rest's flags seen from a band lower are a
        // rest of fewer flags, which the stage's passes over flagged rests settle.
        // A clef seen from the next band is another clef there; the stage keeps the one that fits
        // best of those that overlap.
        if (r.elsewhere && (a.code == SymbolCode::CommonTime || (IsFlaggedRest(a.code) && IsFlaggedRest(b.code)) ||
                            (IsClefCode(a.code) && IsClefCode(b.code))))
            return Role::None;
        // A clef and its mid-stave form are one shape: where it stands tells them apart.
        if (!r.elsewhere && (IsClefCode(a.code) || IsClefCode(b.code)) && std::abs(a.code - b.code) == SymbolCode::MidStaveClefOffset)
            return Role::None;
        return Role::Rival;
    }

    int Ceiling(int g) const { return 100 - groups_[size_t(g)].group[6] / 16; }
    // An entry as the grid comparison takes it: from its seventh header byte.
    const uint8_t* EntryTemplate(int g, int k) const { return groups_[size_t(g)].group.data() + k * kEntryBytes + 6; }

    Sums SumsOf(const uint8_t* entry, const Cells& cells) const
    {
        Sums s;
        for (int j = 0; j < kCells; ++j) {
            const Sums& c = kCost.of[Cell(entry, GridCell(j))][cells[size_t(j)]];
            s.zeros += c.zeros, s.ink += c.ink, s.match += c.match;
        }
        return s;
    }

    void Rescore(int g)
    {
        for (size_t r = 0; r < renders_.size(); ++r) {
            if (RoleOf(g, renders_[r]) == Role::None)
                continue;
            int s[kCompared];
            for (int k = 0; k < kCompared; ++k)
                s[k] = CompareGrid8x16(renders_[r].grid, EntryTemplate(g, k));
            scores_[size_t(g)][r] = int16_t(StageScore(s));
        }
    }

    // The best scores of the render's own class and of the others, the group `skip` left out.
    void BestWithout(size_t r, int skip, int* own, int* rival) const
    {
        *own = 0, *rival = 0;
        for (size_t g = 0; g < groups_.size(); ++g) {
            if (int(g) == skip || scores_[g][r] < 0)
                continue;
            const Role role = RoleOf(int(g), renders_[r]);
            if (role == Role::Own)
                *own = std::max(*own, int(scores_[g][r]));
            else if (role == Role::Rival)
                *rival = std::max(*rival, int(scores_[g][r]));
        }
    }

    struct Candidate {
        size_t render;
        bool own, mine;        // its class is the group's; rendered for this very group
        bool elsewhere;        // a window at another band
        int ownBest, rivalBest;   // the other groups' best scores on it
        int s[kCompared];
        Sums sums;             // of the entry being fitted
    };

    // What a render is worth with the group's entries scoring s (penalty: the fitted entry k's
    // penalties): a clear weight where it is read right with a margin, and slopes that lead the
    // group's own renders towards the gate and the match, also from beyond the penalty limit.
    static long Worth(const Candidate& c, const int* s, int k, int penalty)
    {
        const int stage = StageScore(s);
        if (c.elsewhere) {
            const int taken = std::max(stage, c.rivalBest);
            return (taken < kMatchScore - kMargin ? kAsideWeight : 0) + (taken < kMatchScore ? kAsideWeight : 0) -
                   3L * std::max(0, stage - (kMatchScore - 8));
        }
        const int own = c.own ? std::max(stage, c.ownBest) : c.ownBest;
        const int rival = c.own ? c.rivalBest : std::max(stage, c.rivalBest);
        long w = (own >= kMatchScore + kMargin && own >= rival + kMargin) ? 1000 : 0;
        w += (own >= kMatchScore && own >= rival) ? 1000 : 0;
        if (c.mine) {
            w += 2L * std::min(s[0], kGateScore + 8) + std::min(stage, kSureScore);
            if (k == 0)
                w -= 2L * std::max(0, penalty - kGateSlope);
            else if (s[0] >= kGateScore && std::max(s[0], s[k == 1 ? 2 : 1]) < kMatchScore)
                w -= std::max(0, penalty - kPenaltyLimit);   // past the gate, matched by no other entry
        }
        if (!c.own)
            w -= 3L * std::max(0, stage - (c.ownBest - 4));
        return w;
    }

    // Whether a change of the fitted entry can change what the render is worth.
    static bool Reached(const Candidate& c, int k)
    {
        for (int j = 0; j < k; ++j)
            if ((j == 0 && c.s[j] < kGateScore) || c.s[j] >= kSureScore)
                return false;
        return c.mine || c.sums.ink + c.sums.match <= kPenaltyLimit + kMaxCellPenalty;
    }

    void FitEntry(int g, int k)
    {
        const int ceiling = Ceiling(g);
        uint8_t* entry = groups_[size_t(g)].group.data() + k * kEntryBytes + 8;
        std::vector<Candidate> all;
        for (size_t r = 0; r < renders_.size(); ++r) {
            const Role role = RoleOf(g, renders_[r]);
            if (role == Role::None)
                continue;
            Candidate c{r, role == Role::Own, renders_[r].group == g && !renders_[r].elsewhere, renders_[r].elsewhere,
                        0, 0, {}, {}};
            BestWithout(r, g, &c.ownBest, &c.rivalBest);
            for (int e = 0; e < kCompared; ++e)
                c.s[e] = CompareGrid8x16(renders_[r].grid, EntryTemplate(g, e));
            c.sums = SumsOf(entry, renders_[r].cells);
            all.push_back(c);
        }
        std::vector<size_t> active;
        auto gather = [&] {
            active.clear();
            for (size_t i = 0; i < all.size(); ++i)
                if (Reached(all[i], k))
                    active.push_back(i);
        };
        gather();
        for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
            bool changed = false;
            for (int j = 0; j < kCells; ++j) {
                const int cell = GridCell(j), was = Cell(entry, cell);
                auto worthWith = [&](int v) {
                    long worth = 0;
                    for (size_t i : active) {
                        const Candidate& c = all[i];
                        const int f = renders_[c.render].cells[size_t(j)];
                        const Sums& from = kCost.of[was][f];
                        const Sums& to = kCost.of[v][f];
                        const Sums s{c.sums.zeros - from.zeros + to.zeros, c.sums.ink - from.ink + to.ink,
                                     c.sums.match - from.match + to.match};
                        int scores[kCompared] = {c.s[0], c.s[1], c.s[2]};
                        scores[k] = Score(s, ceiling);
                        worth += Worth(c, scores, k, s.ink + s.match);
                    }
                    return worth;
                };
                long bestWorth = worthWith(was);
                int bestValue = was;
                for (int v = 0; v < 16; ++v)
                    if (v != was) {
                        const long worth = worthWith(v);
                        if (worth > bestWorth)
                            bestWorth = worth, bestValue = v;
                    }
                if (bestValue == was)
                    continue;
                SetCell(entry, cell, bestValue);
                for (Candidate& c : all) {
                    const int f = renders_[c.render].cells[size_t(j)];
                    const Sums& from = kCost.of[was][f];
                    const Sums& to = kCost.of[bestValue][f];
                    c.sums.zeros += to.zeros - from.zeros, c.sums.ink += to.ink - from.ink;
                    c.sums.match += to.match - from.match;
                    c.s[k] = Score(c.sums, ceiling);
                }
                gather();
                changed = true;
            }
            if (!changed)
                break;
        }
    }

    std::vector<FittedGroup>& groups_;
    std::vector<Render> renders_;
    std::vector<std::vector<int16_t>> scores_;   // [group][render]: the stage's score, -1 not tried
};

}  // namespace

void FitTemplateGroups(std::vector<FittedGroup>& groups)
{
    Fitter fitter(groups);
    fitter.Run();
}
