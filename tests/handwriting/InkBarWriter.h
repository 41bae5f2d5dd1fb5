// Bars of the seeded ink generator written as pen strokes into a bar of the handwriting score, and
// the notes a recognised bar's notation records hold, to compare with the generator's truth.
#pragma once
#include "InkBarGenerator.h"

#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkRecords.h"
#include "tracks/TrackModel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace inkbars {

// The generator's stave gap against the ink row's line spacing (a staff of half a base unit), and
// the ink row's top line (its top margin of three quarters of a base unit).
inline constexpr double kRowGap = BaseUnit * 0.5 / 4;
inline constexpr double kRowScale = kRowGap / Bar::kGap;
inline constexpr int32_t kRowTop = BaseUnit * 3 / 4;

// The generator's bar as committed ink strokes: its paths scaled to the row, y turned to run down
// the row, the pen as wide as the generator's; the bar as wide as the generator's.
inline void WriteBarAsInk(const Bar& source, CInkBar* bar)
{
    for (size_t i = 0; i < source.paths.size(); ++i)
    {
        const auto& path = source.paths[i];
        if (!appendStroke(uint32_t(path.size()), bar, true)) continue;
        CInkStroke* s = bar->lastStroke;
        for (size_t k = 0; k < path.size(); ++k)
        {
            const double row = Bar::kHeight - 1 - path[k].y;   // generator rows from its top
            s->points[k] = InkPoint{int32_t(std::lround(path[k].x * kRowScale)),
                                    int32_t(std::lround(kRowTop + (row - Bar::kTop) * kRowScale))};
        }
        s->penWidth = uint8_t(std::clamp<long>(std::lround(2 * source.radii[i] * kRowScale), 1, 30));
        bar->EndStroke = s;
    }
    bar->width = int32_t(Bar::kWidth * kRowScale);
    bar->staffCount = 1;
}

// A note as the notation holds it: its staff positions (0 the bottom line, ascending), its
// duration code (5 a quarter, as the generator's truth counts) and its first head's accidental
// (the stream's code: 0 none).
struct HeardNote
{
    std::vector<int> positions;
    int duration = 0;
    int accidental = 0;
    bool operator==(const HeardNote& o) const
    {
        return positions == o.positions && duration == o.duration && accidental == o.accidental;
    }
};

// The notes of staff 0's records in time order; a chord's further heads join their note. A head's
// byte holds its step in the low five bits (16 on the middle line, larger higher) and its
// accidental above them; the first head's byte ends the note's item.
inline std::vector<HeardNote> NotesOfBar(const CInkBar* bar)
{
    std::vector<HeardNote> out;
    const CInkStaffNotes& staff = bar->staffNotes[0];
    for (uint32_t i = 0; staff.notes && i < staff.count; ++i)
    {
        const CTrackNote& n = staff.notes[i];
        if (n.mainEventCount != 1 || !n.pitchEntryCount) continue;
        const CTrackEvent& e = n.mainEvents;
        if (!e.items || e.itemsLength == 0) continue;
        const int head = e.itemsLength >= 6 ? e.items[e.itemsLength - 1] : e.items[0];
        const int position = (head & 31) - 12;
        if (n.extraEventCount == -1 && !out.empty())
            out.back().positions.push_back(position);
        else
            out.push_back(HeardNote{{position}, e.durationExponent, head >> 5});
    }
    for (HeardNote& h : out) std::sort(h.positions.begin(), h.positions.end());
    return out;
}

// The generator's accidentals (1 natural, 2 sharp, 3 flat) as the stream codes them.
inline int StreamAccidental(int accidental)
{
    static const int codes[] = {0, 1, 2, 3};
    return accidental >= 0 && accidental <= 3 ? codes[accidental] : 0;
}

inline std::vector<HeardNote> TruthNotes(const Bar& source)
{
    std::vector<HeardNote> truth;
    for (const NoteTruth& t : source.notes)
        truth.push_back(HeardNote{std::vector<int>(t.positions.begin(), t.positions.end()), t.duration,
                                  StreamAccidental(t.accidental)});
    return truth;
}

// Notes of the truth heard in their place (the same index in time order), and whether all were.
struct BarScore
{
    int notes = 0, right = 0;
    bool whole = false;
};
inline BarScore ScoreBar(const Bar& source, const CInkBar* bar)
{
    const std::vector<HeardNote> truth = TruthNotes(source), heard = NotesOfBar(bar);
    BarScore s;
    s.notes = int(truth.size());
    for (size_t i = 0; i < truth.size(); ++i) s.right += i < heard.size() && heard[i] == truth[i];
    s.whole = s.right == s.notes && heard.size() == truth.size();
    return s;
}

}  // namespace inkbars
