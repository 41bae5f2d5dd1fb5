/*
 * Keeps one file-wide list of recognised symbols, each with box, row, class code and cost, and
 * answers questions about them by index. Adding appends and returns the index. Deleting only marks
 * the entry, so the indices given out earlier stay valid until the whole list is freed. The IsLive
 * tests at the end take an index and serve as predicates for the listing function, which collects
 * the matching indices. The remaining functions turn class codes into dot counts, tuplet numbers,
 * key signatures and time signatures.
 */
#include "Quenz/Fxdszsym.h"

#include "Quenz/Classcodes.h"
#include "Quenz/EngineAbort.h"
#include "Quenz/Heapmem.h"

namespace quenz {
namespace {

struct SymbolList {
  // Null exactly while capacity is 0; the first addition relies on this to choose between
  // allocating and resizing.
  FixedSizeSymbol* entries = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
};
SymbolList gSymbols;

bool In(int32_t c, int32_t low, int32_t high) { return c >= low && c <= high; }

// The reference points into the array itself, so don't hold it across an addition, which may
// resize the array.
const FixedSizeSymbol& Checked(int32_t i) {
  QZ_CHECK(i >= 0 && i < gSymbols.count);
  return gSymbols.entries[i];
}

// The class of a live entry, or -1: the predicates check no range.
int32_t LiveClass(int32_t i) {
  const FixedSizeSymbol& s = gSymbols.entries[i];
  return s.deleted ? -1 : s.symbolClass;
}

bool IsAnyRestClass(int32_t c) { return IsRestClass(c); }

}  // namespace

int32_t AddFixedSizeSymbol(PackedPoint topLeft, PackedPoint bottomRight, int32_t symbolClass, int32_t cost,
                           int32_t row) {
  if (gSymbols.count == gSymbols.capacity) {
    int32_t room = gSymbols.capacity + kFixedSizeSymbolGrowth;
    // Keeps the byte size computed below within int32_t.
    QZ_CHECK(room <= INT32_MAX / int32_t(sizeof(FixedSizeSymbol)));
    // The list never goes on without the room it asked for: a refusal ends the run.
    if (!gSymbols.entries) {
      QZ_BLOCK_ALLOC(HeapBlockAlloc(gSymbols.entries, room * int32_t(sizeof(FixedSizeSymbol)), "fxdszsyms"));
    } else {
      QZ_ALLOC(HeapResizeArray(gSymbols.entries, int32_t(sizeof(FixedSizeSymbol)), gSymbols.capacity, room));
    }
    gSymbols.capacity = room;
  }
  int32_t i = gSymbols.count++;
  // The final 0 is the deleted flag: a new entry starts live.
  gSymbols.entries[i] = FixedSizeSymbol{topLeft, bottomRight, row, symbolClass, cost, 0};
  return i;
}

int32_t GetFixedSizeSymbolCount() { return gSymbols.count; }

// The caller receives a new array in *out and the number of indices used as the result. Deleted
// entries are skipped before the predicate is asked, and the indices come out in ascending order.
int32_t ListFixedSizeSymbols(FixedSizeSymbolPredicate predicate, int32_t** out) {
  QZ_CHECK(predicate != nullptr && out != nullptr);
  *out = nullptr;
  // Sized for every entry matching; the minimum of one element avoids a request for zero bytes
  // when the list is empty.
  QZ_ALLOC(HeapAllocZeroed(*out, (gSymbols.count > 0 ? gSymbols.count : 1) * int32_t(sizeof(int32_t))));
  int32_t n = 0;
  for (int32_t i = 0; i < gSymbols.count; ++i)
    if (!gSymbols.entries[i].deleted && predicate(i)) (*out)[n++] = i;
  return n;
}

bool IsFixedSizeSymbolDeleted(int32_t i) { return Checked(i).deleted != 0; }
int32_t GetFixedSizeSymbolClass(int32_t i) { return Checked(i).symbolClass; }
Box GetFixedSizeSymbolBox(int32_t i) { return Box{Checked(i).topLeft, Checked(i).bottomRight}; }
int32_t GetFixedSizeSymbolCost(int32_t i) { return Checked(i).cost; }
int32_t GetFixedSizeSymbolRow(int32_t i) { return Checked(i).row; }

void DeleteFixedSizeSymbol(int32_t i) {
  (void)Checked(i);
  // The class and box stay readable through the getters; only the live tests and the listing pass
  // the entry over.
  gSymbols.entries[i].deleted = 1;
}

void AddDotToRestClass(int32_t i) {
  (void)Checked(i);
  int32_t& c = gSymbols.entries[i].symbolClass;
  if (In(c, 40, 46)) {
    // Moves an undotted rest to its one-dot class, keeping the kind of rest: 42 becomes 702, and a
    // second dot then makes it 712.
    c += 660;
  } else if (In(c, 700, 706) || In(c, 710, 716)) {
    c += 10;  // a third dot is kept: 720-726 are the rests with three
  } else if (!In(c, 720, 726)) {
    EngineAbort(__FILE__, __LINE__);
  }
}

int32_t GetRestDotCount(int32_t i) {
  const FixedSizeSymbol& s = Checked(i);
  // Tested before the class, so a deleted entry of any class gives 0 and does not abort.
  if (s.deleted) return 0;
  int32_t c = s.symbolClass;
  if (In(c, 40, 46)) return 0;
  if (In(c, 700, 706)) return 1;
  if (In(c, 710, 716)) return 2;
  if (In(c, 720, 726)) return 3;
  EngineAbort(__FILE__, __LINE__);
}

int32_t GetTupletNumber(int32_t i) {
  // Read through the range check all the same: an index off the list is never read.
  const FixedSizeSymbol& s = Checked(i);
  if (s.deleted) return -1;
  // The class carries the number itself: 353 gives 3.
  if (In(s.symbolClass, 352, 356)) return s.symbolClass - 350;
  EngineAbort(__FILE__, __LINE__);
}

// The sign tells the two ranges apart: 503 gives 3 and 513 gives -3, while 500 and 510 both give
// 0.
int32_t KeySignatureFromClass(int32_t c) {
  if (In(c, 500, 507)) return c - 500;
  if (In(c, 510, 517)) return 510 - c;
  EngineAbort(__FILE__, __LINE__);
}

TimeSignatureValue TimeSignatureFromClass(int32_t c) {
  if (c == 490) return TimeSignatureValue{4, 4, true};
  if (c == 491) return TimeSignatureValue{2, 2, true};
  QZ_CHECK(In(c, 1001, 1999));
  int32_t v = c - 1000;
  // The last digit is the power of two of the lower number, the digits before it are the upper
  // one: 1122 leaves 122, giving 12 and 1 << 2 = 4, so 12/4.
  return TimeSignatureValue{v / 10, 1 << (v % 10), false};
}

void FreeFixedSizeSymbols() {
  HeapBlockFree(gSymbols.entries);
  // Clearing the count and capacity along with the pointer lets the list be filled again from
  // index 0.
  gSymbols = SymbolList{};
}

bool IsLiveRestSymbol(int32_t i) { return IsAnyRestClass(LiveClass(i)); }
// A deleted entry arrives here as -1, which lies outside every range tested with In.
bool IsLiveLongRestSymbol(int32_t i) { return In(LiveClass(i), 40, 42); }
bool IsLiveFlagSymbol(int32_t i) {
  int32_t c = LiveClass(i);
  return In(c, 61, 63) || In(c, 71, 73);
}
bool IsLiveClefSymbol(int32_t i) { return IsClefClass(LiveClass(i)); }
bool IsLiveAccidentalSymbol(int32_t i) { return IsAccidentalClass(LiveClass(i)); }
bool IsLiveNoteMarkSymbol(int32_t i) { return IsNoteMarkClass(LiveClass(i)); }
bool IsLiveFlowControlSymbol(int32_t i) { return In(LiveClass(i), 130, 135); }
bool IsLiveRepeatDotSymbol(int32_t i) { return LiveClass(i) == 140; }
bool IsLiveDotSymbol(int32_t i) { return LiveClass(i) == 150; }
bool IsLiveFloatingSymbol(int32_t i) {
  int32_t c = LiveClass(i);
  return In(c, 160, 162) || In(c, 170, 174);
}
bool IsLiveDynamicSymbol(int32_t i) { return In(LiveClass(i), 300, 316); }
bool IsLiveTupletNumberSymbol(int32_t i) { return In(LiveClass(i), 352, 356); }
bool IsLiveKeySignatureSymbol(int32_t i) { return IsKeySignatureClass(LiveClass(i)); }
bool IsLiveBarStartSymbol(int32_t i) {
  const FixedSizeSymbol& s = Checked(i);
  if (s.deleted) return false;
  return IsTimeSignatureClass(s.symbolClass) || IsKeySignatureClass(s.symbolClass) || IsClefClass(s.symbolClass);
}
bool IsLiveAttachableSymbol(int32_t i) {
  int32_t c = LiveClass(i);
  return In(c, 300, 316) || IsAnyRestClass(c) || IsAccidentalClass(c) || IsNoteMarkClass(c) || In(c, 352, 356) ||
         c == 50 || c == 51;
}

}  // namespace quenz
