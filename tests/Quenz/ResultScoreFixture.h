// A page of hand-placed staves for the result-score tests: a clean engine with its heap, a blank
// page and a page interline, and small makers of chords.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "EngineFixture.h"
#include "Quenz/Findscal.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Mscript.h"
#include "Quenz/MscriptRead.h"
#include "Quenz/ResultSources.h"

class ResultScoreTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    quenz::ResetResultScoreSources();
    ASSERT_TRUE(quenz::HeapInit());
    SetBlankPage(2000, 1200);
  }
  void TearDown() override {
    quenz::MscriptFree(quenz::ResultScore);
    quenz::ResetResultScoreSources();
    EngineTest::TearDown();
  }

  // Five-line staves of the given interline (pixels), columns 100 to 1900, one per top row, with
  // their system numbers; the page interline follows.
  void PlaceStaves(const std::vector<int32_t>& tops, const std::vector<int32_t>& systems, int32_t interline = 16) {
    for (size_t i = 0; i < tops.size(); ++i) AddStave(5, 100, 1900, tops[i], interline, systems[i], 0, 2000);
    quenz::SetPageInterline(interline * 1024);
  }
  void StartScore() {
    quenz::MscriptInit("test");
    quenz::MscriptAddPage("page.tif");
  }
};

// A one-note chord of the given shape with its stem at the column (rows top to bottom).
inline quenz::MscriptChord MakeChord(int32_t column, uint8_t shape = quenz::ShapeSolid, int32_t beam = 0,
                                     int32_t top = 100, int32_t bottom = 140) {
  quenz::MscriptChord c;
  quenz::InitChord(c);
  c.notes[0].shape = shape;
  c.beamId = beam;
  c.stemUpperEnd = quenz::PackPoint(column, top);
  c.stemLowerEnd = quenz::PackPoint(column, bottom);
  return c;
}

inline quenz::MscriptBarlineInput MakeBarline(int32_t column, uint8_t type = quenz::BarSingle, bool invented = false) {
  return quenz::MscriptBarlineInput{type, column, column - 100, column - 100, uint8_t(invented)};
}
