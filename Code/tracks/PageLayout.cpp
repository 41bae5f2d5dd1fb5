#include "tracks/PageLayout.h"

#include <algorithm>
#include <cmath>

int32_t LayoutPixels(double millimetres, double dpi)
{
    return static_cast<int32_t>(millimetres * dpi / 25.4 + 0.5);
}

double SystemHeightEstimate(double staveSize, int32_t totalStaves)
{
    return staveSize * 2.32 * totalStaves;
}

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
    m.top = std::max(18.5, static_cast<double>(static_cast<float>(setupTop) / 10.0f * scale));
    m.bottom = std::max(13.0, static_cast<double>(static_cast<float>(setupBottom) / 10.0f * scale));
    return m;
}

double LayoutLineWidth(int32_t pageWidth, const LayoutMargins& margins, double staveSize)
{
    if (staveSize <= 0) return 0;
    return (pageWidth / 10.0 - margins.left - margins.right) / (staveSize * 0.75 / 6);
}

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
            if (high * 0.86 < (high + low) / 2) high *= 1.5;
            next = (high + low) / 2;
        }
        last = pass(next);
        if (std::fabs(next - current) < 0.0001 || high > 1000) return best;
        current = next;
        if (!(last.slack > 0.5 || last.progress != 0)) return current;
    }
}

int32_t CodaGapIndent(double staveSize, double dpi)
{
    return static_cast<int32_t>(staveSize * 0.75 / 6 * (dpi * 15 / 25.4) + 0.5);
}

PageSpread PageStaffSpread(int32_t freeSpace, int32_t totalStaves, int32_t systems, double staveSize, double dpi)
{
    PageSpread spread;
    const int64_t parts = int64_t{totalStaves + 3} * systems;
    if (parts <= 0) return spread;   // nothing to spread over
    spread.share = static_cast<int32_t>(std::lround(static_cast<double>(freeSpace) / parts));
    spread.gap = std::min(spread.share, LayoutPixels(staveSize * 1.25, dpi));
    return spread;
}
