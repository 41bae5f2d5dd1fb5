/*
 * Loads the learned music-symbol and note-head tables from two binary files and answers questions
 * about them. A file is read whole and its size checked against its count, then its records are
 * decoded into a heap table held in file-level globals. Both tables load or neither stays. The
 * classifier side then reaches a record through an index check, tests a symbol's size against the
 * record's window, and measures how far the symbol's feature vector lies from it.
 */
#include "Quenz/Muslref.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "Quenz/Edgefeat.h"
#include "Quenz/EngineAbort.h"
#include "Quenz/Heapmem.h"
#include "Quenz/config.h"

namespace quenz {
namespace {

MusicReference* gMusicRefs = nullptr;
int32_t gMusicRefCount = 0;
HeadReference* gHeadRefs = nullptr;
int32_t gHeadRefCount = 0;

// Records of 4-byte little-endian values after a 4-byte count; the size must match the count.
bool ReadRecordFile(const char* path, int32_t recordBytes, std::vector<uint8_t>& bytes, int32_t& count) {
  FILE* f = OpenFileIfNamed(path, "rb");
  if (!f) return false;
  bytes.clear();
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  bool readFailed = std::ferror(f) != 0;
  std::fclose(f);
  if (readFailed || bytes.size() < 4) return false;
  count = int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24);
  // Computed in 64 bits so that a huge count cannot wrap into a match. Two music records need
  // exactly 2 * 248 + 4 = 500 bytes.
  return count > 0 && int64_t(count) * recordBytes + 4 == int64_t(bytes.size());
}

int32_t ValueAt(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// The tables outlive a page's run, whose end empties the heap's small-block pool: they are always
// taken from outside the pool, however few records a file holds.
template <class T>
bool AllocTable(T*& table, int32_t count, const char* name) {
  int32_t bytes = count * int32_t(sizeof(T));
  return HeapBlockAlloc(table, bytes > kHeapMaxPoolBlock ? bytes : kHeapMaxPoolBlock + 1, name);
}

bool LoadMusic(const char* path) {
  std::vector<uint8_t> bytes;
  int32_t n = 0;
  if (!ReadRecordFile(path, int32_t(sizeof(MusicReference)), bytes, n)) return false;
  if (!AllocTable(gMusicRefs, n, "musicrefs")) return false;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* p = bytes.data() + 4 + size_t(i) * sizeof(MusicReference);
    MusicReference& r = gMusicRefs[i];
    r.value0 = ValueAt(p);
    r.value1 = ValueAt(p + 4);
    std::memcpy(r.name, p + 8, sizeof r.name);
    // The low 16 bits are taken as signed, so a stored 0xFFFF becomes -1.
    r.classCode = int16_t(ValueAt(p + 40) & 0xFFFF);
    std::memcpy(r.edgeWords, p + 44, sizeof r.edgeWords);
    std::memcpy(r.shapeWords, p + 224, sizeof r.shapeWords);
    r.minWidth = ValueAt(p + 232);
    r.maxWidth = ValueAt(p + 236);
    r.minHeight = ValueAt(p + 240);
    r.maxHeight = ValueAt(p + 244);
  }
  // Set only once the table is filled; until then the count is 0 and GetMusicRef refuses every
  // index.
  gMusicRefCount = n;
  return true;
}

bool LoadHeads(const char* path) {
  std::vector<uint8_t> bytes;
  int32_t n = 0;
  if (!ReadRecordFile(path, int32_t(sizeof(HeadReference)), bytes, n)) return false;
  // The head finder stops the engine when a candidate's shape has no reference: such a file is
  // refused here instead.
  bool shapes[256] = {};
  // The first byte of a record is the low byte of its shape, the part kept below.
  for (int32_t i = 0; i < n; ++i) shapes[bytes[4 + size_t(i) * sizeof(HeadReference)]] = true;
  if (!shapes[0] || !shapes[1] || !shapes[2] || !shapes[4]) return false;
  if (!AllocTable(gHeadRefs, n, "nheadrefs")) return false;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* p = bytes.data() + 4 + size_t(i) * sizeof(HeadReference);
    HeadReference& r = gHeadRefs[i];
    r.shape = p[0];
    r.category = ValueAt(p + 4);
    for (int32_t k = 0; k < 4; ++k) r.reserved[k] = ValueAt(p + 8 + 4 * k);
    std::memcpy(r.edgeWords, p + 24, sizeof r.edgeWords);
  }
  gHeadRefCount = n;
  return true;
}

}  // namespace

const char* LoadLearnedReferencesFrom(const char* musicPath, const char* headPath) {
  // The old tables go first, so a failed load leaves none rather than the previous ones.
  FreeLearnedReferences();
  if (LoadMusic(musicPath) && LoadHeads(headPath)) return nullptr;
  // The music table may already be loaded when the head file fails.
  FreeLearnedReferences();
  return kReferenceFileError;
}

// The old reference set is the one in use; nothing switches to the other.
const char* LoadLearnedReferences() {
  // The music path is copied before the head path is asked for, so it holds even if both calls
  // share a buffer.
  char music[kEnginePathBytes];
  std::snprintf(music, sizeof music, "%s", GetMusicRefsPath(true));
  return LoadLearnedReferencesFrom(music, GetHeadRefsPath(true));
}

void FreeLearnedReferences() {
  HeapBlockFree(gMusicRefs);
  HeapBlockFree(gHeadRefs);
  gMusicRefCount = 0;
  gHeadRefCount = 0;
}

int32_t GetMusicRefCount() { return gMusicRefCount; }
// The reference points into the table and dies with the next load or free.
const MusicReference& GetMusicRef(int32_t index) {
  QZ_CHECK(index >= 0 && index < gMusicRefCount);
  return gMusicRefs[index];
}
int32_t GetMusicRefClass(int32_t index) { return GetMusicRef(index).classCode; }
int32_t GetHeadRefCount() { return gHeadRefCount; }
const HeadReference& GetHeadRef(int32_t index) {
  QZ_CHECK(index >= 0 && index < gHeadRefCount);
  return gHeadRefs[index];
}

// Compares without dividing: pixels * 1024 * 100 against interline * hundredths, both limits
// included. With an interline of 20480 (20 pixels), a width of 30 gives 3072000, which just meets
// a minWidth of 150.
bool MusicRefSizeFits(int32_t width, int32_t height, int32_t interline, int32_t index) {
  const MusicReference& r = GetMusicRef(index);
  int64_t w = int64_t(width) * 102400, h = int64_t(height) * 102400, v = interline;
  return w >= v * r.minWidth && w <= v * r.maxWidth && h >= v * r.minHeight && h <= v * r.maxHeight;
}

// The four shape bytes are weighted eight times, as they stand against 90 edge bytes.
int32_t MusicRefDistance(const uint8_t features[kSymbolFeatureBytes], int32_t index) {
  const MusicReference& r = GetMusicRef(index);
  return EdgeFeatureDistance(features, r.edgeWords, 90) + 8 * EdgeFeatureDistance(features + 90, r.shapeWords, 4);
}

}  // namespace quenz
