/*
 * Does the arithmetic and the choices by which tracks are laid out on pages. Sizes are tried from
 * large to small, a spacing is searched for a system, finished page variants are compared by how
 * evenly their systems are filled, and leftover height is shared among the staves. The layout
 * state is prepared from the global track model, and its opening items are read with the stream
 * version in LayoutRun, so both must be set before that. Page measures come in tenths of a
 * millimetre, margins in millimetres, and pixel results follow from the dpi.
 */
#include "tracks/PageLayout.h"

#include "reading/interpretation/StaveStreamItems.h"
#include "score/InstrumentDictionary.h"
#include "tracks/ScoreToTracks.h"

#include <algorithm>
#include <cmath>

// Adding 0.5 before the cut rounds to the nearest pixel for values from 0 up: 10 mm at 300 dpi is
// 118.11, which gives 118.
int32_t LayoutPixels(double millimetres, double dpi)
{
    return static_cast<int32_t>(millimetres * dpi / 25.4 + 0.5);
}

double SystemHeightEstimate(double staveSize, int32_t totalStaves)
{
    return staveSize * 2.32 * totalStaves;
}

// The sizes are 6, 4.5, 3.375 and 2.53125, the last one twice. A try whose estimate exceeds the
// room is marked as skipped but stays in the list, so the result has five entries and the index
// tells which try it is.
std::vector<LayoutTry> PlanLayoutTries(int32_t totalStaves, int32_t pageHeight, double top, double bottom)
{
    std::vector<LayoutTry> tries;
    double size = 6.0;
    const double room = pageHeight / 10.0 - top - bottom;
    for (int n = 0; n < 5; ++n) {
        // The fifth try keeps the smallest size and sets the staves at a fixed distance instead.
        if (n >= 1 && n <= 3) size *= 0.75;
        LayoutTry t;
        t.staveSize = size;
        t.strictFit = n < 4;
        t.skipped = SystemHeightEstimate(size, totalStaves) > room;
        tries.push_back(t);
    }
    return tries;
}

LayoutMargins LayoutMarginsFor(int32_t pageHeight, int32_t setupHeight, int32_t setupTop, int32_t setupBottom)
{
    LayoutMargins m;
    if (setupHeight <= 0) return m;   // no page setup, or one that cannot scale
    // Single precision, as the page recogniser computes its page values.
    const float scale = static_cast<float>(pageHeight) / static_cast<float>(setupHeight);
    // The setup's margin is scaled to the page but not allowed below 18.5 mm: on an unscaled page
    // a setting of 200 gives 20 mm, while 100 gives 10 and is raised to 18.5.
    m.top = std::max(18.5, static_cast<double>(static_cast<float>(setupTop) / 10.0f * scale));
    m.bottom = std::max(13.0, static_cast<double>(static_cast<float>(setupBottom) / 10.0f * scale));
    return m;
}

// Converts the millimetres between the margins into layout units, undoing the scale that PageX
// applies. At size 6 the divisor is 0.75, so 180 mm hold 240 units; at size 3 they hold 480.
double LayoutLineWidth(int32_t pageWidth, const LayoutMargins& margins, double staveSize)
{
    if (staveSize <= 0) return 0;
    return (pageWidth / 10.0 - margins.left - margins.right) / (staveSize * 0.75 / 6);
}

// Gives 0 when the compared voices stand at the same place, -1 when at least one voice of a is
// behind its counterpart in b, and 1 otherwise. One voice behind outweighs others that are ahead.
int CompareLayoutProgress(const LayoutState& a, const LayoutState& b, uint32_t trackCount)
{
    trackCount = std::min(trackCount, kMaxTracks);
    auto same = [](const VoiceCursor& x, const VoiceCursor& y) {
        return x.noteIndex == y.noteIndex && x.mainEventIndex == y.mainEventIndex &&
               x.extraEventIndex == y.extraEventIndex && x.barOffset == y.barOffset;
    };
    bool equal = true;
    for (uint32_t t = 0; t < trackCount && equal; ++t)
        for (uint32_t s = 0; s < kLayoutStaves && equal; ++s)
            for (uint32_t v = 0; v < kLayoutVoices && equal; ++v)
                equal = same(a.tracks[t].staves[s].voices[v], b.tracks[t].staves[s].voices[v]);
    if (equal) return 0;
    for (uint32_t t = 0; t < trackCount; ++t)
        for (uint32_t s = 0; s < kLayoutStaves; ++s)
            for (uint32_t v = 0; v < kLayoutVoices; ++v) {
                const VoiceCursor& x = a.tracks[t].staves[s].voices[v];
                const VoiceCursor& y = b.tracks[t].staves[s].voices[v];
                if (x.noteIndex < y.noteIndex) return -1;
                if (x.noteIndex == y.noteIndex &&
                    (x.mainEventIndex < y.mainEventIndex || x.extraEventIndex < y.extraEventIndex || x.barOffset < y.barOffset))
                    return -1;
            }
    return 1;
}

// Returns the index of the chosen variant, or -1 when none has a system. Fewer loose systems win,
// then the smaller spread of the spacing factors.
int ChoosePageVariant(const std::vector<PageVariant>& variants, bool firstPage, bool singleStaff)
{
    int best = -1;
    int bestLoose = 0;
    double bestDeviation = 0;
    bool bestHadSeveral = false;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        const std::vector<SystemFit>& systems = variants[i].systems;
        const std::size_t n = systems.size();
        if (n == 0) continue;
        double sum = 0, squares = 0;
        int loose = 0;   // systems that could not be widened to fill their line
        for (const SystemFit& f : systems) {
            sum += f.spacing;
            squares += f.spacing * f.spacing;
            if (f.slack > 0.5) ++loose;
        }
        const double mean = sum / n;
        // Rounding can leave a tiny negative variance for equal factors: that spread is 0.
        const double deviation = std::sqrt(std::max(0.0, (squares - mean * mean * n) / n));
        // A variant with one system has no spread, so evenness alone would not let one with
        // several systems replace it. The middle case allows that after the first page for a
        // single staff, even at the cost of more loose systems.
        const bool better = best < 0 || loose < bestLoose ||
                            (!firstPage && !bestHadSeveral && n > 1 && deviation < 3.759 && singleStaff) ||
                            (loose == bestLoose && deviation < bestDeviation);
        if (!better) continue;
        best = static_cast<int>(i);
        if (n >= 2 && loose == 0 && deviation < 0.25) break;   // even enough: no need to look further
        bestLoose = loose;
        bestDeviation = deviation;
        if (n > 1) bestHadSeveral = true;
    }
    return best;
}

// Widens the spacing by halving the interval between low and high. A negative progress makes the
// current spacing the new ceiling, otherwise it becomes the floor, and progress 0 also records it
// as best. The last call of pass may have used another spacing than the one returned, so a caller
// must not take its effects for those of the result.
double SearchSystemSpacing(const std::function<SpacingPass(double spacing)>& pass, double trialSlack)
{
    double current = 2.0, low = 2.0, high = 6.0, best = 2.0;
    // The trial is its own reference, so the first comparison always finds the same bars.
    SpacingPass last{0, trialSlack};
    for (;;) {
        double next;
        if (last.progress < 0) {
            high = current;
            next = (low + current) / 2;
        } else {
            if (last.progress == 0) best = current;
            low = current;
            // Raises the ceiling once the floor comes near it, so the search is not bound to 6:
            // with low 5 and high 6, 5.16 is below 5.5, high becomes 9 and the next spacing is 7.
            if (high * 0.86 < (high + low) / 2) high *= 1.5;
            next = (high + low) / 2;
        }
        last = pass(next);
        if (std::fabs(next - current) < 0.0001 || high > 1000) return best;
        current = next;
        // Stops early when the progress is 0 and the slack is at most 0.5, as the line is then
        // filled.
        if (!(last.slack > 0.5 || last.progress != 0)) return current;
    }
}

// Gives 15 mm scaled with the stave size: at size 6 and 300 dpi, 0.75 * 177.17 rounds to 133
// pixels.
int32_t CodaGapIndent(double staveSize, double dpi)
{
    return static_cast<int32_t>(staveSize * 0.75 / 6 * (dpi * 15 / 25.4) + 0.5);
}

PageSpread PageStaffSpread(int32_t freeSpace, int32_t totalStaves, int32_t systems, double staveSize, double dpi)
{
    PageSpread spread;
    const int64_t parts = int64_t{totalStaves + 3} * systems;
    if (parts <= 0) return spread;   // nothing to spread over
    // With 4 staves and 2 systems there are 14 parts, so 700 free pixels give a share of 50. The
    // gap is capped at 1.25 stave sizes, 89 pixels at size 6 and 300 dpi, while the share keeps
    // its full value.
    spread.share = static_cast<int32_t>(std::lround(static_cast<double>(freeSpace) / parts));
    spread.gap = std::min(spread.share, LayoutPixels(staveSize * 1.25, dpi));
    return spread;
}

namespace {

bool TrackShown(uint32_t t) { return t < TrackModel.trackCount && !(TrackModel.tracks[t].flags & kTrackHidden); }

uint32_t StaffCountOf(uint32_t t) { return std::min<uint32_t>(TrackModel.tracks[t].staffCount, kLayoutStaves); }

// The time signature, key and clef items of a voice's first event.
void ReadOpeningItems(LayoutState& layout, StaffLayout& staff, const CTrackEvent& e)
{
    const int32_t total = static_cast<int32_t>(e.itemsLength);
    for (int32_t pos = 0; e.items && pos < total;) {
        const int32_t length = StreamItemLengthWithinForVersion(e.items, total, pos, LayoutRun.streamVersion);
        // A length of 0 would keep the walk in place for ever, so it ends here.
        if (length <= 0) break;
        const uint8_t* item = e.items + pos;
        const int cls = item[0] & 7;
        if (cls == 3 && length >= 2 && item[1] < 0x80) {
            // Bytes 0x1B and 0x05 give 27 >> 3 = 3 and 1 << (7 - 5) = 4, a 3/4 time.
            layout.timeSigNumerator = item[0] >> 3;
            layout.timeSigDenominator = 1 << (7 - (item[1] & 7));
        } else if (cls == 2 && item[0] < 0x80) {
            const int32_t count = (item[0] >> 4) & 7;
            // Bit 3 marks sharps: 0x2A gives 2, and 0x32 gives -3.
            staff.key = (item[0] & 8) ? count : -count;
        } else if (cls == 1 && length >= 2) {
            staff.clef.current = ClefPair{((item[0] >> 3) & 15) + 1, item[1] & 7};
        }
        pos += length;
    }
}

} // namespace

LayoutCounts CountLayoutStaves(LayoutState& layout)
{
    LayoutCounts counts;
    for (uint32_t t = 0; t < std::min<uint32_t>(TrackModel.trackCount, kMaxTracks); ++t) {
        if (!TrackShown(t)) continue;
        for (StaffLayout& s : layout.tracks[t].staves) s.voiceCount = 1;
        for (uint32_t s = 0; s < StaffCountOf(t); ++s) {
            ++counts.staves;
            const CTrackStaff* notes = trackStaffSlot(TrackModel, t, s);
            if (!notes || (TrackModel.sharedStaffArray && s > 0)) continue;   // one array holds both staves
            for (uint32_t i = 0; i < notes->count; ++i) {
                const CTrackNote& n = notes->notes[i];
                if (n.voice > 3 || n.staff >= kLayoutStaves) continue;
                StaffLayout& named = layout.tracks[t].staves[n.staff];
                // The count is the highest voice index plus 1, so a staff that uses just voice 2
                // counts three voices.
                named.voiceCount = std::max(named.voiceCount, n.voice + 1);
            }
        }
        // Summed after the scan, because a note can raise the count of a staff other than the slot
        // it is stored in.
        for (uint32_t s = 0; s < StaffCountOf(t); ++s) counts.voices += layout.tracks[t].staves[s].voiceCount;
    }
    return counts;
}

// Of the voice cursors just the note index is set, so the other fields must already be at their
// start values. When given, barCodes must hold kBarLineSlots entries, and skipped must have room
// for the indices of VoiceTableIndex.
void StartLayoutState(LayoutState& layout, uint32_t* skipped, const int32_t* barCodes, bool strictFit)
{
    (void)strictFit;   // kept by the page layout's own tries
    layout.barLineCodes.assign(kBarLineSlots, 48);
    if (barCodes) std::copy(barCodes, barCodes + kBarLineSlots, layout.barLineCodes.begin());
    layout.barStartX.assign(kBarLineSlots, 0.0);
    layout.timeSigNumerator = 4;
    layout.timeSigDenominator = 4;
    layout.currentBar = 0;
    for (uint32_t t = 0; t < std::min<uint32_t>(TrackModel.trackCount, kMaxTracks); ++t) {
        if (!TrackShown(t)) continue;
        int8_t transposition = 0;
        LookupInstrument(TrackModel.tracks[t].name, &transposition, -1, nullptr, nullptr, nullptr);
        layout.tracks[t].transposition = -transposition;
        for (uint32_t s = 0; s < StaffCountOf(t); ++s) {
            const CTrackStaff* notes = trackStaffSlot(TrackModel, t, s);
            StaffLayout& staff = layout.tracks[t].staves[s];
            for (uint32_t v = 0; v < kLayoutVoices; ++v) {
                uint32_t i = 0;
                const uint32_t count = notes ? notes->count : 0;
                while (i < count && !(notes->notes[i].staff == s && notes->notes[i].voice == v)) ++i;
                // A voice without notes gets the note count as its index, which stands for its
                // end.
                staff.voices[v].noteIndex = i;
                if (skipped) skipped[VoiceTableIndex(t, s, v)] = i;
                if (i >= count) continue;
                const CTrackNote& n = notes->notes[i];
                ReadOpeningItems(layout, staff, n.extraEventCount > 0 ? n.extraEvents[0] : n.mainEvents);
            }
        }
    }
}
