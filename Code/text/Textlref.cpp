/*
 * Loads the letter reference file into four heap tables and answers index, distance and cost
 * questions from them. A load reads the counts into the shared header, then reads the whole file,
 * checks it, copies the records in file order, builds the map from character code to class and
 * marks the allowed patterns. The pattern tables form three levels: a very-fast pattern holds a
 * range of fast ones, and a fast one a range of main ones. The tables must be freed before another
 * load, and the per-pattern readers need them loaded.
 */
#include "text/Textlref.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "Quenz/Edgefeat.h"
#include "Quenz/EngineAbort.h"
#include "Quenz/Heapmem.h"
#include "Quenz/config.h"

namespace {

LetterRefsHeader gHeader{};
LetterClassRecord* gClasses = nullptr;
MainRefPattern* gMain = nullptr;
FastRefPattern* gFast = nullptr;
VeryFastRefPattern* gVeryFast = nullptr;
// The inverse of ClassCode, filled at the end of a load. A code that no class carries reads 0
// after a first load, which is also the index of the first class.
int32_t gCodeToClass[256] = {};

struct FileCloser {
  FILE* f;
  ~FileCloser() {
    if (f) std::fclose(f);
  }
};

// Reads the counts one by one as little-endian values. A name cut short by the end of the file is
// filled up with zeros, and the last byte is forced to 0 so the name can be used as a C string.
void ReadHeaderFrom(FILE* f, LetterRefsHeader& h) {
  h.reserved1 = quenz::ReadInt32LE(f);
  h.classCount = quenz::ReadInt32LE(f);
  h.reserved2 = quenz::ReadInt32LE(f);
  h.mainCount = quenz::ReadInt32LE(f);
  h.fastCount = quenz::ReadInt32LE(f);
  h.veryFastCount = quenz::ReadInt32LE(f);
  size_t got = std::fread(h.name, 1, sizeof h.name, f);
  if (got < sizeof h.name) std::memset(h.name + got, 0, sizeof h.name - got);
  h.name[sizeof h.name - 1] = 0;
}

// Builds the value byte by byte, so p needs no alignment. The widening to uint32_t comes before
// the shift, which keeps a high top byte from shifting into a sign bit.
int32_t Int32At(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// The file is outside input: its counts must match its length, its ranges lie inside the tables
// they point into (pattern indexes travel as 16 bits), and every spread the fits divide by is
// above 0. Otherwise nothing of it is used.
bool CheckLetterRefsFile(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < size_t(kLetterRefsHeaderBytes)) return false;
  // The offsets follow the header's field order; the reserved values at 0 and 8 are passed over.
  int32_t c = Int32At(&bytes[4]), m = Int32At(&bytes[12]), fa = Int32At(&bytes[16]), v = Int32At(&bytes[20]);
  if (c < 0 || m < 0 || fa < 0 || v < 0 || m > 65535 || fa > 65535 || v > 65535) return false;
  // Computed in 64 bits so that a huge class count cannot wrap round to a plausible length. One
  // record of each kind gives 104 + 112 + 244 + 104 + 48 = 612 bytes.
  int64_t expected = int64_t(kLetterRefsHeaderBytes) + int64_t(c) * kLetterClassRecordBytes +
                     int64_t(m) * kMainRefPatternBytes + int64_t(fa) * kFastRefPatternBytes +
                     int64_t(v) * kVeryFastRefPatternBytes;
  if (expected != int64_t(bytes.size())) return false;
  const uint8_t* p = bytes.data() + kLetterRefsHeaderBytes;
  bool hasClass[256] = {};
  for (int32_t i = 0; i < c; ++i, p += kLetterClassRecordBytes) {
    LetterClassRecord r;
    // Copied out rather than read in place, because a record inside the byte buffer need not be
    // aligned for its int32_t fields.
    std::memcpy(&r, p, sizeof r);
    for (const LetterClassModel* model : {&r.baseline, &r.middleLine, &r.topLine, &r.height, &r.width})
      if (model->angleSpread <= 0) return false;
    if (r.firstInkSpread <= 0 || r.secondInkSpread <= 0) return false;
    hasClass[r.code & 0xFF] = true;
  }
  // Every pattern's character has a class to take its models from; code 0 ends a text and is never
  // a letter (its class entry is not a class).
  for (int32_t i = 0; i < m; ++i, p += kMainRefPatternBytes) {
    // Byte 8 is the pattern's code field, after the two leading int32_t values.
    uint8_t code = p[8];
    if (code == 0 || !hasClass[code]) return false;
  }
  for (int32_t i = 0; i < fa; ++i, p += kFastRefPatternBytes) {
    int32_t first = Int32At(p), end = Int32At(p + 4);
    // Ranges are half open: first == end is an empty range, and end may equal the table's count.
    if (first < 0 || first > end || end > m) return false;
  }
  for (int32_t i = 0; i < v; ++i, p += kVeryFastRefPatternBytes) {
    int32_t first = Int32At(p), end = Int32At(p + 4);
    if (first < 0 || first > end || end > fa) return false;
  }
  return true;
}

bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes) {
  FileCloser f{quenz::OpenFileIfNamed(path, "rb")};
  if (!f.f) return false;
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f.f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  // The loop stops on a read error just as it does at the end of the file, so the error flag
  // decides whether the bytes are complete.
  return !std::ferror(f.f);
}

// Copies one table out of the file bytes and moves p past it, so the calls must follow the file's
// order: classes, main, fast, very fast. The extra byte keeps the request above zero for an empty
// table. Class records have no allowed field, hence the compile-time test around the loop.
template <class Record>
void CopyRecords(Record*& block, const uint8_t*& p, int32_t count, const char* name) {
  QZ_BLOCK_ALLOC(quenz::HeapBlockAlloc(block, count * int32_t(sizeof(Record)) + 1, name));
  std::memcpy(block, p, size_t(count) * sizeof(Record));
  p += size_t(count) * sizeof(Record);
  if constexpr (!std::is_same_v<Record, LetterClassRecord>)
    for (int32_t i = 0; i < count; ++i) block[i].allowed = block[i].allowed ? 1 : 0;
}

const char* LoadFrom(const char* path) {
  // Any table still held refuses the load before the header is touched.
  if (gClasses || gMain || gFast || gVeryFast) return "Xnewldocr";
  // Reading the counts first lets a file that cannot be opened report a different key from one
  // that fails the check.
  if (const char* key = ReadLetterRefsCounts(path)) return key;
  return ReadLetterRefsBody(path);
}

// A class asked for before the references are loaded, or past their table, stops the engine.
const LetterClassRecord& Class(int32_t c) {
  QZ_CHECK(gClasses && c >= 0 && c < gHeader.classCount);
  return gClasses[c];
}

}  // namespace

const char* ReadLetterRefsCounts(const char* path) {
  FileCloser f{quenz::OpenFileIfNamed(path, "rb")};
  if (!f.f) return "Xreaddat";
  // Fills the shared header without checking it. The count getters still report 0 until the tables
  // themselves exist.
  ReadHeaderFrom(f.f, gHeader);
  return nullptr;
}

const char* ReadLetterRefsHeader() { return ReadLetterRefsCounts(quenz::GetTextRefsPath()); }

const char* ReadLetterRefsBody(const char* path) {
  std::vector<uint8_t> bytes;
  // The checks come before the header and tables are written, so a rejected file changes neither
  // here.
  if (!ReadWholeFile(path, bytes) || !CheckLetterRefsFile(bytes)) return "Xrdocrdat";
  std::memcpy(&gHeader, bytes.data(), 24);
  std::memcpy(gHeader.name, bytes.data() + 24, sizeof gHeader.name);
  gHeader.name[sizeof gHeader.name - 1] = 0;
  const uint8_t* p = bytes.data() + kLetterRefsHeaderBytes;
  CopyRecords(gClasses, p, gHeader.classCount, "classrefdata");
  CopyRecords(gMain, p, gHeader.mainCount, "mainrefpatts");
  CopyRecords(gFast, p, gHeader.fastCount, "fastrefpatts");
  CopyRecords(gVeryFast, p, gHeader.veryFastCount, "vfastrefpatts");
  // Runs after the class table is in place, since ClassCode reads it. Indexes past the class count
  // give code 0 and land in entry 0, which belongs to no letter. If two classes share a code, the
  // later one wins.
  for (int32_t i = 0; i < 256; ++i) gCodeToClass[ClassCode(i)] = i;
  MarkAllowedPatterns();
  return nullptr;
}

const char* LoadLetterRefs() { return LoadFrom(quenz::GetTextRefsPath()); }
const char* LoadLetterRefsFrom(const char* path) { return LoadFrom(path); }

const char* ReadLetterRefsName(char* dst) {
  FileCloser f{quenz::OpenFileIfNamed(quenz::GetTextRefsPath(), "rb")};
  if (!f.f) return "Xreaddat";
  uint8_t head[kLetterRefsHeaderBytes];
  // Read into a local buffer first, so dst stays untouched when the file is too short.
  if (std::fread(head, 1, sizeof head, f.f) != sizeof head) return "Xreaddat";
  std::memcpy(dst, head + 24, 80);
  dst[79] = 0;
  return nullptr;
}

// Gives back the four tables; the header and the code map keep their last values.
void FreeLetterRefs() {
  quenz::HeapBlockFree(gClasses);
  quenz::HeapBlockFree(gMain);
  quenz::HeapBlockFree(gFast);
  quenz::HeapBlockFree(gVeryFast);
}

bool AreLetterRefsLoaded() { return gClasses && gMain && gFast && gVeryFast; }
const LetterRefsHeader& GetLetterRefsHeader() { return gHeader; }
char* GetLetterRefsNameBuffer() { return gHeader.name; }

// Tied to the table rather than the header, because the header may already hold counts read ahead
// of the body.
int32_t GetClassCount() { return gClasses ? gHeader.classCount : 0; }
int32_t GetMainPatternCount() { return gMain ? gHeader.mainCount : 0; }
int32_t GetFastPatternCount() { return gFast ? gHeader.fastCount : 0; }
int32_t GetVeryFastPatternCount() { return gVeryFast ? gHeader.veryFastCount : 0; }

int32_t GetVeryFastRangeFirst(int32_t i) { return gVeryFast[i].first; }
int32_t GetVeryFastRangeEnd(int32_t i) { return gVeryFast[i].end; }
int32_t GetFastRangeFirst(int32_t i) { return gFast[i].first; }
int32_t GetFastRangeEnd(int32_t i) { return gFast[i].end; }
bool IsVeryFastPatternAllowed(int32_t i) { return gVeryFast[i].allowed != 0; }
bool IsFastPatternAllowed(int32_t i) { return gFast[i].allowed != 0; }
bool IsMainPatternAllowed(int32_t i) { return gMain[i].allowed != 0; }
const uint8_t* GetVeryFastFeatures(int32_t i) { return gVeryFast[i].features; }
const uint8_t* GetFastFeatures(int32_t i) { return gFast[i].features; }
const uint8_t* GetMainFeatures(int32_t i) { return gMain[i].features; }
int32_t VeryFastPatternDistance(const uint8_t* features12, int32_t i) {
  return quenz::EdgeFeatureDistance(features12, gVeryFast[i].features, kVeryFastRefFeatures);
}
int32_t FastPatternDistance(const uint8_t* features40, int32_t i) {
  return quenz::EdgeFeatureDistance(features40, gFast[i].features, kFastRefFeatures);
}
int32_t MainPatternDistance(const uint8_t* features96, int32_t i) {
  return quenz::EdgeFeatureDistance(features96, gMain[i].features, kMainRefFeatures);
}
// The sum is taken in 64 bits because base x 1024 passes the 32-bit range from 2097152 up. Base
// 100 with slope 10 gives (102400 + 140000) / 1024 = 236.
int32_t PatternCutoff(int32_t base, int32_t slope) {
  return int32_t((int64_t(base) * 1024 + int64_t(slope) * 14000) / 1024);
}
int32_t VeryFastPatternCutoff(int32_t i) { return PatternCutoff(gVeryFast[i].cutoffBase, gVeryFast[i].cutoffSlope); }
int32_t FastPatternCutoff(int32_t i) { return PatternCutoff(gFast[i].cutoffBase, gFast[i].cutoffSlope); }
uint8_t MainPatternCode(int32_t i) { return uint8_t(gMain[i].code); }
int32_t MainPatternBias(int32_t i) { return gMain[i].bias; }
uint32_t MainPatternStyleFlags(int32_t i) { return gMain[i].styleFlags; }
int32_t MainPatternBiasedDistance(const uint8_t* features96, int32_t i) {
  // A positive bias lowers the result, which can go below 0.
  return MainPatternDistance(features96, i) - gMain[i].bias;
}

uint8_t ClassCode(int32_t i) {
  QZ_CHECK(i >= 0);
  if (!gClasses || i >= gHeader.classCount) return 0;
  // Codes are stored signed; the cast brings them to 0 to 255 so they can index the code map. A
  // stored -23 comes back as 233.
  return uint8_t(gClasses[i].code);
}
int32_t CodeToClass(uint8_t code) { return gCodeToClass[code]; }

void GetClassBaselineModel(int32_t c, LetterClassModel& model) { model = Class(c).baseline; }
void GetClassMiddleLineModel(int32_t c, LetterClassModel& model) { model = Class(c).middleLine; }
void GetClassTopLineModel(int32_t c, LetterClassModel& model) { model = Class(c).topLine; }
void GetClassHeightModel(int32_t c, LetterClassModel& model) { model = Class(c).height; }
void GetClassWidthModel(int32_t c, LetterClassModel& model) { model = Class(c).width; }

// Adds up how far five measures lie from the class's angle means, each in units of its spread
// (1024 is one spread), squared and weighted. The measures must come in the order of the models
// array. A value of 150 against mean 100 and spread 50 gives d = 1024; with weight 1024 and the
// other weights 0, the cost is 1024 x 40 / 1024 = 40.
int32_t ShapeFitCost(int32_t c, const ShapeMeasure measures[5]) {
  const LetterClassRecord& r = Class(c);
  const LetterClassModel* models[5] = {&r.baseline, &r.middleLine, &r.topLine, &r.height, &r.width};
  int64_t sum = 0;
  for (int k = 0; k < 5; ++k) {
    int64_t d = std::llabs(int64_t(measures[k].value) - models[k]->angleMean) * 1024 / models[k]->angleSpread;
    // Caps one measure at nearly six spreads, so a single wild value cannot swamp the others: its
    // square adds at most 35156 times its weight.
    if (d > 6000) d = 6000;
    sum += int64_t(uint64_t(d * d) >> 10) * measures[k].weight;
  }
  return int32_t((sum / 1024) * 40 / 1024);
}

void InkFitCost(int32_t inkLevel, int32_t c, uint32_t& out1, uint32_t& out2) {
  const LetterClassRecord& r = Class(c);
  // Far off the model the square would wrap round in 32 bits and come out small: the distance is
  // held where its square still fits (the style scores treat everything from 16000 on alike).
  auto fit = [inkLevel](int32_t mean, int32_t spread) {
    int64_t d = std::llabs(int64_t(inkLevel) - mean) * 1024 / spread;
    // 65535 squared is 4294836225, just inside 32 bits. One spread off the mean gives 1024 x 1024
    // >> 10 = 1024.
    uint32_t held = uint32_t(d > 65535 ? 65535 : d);
    return (held * held) >> 10;
  };
  out1 = fit(r.firstInkMean, r.firstInkSpread);
  out2 = fit(r.secondInkMean, r.secondInkSpread);
}

void MarkAllowedPatterns() {
  // The walk below sets flags but never clears them, so flags left from an earlier character set
  // must go first.
  for (int32_t i = 0; i < GetVeryFastPatternCount(); ++i) gVeryFast[i].allowed = 0;
  for (int32_t i = 0; i < GetFastPatternCount(); ++i) gFast[i].allowed = 0;
  for (int32_t i = 0; i < GetMainPatternCount(); ++i) gMain[i].allowed = 0;
  for (int32_t i = 0; i < GetVeryFastPatternCount(); ++i)
    for (int32_t j = gVeryFast[i].first; j < gVeryFast[i].end; ++j)
      for (int32_t m = gFast[j].first; m < gFast[j].end; ++m)
        if (quenz::IsTextCharAllowed(uint8_t(gMain[m].code))) {
          // One allowed main pattern is enough to allow the fast and very-fast patterns above it.
          // A pattern whose range holds no allowed character keeps 0, as does one that no range
          // reaches.
          gMain[m].allowed = 1;
          gFast[j].allowed = 1;
          gVeryFast[i].allowed = 1;
        }
}
