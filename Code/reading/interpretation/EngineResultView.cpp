/*
 * Gives the rest of the program a read-only view of what the recognition engine found on the page
 * being read, translating the engine's result records into the Engine... structs at each call and
 * keeping no copy. Callers get the view from EngineResults(), ask for counts, then fetch bars,
 * objects, slurs or hairpins by index. Objects carry a key, which ObjectBox and ObjectConfidence
 * turn into a page box and a confidence. InstallEngineResults can put another implementation in
 * place of the engine's, and every later EngineResults() call then returns that one.
 */
#include "reading/interpretation/EngineResultView.h"

#include "Quenz/EngineDriver.h"
#include "Quenz/Findstav.h"
#include "Quenz/MscriptRead.h"

#include <algorithm>

namespace {

using namespace quenz;

// Page 0 is the page being read. The accessors stop the engine run on an index out of range, so the
// sizes are checked here first.
class ResultScoreView final : public EngineResultView {
public:
    int32_t SystemCount() const override { return GetMscriptPageCount() > 0 ? GetMscriptSystemCount(0) : 0; }
    int32_t StaveCount(int32_t s) const override
    {
        // The range checks build on one another: a bad system gives no staves, so no stave index
        // passes in BarCount, and no bar index passes in HasBar. One HasBar call therefore covers
        // s, k and b together.
        return s >= 0 && s < SystemCount() ? GetMscriptStaveCount(0, s) : 0;
    }
    int32_t BarCount(int32_t s, int32_t k) const override
    {
        return k >= 0 && k < StaveCount(s) ? GetMscriptBarCount(0, s, k) : 0;
    }
    bool HasBar(int32_t s, int32_t k, int32_t b) const { return b >= 0 && b < BarCount(s, k); }

    int32_t BarChords(int32_t s, int32_t k, int32_t b, EngineChord* out, int32_t max) const override
    {
        if (!HasBar(s, k, b))
            return 0;
        int32_t n = 0;
        const MscriptChord* chords = GetMscriptBarChords(0, s, k, b, &n);
        // At most max records are written. The return value is the number written, so a result
        // equal to max may mean that the bar holds more.
        n = std::min(n, max);
        for (int32_t i = 0; i < n; ++i)
            out[i] = Convert(chords[i]);
        return n;
    }
    int32_t BarClefs(int32_t s, int32_t k, int32_t b, EngineClef* out, int32_t max) const override
    {
        if (!HasBar(s, k, b))
            return 0;
        int32_t n = 0;
        const MscriptClef* clefs = GetMscriptBarClefs(0, s, k, b, &n);
        n = std::min(n, max);
        for (int32_t i = 0; i < n; ++i) {
            // Resets the whole record first, so a field not set below has its default and not what
            // the caller's array held before.
            out[i] = EngineClef{};
            out[i].kind = int8_t(clefs[i].shape);
            out[i].line = clefs[i].pitchposn;
            out[i].object = MakeMocgKey(clefs[i].symbolIndex, clefs[i].classCode);
        }
        return n;
    }
    int32_t BarKeySignatures(int32_t s, int32_t k, int32_t b, EngineKeySignature* out, int32_t max) const override
    {
        if (!HasBar(s, k, b))
            return 0;
        int32_t n = 0;
        const MscriptKeySignature* keys = GetMscriptBarKeySignatures(0, s, k, b, &n);
        n = std::min(n, max);
        for (int32_t i = 0; i < n; ++i) {
            out[i].count = keys[i].key;
            out[i].object = MakeMocgKey(keys[i].symbolIndex, keys[i].classCode);
        }
        return n;
    }
    EngineTimeSignature BarTimeSignature(int32_t s, int32_t k, int32_t b) const override
    {
        EngineTimeSignature t;
        if (!HasBar(s, k, b))
            return t;
        MscriptTimeSignature m{};
        bool found = false;
        GetMscriptBarTimeSignature(&m, 0, s, k, b, &found);
        // When the bar has no time signature the other fields come from the zeroed record, so
        // callers must test present before using them.
        t.present = found;
        t.numerator = m.top;
        t.denominator = m.bottom;
        t.shownAsSymbol = m.showasalpha != 0;
        t.object = MakeMocgKey(m.symbolIndex, m.classCode);
        return t;
    }
    EngineBarline BarBarline(int32_t s, int32_t k, int32_t b) const override
    {
        EngineBarline l;
        if (!HasBar(s, k, b))
            return l;
        MscriptBarline m{};
        bool found = false;
        GetMscriptBarBarline(&m, 0, s, k, b, &found);
        l.present = found;
        l.kind = m.type;
        // The result score keeps the bar line's column; its line objects have no page box of their own.
        l.x0 = m.origColumn - 1;
        // The box is three columns wide with x1 exclusive: a line at column 100 gives x0 = 99 and
        // x1 = 102, covering columns 99 to 101. Without a bar line the column is zero and the box
        // means nothing, so present has to be tested first.
        l.x1 = m.origColumn + 2;
        l.omitted = m.invented != 0;
        return l;
    }
    int32_t ObjectCount(int32_t s, int32_t k, EngineStaveObjects family) const override
    {
        if (k < 0 || k >= StaveCount(s))
            return 0;
        switch (family) {
        case EngineStaveObjects::Dynamics: return GetMscriptDynamicCount(0, s, k);
        case EngineStaveObjects::FlowControls: return GetMscriptFlowControlCount(0, s, k);
        case EngineStaveObjects::FloatingSymbols: return GetMscriptFloatingSymbolCount(0, s, k);
        // Lyrics are stored line by line, but callers see one flat list per stave. This sum must
        // run over the same lines in the same order as the walk in ObjectBoxAt, or indices and
        // elements would no longer match.
        case EngineStaveObjects::LyricElements: {
            int32_t n = 0;
            for (int32_t l = 0; l < GetMscriptLyricLineCount(0, s, k); ++l)
                n += GetMscriptLyricElementCount(0, s, k, l);
            return n;
        }
        }
        return 0;
    }
    // The indices go to the engine's accessors as they come, so s and k must be valid and i must
    // be below ObjectCount for the same family.
    EngineBox ObjectBoxAt(int32_t s, int32_t k, EngineStaveObjects family, int32_t i) const override
    {
        PackedPoint c0 = 0, c1 = 0;
        switch (family) {
        case EngineStaveObjects::Dynamics: {
            MscriptDynamic d{};
            GetMscriptDynamic(&d, 0, s, k, i);
            c0 = d.corners[0], c1 = d.corners[1];
            break;
        }
        case EngineStaveObjects::FlowControls: {
            MscriptFlowControl d{};
            GetMscriptFlowControl(&d, 0, s, k, i);
            c0 = d.corners[0], c1 = d.corners[1];
            break;
        }
        case EngineStaveObjects::FloatingSymbols: {
            MscriptFloatingSymbol d{};
            GetMscriptFloatingSymbol(&d, 0, s, k, i);
            c0 = d.corners[0], c1 = d.corners[1];
            break;
        }
        case EngineStaveObjects::LyricElements:
            for (int32_t l = 0; l < GetMscriptLyricLineCount(0, s, k); ++l) {
                int32_t n = GetMscriptLyricElementCount(0, s, k, l);
                // Turns the flat index into a line and an element by taking off the length of each
                // line passed. With lines of 3 and 4 elements, i = 5 is not in the first line,
                // becomes 2, and picks the third element of the second line.
                if (i < n) {
                    MscriptLyricElement e{};
                    GetMscriptLyricElement(&e, 0, s, k, l, i);
                    c0 = e.corners[0], c1 = e.corners[1];
                    break;
                }
                i -= n;
            }
            break;
        }
        return EngineBox{PointLow(c0), PointHigh(c0), PointLow(c1), PointHigh(c1)};   // row high
    }
    int32_t SlurCount(int32_t s) const override { return s >= 0 && s < SystemCount() ? GetMscriptSlurCount(0, s) : 0; }
    // Slurs are numbered per system, not per stave; i must be below SlurCount(s).
    EngineSlur Slur(int32_t s, int32_t i) const override
    {
        MscriptSlur m{};
        GetMscriptSlur(&m, 0, s, i);
        return EngineSlur{PointLow(m.leftEnd), PointHigh(m.leftEnd), PointLow(m.rightEnd), PointHigh(m.rightEnd),
                          m.pixelRadius};
    }
    // The engine keeps its hairpins among the stave's dynamics (the first two types).
    int32_t HairpinCount(int32_t s, int32_t k) const override
    {
        int32_t n = 0;
        for (int32_t i = 0; i < ObjectCount(s, k, EngineStaveObjects::Dynamics); ++i)
            n += IsHairpin(s, k, i);
        return n;
    }
    EngineHairpin Hairpin(int32_t s, int32_t k, int32_t i) const override
    {
        for (int32_t d = 0; d < ObjectCount(s, k, EngineStaveObjects::Dynamics); ++d) {
            // Only hairpins use up i, because the decrement is not reached for other dynamics. For
            // the list forte, crescendo, piano, diminuendo and i = 1, the crescendo lowers i to 0
            // and the diminuendo is returned with kind 0. An i past the last hairpin ends the loop
            // and gives an empty record.
            if (!IsHairpin(s, k, d) || i-- > 0)
                continue;
            MscriptDynamic m{};
            GetMscriptDynamic(&m, 0, s, k, d);
            return EngineHairpin{uint8_t(m.type == HairpinDim ? 0 : 1), PointLow(m.corners[0]), PointHigh(m.corners[0]),
                                 PointLow(m.corners[1]), PointHigh(m.corners[1])};
        }
        return {};
    }
    EngineBox ObjectBox(EngineKey key) const override
    {
        if (key == kNoEngineKey)
            return {};
        Box b = GetObjectImageBox(key);
        return EngineBox{PointLow(b.min), PointHigh(b.min), PointLow(b.max), PointHigh(b.max)};
    }
    int32_t ObjectConfidence(EngineKey key) const override
    {
        // The engine rates an object by cost, which is converted to a confidence here. The
        // no-object key gets 0 without asking the engine.
        return key == kNoEngineKey ? 0 : CostToConfidence(GetObjectCost(key));
    }
    int32_t StaveLineY(int32_t stave, int32_t line, int32_t x) const override
    {
        // The stave number here is an index into the stave finder's own list, checked against
        // GetStaveCount(), and not the system and stave pair used by the methods above.
        return stave >= 0 && stave < GetStaveCount() ? GetStaveLineY(stave, line, x) : 0;
    }
    int32_t StaveInterline(int32_t stave) const override
    {
        return stave >= 0 && stave < GetStaveCount() ? GetStaveInterline(stave) : 0;
    }

    int32_t StaveLineCount(int32_t stave) const override
    {
        // An unknown stave is taken to have the usual five lines, where the two methods above
        // answer 0.
        return stave >= 0 && stave < GetStaveCount() ? GetStaveLineCount(stave) : 5;
    }

private:
    bool IsHairpin(int32_t s, int32_t k, int32_t i) const
    {
        MscriptDynamic m{};
        GetMscriptDynamic(&m, 0, s, k, i);
        return m.type == HairpinDim || m.type == HairpinCres;
    }
    static EngineChord Convert(const MscriptChord& c)
    {
        EngineChord e;
        e.barCount = c.nofmmrestbars;
        e.dotCount = c.naugdots;
        // The order here is the flag numbering that MarkFlagOfClass returns, so the two must be
        // changed together.
        const uint8_t flags[8] = {c.accent, c.staccato, c.marcato, c.staccatissimo,
                                  c.tenuto, c.pause,    c.upbow,   c.downbow};
        std::copy(flags, flags + 8, e.markFlags);
        e.headCount = std::clamp(c.noteCount, 0, kEngineChordHeads);
        e.stemUp = c.stemup;
        // A stem counts only if the engine did not mark it virtual and its two ends differ.
        e.hasStem = !c.virtualstem && c.stemUpperEnd != c.stemLowerEnd;
        for (int32_t i = 0; i < e.headCount; ++i) {
            const MscriptNote& n = c.notes[i];
            EngineHead& h = e.heads[i];
            h.staveOffset = int8_t(n.staveoffset);
            h.position = n.p;
            h.object = n.object;
            h.accidental = n.accid;
            // The conversions to bool make any nonzero value compare equal to any other. A
            // normal-side head has the stem on its right when the stem is up and on its left when
            // it is down; a head displaced to the other side gets the opposite answer.
            h.kind = n.shape;
            // A head on the stem's normal side stands left of an up stem and right of a down stem.
            h.stemOnRight = uint8_t(bool(n.normalside) == bool(c.stemup));
        }
        e.flagCount = c.nflags;
        e.beamsLeft = c.nofleft;
        e.beamsRight = c.nofright;
        // A chord whose beam has a single node or none belongs to no group, shown by -1.
        e.beamGroup = c.nofnodes > 1 ? c.beamId : -1;
        // Stem ends are packed the other way round from the box corners above: here the column is
        // the high half and the row the low half.
        e.stemTopX = PointHigh(c.stemUpperEnd), e.stemTopY = PointLow(c.stemUpperEnd);
        e.stemBottomX = PointHigh(c.stemLowerEnd), e.stemBottomY = PointLow(c.stemLowerEnd);
        // Has to follow the copying of markFlags, which it reads to order the keys.
        MarkKeysInFlagOrder(c, e);
        return e;
    }
    // The classes of the articulation symbols behind each of the chord's eight mark flags.
    static int32_t MarkFlagOfClass(int32_t cls)
    {
        switch (cls) {
        case 100: return 0;              // accent
        case 101: return 1;              // staccato
        case 102: case 103: return 2;    // marcato
        case 104: case 105: return 3;    // staccatissimo
        case 106: return 4;              // tenuto
        case 107: case 108: return 5;    // pause
        case 109: return 6;              // up-bow
        case 110: return 7;              // down-bow
        default: return -1;              // ornaments
        }
    }
    // The chord's mark objects, ordered as its flags are: the object of each flag set, in flag order,
    // and then the others (ornaments, a mark the heads carried twice). The marks are attached flag
    // by flag and each takes the next key, so each gets the box of its own symbol, not of the one
    // that happened to come first on the heads.
    static void MarkKeysInFlagOrder(const MscriptChord& c, EngineChord& e)
    {
        const int32_t n = std::clamp(c.articulationCount, 0, kMaxChordArticulations);
        bool taken[kMaxChordArticulations] = {};
        e.markKeyCount = 0;
        // Takes at most one object per set flag. If accent and staccato are set and the
        // articulations are staccato, ornament, accent, the keys come out as accent, staccato,
        // ornament.
        for (int32_t f = 0; f < 8; ++f) {
            if (!e.markFlags[f])
                continue;
            for (int32_t i = 0; i < n; ++i)
                if (!taken[i] && MarkFlagOfClass(MocgKeyKind(c.articulations[i])) == f) {
                    taken[i] = true;
                    e.markKeys[e.markKeyCount++] = c.articulations[i];
                    break;
                }
        }
        // The leftovers keep the engine's order and are dropped once markKeys is full.
        for (int32_t i = 0; i < n && e.markKeyCount < kEngineChordMarkKeys; ++i)
            if (!taken[i])
                e.markKeys[e.markKeyCount++] = c.articulations[i];
    }
};

// Null means that the engine's own results are used. The pointer does not own the view.
const EngineResultView* installed = nullptr;

}  // namespace

// The choice is made at each call, so a reference kept from before an install still refers to the
// earlier view.
const EngineResultView& EngineResults()
{
    static const ResultScoreView engine;
    return installed ? *installed : engine;
}

// The caller keeps ownership and must leave the view alive while it is installed; passing null
// brings back the engine's results.
void InstallEngineResults(const EngineResultView* view) { installed = view; }
