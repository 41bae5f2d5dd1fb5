#include "Quenz/Merger.h"

#include <algorithm>
#include <vector>

#include "Quenz/EngineAbort.h"
#include "Quenz/Grange.h"
#include "Quenz/Heapmem.h"

namespace quenz {
namespace {

constexpr int32_t kItemsPerGrowth = 5000;
// A search looks at no more groups than this in its box, the first in the grid's order.
constexpr int32_t kMostCandidates = 3000;

// The groups that chose a group as their best partner, in the order they chose it: a linked list
// through one shared node table, so that noting a chooser never allocates.
struct ChooserNode {
  int32_t group;
  int32_t next;
};

struct Contact {
  int32_t partner;
  int32_t cost;
  int32_t firstChooser;  // node index, -1 for an empty list
  int32_t lastChooser;
  int32_t queuePosition;
};

// The grid of the live groups' extent points. It lists the groups in the order the engine's grid
// index does (cell column, then cell row, newest entry first) with the point read when the group
// entered, so a search neither visits empty cells nor asks the caller for every point it passes. A
// group's point only changes by a join, and a joined group leaves the grid before the join and
// enters again after it.
//
// Each cell column is cut into blocks of a few cell rows, and a block's entries lie side by side,
// cell row by cell row, newest first. With many groups a whole column would hold hundreds (the
// slur chainer's columns, four rows of the page across its whole width): a search would halve
// them to find its first row and a join move the rest of the column. A block holds a few, and the
// table of the blocks stays small enough to be read from the nearer caches; a box's blocks of one
// cell row lie side by side in it.
struct GridEntry {
  int32_t group;
  int32_t low;
  int32_t high;
  int32_t row;  // the cell row
};
struct GridColumn {
  int32_t offset;  // first entry in the entry table
  int32_t count;
  int32_t capacity;
};
struct GroupGrid {
  int32_t width = 0, height = 0, columnShift = 0, rowShift = 0;
  int32_t bandShift = 0;  // cell rows to a band: there are at most 64 bands in a block
  int32_t chunkShift = 0;  // cell rows to a block
  int32_t cellColumns = 0;
  // The blocks of the first cell rows for every cell column, then those of the next rows.
  std::vector<GridColumn> columns;
  std::vector<GridEntry> entries;
  // For each block, a bit per band of cell rows set while it holds an entry there: a search
  // passes by the blocks with none in its rows without looking at their entries.
  std::vector<uint64_t> bands;

  uint32_t chunkMask() const { return uint32_t((uint64_t(1) << chunkShift) - 1); }
  // The band bit of a cell row in its block.
  uint64_t BandBit(int32_t row) const { return uint64_t(1) << ((uint32_t(row) & chunkMask()) >> bandShift); }
  size_t BlockOf(int32_t column, int32_t row) const {
    return size_t(row >> chunkShift) * size_t(cellColumns) + size_t(column);
  }
  size_t BlockAt(int32_t low, int32_t high) const {
    QZ_CHECK(low >= 0 && low < width && high >= 0 && high < height);
    return BlockOf(low >> columnShift, high >> rowShift);
  }
};

struct QueueEntry {
  int32_t cost;
  int32_t group;
};

// A group a search found in a cell column, with its place in the column's list.
struct ColumnCandidate {
  int32_t low;
  int32_t place;
  int32_t group;
};

struct MergerState {
  void** items = nullptr;
  int32_t itemCount = 0;
  int32_t itemCapacity = 0;
  bool ownsItems = false;
  MergerGroup* groups = nullptr;
  int32_t live = 0;
  int32_t records = 0;
  GroupGrid grid;
  Contact* contacts = nullptr;
  // 1 while the group's record heads a live group (its tail is set): the joins ask it of the
  // choosers they search again, scattered over the records.
  std::vector<uint8_t> heads;
  QueueEntry* queue = nullptr;
  int32_t top = 0;
  bool filling = false;  // the first partners are being queued, one group after another
  std::vector<ChooserNode> chooserNodes;
  int32_t freeChooser = -1;
  std::vector<int32_t> noted;
  std::vector<ColumnCandidate> column;  // a search's groups of one cell column
  MergerPoint point = nullptr;
  MergerCost cost = nullptr;
  MergerBox box = nullptr;
  MergerReach reach = nullptr;
  int32_t searchBound = kMergeNever;
};
MergerState gMerger;

// A block holds about this many groups on average, and a cell column is not cut finer than its
// cell rows.
constexpr int64_t kGroupsPerBlock = 4;

// Lays the groups' blocks out side by side, each with room for the groups first placed in it.
void BuildGrid(const std::vector<PackedPoint>& points, int32_t cellWidth, int32_t cellHeight, int32_t width,
               int32_t height) {
  GroupGrid& g = gMerger.grid;
  if (cellWidth > width) cellWidth = (width + 1) / 2;
  if (cellHeight > height) cellHeight = (height + 1) / 2;
  g.width = width;
  g.height = height;
  g.columnShift = CellShift(cellWidth);
  g.rowShift = CellShift(cellHeight);
  int64_t columns = (int64_t(width) + (int64_t(1) << g.columnShift) - 1) >> g.columnShift;
  QZ_CHECK(columns * int64_t(sizeof(GridColumn)) <= INT32_MAX);
  const int64_t rows = (int64_t(height) + (int64_t(1) << g.rowShift) - 1) >> g.rowShift;
  g.cellColumns = int32_t(columns);
  // The fewest cell rows to a block that keep the blocks to about a few groups each.
  const int64_t blocksWanted = std::max<int64_t>(columns, int64_t(points.size()) / kGroupsPerBlock);
  g.chunkShift = 0;
  while (g.chunkShift < 31 && columns * (((rows - 1) >> g.chunkShift) + 1) > blocksWanted) ++g.chunkShift;
  const int64_t chunkRows = std::min<int64_t>(rows, int64_t(1) << g.chunkShift);
  const int64_t blocks = columns * (((rows - 1) >> g.chunkShift) + 1);
  g.bandShift = 0;
  while ((chunkRows - 1) >> g.bandShift >= 64) ++g.bandShift;
  g.columns.assign(size_t(blocks), GridColumn{0, 0, 0});
  g.bands.assign(size_t(blocks), 0);
  for (PackedPoint p : points) g.columns[g.BlockAt(PointLow(p), PointHigh(p))].capacity += 1;
  int32_t offset = 0;
  for (GridColumn& c : g.columns) {
    c.offset = offset;
    offset += c.capacity;
  }
  g.entries.resize(size_t(offset));
  for (size_t i = 0; i < points.size(); ++i) {
    int32_t low = PointLow(points[i]), high = PointHigh(points[i]);
    const size_t at = g.BlockAt(low, high);
    GridColumn& c = g.columns[at];
    const int32_t row = high >> g.rowShift;
    g.entries[size_t(c.offset + c.count++)] = GridEntry{int32_t(i), low, high, row};
    g.bands[at] |= g.BandBit(row);
  }
  // The groups entered in the order of their numbers, so within a cell the newest is the highest.
  for (const GridColumn& c : g.columns)
    if (c.count > 1)
      std::sort(g.entries.begin() + c.offset, g.entries.begin() + c.offset + c.count,
                [](const GridEntry& x, const GridEntry& y) { return x.row != y.row ? x.row < y.row : x.group > y.group; });
}

// The place of a column's first entry in the cell row or below it. Most columns hold a few
// entries, which are passed one by one; longer columns are halved.
int32_t FirstFrom(const GridEntry* first, int32_t count, int32_t row) {
  if (count > 8)
    return int32_t(std::partition_point(first, first + count, [row](const GridEntry& e) { return e.row < row; }) - first);
  int32_t k = 0;
  while (k < count && first[k].row < row) ++k;
  return k;
}

// Enters the group at its point p.
void GridInsert(int32_t group, PackedPoint p) {
  GroupGrid& g = gMerger.grid;
  int32_t low = PointLow(p), high = PointHigh(p);
  const size_t at = g.BlockAt(low, high);
  GridColumn& c = g.columns[at];
  if (c.count == c.capacity) {  // the block moves to the end of the table with room to grow
    int32_t moved = int32_t(g.entries.size());
    int32_t capacity = std::max(4, 2 * c.capacity);
    QZ_CHECK(int64_t(moved) + capacity <= INT32_MAX / int32_t(sizeof(GridEntry)));
    g.entries.resize(size_t(moved + capacity));
    std::copy_n(g.entries.begin() + c.offset, c.count, g.entries.begin() + moved);
    c.offset = moved;
    c.capacity = capacity;
  }
  // The newest entry comes first in its cell.
  GridEntry* first = g.entries.data() + c.offset;
  const int32_t row = high >> g.rowShift;
  const int32_t place = FirstFrom(first, c.count, row);
  std::copy_backward(first + place, first + c.count, first + c.count + 1);
  first[place] = GridEntry{group, low, high, row};
  c.count += 1;
  g.bands[at] |= g.BandBit(row);
}

// Takes out the group's newest entry in the cell of its point (the point it entered with).
void GridRemove(int32_t group, PackedPoint p) {
  GroupGrid& g = gMerger.grid;
  const size_t at = g.BlockAt(PointLow(p), PointHigh(p));
  GridColumn& c = g.columns[at];
  GridEntry* first = g.entries.data() + c.offset;
  const int32_t row = PointHigh(p) >> g.rowShift;
  for (int32_t k = FirstFrom(first, c.count, row); k < c.count && first[k].row == row; ++k)
    if (first[k].group == group) {
      std::copy(first + k + 1, first + c.count, first + k);
      c.count -= 1;
      // The block's entries of a band lie side by side.
      const uint64_t band = g.BandBit(row);
      if (!(k > 0 && g.BandBit(first[k - 1].row) == band) && !(k < c.count && g.BandBit(first[k].row) == band))
        g.bands[at] &= ~band;
      return;
    }
}

// Makes the group, entered at the point before, the newest entry at its point now. Where its
// point stayed, that moves its entry to the front of its cell.
void GridRenew(int32_t group, PackedPoint before) {
  const PackedPoint now = gMerger.point(&gMerger.groups[group]);
  if (now != before) {
    GridRemove(group, before);
    GridInsert(group, now);
    return;
  }
  GroupGrid& g = gMerger.grid;
  const GridColumn& c = g.columns[g.BlockAt(PointLow(now), PointHigh(now))];
  GridEntry* first = g.entries.data() + c.offset;
  const int32_t row = PointHigh(now) >> g.rowShift;
  const int32_t front = FirstFrom(first, c.count, row);
  for (int32_t k = front; k < c.count && first[k].row == row; ++k)
    if (first[k].group == group) {
      std::rotate(first + front, first + k, first + k + 1);
      return;
    }
}

int32_t Clamp(int32_t v, int32_t hi) { return v < 0 ? 0 : v > hi ? hi : v; }

// Shows see the groups whose points lie in the box, in the grid's order, the first maxCount of
// them: see.Visit(entry) each, and see.EndColumn() after each cell column's. Both answer the low
// coordinate from which see wants no more groups: those the walk counts without showing them, and
// it ends at the first cell column that starts there.
template <class See>
void GridWalk(PackedPoint minCorner, PackedPoint maxCorner, int32_t maxCount, See& see) {
  const GroupGrid& g = gMerger.grid;
  int32_t lowMin = Clamp(PointLow(minCorner), g.width), highMin = Clamp(PointHigh(minCorner), g.height);
  int32_t lowMax = Clamp(PointLow(maxCorner), g.width), highMax = Clamp(PointHigh(maxCorner), g.height);
  if (lowMax <= lowMin || highMax <= highMin) return;
  const int32_t columnLast = (lowMax - 1) >> g.columnShift;
  const int32_t rowFirst = highMin >> g.rowShift, rowLast = (highMax - 1) >> g.rowShift;
  const int32_t chunkFirst = rowFirst >> g.chunkShift, chunkLast = rowLast >> g.chunkShift;
  // The band bits of the box's rows in its first and last blocks; those between hold only its rows.
  const uint32_t mask = g.chunkMask();
  const uint64_t fromFirst = ~uint64_t(0) << ((uint32_t(rowFirst) & mask) >> g.bandShift);
  const uint64_t toLast = ~uint64_t(0) >> (63 - ((uint32_t(rowLast) & mask) >> g.bandShift));
  int64_t wanted = INT32_MAX;
  int32_t found = 0;
  for (int32_t cc = lowMin >> g.columnShift; cc <= columnLast && (int64_t(cc) << g.columnShift) < wanted; ++cc) {
    for (int32_t chunk = chunkFirst; chunk <= chunkLast; ++chunk) {
      const size_t at = size_t(chunk) * size_t(g.cellColumns) + size_t(cc);
      const uint64_t bands = (chunk == chunkFirst ? fromFirst : ~uint64_t(0)) & (chunk == chunkLast ? toLast : ~uint64_t(0));
      if (!(g.bands[at] & bands)) continue;
      const GridColumn& c = g.columns[at];
      const GridEntry* first = g.entries.data() + c.offset;
      for (int32_t k = FirstFrom(first, c.count, rowFirst); k < c.count && first[k].row <= rowLast; ++k) {
        const GridEntry& e = first[k];
        if (e.low < lowMin || e.low >= lowMax || e.high < highMin || e.high >= highMax) continue;
        if (found == maxCount) {
          see.EndColumn();
          return;
        }
        found += 1;
        if (e.low < wanted) wanted = see.Visit(e);
      }
    }
    wanted = see.EndColumn();
  }
}

// A queue entry carries its group's contact cost, so that sifting reads one array.
int32_t CostAt(int32_t position) { return gMerger.queue[position].cost; }

void Place(int32_t position, QueueEntry entry) {
  gMerger.queue[position] = entry;
  gMerger.contacts[entry.group].queuePosition = position;
}

void SiftUp(int32_t pos) {
  QueueEntry e = gMerger.queue[pos];
  if (gMerger.filling) {  // nobody asks for a place before the queue is full: noted at the end
    while (pos > 1 && CostAt(pos / 2) >= e.cost) {
      gMerger.queue[pos] = gMerger.queue[pos / 2];
      pos /= 2;
    }
    gMerger.queue[pos] = e;
    return;
  }
  while (pos > 1 && CostAt(pos / 2) >= e.cost) {
    Place(pos, gMerger.queue[pos / 2]);
    pos /= 2;
  }
  Place(pos, e);
}

void SiftDown(int32_t pos) {
  QueueEntry e = gMerger.queue[pos];
  for (;;) {
    int32_t child = 2 * pos;
    if (child > gMerger.top) break;
    if (child + 1 <= gMerger.top && CostAt(child + 1) < CostAt(child)) ++child;
    if (CostAt(child) >= e.cost) break;
    Place(pos, gMerger.queue[child]);
    pos = child;
  }
  Place(pos, e);
}

void QueueInsert(int32_t g) {
  Place(++gMerger.top, QueueEntry{gMerger.contacts[g].cost, g});
  SiftUp(gMerger.top);
}

void QueueRemove(int32_t g) {
  int32_t pos = gMerger.contacts[g].queuePosition;
  if (pos < 1) return;
  int32_t oldCost = gMerger.contacts[g].cost;
  gMerger.contacts[g].queuePosition = -1;
  QueueEntry last = gMerger.queue[gMerger.top--];
  if (pos > gMerger.top) return;
  Place(pos, last);
  if (last.cost > oldCost) SiftDown(pos); else SiftUp(pos);
}

int32_t QueuePop() {
  int32_t g = gMerger.queue[1].group;
  gMerger.contacts[g].queuePosition = -1;
  QueueEntry last = gMerger.queue[gMerger.top--];
  if (gMerger.top >= 1) {
    Place(1, last);
    SiftDown(1);
  }
  return g;
}

void SetContactCost(int32_t g, int32_t partner, int32_t cost) {
  Contact& c = gMerger.contacts[g];
  int32_t old = c.cost;
  c.partner = partner;
  c.cost = cost;
  if (c.queuePosition < 1) {
    QueueInsert(g);
  } else if (cost > old) {
    gMerger.queue[c.queuePosition].cost = cost;
    SiftDown(c.queuePosition);
  } else {
    gMerger.queue[c.queuePosition].cost = cost;
    SiftUp(c.queuePosition);
  }
}

void AddChooser(int32_t partner, int32_t g) {
  Contact& c = gMerger.contacts[partner];
  std::vector<ChooserNode>& nodes = gMerger.chooserNodes;
  for (int32_t k = c.firstChooser; k >= 0; k = nodes[size_t(k)].next)
    if (nodes[size_t(k)].group == g) return;
  int32_t node = gMerger.freeChooser;
  if (node >= 0) {
    gMerger.freeChooser = nodes[size_t(node)].next;
    nodes[size_t(node)] = ChooserNode{g, -1};
  } else {
    QZ_CHECK(nodes.size() < size_t(INT32_MAX));
    node = int32_t(nodes.size());
    nodes.push_back(ChooserNode{g, -1});
  }
  if (c.lastChooser >= 0) nodes[size_t(c.lastChooser)].next = node;
  else c.firstChooser = node;
  c.lastChooser = node;
}

void ReleaseChoosers(Contact& c) {
  if (c.firstChooser < 0) return;
  gMerger.chooserNodes[size_t(c.lastChooser)].next = gMerger.freeChooser;
  gMerger.freeChooser = c.firstChooser;
  c.firstChooser = c.lastChooser = -1;
}

void ResetContact(int32_t g) {
  Contact& c = gMerger.contacts[g];
  c.partner = -1;
  c.cost = 0;
  ReleaseChoosers(c);
}

// The search for a group's partner: the first in the grid's order of those that cost least. With
// a reach, a cell column's groups are tried from the lowest point up (its cells list the newest
// first, which lies furthest along for a finder whose items come in order), so that the nearest
// partners rule the others out; one listed before the best found in its column replaces it at an
// equal cost too, as it would have come first.
class PartnerSearch {
 public:
  explicit PartnerSearch(int32_t group) : group_(group), record_(&gMerger.groups[group]) {}
  int32_t best() const { return best_; }
  int32_t bestCost() const { return bestCost_; }

  int64_t Visit(const GridEntry& e) {
    if (e.group == group_) return wanted_;
    std::vector<ColumnCandidate>& column = gMerger.column;
    if (gMerger.reach) column.push_back(ColumnCandidate{e.low, int32_t(column.size()), e.group});
    else Try(e.group, false);
    return wanted_;
  }
  int64_t EndColumn() {
    std::vector<ColumnCandidate>& column = gMerger.column;
    if (column.empty()) return wanted_;
    if (column.size() > 1)  // most columns hold one
      std::sort(column.begin(), column.end(), [](const ColumnCandidate& x, const ColumnCandidate& y) {
        return x.low != y.low ? x.low < y.low : x.place < y.place;
      });
    int32_t bestPlace = -1;
    for (const ColumnCandidate& c : column) {
      if (c.low >= wanted_) break;
      if (Try(c.group, bestPlace >= 0 && c.place < bestPlace)) bestPlace = c.place;
    }
    column.clear();
    return wanted_;
  }

 private:
  bool Try(int32_t j, bool beforeBest) {
    const int32_t bound = beforeBest ? bestCost_ + 1 : bestCost_;
    gMerger.searchBound = bound;
    const int32_t c = gMerger.cost(record_, &gMerger.groups[j]);
    if (c >= bound) return false;
    best_ = j;
    bestCost_ = c;
    // Past the reach a group costs more than this: it can neither be cheaper nor come first among equals.
    if (gMerger.reach) wanted_ = gMerger.reach(record_, bestCost_ + 1);
    return true;
  }

  int32_t group_;
  MergerGroup* record_;
  int32_t best_ = -1, bestCost_ = kMergeNever;
  int64_t wanted_ = INT32_MAX;
};

void FindPartner(int32_t i) {
  Box b = gMerger.box(&gMerger.groups[i]);
  PartnerSearch search(i);
  GridWalk(b.min, b.max, kMostCandidates, search);
  gMerger.searchBound = kMergeNever;
  if (search.best() >= 0) AddChooser(search.best(), i);
  SetContactCost(i, search.best(), search.bestCost());
}

bool IsHead(int32_t g) { return gMerger.heads[size_t(g)] != 0; }

// The group's record heads no group any more.
void EndGroup(int32_t g) {
  gMerger.groups[g].tail = nullptr;
  gMerger.heads[size_t(g)] = 0;
}

// Joins b's chain into a's; with an order the two chains are merged as sorted lists.
void CombineChains(MergerGroup* a, MergerGroup* b, MergerOrder order) {
  if (!order) {
    a->tail->next = b;
    a->tail = b->tail;
    return;
  }
  QZ_CHECK(order(a->item, b->item) <= 0);
  MergerGroup* newTail = order(a->tail->item, b->tail->item) < 0 ? b->tail : a->tail;
  MergerGroup* current = a;
  MergerGroup* other = b;
  while (other) {
    MergerGroup* next = current->next;
    if (!next) {
      current->next = other;
      break;
    }
    if (order(next->item, other->item) >= 0) {
      current->next = other;
      current = other;
      other = next;
    } else {
      current = next;
    }
  }
  a->tail = newTail;
}

// The groups that chose a, then those that chose b and not a, in the order they chose.
void NoteChoosers(int32_t a, int32_t b) {
  std::vector<int32_t>& out = gMerger.noted;
  const std::vector<ChooserNode>& nodes = gMerger.chooserNodes;
  out.clear();
  for (int32_t k = gMerger.contacts[a].firstChooser; k >= 0; k = nodes[size_t(k)].next)
    out.push_back(nodes[size_t(k)].group);
  size_t fromA = out.size();
  for (int32_t k = gMerger.contacts[b].firstChooser; k >= 0; k = nodes[size_t(k)].next) {
    int32_t g = nodes[size_t(k)].group;
    if (std::find(out.begin(), out.begin() + std::ptrdiff_t(fromA), g) == out.begin() + std::ptrdiff_t(fromA)) out.push_back(g);
  }
}

}  // namespace

void MergerInit() {
  QZ_CHECK(gMerger.items == nullptr);
  // Only the items added are read: the table is not cleared.
  QZ_BLOCK_ALLOC(HeapBlockAlloc(gMerger.items, kItemsPerGrowth * int32_t(sizeof(void*)), "infofields"));
  gMerger.itemCapacity = kItemsPerGrowth;
  gMerger.itemCount = 0;
  gMerger.ownsItems = false;
}

void MergerReserveItems(int32_t count) {
  QZ_CHECK(gMerger.items != nullptr && count >= 0);
  if (count <= gMerger.itemCapacity) return;
  // The table keeps growing in whole steps, only all of them at once.
  int64_t bigger = gMerger.itemCapacity + (int64_t(count - gMerger.itemCapacity) + kItemsPerGrowth - 1) /
                                              kItemsPerGrowth * kItemsPerGrowth;
  QZ_CHECK(bigger <= INT32_MAX / int32_t(sizeof(void*)));
  QZ_ALLOC(HeapResizeArray(gMerger.items, int32_t(sizeof(void*)), gMerger.itemCapacity, int32_t(bigger)));
  gMerger.itemCapacity = int32_t(bigger);
}

void MergerAddItem(void* item) {
  QZ_CHECK(gMerger.items != nullptr);
  if (gMerger.itemCount == gMerger.itemCapacity) MergerReserveItems(gMerger.itemCapacity + 1);
  gMerger.items[gMerger.itemCount++] = item;
}

void* MergerNewItem(int32_t size) {
  void* item = nullptr;
  QZ_ALLOC(HeapAllocZeroed(item, size));
  gMerger.ownsItems = true;
  MergerAddItem(item);
  return item;
}

namespace {

// Every item becomes a group of its own; the item table is freed.
int32_t MakeGroups() {
  int32_t n = gMerger.itemCount;
  gMerger.live = gMerger.records = n;
  QZ_ALLOC(HeapAlloc(gMerger.groups, (n > 0 ? n : 1) * int32_t(sizeof(MergerGroup))));
  for (int32_t i = 0; i < n; ++i) gMerger.groups[i] = MergerGroup{gMerger.items[i], nullptr, &gMerger.groups[i]};
  gMerger.heads.assign(size_t(n), 1);
  HeapBlockFree(gMerger.items);
  gMerger.itemCount = 0;
  return n;
}

// Contacts and queue for n groups, and every group's best partner.
void QueueAllGroups(int32_t n) {
  QZ_BLOCK_ALLOC(HeapBlockAlloc(gMerger.contacts, (n + 1) * int32_t(sizeof(Contact)), "contnbrs"));
  QZ_BLOCK_ALLOC(HeapBlockAlloc(gMerger.queue, (n + 1) * int32_t(sizeof(QueueEntry)), "pqarray"));
  for (int32_t i = 0; i <= n; ++i) gMerger.contacts[i] = Contact{-1, 0, -1, -1, -1};
  gMerger.contacts[n].cost = INT32_MIN;
  gMerger.queue[0] = QueueEntry{INT32_MIN, n};
  gMerger.top = 0;
  // Each group is queued once, in turn, and only its own place is read meanwhile (not yet queued):
  // the places the entries end at are noted once every group is in.
  gMerger.filling = true;
  for (int32_t i = 0; i < n; ++i) FindPartner(i);
  gMerger.filling = false;
  for (int32_t p = 1; p <= gMerger.top; ++p) gMerger.contacts[gMerger.queue[p].group].queuePosition = p;
}

void JoinWhileCheap(MergerJoin join, MergerOrder order, int32_t stopCost) {
  while (MergerBestCost() < stopCost) {
    int32_t a = QueuePop();
    QZ_CHECK(a >= 0 && a < gMerger.records);
    int32_t b = gMerger.contacts[a].partner;
    QZ_CHECK(b >= 0 && b < gMerger.records && IsHead(b));
    NoteChoosers(a, b);
    ResetContact(a);
    MergerGroup* ga = &gMerger.groups[a];
    MergerGroup* gb = &gMerger.groups[b];
    const PackedPoint before = gMerger.point(ga);
    GridRemove(b, gMerger.point(gb));
    join(ga, gb);
    CombineChains(ga, gb, order);
    EndGroup(b);
    gMerger.live -= 1;
    GridRenew(a, before);
    FindPartner(a);
    QueueRemove(b);
    ResetContact(b);
    for (int32_t g : gMerger.noted) {
      if (g == a || g == b || !IsHead(g)) continue;
      int32_t p = gMerger.contacts[g].partner;
      if (p == a || p == b) FindPartner(g);
    }
  }
}

}  // namespace

void MergerPrepare(MergerCost cost, MergerPoint point, MergerBox box, int32_t cellWidth, int32_t cellHeight) {
  QZ_CHECK(cost && point && box && cellWidth > 0 && cellHeight > 0 && gMerger.items);
  gMerger.cost = cost;
  gMerger.point = point;
  gMerger.box = box;
  int32_t n = MakeGroups();
  std::vector<PackedPoint> points(static_cast<size_t>(n));
  int32_t maxLow = 0, maxHigh = 0;
  for (int32_t i = 0; i < n; ++i) {
    PackedPoint p = point(&gMerger.groups[i]);
    QZ_CHECK(PointLow(p) >= 0 && PointHigh(p) >= 0);
    if (PointLow(p) > maxLow) maxLow = PointLow(p);
    if (PointHigh(p) > maxHigh) maxHigh = PointHigh(p);
    points[size_t(i)] = p;
  }
  BuildGrid(points, cellWidth, cellHeight, maxLow + 1, maxHigh + 1);
  QueueAllGroups(n);
}

int32_t MergerBestCost() { return gMerger.top >= 1 ? CostAt(1) : kMergeNever; }

int32_t MergerSearchBound() { return gMerger.searchBound; }

void MergerSetReach(MergerReach reach) { gMerger.reach = reach; }

void MergerJoinGroups(MergerCost cost, MergerJoin join, MergerBox box, MergerOrder order, int32_t stopCost) {
  QZ_CHECK(cost && join && box && gMerger.contacts);
  gMerger.cost = cost;
  gMerger.box = box;
  JoinWhileCheap(join, order, stopCost);
}

void MergerMergeItems(MergerCost cost, MergerJoin join, MergerPoint point, MergerBox box, MergerOrder order,
                      int32_t cellWidth, int32_t cellHeight, int32_t stopCost) {
  MergerPrepare(cost, point, box, cellWidth, cellHeight);
  MergerJoinGroups(cost, join, box, order, stopCost);
}

void MergerRefreshContacts(MergerCost cost, MergerBox box) {
  QZ_CHECK(cost && box && gMerger.contacts);
  gMerger.cost = cost;
  gMerger.box = box;
  for (int32_t i = 0; i < gMerger.records; ++i)
    if (IsHead(i)) FindPartner(i);
}

void MergerForEachGroup(void (*fn)(MergerGroup* group)) {
  QZ_CHECK(fn != nullptr);
  for (int32_t i = 0; i < gMerger.records; ++i)
    if (IsHead(i)) fn(&gMerger.groups[i]);
}

void MergerKeepGroups(bool (*predicate)(MergerGroup* group)) {
  QZ_CHECK(predicate != nullptr);
  for (int32_t i = 0; i < gMerger.records; ++i)
    if (IsHead(i) && !predicate(&gMerger.groups[i])) {
      EndGroup(i);
      gMerger.live -= 1;
    }
}

int32_t MergerGroupCount() {
  int32_t heads = 0;
  for (int32_t i = 0; i < gMerger.records; ++i) heads += IsHead(i) ? 1 : 0;
  QZ_CHECK(heads == gMerger.live);
  return heads;
}

int32_t MergerGroupSize(const MergerGroup* record) {
  int32_t n = 0;
  for (; record; record = record->next) ++n;
  return n;
}

void MergerFreeQueue() {
  gMerger.chooserNodes = {};
  gMerger.freeChooser = -1;
  gMerger.noted = {};
  HeapBlockFree(gMerger.contacts);
  HeapBlockFree(gMerger.queue);
  gMerger.top = 0;
}

void MergerFree() {
  MergerFreeQueue();
  if (gMerger.ownsItems) {
    for (int32_t i = 0; i < gMerger.records; ++i) HeapFree(gMerger.groups[i].item);
    for (int32_t i = 0; i < gMerger.itemCount; ++i) HeapFree(gMerger.items[i]);
  }
  HeapFree(gMerger.groups);
  HeapBlockFree(gMerger.items);
  gMerger = MergerState{};
}

int32_t MergerListGroups(int32_t* out) {
  QZ_CHECK(out != nullptr);
  int32_t n = 0;
  for (int32_t i = 0; i < gMerger.records; ++i)
    if (IsHead(i)) out[n++] = i;
  return n;
}

MergerGroup* MergerGetGroup(int32_t i) {
  QZ_CHECK(i >= 0 && i < gMerger.records);
  return &gMerger.groups[i];
}

void MergerDropGroup(int32_t i) {
  QZ_CHECK(i >= 0 && i < gMerger.records);
  // Lowering the live count too keeps MergerGroupCount consistent after a drop.
  if (IsHead(i)) gMerger.live -= 1;
  EndGroup(i);
}

}  // namespace quenz
