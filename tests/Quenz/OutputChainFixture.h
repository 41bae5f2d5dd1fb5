// Small result scores made by hand for the output chain's tests: pages, systems of staves, bars of
// chords, rests, clefs, signatures and bar lines, on a clean engine with its heap.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "EngineFixture.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Mscript.h"
#include "Quenz/MscriptRead.h"
#include "Quenz/config.h"
#include "Quenz/mscrutil.h"

// Gives a test an empty score on a fresh heap and default configuration. The builders in namespace
// oc fill it from the outside in: page, system, then the bars of a stave.
class OutputChainTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    quenz::ResetEngineConfig();
    ASSERT_TRUE(quenz::HeapInit());
    quenz::ResetScore(score);
  }
  void TearDown() override {
    // Both scores go back while the engine is still up, since their records come from its heap.
    quenz::MscriptFree(score);
    quenz::MscriptFree(quenz::ResultScore);
    quenz::ResetEngineConfig();
    EngineTest::TearDown();
  }
  quenz::MscriptScore score;
};

namespace oc {

using namespace quenz;

// n zeroed records of the engine heap.
template <class T>
T* Records(int32_t n) {
  // The EXPECT records a failed allocation but does not stop the test.
  T* p = nullptr;
  EXPECT_TRUE(HeapAllocZeroed(p, n * int32_t(sizeof(T))));
  return p;
}

// Appends a page, allocating the array for the first and growing it by one after that. Growing may
// move the array, so a reference to an earlier page must not be used after this call.
inline MscriptPage& AddPage(MscriptScore& s) {
  const int32_t n = s.pages ? s.pageCount : 0;
  if (n == 0) EXPECT_TRUE(HeapAllocZeroed(s.pages, int32_t(sizeof(MscriptPage))));
  else EXPECT_TRUE(HeapResizeArray(s.pages, int32_t(sizeof(MscriptPage)), n, n + 1));
  s.pageCount = n + 1;
  MscriptPage& p = s.pages[n];
  p.width = 1078;
  p.height = 1500;
  // In 1024ths of a pixel: about 21.02 pixels.
  p.spacing = 21524;
  return p;
}

// A system of the last page with staves 192 units apart, each linked to its own index.
inline MscriptSystem& AddSystem(MscriptScore& s, int32_t staves, int32_t top = 100) {
  // Needs a page already added; with none the index would be -1.
  MscriptPage& p = s.pages[s.pageCount - 1];
  const int32_t n = p.systemCount;
  if (n == 0) EXPECT_TRUE(HeapAllocZeroed(p.systems, int32_t(sizeof(MscriptSystem))));
  else EXPECT_TRUE(HeapResizeArray(p.systems, int32_t(sizeof(MscriptSystem)), n, n + 1));
  p.systemCount = n + 1;
  MscriptSystem& sys = p.systems[n];
  // Comes before the fields are filled, so that nothing it sets can overwrite them.
  InitSystem(sys);
  sys.top = top;
  sys.left = 88;
  sys.width = 772;
  // One stave is 64 units high and the next starts 192 further down: two staves make 256.
  sys.height = 64 + 192 * (staves - 1);
  EXPECT_TRUE(HeapAllocZeroed(sys.staves, staves * int32_t(sizeof(MscriptStave))));
  sys.staveCount = staves;
  for (int32_t k = 0; k < staves; ++k) {
    MscriptStave& st = sys.staves[k];
    InitStave(st);
    st.top = top + 192 * k;
    st.left = 88;
    st.width = 772;
    st.stavelink = k;
    st.chainstave = k;
  }
  return sys;
}

// As with pages and systems, adding a bar may move the array, so finish with one bar before adding
// the next.
inline MscriptBar& AddBar(MscriptStave& st) {
  const int32_t n = st.barCount;
  if (n == 0) EXPECT_TRUE(HeapAllocZeroed(st.bars, int32_t(sizeof(MscriptBar))));
  else EXPECT_TRUE(HeapResizeArray(st.bars, int32_t(sizeof(MscriptBar)), n, n + 1));
  st.barCount = st.barCapacity = n + 1;
  InitBar(st.bars[n]);
  return st.bars[n];
}

inline MscriptBarItem Blank(uint8_t tag) {
  MscriptBarItem it;
  std::memset(static_cast<void*>(&it), 0, sizeof it);
  // Set after the memset, which would wipe it.
  it.tag = tag;
  return it;
}

// A one-note chord whose heads stand at the column; its beam id is the column unless given.
inline MscriptBarItem Note(int32_t column, int32_t p, uint8_t shape = ShapeSolid, bool up = true, int32_t flags = 0,
                           int32_t beam = -1) {
  MscriptBarItem it = Blank(TagChord);
  MscriptChord& c = it.chord;
  InitChord(c);
  c.notes[0].p = p;
  c.notes[0].shape = shape;
  c.stemup = up ? 1 : 0;
  c.nflags = flags;
  // Notes at different columns thus fall into different beam groups by default.
  c.beamId = beam >= 0 ? beam : column;
  c.headend = p;
  // The stem ends seven positions from the head, at 8 units a position with 32 the middle line,
  // and 10 units to the right for an up stem, to the left for a down stem. For p = 2 at column 100
  // that is height -8, column 110 going up, and height 104, column 90 going down.
  c.flagposn = MakeStavePoint(up ? 8 * (p - 7) + 32 : 8 * (p + 7) + 32, up ? column + 10 : column - 10);
  return it;
}

// A rest is a chord item too, told apart by its shape; its flag point is the rest's own place,
// with no stem length added.
inline MscriptBarItem Rest(int32_t column, uint8_t shape, int32_t p = 0) {
  MscriptBarItem it = Blank(TagChord);
  MscriptChord& c = it.chord;
  InitChord(c);
  c.notes[0].p = p;
  c.notes[0].shape = shape;
  c.virtualstem = 1;
  c.stemup = 0;
  c.beamId = column;
  c.headend = p;
  c.flagposn = MakeStavePoint(8 * p + 32, column);
  return it;
}

// Beams the chords (in this order) into one group of the id, each with the beam count.
inline void Beam(std::initializer_list<MscriptBarItem*> chords, int32_t id, int32_t beams = 1) {
  // Writes through the pointers, while Bar copies its items: beam the items before handing them to
  // Bar, or pass the bar's own.
  const int32_t n = int32_t(chords.size());
  int32_t i = 0;
  for (MscriptBarItem* it : chords) {
    MscriptChord& c = it->chord;
    c.beamId = id;
    c.nofnodes = n;
    c.nflags = 0;
    // The outer sides of the group get no beams: three chords with two beams have left and right
    // counts 0 and 2, 2 and 2, 2 and 0.
    c.nofleft = i == 0 ? 0 : beams;
    c.nofright = i == n - 1 ? 0 : beams;
    ++i;
  }
}

inline MscriptBarItem Barline(int32_t column, uint8_t type = BarSingle, bool invented = false) {
  MscriptBarItem it = Blank(TagBarline);
  it.barline.type = type;
  it.barline.leftlinex = column;
  it.barline.rightlinex = column + 4;
  it.barline.invented = invented;
  return it;
}

inline MscriptBarItem TimeSig(int32_t column, int32_t top, int32_t bottom) {
  MscriptBarItem it = Blank(TagTimeSignature);
  it.timeSignature.top = top;
  it.timeSignature.bottom = bottom;
  // 32 is half the stave's height of 64, so the signature is centred on the middle line.
  it.timeSignature.centre = MakeStavePoint(32, column);
  return it;
}

inline MscriptBarItem Clef(int32_t column, uint8_t shape, int32_t pitchposn = 2) {
  MscriptBarItem it = Blank(TagClef);
  it.clef.shape = shape;
  it.clef.pitchposn = pitchposn;
  it.clef.centre = MakeStavePoint(32, column);
  return it;
}

inline MscriptBarItem Key(int32_t column, int32_t key) {
  MscriptBarItem it = Blank(TagKeySignature);
  it.keySignature.key = key;
  it.keySignature.centre = MakeStavePoint(32, column);
  return it;
}

// A bar of the items in order (the caller ends it with its bar line).
inline MscriptBar& Bar(MscriptStave& st, std::initializer_list<MscriptBarItem> items) {
  // The bar is returned by reference and stays good until the next bar is added to the stave.
  MscriptBar& bar = AddBar(st);
  for (const MscriptBarItem& it : items) {
    EXPECT_TRUE(AppendBarItem(bar));
    // AppendBarItem has already raised the count, so the new slot is the last one.
    bar.items[bar.itemCount - 1] = it;
  }
  return bar;
}

inline MscriptChord& ChordAt(MscriptBar& bar, int32_t item) {
  // A wrong tag is reported, but the chord is returned all the same; the index itself is not
  // checked.
  EXPECT_EQ(bar.items[item].tag, TagChord);
  return bar.items[item].chord;
}

inline std::string Text(Rational r) {
  // Unset is tested first, before the value is treated as a fraction. The rest are normalised so
  // that equal values compare as equal strings.
  if (IsRationalUnset(r)) return "unset";
  r = NormaliseRational(r);
  return std::to_string(RationalNumerator(r)) + "/" + std::to_string(RationalDenominator(r));
}

}  // namespace oc
