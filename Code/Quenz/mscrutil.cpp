/*
 * Moves through the result score by position, copies it deeply, joins pages from a file, and edits
 * the items of a bar. The walks rest on two system steps, forward and back; the chain walks add
 * the stave links, which point from a system to the next one, so going back means searching for
 * the link. Copies work top down, each level passing the copier of the level below. Bar edits go
 * through one append that may move the item array, and then sort; removing an item repairs its
 * beam group before ids are renumbered. Failed allocations come back as false or a key, while
 * broken positions or links end in a check or an abort.
 */
#include "Quenz/mscrutil.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Quenz/EngineAbort.h"
#include "Quenz/Heapmem.h"
#include "Quenz/MscriptRead.h"
#include "Quenz/Mscrptio.h"

namespace quenz {

// ---- Positions and walks ----

ScorePos NextSystemPosition(const MscriptScore& score, ScorePos pos) {
  // A page outside the score, kNoPos included, gives kNoPos again, so a loop can feed the result
  // straight back in. The system index is not checked here, which is what lets a search start from
  // system -1.
  if (pos.page < 0 || pos.page >= score.pageCount) return kNoPos;
  ScorePos next{};
  if (pos.system + 1 < score.pages[pos.page].systemCount) {
    next.page = pos.page;
    next.system = pos.system + 1;
    return next;
  }
  // Pages without systems are stepped over: with system counts 2, 0, 1 the place after page 0,
  // system 1 is page 2, system 0.
  for (int32_t p = pos.page + 1; p < score.pageCount; ++p)
    if (score.pages[p].systemCount > 0) {
      next.page = p;
      next.system = 0;
      return next;
    }
  return kNoPos;
}

// Starts from the imaginary system -1 of page 0, so the ordinary step yields system 0 there, or
// the first system of a later page when page 0 has none.
ScorePos FirstSystemPosition(const MscriptScore& score) {
  if (!score.pages || score.pageCount <= 0) return kNoPos;
  return NextSystemPosition(score, ScorePos{0, -1});
}

const MscriptSystem* FirstSystemRecord(const MscriptScore& score) {
  const ScorePos at = FirstSystemPosition(score);
  return at.page < 0 ? nullptr : &score.pages[at.page].systems[at.system];
}

// Mirror of the forward step: with system counts 2, 0, 1 the place before page 2, system 0 is page
// 0, system 1.
ScorePos PreviousSystemPosition(const MscriptScore& score, ScorePos pos) {
  if (pos.page < 0 || pos.page >= score.pageCount) return kNoPos;
  ScorePos prev{};
  if (pos.system > 0) {
    prev.page = pos.page;
    prev.system = pos.system - 1;
    return prev;
  }
  for (int32_t p = pos.page - 1; p >= 0; --p)
    if (score.pages[p].systemCount > 0) {
      prev.page = p;
      prev.system = score.pages[p].systemCount - 1;
      return prev;
    }
  return kNoPos;
}

// A page outside the score also answers true, because the step from it finds nothing.
bool IsLastSystem(const MscriptScore& score, int32_t page, int32_t system) {
  return NextSystemPosition(score, ScorePos{page, system}).page < 0;
}

// The reference points into the page's own system array, so it holds only while that array stays
// in place.
MscriptSystem& SystemAt(MscriptScore& score, ScorePos pos) {
  QZ_CHECK(pos.page >= 0 && pos.page < score.pageCount);
  MscriptPage& page = score.pages[pos.page];
  QZ_CHECK(pos.system >= 0 && pos.system < page.systemCount);
  return page.systems[pos.system];
}

MscriptStave& StaveAt(MscriptScore& score, ScorePos pos) {
  MscriptSystem& system = SystemAt(score, pos);
  QZ_CHECK(pos.stave >= 0 && pos.stave < system.staveCount);
  return system.staves[pos.stave];
}

MscriptBar& BarAt(MscriptScore& score, ScorePos pos) {
  MscriptStave& stave = StaveAt(score, pos);
  QZ_CHECK(pos.bar >= 0 && pos.bar < stave.barCount);
  return stave.bars[pos.bar];
}

// The table is spread over the stave records: staves[k].chainstave names the stave that carries
// chain k, not the chain that stave k belongs to. An entry outside the system falls back to k;
// with three staves, an entry of -1 or 3 for chain 1 gives stave 1.
int32_t ChainStaveOf(const MscriptSystem& system, int32_t k) {
  QZ_CHECK(k >= 0 && k < system.staveCount);
  int32_t s = system.staves[k].chainstave;
  return s >= 0 && s < system.staveCount ? s : k;
}

namespace {

// The cast only reuses the checks of SystemAt; the result is const again, so nothing is written
// through it.
const MscriptSystem& SystemOf(const MscriptScore& score, ScorePos pos) {
  return SystemAt(const_cast<MscriptScore&>(score), pos);
}

}  // namespace

// Links point forward, so this searches the previous system for the first stave whose stavelink
// equals k. Having no previous system is a normal end, but a previous system in which no stave
// links to k ends in EngineAbort, so the links must be set before walking back.
ScorePos FindLinkedStaveInPreviousSystem(const MscriptScore& score, ScorePos system, int32_t k) {
  ScorePos prev = PreviousSystemPosition(score, system);
  if (prev.page < 0) return kNoPos;
  const MscriptSystem& s = SystemOf(score, prev);
  QZ_CHECK(s.staveCount > 0);
  for (int32_t j = 0; j < s.staveCount; ++j)
    if (s.staves[j].stavelink == k) {
      prev.stave = j;
      return prev;
    }
  EngineAbort(__FILE__, __LINE__);
}

// The link is handed on unchecked and may be negative on an unlinked stave; the caller must test
// the stave index as well as the page.
ScorePos FollowStaveToNextSystem(const MscriptScore& score, ScorePos system, int32_t k) {
  ScorePos next = NextSystemPosition(score, system);
  if (next.page < 0) return kNoPos;
  const MscriptSystem& s = SystemOf(score, system);
  QZ_CHECK(k >= 0 && k < s.staveCount);
  next.stave = s.staves[k].stavelink;
  return next;
}

// The position is taken by value, so the caller's copy stays put. Item and note are reset to 0 on
// each move, since the old ones belong to the bar being left.
ScorePos NextBarOnChain(const MscriptScore& score, ScorePos bar) {
  const MscriptSystem& s = SystemOf(score, bar);
  QZ_CHECK(bar.stave >= 0 && bar.stave < s.staveCount);
  if (bar.bar + 1 < s.staves[bar.stave].barCount) {
    ++bar.bar;
    bar.item = bar.note = 0;
    return bar;
  }
  ScorePos next = FollowStaveToNextSystem(score, bar, bar.stave);
  if (next.page < 0) return kNoPos;
  const MscriptSystem& n = SystemOf(score, next);
  // An unlinked stave (no chain numbering yet) ends its chain here.
  if (next.stave < 0) return kNoPos;
  QZ_CHECK(next.stave < n.staveCount);
  // A linked stave without bars ends the walk here, even if later systems have bars on the same
  // chain.
  if (n.staves[next.stave].barCount == 0) return kNoPos;
  next.bar = next.item = next.note = 0;
  return next;
}

// Only bar 0 looks into the previous system. Unlike the forward walk, which ends quietly at a
// negative link, this one aborts when an existing previous system has no link to the stave.
ScorePos PreviousBarOnChain(const MscriptScore& score, ScorePos bar) {
  if (bar.bar > 0) {
    --bar.bar;
    bar.item = bar.note = 0;
    return bar;
  }
  ScorePos prev = FindLinkedStaveInPreviousSystem(score, bar, bar.stave);
  if (prev.page < 0) return kNoPos;
  const MscriptStave& st = SystemOf(score, prev).staves[prev.stave];
  if (st.barCount == 0) return kNoPos;
  prev.bar = st.barCount - 1;
  prev.item = prev.note = 0;
  return prev;
}

// Checks from the page inward, because each index must be proven before the record it selects can
// be read for the next count.
void CheckItemPosition(const MscriptScore& score, ScorePos pos) {
  QZ_CHECK(pos.page >= 0 && pos.page < score.pageCount);
  const MscriptPage& page = score.pages[pos.page];
  QZ_CHECK(pos.system >= 0 && pos.system < page.systemCount);
  const MscriptSystem& system = page.systems[pos.system];
  QZ_CHECK(pos.stave >= 0 && pos.stave < system.staveCount);
  const MscriptStave& stave = system.staves[pos.stave];
  QZ_CHECK(pos.bar >= 0 && pos.bar < stave.barCount);
  QZ_CHECK(pos.item >= 0 && pos.item < stave.bars[pos.bar].itemCount);
}

// The reference goes stale once an item is added, removed or re-sorted in the bar, as the array
// may move or its records shift.
MscriptBarItem& GetItemAtPosition(MscriptScore& score, ScorePos pos) {
  CheckItemPosition(score, pos);
  return score.pages[pos.page].systems[pos.system].staves[pos.stave].bars[pos.bar].items[pos.item];
}

// True when, in each system, the carrying staves do not go backwards as the chain number rises;
// equal neighbours pass. Carriers 0, 2, 1 fail at the last one, but pass if stave 2 is invented,
// since invented staves are left out of the comparison.
bool ChainTableIsOrdered(const MscriptScore& score) {
  for (int32_t p = 0; p < score.pageCount; ++p)
    for (int32_t s = 0; s < score.pages[p].systemCount; ++s) {
      const MscriptSystem& system = score.pages[p].systems[s];
      int32_t last = -1;
      for (int32_t k = 0; k < system.staveCount; ++k) {
        int32_t j = ChainStaveOf(system, k);
        if (system.staves[j].invented) continue;
        if (j < last) return false;
        last = j;
      }
    }
  return true;
}

// ---- Copying and loading ----

namespace {

// A new heap copy of count records (null for none); false when the heap is short.
template <class T>
bool CopyArray(T*& to, const T* from, int32_t count) {
  // The callers assign the whole record first, so this pointer still names the source's array.
  // Clearing it keeps an empty copy from sharing, and later freeing, memory that belongs to the
  // source.
  to = nullptr;
  if (count <= 0 || !from) return true;
  if (!HeapAlloc(to, count * int32_t(sizeof(T)))) return false;
  std::memcpy(static_cast<void*>(to), from, size_t(count) * sizeof(T));
  return true;
}

// New records each copied by copy; on a failed copy the count names only the records copied whole
// (the failed one emptied), so that the score's free can release them.
template <class T>
bool CopyEach(T*& to, int32_t& toCount, const T* from, int32_t count, bool (*copy)(T&, const T&)) {
  to = nullptr;
  toCount = 0;
  if (count <= 0 || !from) return true;
  if (!HeapAllocZeroed(to, count * int32_t(sizeof(T)))) return false;
  // The count grows with each finished record: if the copy at index 2 of 5 fails, toCount is 2 and
  // the caller sees two whole records.
  for (int32_t i = 0; i < count; ++i) {
    if (!copy(to[i], from[i])) {
      std::memset(static_cast<void*>(&to[i]), 0, sizeof(T));
      toCount = i;
      return false;
    }
    toCount = i + 1;
  }
  return true;
}

}  // namespace

bool MscriptCopyBar(MscriptBar& to, const MscriptBar& from) {
  to = from;
  // The new array has room for exactly the copied items. Keeping the source's larger capacity
  // would let AppendBarItem write past its end.
  to.itemCapacity = std::max(from.itemCount, 0);
  return CopyArray(to.items, from.items, from.itemCount);
}

bool MscriptCopyLyricLine(MscriptLyricLine& to, const MscriptLyricLine& from) {
  to = from;
  return CopyArray(to.elements, from.elements, from.elementCount);
}

bool MscriptCopyStave(MscriptStave& to, const MscriptStave& from) {
  to = from;
  // The assignment above left these pointing at the source's arrays. Pointers and counts are
  // cleared together, and each count is set only after its array is copied, so a failure midway
  // leaves no count without its records.
  to.bars = nullptr;
  to.lyricLines = nullptr;
  to.texts = nullptr;
  to.dynamics = nullptr;
  to.barCount = to.barCapacity = to.lyricLineCount = to.textCount = to.dynamicCount = 0;
  // Flow controls and floating symbols stay the source's (shared, as the free leaves them).
  if (!CopyArray(to.texts, from.texts, from.textCount)) return false;
  to.textCount = std::max(from.textCount, 0);
  if (!CopyArray(to.dynamics, from.dynamics, from.dynamicCount)) return false;
  to.dynamicCount = std::max(from.dynamicCount, 0);
  if (!CopyEach(to.bars, to.barCount, from.bars, from.barCount, MscriptCopyBar)) return false;
  to.barCapacity = to.barCount;
  return CopyEach(to.lyricLines, to.lyricLineCount, from.lyricLines, from.lyricLineCount, MscriptCopyLyricLine);
}

bool MscriptCopySystem(MscriptSystem& to, const MscriptSystem& from) {
  to = from;
  to.staves = nullptr;
  to.staveCount = 0;
  to.slurs = nullptr;
  to.slurCount = to.slurCapacity = 0;
  if (!CopyArray(to.slurs, from.slurs, from.slurCount)) return false;
  // Capacity follows the count for the same reason as in a bar: the new array holds no spare
  // slots.
  to.slurCount = to.slurCapacity = std::max(from.slurCount, 0);
  return CopyEach(to.staves, to.staveCount, from.staves, from.staveCount, MscriptCopyStave);
}

bool MscriptCopyPage(MscriptPage& to, const MscriptPage& from) {
  to = from;
  to.systems = nullptr;
  to.systemCount = 0;
  return CopyEach(to.systems, to.systemCount, from.systems, from.systemCount, MscriptCopySystem);
}

// The destination is released before the source is read, so the two must be different scores, and
// the destination must be a valid or zeroed one. A failed copy is released again, leaving no
// partial score.
bool MscriptCopyScore(MscriptScore& to, const MscriptScore& from) {
  MscriptFree(to);
  to = from;
  if (!CopyEach(to.pages, to.pageCount, from.pages, from.pageCount, MscriptCopyPage)) {
    MscriptFree(to);
    return false;
  }
  return true;
}

const char* MscriptAppendFile(MscriptScore& score, const char* path, uint8_t* preedit) {
  MscriptScore scratch;
  std::memset(&scratch, 0, sizeof scratch);
  if (const char* key = MscriptReadFile(scratch, path)) return key;
  // Written as soon as the file has been read, so it is set even when the append then fails for
  // lack of memory.
  if (preedit) *preedit = scratch.preedit;
  int32_t add = scratch.pages ? scratch.pageCount : 0;
  if (add > 0) {
    int32_t had = score.pages ? score.pageCount : 0;
    bool ok = had == 0 ? HeapAllocZeroed(score.pages, add * int32_t(sizeof(MscriptPage)))
                       : HeapResizeArray(score.pages, int32_t(sizeof(MscriptPage)), had, had + add);
    if (!ok) {
      if (had == 0) score.pages = nullptr;
      MscriptFree(scratch);
      return "Xmsrdmem";
    }
    // The page records are moved as plain bytes behind the existing ones: with 3 pages and 2 more,
    // they land at indices 3 and 4 and the count becomes 5. The count rises only after the records
    // are in place.
    std::memcpy(static_cast<void*>(score.pages + had), scratch.pages, size_t(add) * sizeof(MscriptPage));
    score.pageCount = had + add;
  }
  // The pages' arrays now belong to the score; only the scratch's page array itself goes.
  HeapFree(scratch.pages);
  std::memset(&scratch, 0, sizeof scratch);
  return nullptr;
}

// ---- Editing a bar ----

bool AppendBarItem(MscriptBar& bar) {
  // Grows by a single slot when full, so 4 items in 4 slots become 5 slots. The array may move,
  // which invalidates pointers and references to the bar's items.
  if (bar.itemCount >= bar.itemCapacity || !bar.items) {
    int32_t cap = std::max(bar.itemCount, 0) + 1;
    bool ok = bar.items ? HeapResizeArray(bar.items, int32_t(sizeof(MscriptBarItem)), bar.itemCount, cap)
                        : HeapAllocZeroed(bar.items, cap * int32_t(sizeof(MscriptBarItem)));
    if (!ok) return false;
    bar.itemCapacity = cap;
  }
  // A spare slot can still hold the bytes of an item removed earlier, so it is cleared before use.
  std::memset(static_cast<void*>(&bar.items[bar.itemCount]), 0, sizeof(MscriptBarItem));
  ++bar.itemCount;
  return true;
}

// The item must not be a reference into this bar, because the append may move the array before the
// item is read. Sorting then decides its place, so the caller cannot assume it is last.
bool AddBarItemSorted(MscriptBar& bar, const MscriptBarItem& item) {
  if (!AppendBarItem(bar)) return false;
  bar.items[bar.itemCount - 1] = item;
  SortBarItems(bar);
  return true;
}

bool AddClefItem(MscriptBar& bar, uint8_t shape, const PackedPoint box[2], PackedPoint centre, Rational timeslice,
                 int32_t pitchposn) {
  MscriptBarItem item;
  // Clearing first leaves any field not set below at zero instead of stack contents.
  std::memset(static_cast<void*>(&item), 0, sizeof item);
  item.tag = TagClef;
  item.clef.shape = shape;
  // The clef's box is kept as its top-left row and column.
  item.clef.row = box ? StavePointVertical(box[0]) : 0;
  item.clef.column = box ? StavePointHorizontal(box[0]) : 0;
  item.clef.centre = centre;
  item.clef.timeslice = timeslice;
  item.clef.pitchposn = pitchposn;
  return AddBarItemSorted(bar, item);
}

bool AddKeySignatureItem(MscriptBar& bar, int32_t key, const PackedPoint box[2], PackedPoint centre,
                         Rational timeslice) {
  MscriptBarItem item;
  std::memset(static_cast<void*>(&item), 0, sizeof item);
  item.tag = TagKeySignature;
  item.keySignature.key = key;
  // Only the first corner of the box is used; without a box, row and column are both 0.
  item.keySignature.row = box ? StavePointVertical(box[0]) : 0;
  item.keySignature.column = box ? StavePointHorizontal(box[0]) : 0;
  item.keySignature.centre = centre;
  item.keySignature.timeslice = timeslice;
  return AddBarItemSorted(bar, item);
}

namespace {

// Moves one record of otherwise sorted records to its place: toward the end while it compares
// greater than its successor, then toward the start while smaller than its predecessor.
template <class T>
int32_t ResortOne(T* records, int32_t count, int32_t index, int32_t (*compare)(const T&, const T&)) {
  QZ_CHECK(index >= 0 && index < count);
  // At most one of the two loops moves the record, and equal neighbours are not swapped. With keys
  // 1, 5, 3, 4 and index 1, the 5 moves to the end and the result is its new index, 3. The other
  // records must already be in order.
  while (index + 1 < count && compare(records[index], records[index + 1]) > 0) {
    std::swap(records[index], records[index + 1]);
    ++index;
  }
  while (index > 0 && compare(records[index], records[index - 1]) < 0) {
    std::swap(records[index], records[index - 1]);
    --index;
  }
  return index;
}

}  // namespace

int32_t ResortBarItem(MscriptBar& bar, int32_t index) { return ResortOne(bar.items, bar.itemCount, index, CompareBarItems); }

// The tag is tested first because the chord fields mean nothing for other items. A nofnodes of 1
// marks a chord standing alone, as RebuildBeamGroup leaves it.
bool IsBeamedChordItem(const MscriptBarItem& item) { return item.tag == TagChord && item.chord.nofnodes > 1; }

int32_t RemoveBarItem(MscriptBar& bar, int32_t index) {
  QZ_CHECK(index >= 0 && index < bar.itemCount);
  // The beam state and id must be read before the move below overwrites this slot with its
  // successor.
  bool beamed = IsBeamedChordItem(bar.items[index]);
  int32_t id = beamed ? bar.items[index].chord.beamId : -1;
  std::memmove(static_cast<void*>(&bar.items[index]), &bar.items[index + 1],
               size_t(bar.itemCount - index - 1) * sizeof(MscriptBarItem));
  --bar.itemCount;
  // A chord that called itself beamed with no other chord of its id (a result file can say so)
  // leaves no group to repair.
  bool others = false;
  for (int32_t i = 0; i < bar.itemCount && beamed && !others; ++i)
    others = bar.items[i].tag == TagChord && bar.items[i].chord.beamId == id;
  // The group is rebuilt while its members still carry the old id; renumbering first could make
  // the id name another group or none.
  if (others) RebuildBeamGroup(bar, id);
  RenumberBeamIds(bar);
  return RenumberTupletIds(bar);
}

// Works out the beams on both sides of each chord in the group from the members' own beam counts,
// taking them in bar order. At least one member must exist.
void RebuildBeamGroup(MscriptBar& bar, int32_t beamId) {
  std::vector<MscriptChord*> members;
  for (int32_t i = 0; i < bar.itemCount; ++i)
    if (bar.items[i].tag == TagChord && bar.items[i].chord.beamId == beamId) members.push_back(&bar.items[i].chord);
  QZ_CHECK(!members.empty());
  const int32_t n = int32_t(members.size());
  // m keeps each chord's beam or flag count, the largest of its three fields. It must be taken
  // before the flags are cleared and the sides rewritten below. dir tells which side a chord leans
  // to: 1 right, -1 left, 0 neither.
  std::vector<int32_t> m(static_cast<size_t>(n)), dir(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i)
    m[size_t(i)] = std::max({members[size_t(i)]->nflags, members[size_t(i)]->nofleft, members[size_t(i)]->nofright});
  // A chord left alone turns its beams back into flags: with 2 beams on one side it ends with
  // nflags 2 and none on either side.
  if (n == 1) {
    MscriptChord& c = *members[0];
    c.nofnodes = 1;
    c.nofleft = c.nofright = 0;
    c.nflags = m[0];
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    members[size_t(i)]->nflags = 0;
    members[size_t(i)]->nofnodes = n;
  }
  for (int32_t i = 0; i < n; ++i) {
    if (i == 0) {
      dir[0] = 1;
      continue;
    }
    if (i == n - 1) {
      dir[size_t(i)] = -1;
      continue;
    }
    // An inner chord leans toward the neighbour with more beams. When both have the same count, it
    // leans left if the next chord has no more dots than the previous one, otherwise right.
    int32_t c = m[size_t(i - 1)], d = m[size_t(i)], e = m[size_t(i + 1)];
    if (c > d && e > d) dir[size_t(i)] = 0;
    else if (e < c) dir[size_t(i)] = -1;
    else if (c < e) dir[size_t(i)] = 1;
    else dir[size_t(i)] = members[size_t(i + 1)]->naugdots <= members[size_t(i - 1)]->naugdots ? -1 : 1;
  }
  for (int32_t i = 0; i < n; ++i) {
    MscriptChord& ch = *members[size_t(i)];
    if (i == 0) {
      ch.nofleft = 0;
      ch.nofright = m[0];
    } else if (i == n - 1) {
      ch.nofleft = m[size_t(i)];
      ch.nofright = 0;
    } else {
      int32_t c = m[size_t(i - 1)], d = m[size_t(i)], e = m[size_t(i + 1)];
      // A chord with no more beams than either neighbour carries them all through. Otherwise the
      // side it leans to gets its full count and the other side the neighbour's: counts 1, 2, 2
      // give the middle chord 1 left and 2 right, and 2, 2, 1 give it 2 left and 1 right. A dir of
      // 0 is always caught by this first test.
      if (d <= c && d <= e) {
        ch.nofleft = ch.nofright = d;
      } else if (dir[size_t(i)] == 1) {
        ch.nofleft = c;
        ch.nofright = d;
      } else {
        ch.nofleft = d;
        ch.nofright = e;
      }
    }
  }
}

// Makes the ids dense in order of first appearance and returns how many there are: 5, -1, 5, 2
// become 0, -1, 0, 1 with result 2. Negative ids mark chords outside tuplets and stay as they are.
int32_t RenumberTupletIds(MscriptBar& bar) {
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < bar.itemCount; ++i) {
    if (bar.items[i].tag != TagChord) continue;
    int32_t& id = bar.items[i].chord.tupletID;
    if (id < 0) continue;
    // ids holds the old numbers and the position in it is the new one, so the lookup must come
    // before id is overwritten through the reference.
    auto at = std::find(ids.begin(), ids.end(), id);
    if (at == ids.end()) at = ids.insert(ids.end(), id);
    id = int32_t(at - ids.begin());
  }
  return int32_t(ids.size());
}

namespace {

// Returns the smallest number no chord uses in the given field. Candidates run only up to
// itemCount - 1, so the bar needs at least one item that takes none of them, such as a barline:
// chords with 0, 1, 3 and a barline give 2. Otherwise it aborts.
int32_t FindFreeId(const MscriptBar& bar, int32_t MscriptChord::* field) {
  for (int32_t i = 0; i < bar.itemCount; ++i) {
    bool used = false;
    for (int32_t j = 0; j < bar.itemCount && !used; ++j)
      used = bar.items[j].tag == TagChord && bar.items[j].chord.*field == i;
    if (!used) return i;
  }
  EngineAbort(__FILE__, __LINE__);
}

}  // namespace

int32_t FindFreeBeamId(const MscriptBar& bar) { return FindFreeId(bar, &MscriptChord::beamId); }
int32_t FindFreeTupletId(const MscriptBar& bar) { return FindFreeId(bar, &MscriptChord::tupletID); }

// The chord's own beamId is replaced by a free one so that it cannot join an existing group; its
// tupletID is kept as given. The local copy also allows chord to refer into this bar, whose array
// may move.
bool InsertUnbeamedChord(MscriptBar& bar, const MscriptChord& chord) {
  QZ_CHECK(chord.nofnodes == 1);
  MscriptBarItem item;
  std::memset(static_cast<void*>(&item), 0, sizeof item);
  item.tag = TagChord;
  item.chord = chord;
  item.chord.beamId = FindFreeBeamId(bar);
  return AddBarItemSorted(bar, item);
}

// There is no spare capacity here, so each call resizes the array by one. The new element is the
// last one, and moving it to its place is left to ResortLyricElement.
bool AppendLyricElement(MscriptLyricLine& line) {
  int32_t n = std::max(line.elementCount, 0);
  bool ok = line.elements ? HeapResizeArray(line.elements, int32_t(sizeof(MscriptLyricElement)), n, n + 1)
                          : HeapAllocZeroed(line.elements, int32_t(sizeof(MscriptLyricElement)));
  if (!ok) return false;
  line.elementCount = n + 1;
  return true;
}

int32_t ResortLyricElement(MscriptLyricLine& line, int32_t index) {
  return ResortOne(line.elements, line.elementCount, index, CompareLyricElements);
}

Rational GetBarItemTime(const MscriptBarItem& it) {
  switch (it.tag) {
    case TagChord: return it.chord.starttime;
    case TagClef: return it.clef.timeslice;
    case TagKeySignature: return it.keySignature.timeslice;
    case TagTimeSignature: return it.timeSignature.timeslice;
    // Any tag not named above is read as a barline.
    default: return it.barline.timeslice;
  }
}

// An unset time equals nothing, not even another unset one. Cross-multiplying compares unreduced
// fractions correctly, as 1/2 and 2/4 both give 4, and the 64-bit products keep large terms from
// overflowing.
bool SameTime(Rational a, Rational b) {
  if (IsRationalUnset(a) || IsRationalUnset(b)) return false;
  return int64_t(RationalNumerator(a)) * RationalDenominator(b) == int64_t(RationalNumerator(b)) * RationalDenominator(a);
}

}  // namespace quenz
