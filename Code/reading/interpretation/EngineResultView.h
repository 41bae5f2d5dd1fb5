// The reading side's view of the engine's result score for the page being read: what the record
// converters read of its systems, staves, bars and objects, and of the engine stave table. The
// engine's own result score is read by default; tests and the test-page tools install a score of
// their own making through the same view.
#pragma once

#include <cstdint>

using EngineKey = uint64_t;                    // the engine's object key
constexpr EngineKey kNoEngineKey = ~EngineKey(0);

// Page box of an engine object; x1 and y1 are exclusive.
struct EngineBox {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct EngineHead {
    int8_t staveOffset = 0;     // in staves from the stave it was read on
    int32_t position = 0;       // the engine's position: 16 less the candidate's step
    EngineKey object = kNoEngineKey;
    uint8_t accidental = 0;     // 1-7: sharp, flat, natural, double sharp, double flat, natural-sharp, natural-flat
    EngineKey accidentalKeys[2] = {kNoEngineKey, kNoEngineKey};
    uint8_t kind = 0;           // 0-3 heads (breve to black), 4 small head, 5-12 rests, 13 multi-bar rest
    uint8_t stemOnRight = 0;    // the stem stands at the head's right side
};

constexpr int32_t kEngineChordHeads = 10;
constexpr int32_t kEngineChordMarkKeys = 8;
constexpr int32_t kEngineBarChords = 100;

struct EngineChord {
    int32_t barCount = 0;       // multi-bar rest
    int32_t dotCount = 0;
    // Accent, staccato, marcato, staccatissimo, tenuto, pause, up-bow, down-bow.
    uint8_t markFlags[8] = {};
    int32_t headCount = 0;
    EngineHead heads[kEngineChordHeads];
    int32_t flagCount = 0;
    int32_t beamsLeft = 0, beamsRight = 0;
    int32_t beamGroup = -1;     // chords of one beam share it; -1 unbeamed
    uint8_t hasStem = 0, stemUp = 0;
    int32_t stemTopY = 0, stemTopX = 0, stemBottomY = 0, stemBottomX = 0;
    // The objects of the chord's marks: one for each mark flag set, in flag order, then the others
    // (ornaments, a mark its heads carried twice).
    int32_t markKeyCount = 0;
    EngineKey markKeys[kEngineChordMarkKeys] = {};
};

struct EngineClef {
    int8_t kind = -1;           // 0 treble, 1 bass, 2 alto, 3/4 treble 8 up/down, 5/6 bass 8 up/down; -1 none
    int32_t line = 0;
    EngineKey object = kNoEngineKey;
};

struct EngineKeySignature {
    int32_t count = 0;          // positive sharps, negative flats
    EngineKey object = kNoEngineKey;
};

struct EngineTimeSignature {
    bool present = false;
    int32_t numerator = 0, denominator = 0;
    bool shownAsSymbol = false;
    EngineKey object = kNoEngineKey;
};

struct EngineBarline {
    bool present = false;
    int32_t kind = 0;           // 0 single, 1 double, 2 left repeat, 3 right repeat, 4 both repeats, 5 thin-thick
    int32_t x0 = 0, x1 = 0;
    bool omitted = false;
};

struct EngineSlur {
    int32_t y1 = 0, x1 = 0, y2 = 0, x2 = 0;
    int32_t radius = 0;         // negative: the arc bulges upward
};

struct EngineHairpin {
    uint8_t kind = 0;           // 0 the lines meet at the right end, 1 at the left end
    int32_t x1 = 0, yTop = 0, x2 = 0, yBottom = 0;
};

// Families of the other objects of a stave.
enum class EngineStaveObjects { Dynamics, LyricElements, FlowControls, FloatingSymbols };

class EngineResultView {
public:
    virtual ~EngineResultView() = default;
    virtual int32_t SystemCount() const = 0;
    virtual int32_t StaveCount(int32_t system) const = 0;
    virtual int32_t BarCount(int32_t system, int32_t stave) const = 0;
    // Fill out (room for max) and answer how many.
    virtual int32_t BarChords(int32_t system, int32_t stave, int32_t bar, EngineChord* out, int32_t max) const = 0;
    virtual int32_t BarClefs(int32_t system, int32_t stave, int32_t bar, EngineClef* out, int32_t max) const = 0;
    virtual int32_t BarKeySignatures(int32_t system, int32_t stave, int32_t bar, EngineKeySignature* out,
                                     int32_t max) const = 0;
    virtual EngineTimeSignature BarTimeSignature(int32_t system, int32_t stave, int32_t bar) const = 0;
    virtual EngineBarline BarBarline(int32_t system, int32_t stave, int32_t bar) const = 0;
    virtual int32_t ObjectCount(int32_t system, int32_t stave, EngineStaveObjects family) const = 0;
    virtual EngineBox ObjectBoxAt(int32_t system, int32_t stave, EngineStaveObjects family, int32_t i) const = 0;
    virtual int32_t SlurCount(int32_t system) const = 0;
    virtual EngineSlur Slur(int32_t system, int32_t i) const = 0;
    virtual int32_t HairpinCount(int32_t system, int32_t stave) const = 0;
    virtual EngineHairpin Hairpin(int32_t system, int32_t stave, int32_t i) const = 0;
    virtual EngineBox ObjectBox(EngineKey key) const = 0;
    virtual int32_t ObjectConfidence(EngineKey key) const = 0;   // percent
    // The engine stave table (same index as the reading task's stave records).
    virtual int32_t StaveLineY(int32_t stave, int32_t line, int32_t x) const = 0;
    virtual int32_t StaveInterline(int32_t stave) const = 0;       // 1/1024 pixel
    virtual int32_t StaveLineCount(int32_t stave) const = 0;
};

// The view the converters read: the installed one, else the engine's own result score.
const EngineResultView& EngineResults();
// Installs a view (null: back to the engine's own); the caller keeps it alive while installed.
void InstallEngineResults(const EngineResultView* view);
