// Joint costs: heads on stems, beam ends on stems (with the rule for the gap between two staves),
// the tolerance cost, ledgers, key signatures after clefs.
#include <gtest/gtest.h>

#include "GraphFixture.h"
#include "Quenz/joints.h"

namespace {

using quenz::JointCost;
using quenz::JointFirstLabel;
using quenz::JointSecondLabel;
using quenz::JointWord;
using quenz::kNoJoint;

class Joints : public GraphTest {};

TEST_F(Joints, AHeadOnAStemsLineIsLabelledByWhereItSits) {
  Page(20);
  struct Case {
    const char* name;
    int32_t stemTop, stemBottom, headRow;
    int32_t shape;
    bool joins;
    // The stem's label tells where the head meets it: 9 at its top, 10 at its bottom, 11 in
    // between. At interline 20, a head at row 240 on a stem from 210 lies 30 pixels down, or 1.5
    // interlines, and gets 11.
    int32_t stemLabel;
  } cases[] = {
      {"at the top of a down-stem", 240, 310, 240, quenz::kHeadFilled, true, 9},
      {"1.5 interlines below the top", 210, 280, 240, quenz::kHeadFilled, true, 11},
      {"a hollow head", 240, 310, 240, quenz::kHeadHollow, true, 9},
      {"a whole note takes no stem", 240, 310, 240, quenz::kHeadWhole, false, 0},
      {"a stem shorter than three interlines around the head", 220, 260, 240, quenz::kHeadFilled, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new page for each case, so that ink and objects from the previous one cannot affect the
    // joint.
    Page(20);
    Ink(c.stemTop, 300, c.stemBottom + 1, 302);
    Ink(c.headRow - 6, 300, c.headRow + 7, 321);
    int32_t stem = Stem(c.stemTop, c.stemBottom, 300);
    int32_t head = Head(300, 321, c.headRow, c.shape);
    JointWord w = quenz::HeadStemJointByStem(head, stem);
    if (!c.joins) {
      EXPECT_EQ(w, kNoJoint);
      continue;
    }
    EXPECT_EQ(JointFirstLabel(w), 4) << "stem at the head's left edge";
    EXPECT_EQ(JointSecondLabel(w), c.stemLabel);
    EXPECT_EQ(JointCost(w), 100) << "touching ink costs the least";
  }
}

TEST_F(Joints, AnUpStemAtTheHeadsRightEdgeJoinsAtItsBottom) {
  Page(20);
  Ink(170, 320, 241, 322);
  Ink(234, 300, 247, 321);
  int32_t stem = Stem(170, 240, 320);
  int32_t head = Head(300, 320, 240);
  JointWord w = quenz::HeadStemJointByStem(head, stem);
  // The head's label gives the side: 6 for a stem at its right edge, against 4 at its left. The
  // stem ends at row 240, the head's own row, hence label 10 for the stem.
  EXPECT_EQ(JointFirstLabel(w), 6);
  EXPECT_EQ(JointSecondLabel(w), 10);
  EXPECT_LT(JointCost(w), 1024);
}

// A beam whose left end lies a given number of pixels right of the stem, on a page of interline
// 100 (0.3 interline = 30 pixels).
TEST_F(Joints, ABeamEndJoinsUpToThreeTenthsOfAnInterlineBesideTheStem) {
  struct Case {
    int32_t offset;
    // The limits differ by side. The beam may begin up to 30 pixels right of the stem, but it may
    // also reach up to 50 pixels, half an interline, past it to the left.
    bool joins;
  } cases[] = {{0, true}, {30, true}, {31, false}, {-50, true}, {-51, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    Page(100, 1, 1300, 900);
    Ink(300, 600, 701, 602);
    // The beam's ink starts at column 540 in each case, left of the furthest registered end at
    // 549. Ink therefore touches the stem throughout, and only the registered end varies.
    Ink(290, 540, 311, 1000);
    int32_t stem = Stem(300, 700, 600);
    int32_t beam = quenz::AddBeam(At(300, 600 + c.offset), At(300, 1000), 20 * 1024, 100);
    JointWord w = quenz::BeamStemJointByStem(beam, stem);
    if (!c.joins) {
      EXPECT_EQ(w, kNoJoint);
      continue;
    }
    EXPECT_EQ(JointFirstLabel(w), 4) << "stem at the beam's left end";
    EXPECT_EQ(JointSecondLabel(w), 1) << "beam at the stem's top";
    EXPECT_LT(JointCost(w), 1024);
  }
}

TEST_F(Joints, ABeamEndBetweenTwoStavesOfASystemNeedsAClearTouch) {
  // Stave 0's bottom line at row 280, stave 1's top line at 360; the beam end at row 320.
  struct Case {
    int32_t staves;
    int32_t offset;  // pixels between the stem and the beam's left end
    // Three tenths of an interline are 6 pixels here, so 4 would normally join, as it does with
    // one stave. Between two staves the same 4 is refused while 2 still passes.
    bool joins;
  } cases[] = {{2, 0, true}, {2, 2, true}, {2, 4, false}, {1, 4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.staves << " staves, offset " << c.offset);
    Page(20, c.staves);
    Ink(300, 300, 401, 302);
    Ink(315, 296, 326, 520);
    int32_t stem = Stem(300, 400, 300);
    int32_t beam = quenz::AddBeam(At(320, 300 + c.offset), At(320, 500), 10 * 1024, 100);
    EXPECT_EQ(quenz::BeamStemJointByStem(beam, stem) != kNoJoint, c.joins);
  }
}

TEST_F(Joints, ToleranceCostAtTheCentreAndAtItsEdges) {
  Page(20);
  struct Case {
    int32_t dy, ty, dx, tx;
    // The base cost grows with the tolerances and is held between 10 and 1024; 1025 marks a
    // refusal. An offset uses up room: 10 of 20 leaves half, so 125 becomes 250. The sign of the
    // offset does not matter, and offsets of 19 of 20 on both axes leave too little even though
    // each is inside its limit.
    int32_t cost;
  } cases[] = {
      {0, 20, 0, 20, 125},    // 125 x sqrt(ty x tx) / interline
      {0, 40, 0, 10, 125},
      {0, 1, 0, 1, 10},       // 6.25, held at the least cost
      {0, 200, 0, 200, 1024}, // 1250, held at no better than nothing
      {10, 20, 0, 20, 250},   // half the room left doubles it
      {21, 20, 0, 20, 1025},  // outside
      {0, 20, -21, 20, 1025},
      {19, 20, 19, 20, 1025}, // too little room left
  };
  for (const Case& c : cases) EXPECT_EQ(quenz::ToleranceCost(c.dy, c.ty, c.dx, c.tx), c.cost) << c.dy << " " << c.dx;
  // Tolerances must be positive; zero aborts as well as a negative one.
  EXPECT_ENGINE_ABORT(quenz::ToleranceCost(0, 0, 0, 20));
  EXPECT_ENGINE_ABORT(quenz::ToleranceCost(0, 20, 0, -1));
}

TEST_F(Joints, LedgersJoinTheirNeighbourOnTheSameSideAndTheHeadsOnThem) {
  Page(20);
  // Rows of the positions above (-6 at 180, -8 at 160) and below (6 at 300) the stave.
  int32_t a = quenz::AddLedgerLine(quenz::LedgerRecord{180, 100, 130, 0, 0, -6});
  int32_t b = quenz::AddLedgerLine(quenz::LedgerRecord{160, 100, 130, 0, 0, -8});
  int32_t below = quenz::AddLedgerLine(quenz::LedgerRecord{300, 100, 130, 0, 0, 6});
  int32_t far = quenz::AddLedgerLine(quenz::LedgerRecord{140, 100, 130, 0, 0, -10});
  // Columns 115 to 145 share only 15 pixels with 100 to 130, short of the interline of 20.
  int32_t shifted = quenz::AddLedgerLine(quenz::LedgerRecord{160, 115, 145, 0, 0, -8});
  JointWord w = quenz::LedgerLedgerJoint(a, b);
  EXPECT_EQ(JointCost(w), 1024);
  EXPECT_EQ(JointFirstLabel(w), 7) << "nearer the stave";
  EXPECT_EQ(JointSecondLabel(w), 8);
  // The labels follow the argument order, so swapping the ledgers swaps 7 and 8.
  EXPECT_EQ(JointFirstLabel(quenz::LedgerLedgerJoint(b, a)), 8);
  EXPECT_EQ(quenz::LedgerLedgerJoint(a, below), kNoJoint) << "opposite sides";
  EXPECT_EQ(quenz::LedgerLedgerJoint(a, far), kNoJoint) << "four positions apart";
  EXPECT_EQ(quenz::LedgerLedgerJoint(a, shifted), kNoJoint) << "overlap under one interline";
  EXPECT_EQ(quenz::LedgerLedgerJoint(a, a), kNoJoint);
  struct Case {
    int32_t ledger, headLeft, headRow;
    // A head may sit on the ledger or beyond it, away from the stave, but not on the stave's side.
    // Above the stave, rows 180, 170 and 166 join and 185 does not; below it the direction is
    // mirrored, with 314 joining and 315, 15 pixels out, refused. Sideways, the head may stick out
    // 3 pixels left of the ledger, as at column 97, but not 4.
    bool joins;
  } cases[] = {
      {a, 105, 180, true},  {a, 105, 170, true},   {a, 105, 185, false}, {a, 105, 166, true},
      {a, 96, 180, false},  {a, 97, 180, true},    {below, 105, 310, true}, {below, 105, 290, false},
      {below, 105, 314, true}, {below, 105, 315, false},
  };
  for (const Case& c : cases) {
    int32_t head = Head(c.headLeft, c.headLeft + 20, c.headRow);
    EXPECT_EQ(quenz::LedgerHeadJoint(c.ledger, head) != kNoJoint, c.joins) << c.headLeft << "," << c.headRow;
  }
}

TEST_F(Joints, KeySignaturesStartWhereTheirClefWantsThem) {
  struct Case {
    int32_t clef, line, keySignature, position;
    bool fits;
  } cases[] = {
      {80, 2, 503, -4, true},  {80, 2, 513, 0, true},   {80, 2, 503, -2, false}, {81, -2, 502, -2, true},
      {81, -2, 512, 2, true},  {81, -2, 503, -4, false}, {82, -4, 501, 0, true},  {82, -4, 511, -3, true},
      {82, -2, 501, 2, true},  {82, -2, 511, -1, true},  {82, 0, 501, -3, true},  {82, 0, 511, 1, true},
      {82, 2, 501, -1, true},  {82, 2, 511, 3, true},    {82, 4, 501, 1, true},   {82, 4, 511, -2, true},
      {82, 1, 501, -3, false}, {82, 0, 501, 0, false},   {90, 0, 501, -4, false}, {80, 2, 90, -4, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(quenz::KeySignatureFitsClef(c.clef, c.line, c.keySignature, c.position), c.fits)
        << c.clef << " on " << c.line << ", " << c.keySignature << " at " << c.position;
}

TEST_F(Joints, ThreeSharpsFromTheTopLineJoinATrebleClefButNotABassClef) {
  Page(20);
  int32_t treble = Symbol(80, 170, 20, 300, 60);
  int32_t bass = Symbol(81, 200, 20, 260, 60);
  int32_t sharps = Symbol(503, 190, 70, 250, 110, 300, RowOf(-4));
  JointWord w = quenz::KeySignatureClefJoint(sharps, treble);
  EXPECT_EQ(JointCost(w), 400);
  EXPECT_EQ(JointFirstLabel(w), 11);
  // Three sharps starting at position -4 suit the treble clef but not the bass clef, although both
  // clefs stand at the same distance.
  EXPECT_EQ(quenz::KeySignatureClefJoint(sharps, bass), kNoJoint);
  // The gap from the clef's right edge at 60 to column 200 is 140 pixels, or seven interlines.
  int32_t farAway = Symbol(503, 190, 200, 250, 240, 300, RowOf(-4));
  EXPECT_EQ(quenz::KeySignatureClefJoint(farAway, treble), kNoJoint) << "more than six interlines after the clef";
}

TEST_F(Joints, ALineCrossingASegmentConflicts) {
  Page(20);
  int32_t stem = Stem(210, 300, 400);
  EXPECT_EQ(quenz::StemCrossesSegment(225, 390, 415, stem), quenz::kConflict);
  EXPECT_EQ(quenz::StemCrossesSegment(205, 390, 415, stem), kNoJoint) << "above the stem";
  EXPECT_EQ(quenz::StemCrossesSegment(225, 401, 415, stem), kNoJoint) << "beside the segment";
  // Row 300 is the stem's last row and the segment is the single column 400, so both limits are
  // tested at once.
  EXPECT_EQ(quenz::StemCrossesSegment(300, 400, 400, stem), quenz::kConflict) << "ends inclusive";
}

TEST_F(Joints, FindPixelUpStopsAtInkOrTheLimit) {
  Page(20);
  Ink(100, 50, 101, 51);
  EXPECT_EQ(quenz::FindPixelUp(150, 50, 0), 100);
  EXPECT_EQ(quenz::FindPixelUp(150, 50, 120), 120);
  // A limit below the start row leaves nothing to search, and the start row itself comes back.
  // Otherwise the result is the first black row or the limit, whichever is met first, so a caller
  // cannot tell ink from the limit when both fall on the same row.
  EXPECT_EQ(quenz::FindPixelUp(150, 50, 160), 150) << "nothing above to search";
  EXPECT_ENGINE_ABORT(quenz::FindPixelUp(100, 50, 0)) << "a black start pixel";
}

}  // namespace
