// A bar of synthetic ink at the standard staff size (a chord with a second and an accidental,
// beamed eighths and a sixteenth, a dotted rest, a slur, a hairpin and a whole note on ledger
// lines) drawn offscreen and compared with the committed picture; the drawing is also left beside
// the test run.
#include "input/InkTestSupport.h"
#include "InkBarPicture.h"
#include "SynthesisTestSupport.h"

#include "handwriting/InkBeamsAndSlurs.h"
#include "handwriting/InkNoteSynthesis.h"

#include <string>

namespace {

class InkSynthesisPicturesTest : public InkTest
{
};

TEST_F(InkSynthesisPicturesTest, ASyntheticBarLooksAsItDid)
{
    MakeParts(1, 2);
    CInkBar* bar = barAtIndex(0, 1);
    NotationWriterContext w;
    initWriterContext(&w, bar);
    w.targets[0] = WriterTarget{0, 0, bar};
    const double s = staffLineSpacing(0, staffRowOfPart(0));
    auto x = [s](double spacings) { return static_cast<int32_t>(spacings * s); };

    InkChord chord = TestChord({30, 31, 34}, 5, x(3), 0);
    chord.notes[2].accidental = 2;
    chord.articulations[0] = 1;
    chord.articulationCount = 1;
    w.pendingChords[0] = {chord};
    ASSERT_TRUE(writeNoteGroupInk(&w, 0));
    w.pendingChords[0] = {TestChord({28}, 4, x(8), 8), TestChord({30}, 4, x(11), 8), TestChord({33}, 3, x(14), 8)};
    ASSERT_TRUE(writeNoteGroupInk(&w, 0));
    w.firstNoteX = static_cast<int16_t>(x(16));
    ASSERT_TRUE(writeRestInk(&w, 0, 0, 5, 384, 1, 0, 0, nullptr));
    const int32_t top = staffTopY(0, staffRowOfPart(0));
    const InkRect slur{top - x(1.5), x(8), top - x(1.5), x(15)};
    w.slurStarts[0][0][0] = 0x80000000u;
    ASSERT_TRUE(writeSlurInk(&w, 0, 0, 0, &slur));
    const InkRect hairpin{top + x(6), x(3), top + x(6), x(13)};
    ASSERT_TRUE(writeHairpinInk(&w, &hairpin));
    w.pendingChords[0] = {TestChord({22}, 7, x(22), 8)};
    ASSERT_TRUE(writeNoteGroupInk(&w, 0));
    rebeamBarInk(bar);
    refitSlursInBar(bar);

    const int32_t width = x(26), height = staffRowHeight(staffRowOfPart(0));
    const QImage image = DrawInkBar(bar, staffRowOfPart(0), width, height);
    ExpectCommittedPicture(image, "synthetic-bar.png");
}

} // namespace
