/*
 * Works out when the chords and rests of a bar start and which voice each belongs to, or only
 * estimates how long the bar is. Each public call passes its lists through Prepare, which sorts
 * the entries by head position and numbers the columns they share. The estimators then add up
 * durations, while Solve gathers entries into groups, looks for chains of groups that fill the
 * nominal length exactly, and fits in what is left. Results are written into the caller's entries.
 * All working state is in the single static gSolver, so two calls must not overlap.
 */
#include "Quenz/Timesolv.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>

#include "Quenz/EngineAbort.h"

namespace quenz {

namespace {

// Prepare caps the entries of both lists together at this number, so there is room even if every
// entry forms its own group.
constexpr int32_t kMaxGroups = kTimingListEntries;
// A strategy number packs two choices: strategy / 3 is the group filter in Admits and strategy % 3
// the row of offsets. Strategy 14 is filter 4 with row 2: groups of the second list without a down
// side, timed with their given tuplet ratios.
constexpr int32_t kStrategies = 21;
constexpr int32_t kHistogramColumns = 200;

double Value(Rational r) { return IsRationalUnset(r) ? 0.0 : double(RationalNumerator(r)) / RationalDenominator(r); }
// Two unset values count as equal. Set values are cross-multiplied in 64 bits, so 2/4 equals 1/2
// without normalising either.
bool Equal(Rational a, Rational b) {
  if (IsRationalUnset(a) || IsRationalUnset(b)) return IsRationalUnset(a) && IsRationalUnset(b);
  return int64_t(RationalNumerator(a)) * RationalDenominator(b) == int64_t(RationalNumerator(b)) * RationalDenominator(a);
}
bool Less(Rational a, Rational b) { return RationalCompare(a, b) < 0; }
bool LessEq(Rational a, Rational b) { return RationalCompare(a, b) <= 0; }
Rational Zero() { return MakeRational(0, 1); }
Rational One() { return MakeRational(1, 1); }
Rational Add(Rational a, Rational b) { return RationalAdd(a, b); }
Rational Max(Rational a, Rational b) { return Less(a, b) ? b : a; }
Rational Min(Rational a, Rational b) { return Less(b, a) ? b : a; }

// A whole number of bars from 2 to 9 (a whole rest stays one whole note there).
bool IsWholeTwoToNine(Rational n) {
  if (IsRationalUnset(n)) return false;
  Rational r = NormaliseRational(n);
  return RationalDenominator(r) == 1 && RationalNumerator(r) >= 2 && RationalNumerator(r) <= 9;
}

int32_t EntryHeight(const TimingEntry& e) { return e.noteCount > 0 ? e.heights[0] : 4; }
// Takes out the sideways shift between opposite stems: an up-stem entry at x = 110 and a down-stem
// entry at x = 90 both give 100 and can share a column.
int32_t HeadPosition(const TimingEntry& e) { return e.stem > 0 ? e.x - 10 : e.stem < 0 ? e.x + 10 : e.x; }
// Turns a height into a vertical coordinate that grows downwards, 8 units to a step: height 8
// gives 0, height 4 gives 32 and height 0 gives 64.
int32_t FineY(int32_t height) { return 64 - 8 * height; }

// Entries of one list with the same beam value, plus possibly a lone rest taken in by
// HostLoneRest. The members move through time as one block: only base and interp decide where each
// of them starts.
struct Group {
  int32_t list;
  int32_t beam;
  int32_t count;
  std::array<TimingEntry*, kTimingGroupMembers> members;
  // Running sums, one row for each way of reading the durations: offsets[i][m] is the time before
  // member m, and offsets[i][count] the length of the whole group.
  Rational offsets[3][kTimingGroupMembers + 1];
  bool placed;
  int32_t voice;
  // longMember is set only for a group of a single entry lasting a whole note or more, and keeps
  // other groups out of its voice in FreeVoice.
  bool longMember, hasUp, hasDown;
  Rational base;
  int32_t interp;

  // An empty group answers INT32_MAX here and INT32_MIN in lastColumn, so callers skip empty
  // groups before comparing columns.
  int32_t firstColumn() const {
    int32_t c = INT32_MAX;
    for (int32_t i = 0; i < count; ++i) c = std::min(c, members[size_t(i)]->column);
    return c;
  }
  int32_t lastColumn() const {
    int32_t c = INT32_MIN;
    for (int32_t i = 0; i < count; ++i) c = std::max(c, members[size_t(i)]->column);
    return c;
  }
  Rational length(int32_t i) const { return offsets[i][count]; }
  Rational end() const { return Add(base, length(interp)); }
};

// Groups laid end to end from time 0 under one strategy, as indices into the solver's groups. The
// indices hold only after BuildGroups has finished sorting.
struct Chain {
  int32_t count;
  std::array<int32_t, kMaxGroups> groups;
  Rational total;
  bool invalid;
};

// The solver's working state, rebuilt by every call.
struct Solver {
  TimingList* lists[2];
  int32_t listCount;
  // These point into the caller's lists, so changes made through the table are changes to the
  // caller's entries.
  std::array<TimingEntry*, kTimingListEntries> table;
  int32_t tableCount;
  std::array<int32_t, kTimingListEntries> head;  // head positions at intake, by table index
  std::array<Group, kMaxGroups> groups;
  int32_t groupCount;
  std::array<Chain, kStrategies> chains;
  int32_t voiceCount;
  // The newest voice that fills the bar exactly, or -1. AppendGroup ignores voices up to this
  // number when it looks for a start time.
  int32_t lastCompleteVoice;
  Rational nominal;
  TimingSwitches switches;
  bool multiInList[2];  // some column holds two or more entries of the list
  bool multiAcross;     // some column holds two or more entries of the lists together
};

Solver gSolver;

bool BadList(const TimingList* l) { return !l || l->count < 0 || !l->entries || l->count > kTimingListEntries; }

// ---- Preparation ----

double ShorterDuration(const TimingEntry& a, const TimingEntry& b) { return std::min(Value(a.duration), Value(b.duration)); }

// Decides whether entry i opens a new column after entry i - 1. Two members of one group always
// do, since they sound one after the other.
bool DistinctInTime(const Solver& s, int32_t i) {
  const TimingEntry& a = *s.table[size_t(i - 1)];
  const TimingEntry& b = *s.table[size_t(i)];
  if (a.list == b.list && a.beam == b.beam) return true;
  const int32_t D = std::abs(s.head[size_t(i)] - s.head[size_t(i - 1)]);
  const double d = ShorterDuration(a, b);
  // Longer notes are allowed more slack: quarter notes whose heads are 14 apart still share a
  // column, at 15 they may part, and eighths may part from 13.
  const int32_t T = d >= 1 ? 25 : d >= 0.5 ? 19 : d >= 0.25 ? 14 : d >= 0.125 ? 12 : d >= 0.0625 ? 11 : 10;
  if (D <= T) return false;
  if (a.list != b.list) return true;
  int32_t lo = INT32_MAX, hi = INT32_MIN;
  for (int32_t n = 0; n < b.noteCount; ++n) {
    lo = std::min(lo, b.heights[n]);
    hi = std::max(hi, b.heights[n]);
  }
  bool near = false;
  // Chords of one list whose heights come within a step of each other may have been pushed
  // sideways to make room, so distance alone does not yet prove different times.
  for (int32_t n = 0; n < a.noteCount && b.noteCount > 0; ++n) near = near || (a.heights[n] >= lo - 1 && a.heights[n] <= hi + 1);
  if (!near) return true;
  if (d >= 1) return D > 24;
  const int32_t T2 = d >= 0.5 ? 14 : d >= 0.25 ? 9 : d >= 0.125 ? 8 : d >= 0.0625 ? 7 : 6;
  // This compares plain x, without the stem shift. An up-stem quarter at 100 and a down-stem
  // quarter at 105 have head positions 90 and 115, yet stay in one column because 5 is not above
  // 9.
  return std::abs(a.x - b.x) > T2;
}

// P1 to P4; false when a list is refused.
bool Prepare(Solver& s, TimingList* l1, TimingList* l2) {
  s.lists[0] = l1;
  s.lists[1] = l2;
  s.listCount = l2 ? 2 : 1;
  // Refusal comes before any entry is written, so rejected lists keep their contents.
  if (BadList(l1) || (l2 && BadList(l2))) return false;
  if (l1->count + (l2 ? l2->count : 0) > kTimingListEntries) return false;
  s.tableCount = 0;
  for (int32_t li = 0; li < s.listCount; ++li)
    for (int32_t i = 0; i < s.lists[li]->count; ++i) {
      TimingEntry& e = s.lists[li]->entries[i];
      // Clears what an earlier solve may have left. The tuplet ratio and id are input and stay as
      // they are.
      e.start = UnsetRational();
      e.voice = -1;
      e.column = -1;
      e.tripletCandidate = 0;
      e.list = uint8_t(li);
      e.noteCount = std::clamp(e.noteCount, 0, kTimingNotes);
      s.table[size_t(s.tableCount++)] = &e;
    }
  // DistinctInTime compares neighbours only, so it needs this order. Being stable, the sort keeps
  // the first list ahead of the second at equal positions.
  std::stable_sort(s.table.begin(), s.table.begin() + s.tableCount,
                   [](const TimingEntry* a, const TimingEntry* b) { return HeadPosition(*a) < HeadPosition(*b); });
  // Taken before stems are implied below. An entry that gains a stem there gets a HeadPosition 10
  // units away from the value saved here.
  for (int32_t i = 0; i < s.tableCount; ++i) s.head[size_t(i)] = HeadPosition(*s.table[size_t(i)]);
  for (int32_t i = 0; i < s.tableCount; ++i)
    s.table[size_t(i)]->column = i == 0 ? 0 : s.table[size_t(i - 1)]->column + (DistinctInTime(s, i) ? 1 : 0);
  // Implied stems: of two stemless chords of one list in one column the higher reads up.
  for (int32_t i = 0; i < s.tableCount;) {
    int32_t j = i;
    while (j < s.tableCount && s.table[size_t(j)]->column == s.table[size_t(i)]->column) ++j;
    for (int32_t q = i; q < j; ++q) {
      TimingEntry& e = *s.table[size_t(q)];
      if (e.stem != 0 || e.rest) continue;
      // The entry reads up unless another entry of its list shares the column and none of those is
      // down-stemmed, or stemless and lower. With stemless chords at heights 6 and 2, the first is
      // blocked by the lower one and stays up; the second then sees only an up stem and turns
      // down. At equal heights the first turns down and the second stays up.
      e.stem = 1;
      bool other = false, blocked = false;
      for (int32_t o = i; o < j; ++o) {
        if (o == q || s.table[size_t(o)]->list != e.list) continue;
        const TimingEntry& f = *s.table[size_t(o)];
        other = true;
        if (f.stem < 0 || (f.stem == 0 && EntryHeight(f) < EntryHeight(e))) blocked = true;
      }
      if (other && !blocked) e.stem = -1;
    }
    i = j;
  }
  // Shared columns, within each list and across the two.
  s.multiInList[0] = s.multiInList[1] = s.multiAcross = false;
  for (int32_t i = 1; i < s.tableCount; ++i) {
    const TimingEntry& a = *s.table[size_t(i - 1)];
    if (a.column != s.table[size_t(i)]->column) continue;
    s.multiAcross = true;
  }
  for (int32_t i = 0; i < s.tableCount; ++i)
    for (int32_t j = i + 1; j < s.tableCount && s.table[size_t(j)]->column == s.table[size_t(i)]->column; ++j)
      if (s.table[size_t(j)]->list == s.table[size_t(i)]->list) s.multiInList[s.table[size_t(i)]->list] = true;
  return true;
}

// ---- Length estimates ----

Rational ListLength(const Solver& s, int32_t li, Rational N) {
  const bool W = IsWholeTwoToNine(N);
  Rational sum = Zero(), upper = Zero(), lower = Zero();
  const TimingList& l = *s.lists[li];
  for (int32_t i = 0; i < l.count; ++i) {
    const TimingEntry& e = l.entries[i];
    // A whole rest stands for the full bar, so in 3/4 it counts as 3/4. Other entries are scaled
    // by their tuplet ratio: an eighth with ratio 2/3 counts as 1/12.
    Rational a = (e.rest && Equal(e.duration, One()) && !W) ? N : RationalMultiply(e.duration, e.tupletRatio);
    sum = Add(sum, a);
    // Rests at heights 3 to 5 belong to neither side and count only in the plain sum.
    if (e.stem > 0 || (e.rest && EntryHeight(e) > 5)) upper = Add(upper, a);
    if (e.stem < 0 || (e.rest && EntryHeight(e) <= 2)) lower = Add(lower, a);
  }
  Rational len = s.multiInList[li] ? Max(upper, lower) : sum;
  return Min(len, N);
}

bool ColumnHoldsBothLists(const Solver& s) {
  for (int32_t i = 1; i < s.tableCount; ++i)
    for (int32_t j = i - 1; j >= 0 && s.table[size_t(j)]->column == s.table[size_t(i)]->column; --j)
      if (s.table[size_t(j)]->list != s.table[size_t(i)]->list) return true;
  return false;
}

}  // namespace

// Answers 0, or 1 for a refused list, in which case *length is not written. The list is prepared
// in place, so its columns and implied stems change too.
int32_t EstimateBarLength(TimingList* list, Rational nominal, Rational* length) {
  Solver& s = gSolver;
  if (!Prepare(s, list, nullptr)) return 1;
  *length = ListLength(s, 0, nominal);
  return 0;
}

// Lists that meet in some column sound together, so the longer one counts; otherwise one follows
// the other and they add up. With 1/2 and 3/4 under a nominal length of 1, the answers are 3/4
// and, after the cap, 1.
int32_t EstimatePairLength(TimingList* list1, TimingList* list2, Rational nominal, Rational* length) {
  Solver& s = gSolver;
  if (!list2 || !Prepare(s, list1, list2)) return 1;
  Rational a = ListLength(s, 0, nominal), b = ListLength(s, 1, nominal);
  *length = Min(ColumnHoldsBothLists(s) ? Max(a, b) : Add(a, b), nominal);
  return 0;
}

// With no nominal length to cap the answer, the entries are split into an up, a down and an
// undecided stream, and columns held twice show which streams can be believed. Durations are used
// without their tuplet ratios.
int32_t EstimateUnmeteredLength(TimingList* list, Rational* length) {
  Solver& s = gSolver;
  if (!Prepare(s, list, nullptr)) return 1;
  enum { Up, Down, None };
  Rational sums[3] = {Zero(), Zero(), Zero()}, total = Zero();
  int32_t hist[3][kHistogramColumns] = {};
  int32_t highest[3] = {-1, -1, -1};
  bool anyMulti = false;
  std::array<int32_t, kHistogramColumns> all{};
  for (int32_t i = 0; i < list->count; ++i) {
    const TimingEntry& e = list->entries[i];
    // A whole rest may mean a bar of any length, so it says nothing about this one.
    if (e.rest && Equal(e.duration, One())) continue;
    int32_t stream;
    // Prepare has given every chord a stem, so only rests at heights 3 to 5 end up in None.
    if (e.rest) stream = EntryHeight(e) > 5 ? Up : EntryHeight(e) < 3 ? Down : None;
    else stream = e.stem > 0 ? Up : e.stem < 0 ? Down : None;
    sums[stream] = Add(sums[stream], e.duration);
    total = Add(total, e.duration);
    // Entries beyond the histogram still count in the sums; they only take no part in finding
    // shared columns.
    if (e.column >= 0 && e.column < kHistogramColumns) {
      ++hist[stream][e.column];
      highest[stream] = std::max(highest[stream], e.column);
      if (++all[size_t(e.column)] >= 2) anyMulti = true;
    }
  }
  // No column is held twice, so everything follows in one line and the plain total is the length.
  if (!anyMulti) {
    *length = total;
    return 0;
  }
  // Undecided rests lengthen a stream only if no column up to the last one both reach holds more
  // than one entry of the two together; otherwise the stream stands alone.
  auto withNone = [&](int32_t stream) {
    int32_t top = std::min(highest[stream], highest[None]);
    for (int32_t c = 0; c <= top; ++c)
      if (hist[stream][c] + hist[None][c] > 1) return sums[stream];
    return Add(sums[stream], sums[None]);
  };
  auto multi = [&](int32_t stream) {
    for (int32_t c = 0; c < kHistogramColumns; ++c)
      if (hist[stream][c] >= 2) return true;
    return false;
  };
  Rational U = withNone(Up), Dn = withNone(Down);
  const bool mu = multi(Up), md = multi(Down);
  // A stream with two entries in one column would count that time twice, so the other stream is
  // used. If both or neither are like that, the longer one wins.
  if (mu && !md) *length = Dn;
  else if (md && !mu) *length = U;
  else *length = Less(Dn, U) ? U : Dn;
  return 0;
}

namespace {

// ---- Voices ----

int32_t ClosenessTo(const TimingEntry& rest, const TimingEntry& m) {
  if (m.column == rest.column) return 0;
  const int32_t R = FineY(EntryHeight(rest));
  int32_t far = EntryHeight(m);
  for (int32_t n = 0; n < m.noteCount; ++n) {
    if (m.stem > 0) far = std::min(far, m.heights[n]);
    else if (m.stem < 0) far = std::max(far, m.heights[n]);
  }
  const int32_t a = FineY(m.tipHeight), b = FineY(far);
  const int32_t top = std::min(a, b), bottom = std::max(a, b);
  return std::max(0, std::min(R - top, bottom - R) + 32 - std::abs(m.x - rest.x) / 4);
}

// V2: finds a group for a lone rest to join.
void HostLoneRest(Solver& s, int32_t gi) {
  Group& own = s.groups[size_t(gi)];
  TimingEntry& rest = *own.members[0];
  // best[0] is the best candidate left of the rest and best[1] the best at or right of it. The
  // starting closeness of -1 is below any real score, so a first candidate always gets in.
  struct Best {
    int32_t group = -1;
    bool up = true;
    int32_t dx = INT32_MAX;
    int32_t closeness = -1;
    int32_t beam = 0;
  } best[2];
  const bool marks = s.multiInList[own.list];
  for (int32_t g = 0; g < s.groupCount; ++g) {
    const Group& h = s.groups[size_t(g)];
    // A host must be in the same list, still without a voice, and have room for one more member.
    if (g == gi || h.list != own.list || h.voice >= 0 || h.count < 1 || h.count > kTimingGroupMembers - 1) continue;
    if (h.members[0]->rest) continue;
    bool inColumn = false;
    for (int32_t m = 0; m < h.count; ++m) inColumn = inColumn || h.members[size_t(m)]->column == rest.column;
    if (inColumn) continue;
    for (int32_t m = 0; m < h.count; ++m) {
      const TimingEntry& e = *h.members[size_t(m)];
      if (e.rest) continue;
      Best& b = best[e.x < rest.x ? 0 : 1];
      const int32_t dx = std::abs(e.x - rest.x), close = ClosenessTo(rest, e);
      const bool up = e.stem > 0;
      const bool differ = marks && up != b.up;
      // The nearest entry normally wins. Where the list has shared columns and the candidate's
      // stem points the other way from the current best, closeness decides instead, since the
      // nearest entry may belong to the other part.
      if ((differ && close > b.closeness) || (!differ && dx < b.dx)) b = Best{g, up, dx, close, e.beam};
    }
  }
  int32_t host = -1;
  if (best[0].group < 0 && best[1].group < 0) return;
  if (best[0].group < 0 || best[1].group < 0) {
    const Best& b = best[0].group >= 0 ? best[0] : best[1];
    if (b.closeness > 3) host = b.group;
  } else {
    const int32_t side = best[1].closeness > best[0].closeness ? 1 : 0;
    const int32_t hi = best[side].closeness, lo = best[1 - side].closeness;
    // If both neighbours are in the same beam the rest lies inside that group, and a score above 3
    // is enough. Otherwise the better side must score above 23 or lead by more than 8: 20 against
    // 10 joins, 20 against 15 does not.
    const bool join = best[0].beam == best[1].beam ? hi > 3 : (hi > 23 || (hi > 3 && hi - lo > 8));
    if (join) host = best[side].group;
  }
  if (host < 0) return;
  Group& h = s.groups[size_t(host)];
  // The rest goes on at the end, out of order, and BuildGroups sorts the members afterwards. The
  // old group stays in its slot with a count of 0, so group indices remain valid during this pass.
  h.members[size_t(h.count++)] = &rest;
  own.count = 0;
}

// Fills the three readings: row 0 takes durations as written, row 1 shortens triplet candidates,
// and row 2 uses the given tuplet ratios. Candidates and bar-long rests must be settled first. The
// rows are not recomputed when PlaceGroup later rewrites a ratio.
void ComputeOffsets(Solver& s, Group& g) {
  for (int32_t i = 0; i < 3; ++i) g.offsets[i][0] = Zero();
  for (int32_t m = 0; m < g.count; ++m) {
    const TimingEntry& e = *g.members[size_t(m)];
    Rational d0 = e.duration;
    Rational d1 = e.tripletCandidate ? RationalMultiply(e.duration, TripletRatio()) : e.duration;
    Rational d2 = RationalMultiply(e.duration, e.tupletRatio);
    g.offsets[0][m + 1] = Add(g.offsets[0][m], d0);
    g.offsets[1][m + 1] = Add(g.offsets[1][m], d1);
    g.offsets[2][m + 1] = Add(g.offsets[2][m], d2);
  }
  (void)s;
}

// V1 and V3; false when a group would outgrow what the solver holds.
bool BuildGroups(Solver& s) {
  s.groupCount = 0;
  for (int32_t li = 0; li < s.listCount; ++li)
    for (int32_t i = 0; i < s.lists[li]->count; ++i) {
      TimingEntry& e = s.lists[li]->entries[i];
      int32_t g = 0;
      while (g < s.groupCount && !(s.groups[size_t(g)].list == li && s.groups[size_t(g)].beam == e.beam)) ++g;
      if (g == s.groupCount) {
        if (s.groupCount >= kMaxGroups) return false;
        Group& n = s.groups[size_t(s.groupCount++)];
        n.list = li;
        n.beam = e.beam;
        n.count = 0;
        n.placed = false;
        n.voice = -1;
        n.longMember = n.hasUp = n.hasDown = false;
        n.base = Zero();
        n.interp = 2;
      }
      Group& grp = s.groups[size_t(g)];
      if (grp.count >= kTimingGroupMembers) return false;
      grp.members[size_t(grp.count++)] = &e;
    }
  // Lone rests look for a host only once all groups exist, so that groups further along the list
  // can be chosen too.
  for (int32_t g = 0; g < s.groupCount; ++g)
    if (s.groups[size_t(g)].count == 1 && s.groups[size_t(g)].members[0]->rest) HostLoneRest(s, g);
  for (int32_t g = 0; g < s.groupCount; ++g) {
    Group& grp = s.groups[size_t(g)];
    std::stable_sort(grp.members.begin(), grp.members.begin() + grp.count,
                     [](const TimingEntry* a, const TimingEntry* b) { return HeadPosition(*a) < HeadPosition(*b); });
  }
  // Members are sorted first because this order reads members[0]. Emptied groups go last. The sort
  // moves the groups themselves, so indices taken before it no longer hold.
  std::stable_sort(s.groups.begin(), s.groups.begin() + s.groupCount, [](const Group& a, const Group& b) {
    if (a.count == 0 || b.count == 0) return a.count > b.count;
    return HeadPosition(*a.members[0]) < HeadPosition(*b.members[0]);
  });
  const bool W = IsWholeTwoToNine(s.nominal);
  for (int32_t g = 0; g < s.groupCount; ++g) {
    Group& grp = s.groups[size_t(g)];
    if (grp.count == 1) {
      TimingEntry& e = *grp.members[0];
      // The bar's length is written into the caller's entry. In 3/4 the rest then lasts 3/4 and no
      // longer counts as a long member.
      if (!W && e.rest && Equal(e.duration, One())) e.duration = s.nominal;
      if (!Less(e.duration, One())) grp.longMember = true;
    }
    for (int32_t m = 0; m < grp.count; ++m) {
      const TimingEntry& e = *grp.members[size_t(m)];
      // A stemless rest takes a side only well off the middle: from height 7 it counts as up, from
      // height 1 downwards as down. In between it sets neither flag, so the group can pass both
      // stem filters.
      if (e.stem > 0 || (e.rest && e.stem == 0 && FineY(EntryHeight(e)) < 16)) grp.hasUp = true;
      if (e.stem < 0 || (e.rest && e.stem == 0 && FineY(EntryHeight(e)) > 48)) grp.hasDown = true;
    }
    if (s.switches.triplets) {
      for (int32_t m = 0; m < grp.count;) {
        int32_t n = m;
        // A rest taken in from elsewhere keeps its own beam value and so breaks the run. Only runs
        // divisible by three become candidates: six equal eighths do, four do not.
        while (n < grp.count && grp.members[size_t(n)]->beam == grp.members[size_t(m)]->beam &&
               Equal(grp.members[size_t(n)]->duration, grp.members[size_t(m)]->duration))
          ++n;
        if ((n - m) % 3 == 0)
          for (int32_t k = m; k < n; ++k) grp.members[size_t(k)]->tripletCandidate = 1;
        m = n;
      }
    }
    ComputeOffsets(s, grp);
  }
  return true;
}

// Chooses the order in which CompleteVoices tries strategies. The row follows from how entries
// share columns: with none shared between two lists, both are first read as one line (20), while a
// single list with shared columns is first split by stem (5, then 8). Without the triplets switch
// the odd rows apply, which hold only readings with the given ratios.
const int32_t* StrategyOrder(const Solver& s, int32_t& n) {
  static const int32_t kOrders[14][14] = {
      {2, 1, 5, 8, 4, 7},
      {2, 5, 8},
      {5, 8, 4, 7, 2, 1},
      {5, 8, 2},
      {20, 19, 2, 11, 1, 10, 5, 8, 14, 17, 4, 7, 13, 16},
      {20, 2, 11, 5, 8, 14, 17},
      {2, 11, 1, 10, 5, 14, 8, 17, 4, 13, 7, 16, 20, 19},
      {2, 11, 5, 14, 8, 17, 20},
      {11, 5, 8, 10, 4, 7, 14, 17, 2, 13, 16, 1},
      {11, 5, 8, 14, 17, 2},
      {2, 14, 17, 1, 13, 16, 5, 8, 11, 4, 7, 10},
      {2, 14, 17, 5, 8, 11},
      {5, 14, 8, 17, 4, 13, 7, 16, 2, 11, 1, 10},
      {5, 14, 8, 17, 2, 11},
  };
  // Must match the rows above. Unused places in a row are 0, which is itself a valid strategy
  // number and would be tried if a length were too large.
  static const int32_t kLengths[14] = {6, 3, 6, 3, 14, 7, 14, 7, 12, 6, 12, 6, 12, 6};
  int32_t row;
  if (s.listCount == 1) row = s.multiInList[0] ? 1 : 0;
  else if (!s.multiAcross) row = 2;
  else if (!s.multiInList[0] && !s.multiInList[1]) row = 3;
  else if (s.multiInList[0] && !s.multiInList[1]) row = 4;
  else if (!s.multiInList[0]) row = 5;
  else row = 6;
  const int32_t at = 2 * row + (s.switches.triplets ? 0 : 1);
  n = kLengths[at];
  return kOrders[at];
}

// Filters 0 to 2 take the first list, 3 to 5 the second, and 6 both. The stem filters shut out the
// opposite side rather than ask for their own, so a group with neither flag passes both.
bool Admits(const Group& g, int32_t strategy) {
  switch (strategy / 3) {
    case 0: return g.list == 0;
    case 1: return g.list == 0 && !g.hasDown;
    case 2: return g.list == 0 && !g.hasUp;
    case 3: return g.list == 1;
    case 4: return g.list == 1 && !g.hasDown;
    case 5: return g.list == 1 && !g.hasUp;
    default: return true;
  }
}

// Averages over single notes, so a chord of three weighs three times as much as one note. A group
// without notes counts as the middle height 4.
double MeanHeight(const Group& g) {
  int64_t sum = 0, n = 0;
  for (int32_t m = 0; m < g.count; ++m)
    for (int32_t k = 0; k < g.members[size_t(m)]->noteCount; ++k) {
      sum += g.members[size_t(m)]->heights[k];
      ++n;
    }
  return n ? double(sum) / double(n) : 4.0;
}

// Spans that only touch in one column overlap as well, because entries in one column sound
// together.
bool Overlap(const Group& a, const Group& b) {
  return !(a.firstColumn() > b.lastColumn()) && !(b.firstColumn() > a.lastColumn());
}

// Lays the unvoiced groups a strategy admits end to end in head order and adds up their length.
// Mode 0 keeps all of them; mode 1 keeps the higher and mode -1 the lower of two groups whose
// columns overlap.
void BuildChain(Solver& s, int32_t strategy, int32_t mode) {
  Chain& c = s.chains[size_t(strategy)];
  c.count = 0;
  c.invalid = false;
  c.total = Zero();
  std::array<bool, kMaxGroups> keep{};
  std::array<int32_t, kMaxGroups> cand{};
  int32_t n = 0;
  for (int32_t g = 0; g < s.groupCount; ++g) {
    const Group& grp = s.groups[size_t(g)];
    if (grp.count > 0 && grp.voice < 0 && Admits(grp, strategy)) cand[size_t(n++)] = g;
  }
  for (int32_t i = 0; i < n; ++i) keep[size_t(i)] = true;
  if (mode != 0) {
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = i + 1; j < n; ++j) {
        const Group& a = s.groups[size_t(cand[size_t(i)])];
        const Group& b = s.groups[size_t(cand[size_t(j)])];
        if (!Overlap(a, b)) continue;
        const double ha = MeanHeight(a), hb = MeanHeight(b);
        bool firstWins = mode > 0 ? ha >= hb : ha < hb;
        // A group dropped earlier still takes part in later pairs and can drop others.
        keep[size_t(firstWins ? j : i)] = false;
      }
  }
  const int32_t interp = strategy % 3;
  for (int32_t i = 0; i < n; ++i) {
    if (!keep[size_t(i)]) continue;
    const Group& grp = s.groups[size_t(cand[size_t(i)])];
    for (int32_t m = 0; m < grp.count; ++m) {
      const TimingEntry& e = *grp.members[size_t(m)];
      // A member that already has a start must land on the same time here, or the chain
      // contradicts it.
      if (!IsRationalUnset(e.start) && !Equal(e.start, Add(c.total, grp.offsets[interp][m]))) c.invalid = true;
    }
    c.total = Add(c.total, grp.length(interp));
    c.groups[size_t(c.count++)] = cand[size_t(i)];
  }
  // An empty chain must not pass: with a nominal length of 0 it would match, place nothing and
  // keep CompleteVoices looping.
  if (c.count == 0) c.invalid = true;
}

// Finds the lowest id not used in the list. A list has no more ids than entries, so the search
// ends. The other list may hold the same id.
int32_t FreshTupletId(const Solver& s, int32_t list) {
  for (int32_t id = 0;; ++id) {
    bool used = false;
    const TimingList& l = *s.lists[list];
    for (int32_t i = 0; i < l.count && !used; ++i) used = l.entries[i].tupletId == id;
    if (!used) return id;
  }
}

// Places a group at base under an interpretation; voice -1 leaves it unvoiced (anchored).
void PlaceGroup(Solver& s, Group& g, Rational base, int32_t interp, int32_t voice) {
  g.base = base;
  g.interp = interp;
  g.placed = true;
  g.voice = voice;
  int32_t candidates = 0, id = -1;
  for (int32_t m = 0; m < g.count; ++m) {
    TimingEntry& e = *g.members[size_t(m)];
    e.start = Add(base, g.offsets[interp][m]);
    e.voice = voice;
    // Reading 0 removes tuplet marks and reading 1 replaces them with triplets. Reading 2 leaves
    // ratio and id as they were given.
    if (interp == 0) {
      e.tupletRatio = One();
      e.tupletId = -1;
    } else if (interp == 1) {
      if (e.tripletCandidate) {
        // Every third candidate opens a new id, so six candidates form two triplets. The id is
        // stored in the entry before the next search, which therefore finds a different one.
        if (candidates % 3 == 0) id = FreshTupletId(s, g.list);
        ++candidates;
        e.tupletRatio = TripletRatio();
        e.tupletId = id;
      } else {
        e.tupletRatio = One();
        e.tupletId = -1;
      }
    }
  }
}

void SetGroupVoice(Group& g, int32_t voice) {
  g.voice = voice;
  for (int32_t m = 0; m < g.count; ++m) g.members[size_t(m)]->voice = voice;
}

// V5: complete voices; whether one was made.
bool CompleteVoices(Solver& s, const int32_t* order, int32_t orderCount) {
  bool made = false;
  // Chains that keep all groups come first, and overlapping groups are dropped only when no such
  // chain fits. After each hit the strategies start again from the first, as fewer groups are
  // left. Each hit voices at least one group, so the loop ends.
  for (int32_t mode : {0, 1, -1}) {
    for (;;) {
      int32_t chosen = -1;
      for (int32_t k = 0; k < orderCount; ++k) {
        BuildChain(s, order[k], mode);
        const Chain& c = s.chains[size_t(order[k])];
        // Only an exact fill counts. In a single list with a nominal length of 1, four up-stem
        // quarters over two down-stem halves give one voice through strategy 5 and a second
        // through strategy 8.
        if (!c.invalid && Equal(c.total, s.nominal)) {
          chosen = order[k];
          break;
        }
      }
      if (chosen < 0) break;
      const Chain& c = s.chains[size_t(chosen)];
      s.lastCompleteVoice = s.voiceCount;
      Rational base = Zero();
      for (int32_t i = 0; i < c.count; ++i) {
        Group& g = s.groups[size_t(c.groups[size_t(i)])];
        PlaceGroup(s, g, base, chosen % 3, s.voiceCount);
        base = Add(base, g.length(chosen % 3));
      }
      ++s.voiceCount;
      made = true;
    }
  }
  return made;
}

// V7: a voice that can take a group from s to e, or -1.
int32_t FreeVoice(const Solver& s, const Group& g, Rational start, Rational end) {
  int32_t firstFree = -1;
  for (int32_t v = 0; v < s.voiceCount; ++v) {
    bool free = true, sides = true;
    for (int32_t o = 0; o < s.groupCount && free; ++o) {
      const Group& h = s.groups[size_t(o)];
      if (&h == &g || h.voice != v || h.count == 0) continue;
      // Groups may touch: one that ends at 1/2 leaves room for one that starts at 1/2.
      if (Less(h.base, end) && Less(start, h.end())) free = false;
      if (h.longMember) free = false;
      // Within a voice, earlier in time must also mean further left, with no column shared.
      if (Less(start, h.base)) free = free && g.lastColumn() < h.firstColumn();
      else free = free && g.firstColumn() > h.lastColumn();
      if ((g.hasUp && !h.hasUp) || (g.hasDown && !h.hasDown)) sides = false;
    }
    if (!free) continue;
    if (sides) return v;
    if (firstFree < 0) firstFree = v;
  }
  return firstFree;
}

// Needs the base and reading set by PlaceGroup, since they give the time span to be kept free. A
// new voice is opened when none fits.
void GiveVoice(Solver& s, Group& g) {
  int32_t v = FreeVoice(s, g, g.base, g.end());
  if (v < 0) v = s.voiceCount++;
  SetGroupVoice(g, v);
}

// V6 step 1: groups anchored to a column another voice holds; answers whether any was.
void AnchorGroups(Solver& s, std::array<bool, kMaxGroups>& anchored) {
  for (int32_t g = 0; g < s.groupCount; ++g) {
    Group& grp = s.groups[size_t(g)];
    if (grp.count == 0 || grp.voice >= 0) continue;
    // Members are tried from left to right until one gives a usable start for the whole group.
    for (int32_t m = 0; m < grp.count; ++m) {
      const int32_t column = grp.members[size_t(m)]->column;
      Rational b = UnsetRational();
      for (int32_t o = 0; o < s.groupCount; ++o) {
        const Group& h = s.groups[size_t(o)];
        if (h.voice < 0) continue;
        for (int32_t k = 0; k < h.count; ++k)
          if (h.members[size_t(k)]->column == column && !IsRationalUnset(h.members[size_t(k)]->start))
            b = h.members[size_t(k)]->start;
      }
      if (IsRationalUnset(b)) continue;
      // The group starts as far before the shared column as this member lies inside it: a column
      // at 1/2 and an offset of 1/4 give 1/4. If that start would be below 0 or the end past the
      // bar, the next member is tried.
      const Rational off = grp.offsets[2][m];
      if (Less(b, off)) continue;
      const Rational base = RationalSubtract(b, off);
      if (!LessEq(Add(base, grp.length(2)), s.nominal)) continue;
      // The group gets no voice yet, so it cannot serve as an anchor for others in the same pass.
      PlaceGroup(s, grp, base, 2, -1);
      anchored[size_t(g)] = true;
      break;
    }
  }
}

void VoiceAnchored(Solver& s, const std::array<bool, kMaxGroups>& anchored) {
  for (int32_t g = 0; g < s.groupCount; ++g)
    if (anchored[size_t(g)] && s.groups[size_t(g)].voice < 0) GiveVoice(s, s.groups[size_t(g)]);
}

// Both groups must be purely one-sided; a group with both sides or neither is opposite to nothing.
bool Opposite(const Group& a, const Group& b) {
  return (a.hasUp && !a.hasDown && b.hasDown && !b.hasUp) || (a.hasDown && !a.hasUp && b.hasUp && !b.hasDown);
}

// V6 step 3: appends the first group without a voice; whether one was placed.
bool AppendGroup(Solver& s) {
  int32_t gi = -1;
  for (int32_t g = 0; g < s.groupCount && gi < 0; ++g)
    if (s.groups[size_t(g)].count > 0 && s.groups[size_t(g)].voice < 0) gi = g;
  if (gi < 0) return false;
  Group& grp = s.groups[size_t(gi)];
  Rational t = Zero();
  for (int32_t o = 0; o < s.groupCount; ++o) {
    const Group& h = s.groups[size_t(o)];
    if (o == gi || h.count == 0 || h.voice < 0 || h.voice <= s.lastCompleteVoice) continue;
    if (!(h.lastColumn() < grp.firstColumn())) continue;
    // In the same list the new group waits for the end of the one to its left, unless shared
    // columns and opposite stems suggest a parallel part. Then, or in the other list, it only may
    // not start before that group does.
    const bool useEnd = h.list == grp.list && (!s.multiInList[grp.list] || !Opposite(h, grp));
    t = Max(t, useEnd ? h.end() : h.base);
  }
  // Without overflow, a group that does not fit ends the appending, even if later groups would
  // fit.
  if (!s.switches.allowOverflow && !LessEq(Add(t, grp.length(2)), s.nominal)) return false;
  PlaceGroup(s, grp, t, 2, -1);
  GiveVoice(s, grp);
  return true;
}

// V8: one voice laid from time 0 through the columns.
void FallbackChain(Solver& s) {
  const int32_t voice = s.voiceCount;
  Rational t = Zero();
  int32_t maxColumn = -1;
  for (int32_t i = 0; i < s.tableCount; ++i) maxColumn = std::max(maxColumn, s.table[size_t(i)]->column);
  bool any = false;
  for (int32_t c = 0; c <= maxColumn;) {
    int32_t pick = -1;
    for (int32_t g = 0; g < s.groupCount; ++g) {
      const Group& grp = s.groups[size_t(g)];
      if (grp.count == 0 || grp.voice >= 0 || grp.firstColumn() != c) continue;
      if (LessEq(Add(t, grp.length(2)), s.nominal)) pick = g;
    }
    if (pick < 0) {
      ++c;
      continue;
    }
    Group& grp = s.groups[size_t(pick)];
    PlaceGroup(s, grp, t, 2, voice);
    any = true;
    t = grp.end();
    c = grp.lastColumn() + 1;
  }
  if (any) ++s.voiceCount;
}

void Finish(Solver& s, int32_t limit) {
  for (int32_t i = 0; i < s.tableCount; ++i) {
    TimingEntry& e = *s.table[size_t(i)];
    // Voices are still numbered in the order they were made, so the limit drops the latest ones.
    // Their entries go back to having no start, voice or column.
    if (e.voice >= limit) {
      e.start = UnsetRational();
      e.voice = -1;
      e.column = -1;
    }
  }
  for (int32_t li = 0; li < s.listCount; ++li) {
    TimingList& l = *s.lists[li];
    struct Mean {
      int32_t voice;
      double height;
    };
    // Ranks each list's voices by mean height, highest first, with ties going to the lower old
    // number. A voice that runs through both lists is ranked in each on its own.
    std::array<Mean, kTimingListEntries> means;
    int32_t n = 0;
    for (int32_t i = 0; i < l.count; ++i) {
      int32_t v = l.entries[i].voice;
      if (v < 0) continue;
      bool seen = false;
      for (int32_t k = 0; k < n && !seen; ++k) seen = means[size_t(k)].voice == v;
      if (seen) continue;
      int64_t sum = 0, cnt = 0;
      for (int32_t j = 0; j < l.count; ++j)
        if (l.entries[j].voice == v)
          for (int32_t h = 0; h < l.entries[j].noteCount; ++h) {
            sum += l.entries[j].heights[h];
            ++cnt;
          }
      means[size_t(n++)] = Mean{v, cnt ? double(sum) / double(cnt) : 4.0};
    }
    std::stable_sort(means.begin(), means.begin() + n, [](const Mean& a, const Mean& b) {
      return a.height != b.height ? a.height > b.height : a.voice < b.voice;
    });
    for (int32_t i = 0; i < l.count; ++i) {
      int32_t& v = l.entries[i].voice;
      if (v < 0) continue;
      for (int32_t k = 0; k < n; ++k)
        if (means[size_t(k)].voice == v) {
          // The first list numbers its voices from 0 and the second from 4. If voices 2 and 5 of
          // the second list average 3.0 and 7.5, voice 5 becomes 4 and voice 2 becomes 5. Each
          // entry is rewritten once, so a new number is not taken for an old one.
          v = (li == 0 ? 0 : 4) + k;
          break;
        }
    }
  }
}

int32_t Solve(TimingList* l1, TimingList* l2, Rational nominal, int32_t limit, const TimingSwitches& switches) {
  Solver& s = gSolver;
  s.switches = switches;
  s.nominal = nominal;
  if (!Prepare(s, l1, l2) || IsRationalUnset(nominal)) return 1;
  if (!BuildGroups(s)) {
    for (int32_t i = 0; i < s.tableCount; ++i) {
      // Prepare has already unset starts and voices, so clearing the columns as well leaves no
      // partial result in the entries.
      s.table[size_t(i)]->column = -1;
      s.table[size_t(i)]->tripletCandidate = 0;
    }
    return 1;
  }
  s.voiceCount = 0;
  s.lastCompleteVoice = -1;
  int32_t orderCount = 0;
  const int32_t* order = StrategyOrder(s, orderCount);
  const bool made = CompleteVoices(s, order, orderCount);
  std::array<bool, kMaxGroups> anchored{};
  if (switches.attach && switches.repeatAttach) {
    // Each appended group has a start and a voice, and so may anchor further groups in the next
    // round. The loop ends when nothing is left or the next group does not fit.
    for (;;) {
      anchored.fill(false);
      AnchorGroups(s, anchored);
      VoiceAnchored(s, anchored);
      if (!AppendGroup(s)) break;
    }
  } else if (switches.attach) {
    // Anchoring needs voiced entries to hold on to. Without a complete voice there are none, so
    // the fallback lays one from time 0.
    if (made) {
      AnchorGroups(s, anchored);
      VoiceAnchored(s, anchored);
    } else {
      FallbackChain(s);
    }
  } else if (!made) {
    FallbackChain(s);
  }
  // Anchored groups that never found a voice keep no start.
  for (int32_t g = 0; g < s.groupCount; ++g) {
    Group& grp = s.groups[size_t(g)];
    if (grp.voice >= 0) continue;
    for (int32_t m = 0; m < grp.count; ++m) grp.members[size_t(m)]->start = UnsetRational();
  }
  Finish(s, limit);
  return 0;
}

}  // namespace

// Answers 0, or 1 if the list is refused, the nominal length is unset or a group grows too large.
int32_t SolveVoices(TimingList* list, Rational nominal, int32_t voiceLimit, const TimingSwitches& switches) {
  return Solve(list, nullptr, nominal, voiceLimit, switches);
}

int32_t SolvePairVoices(TimingList* list1, TimingList* list2, Rational nominal, int32_t voiceLimit,
                        const TimingSwitches& switches) {
  if (!list2) return 1;
  // The limit is per list, but both lists share one numbering until Finish, hence the doubling.
  return Solve(list1, list2, nominal, 2 * voiceLimit, switches);
}

}  // namespace quenz
