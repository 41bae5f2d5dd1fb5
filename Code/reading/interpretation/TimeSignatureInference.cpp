/*
 * Works out which time signature the bars of a page follow from how long the voices run, and
 * writes it into placeholder items already lying in the reading streams. A first pass measures the
 * bars staff by staff and lets the staves vote on each length. A second pass walks the bars in
 * order, settles doubtful lengths against the next bar and the signature in force, and fills
 * placeholders. Both share the survey tables, which must be complete before the second pass
 * because it looks ahead. Signatures it writes are read back for later systems, so the page order
 * of the bars matters.
 */
#include "reading/interpretation/TimeSignatureInference.h"

#include "reading/interpretation/RhythmCorrection.h"
#include "reading/interpretation/RhythmGrid.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "reading/interpretation/VoiceTiming.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

// Each row holds a length in units of 8 ticks, a numerator and a denominator code. A code's unit
// is 8 << code ticks, so 3 of code 5 is 3 * 256 = 768 ticks, stored as 96. Rows may share a
// length, and their order then decides ties when a signature is chosen.
const StandardTimeSignature StandardTimeSignatures[StandardTimeSignatureCount] = {
    {64, 1, 6},  {128, 2, 6}, {192, 3, 6},  {256, 4, 6}, {16, 1, 4}, {32, 2, 4}, {48, 3, 4}, {64, 4, 4},
    {96, 6, 4},  {144, 9, 4}, {176, 11, 4}, {32, 1, 5},  {64, 2, 5}, {96, 3, 5}, {128, 4, 5},
};

bool IsStandardBarLength(int32_t ticks)
{
    for (const StandardTimeSignature& row : StandardTimeSignatures)
        if (row.length * 8 == ticks)
            return true;
    return false;
}

BarSurvey::BarSurvey()
{
    // A length of -1 marks a bar that was not surveyed, and the loops over the survey stop at it.
    // The note values are counters, so they start at 0.
    std::fill(&length[0][0], &length[0][0] + SurveySystems * SurveyBars, -1);
    std::fill(&votes[0][0], &votes[0][0] + SurveySystems * SurveyBars, -1);
    std::fill(&end[0][0], &end[0][0] + SurveySystems * SurveyBars, -1);
    std::fill(&noteValues[0][0][0], &noteValues[0][0][0] + SurveySystems * SurveyBars * 8, 0);
}

namespace {

// The low three bits of an item's first byte are its class. A time item has its numerator in the
// upper five bits and its denominator code in the low three bits of the second byte.
bool IsTimeItem(const uint8_t* item) { return (item[0] & 7) == ItemClassTimeSignature; }

struct TimeInForce {
    int numerator = -1, code = 0;
    int32_t length = -1;
    bool Known() const { return numerator > 0 && length > 0; }
    void Take(const uint8_t* item)
    {
        numerator = item[0] >> 3;
        code = item[1] & 7;
        length = BarLengthTicks(numerator, code);
    }
};

// Length of the item at `off`, 0 at the end or at a damaged item.
int ItemAt(const uint8_t* s, int32_t len, int32_t off) { return off < len ? StreamItemLengthWithin(s, len, off) : 0; }

} // namespace

bool TimeSignatureAtBar(const StreamTable& table, int32_t n, int& numerator, int& denominatorCode,
                        int32_t& barLength, int slotCount)
{
    // Slot 0 is not searched, here or in the survey, so a count below 2 leaves no staff to look
    // at.
    if (slotCount < 2)
        return false;
    slotCount = std::min(slotCount, UsedStreamSlots);
    const uint8_t* found = nullptr;
    // n counts systems, not bars. Nothing precedes system 0, so its signature comes from the
    // opening bar: the first slot that shows one before its first bar line wins.
    if (n == 0) {
        for (int slot = 1; slot < slotCount && !found; ++slot) {
            const uint8_t* s = table.data[slot];
            const int32_t len = s ? table.lengths[slot] : 0;
            for (int32_t off = 0, step; (step = ItemAt(s, len, off)) > 0; off += step) {
                const uint8_t* item = s + off;
                if ((item[0] & 7) == ItemClassBarLine)
                    break;
                if (IsTimeItem(item) && !(item[1] & 0x80)) {
                    found = item;
                    break;
                }
            }
        }
    } else {
        // Only systems before n are walked. Because of the >=, a later item of the same system
        // replaces an earlier one, and on equal systems a later slot replaces an earlier slot.
        int32_t bestSystem = -1;
        for (int slot = 1; slot < slotCount; ++slot) {
            const uint8_t* s = table.data[slot];
            const int32_t len = s ? table.lengths[slot] : 0;
            int32_t system = 0;
            for (int32_t off = 0, step; system < n && (step = ItemAt(s, len, off)) > 0; off += step) {
                const uint8_t* item = s + off;
                if (item[0] == SystemBreakItem)
                    ++system;
                else if (IsTimeItem(item) && !(item[1] & 0x80) && system >= bestSystem) {
                    bestSystem = system;
                    found = item;
                }
            }
        }
    }
    if (!found)
        return false;
    // The outputs are written only once a signature is found; on false the caller's values are
    // unchanged.
    numerator = found[0] >> 3;
    denominatorCode = found[1] & 7;
    barLength = BarLengthTicks(numerator, denominatorCode);
    return true;
}

bool TimeSignatureAtBar(int32_t n, int& numerator, int& denominatorCode, int32_t& barLength, int slotCount,
                        bool fromReadingStreams)
{
    return TimeSignatureAtBar(fromReadingStreams ? ReadingStreamTable : StaveStreamTable, n, numerator,
                              denominatorCode, barLength, slotCount);
}

namespace {

// Where one staff's bar (system S, bar n) lies in its reading stream.
struct BarPlace {
    int32_t start = 0, end = 0;
    int endKind = -1;     // bar-line kind that ends it, -1 for a system, page or stream end
    TimeInForce time;     // the survey's signature in force in the bar
};

// Finds bar n of system S of a slot. The signature in force starts as `time` and takes every
// shown time-signature item met on the way (a secondary one or a placeholder does not count).
bool FindBar(int slot, int32_t S, int n, const TimeInForce& time, BarPlace& out)
{
    const uint8_t* s = ReadingStreamTable.data[slot];
    const int32_t len = s ? ReadingStreamTable.lengths[slot] : 0;
    int32_t off = 0, system = 0;
    int step = 0;
    // A page break or stream end met before system S means that this staff has no such system. An
    // empty slot has length 0 and fails as well.
    while (system < S) {
        if ((step = ItemAt(s, len, off)) == 0 || s[off] == PageBreakItem || s[off] == EndOfStreamItem)
            return false;
        if (s[off] == SystemBreakItem)
            ++system;
        off += step;
    }
    out.time = time;
    int lines = 0;
    out.start = off;
    for (; (step = ItemAt(s, len, off)) > 0; off += step) {
        const uint8_t* item = s + off;
        if (IsTimeItem(item) && !(item[1] & 0x88))
            out.time.Take(item);
        if ((item[0] & 7) != ItemClassBarLine)
            continue;
        // Codes from SystemBreakItem up end the system whatever the count. Otherwise the scan
        // stops at the line that closes bar n: for n = 2 the bar starts after the second line and
        // ends at the third.
        if (item[0] >= SystemBreakItem || lines == n)
            break;
        ++lines;
        out.start = off + step;
    }
    if (lines < n)
        return false;
    // What follows the system's last bar line holds no bar unless it has a note or a rest.
    if (step == 0 || s[off] >= SystemBreakItem) {
        bool timed = false;
        for (int32_t o = out.start; o < off; o += ItemAt(s, len, o))
            timed = timed || (s[o] & 7) == ItemClassNote || (s[o] & 7) == ItemClassRest;
        if (!timed)
            return false;
    }
    out.end = off;
    // The end offset is that of the closing item itself, which is not part of the bar; the kind is
    // in its upper five bits.
    out.endKind = step > 0 && s[off] < SystemBreakItem ? (s[off] >> 3) : -1;
    return true;
}

// Note values of a measured bar: beamed groups of short notes count as one value.
void CountNoteValues(const BarGrid& g, int32_t values[8])
{
    for (int32_t c = 0; c < g.columnCount; ++c)
        for (int k = 0; k < g.counts[c] && k < GridSlots; ++k) {
            const TVoiceGridCell& cell = g.cells[c][k];
            if (cell.Empty() || (cell.flags & TimelessFlag) || cell.durationCode > 7)
                continue;
            const bool beamed = cell.flags & (BeamedFlag | BeamContinuesFlag);
            // This note belongs to the sum begun at its group's first note, so it must not count
            // as a value of its own.
            if (cell.IsNote() && (cell.flags & BeamContinuesFlag) && cell.durationCode < 5)
                continue;
            if (!(cell.IsNote() && beamed && cell.durationCode < 5)) {
                ++values[cell.durationCode];
                continue;
            }
            // The group goes on while the next column has a short item of the same voice: either a
            // note that continues the beam with the same stem direction, or something other than a
            // note. The latter adds to the sum and is still counted separately in its own column.
            int32_t sum = cell.duration;
            for (int32_t d = c + 1; d < g.columnCount; ++d) {
                bool any = false, note = false;
                for (int j = 0; j < g.counts[d] && j < GridSlots && !note; ++j) {
                    const TVoiceGridCell& o = g.cells[d][j];
                    if (o.Empty() || o.voice != cell.voice || o.durationCode > 4)
                        continue;
                    if (o.IsNote() && (o.flags & BeamContinuesFlag) &&
                        (o.flags & StemDownFlag) == (cell.flags & StemDownFlag)) {
                        sum += o.duration;
                        any = note = true;
                    } else if (!o.IsNote()) {
                        sum += o.duration;
                        any = true;
                    }
                }
                if (!any)
                    break;
            }
            // The sum is rounded up to a value: two notes of 128 ticks make 256, code 5, while
            // three make 384 and go to code 6 (512). Anything above 512 counts as code 7.
            int code = 7;
            for (int t = 0; t <= 6; ++t)
                if ((8 << t) >= sum) {
                    code = t;
                    break;
                }
            ++values[code];
        }
}

// Measures and votes on bars for both passes. One search object and its grid serve every
// measurement, so the grid's contents last only until the next Measure.
struct Surveyor {
    const TimeSurveyPage& page;
    BarSurvey& survey;
    std::unique_ptr<BarRhythmSearch> search = std::make_unique<BarRhythmSearch>();
    // Refers into the search object, which must therefore stay declared before it: members are
    // initialised in declaration order.
    BarGrid& g = search->Grid();

    // The staff's length of the bar under `time` (none: the plain voice times); -1 when its voices
    // do not agree.
    int32_t Measure(int slot, const BarPlace& bar, const TimeInForce& time, int32_t* values)
    {
        const uint8_t* s = ReadingStreamTable.data[slot];
        FillBarGrid(s, bar.start, bar.end, -1, g.cells, g.counts, g.columnCount);
        // A bar with too many columns is not measured; VoteBar drops the -1, so the staff casts no
        // vote.
        if (g.columnCount > GridColumnLimit)
            return -1;
        int32_t times[4] = {};
        if (time.Known()) {
            int goodness = 0;
            FitBar(*search, g.cells, g.counts, g.columnCount, time.numerator, time.code, times, goodness, slot, true);
        } else {
            int32_t most = 0;
            VoiceEndTimes(g.cells, g.counts, g.columnCount, times, most);
        }
        // Counted before the voices are compared, so a staff whose voices disagree still
        // contributes. The counts add up over the staves of the bar.
        if (values)
            CountNoteValues(g, values);
        return VoicesAgree(times, -1);
    }

    TimeInForce SystemTime(int32_t S)
    {
        TimeInForce t;
        if (TimeSignatureAtBar(S, t.numerator, t.code, t.length, page.slotCount, true))
            return t;
        return TimeInForce{};
    }

    // The vote of the staves' lengths: the standard length most staves share (the first staff's on a
    // tie). votes -1 and the longest length when no staff has a standard one; false when no staff
    // has the bar.
    struct Vote {
        int32_t length = -1, votes = -1, endKind = -1;
    };
    bool VoteBar(int32_t S, int n, const TimeInForce* forced, Vote& v, int32_t* values)
    {
        // The signature in force as the system begins; FindBar updates it for each staff up to the
        // bar. A forced signature replaces the result for measuring only, not for finding the bar.
        const TimeInForce start = SystemTime(S);
        std::vector<int32_t> lengths;
        bool any = false, endTaken = false;
        for (int slot = 1; slot < page.slotCount; ++slot) {
            BarPlace bar;
            if (!FindBar(slot, S, n, start, bar))
                continue;
            any = true;
            // The first staff that has the bar decides how it ends.
            if (!endTaken) {
                v.endKind = bar.endKind;
                endTaken = true;
            }
            const int32_t len = Measure(slot, bar, forced ? *forced : bar.time, values);
            if (len >= 0)
                lengths.push_back(len);
        }
        if (!any)
            return false;
        int best = 0;
        for (size_t i = 0; i < lengths.size(); ++i) {
            if (!IsStandardBarLength(lengths[i]))
                continue;
            // Lengths 768, 1024, 1024 give 1024 with 2 votes. Lengths 768, 1024 give 768 with 1,
            // since a later length must beat the count and not just equal it.
            const int count = int(std::count(lengths.begin(), lengths.end(), lengths[i]));
            if (count > best) {
                best = count;
                v.length = lengths[i];
                v.votes = count;
            }
        }
        if (best == 0) {
            v.votes = -1;
            // A length of 0 means that staves have the bar but none could be measured, which keeps
            // it apart from the -1 of an absent bar.
            v.length = lengths.empty() ? 0 : *std::max_element(lengths.begin(), lengths.end());
        }
        return true;
    }
};

} // namespace

void SurveyPageBars(const TimeSurveyPage& page, BarSurvey& survey)
{
    Surveyor w{page, survey};
    bool pickupOpen = false;
    for (int32_t S = 0; S < SurveySystems; ++S) {
        int n = 0;
        for (; n < SurveyBars; ++n) {
            Surveyor::Vote v;
            if (!w.VoteBar(S, n, nullptr, v, survey.noteValues[S][n]))
                break;
            survey.length[S][n] = v.length;
            survey.votes[S][n] = v.votes;
            survey.end[S][n] = v.endKind;
            // On page number 0 a first bar of no standard length waits for a better one. It takes
            // over length and votes from the next trusted bar that is at least as long: 640 ticks
            // followed by 1024 becomes 1024. Shorter bars are passed over and leave the wait open.
            if (S == 0 && n == 0)
                pickupOpen = page.pageNumber == 0 && !IsStandardBarLength(v.length);
            else if (pickupOpen && v.votes >= 0 && v.length >= survey.length[0][0]) {
                survey.length[0][0] = v.length;
                survey.votes[0][0] = v.votes;
                pickupOpen = false;
            }
        }
        // The first system without a bar ends the survey; its first length stays -1, which is
        // where the second pass stops too.
        if (n == 0)
            break;
    }
}

namespace {

struct Signature {
    int numerator = -1, code = 0;
    int32_t Length() const { return numerator > 0 ? BarLengthTicks(numerator, code) : -1; }
};

} // namespace

namespace {

// The standard length that most trusted bars of the page have, when two bars or more have it; -1
// otherwise. The earlier length wins a tie.
int32_t PrevailingBarLength(const BarSurvey& survey)
{
    std::vector<std::pair<int32_t, int32_t>> counts;   // length, bars
    for (int32_t S = 0; S < SurveySystems && survey.length[S][0] != -1; ++S)
        for (int n = 0; n < SurveyBars && survey.length[S][n] != -1; ++n) {
            const int32_t length = survey.length[S][n];
            if (survey.votes[S][n] < 1 || !IsStandardBarLength(length))
                continue;
            auto it = std::find_if(counts.begin(), counts.end(), [length](const auto& c) { return c.first == length; });
            if (it == counts.end())
                counts.push_back({length, 1});
            else
                ++it->second;
        }
    // Starting at 1 with a strict comparison is what demands two bars, and what leaves a tie with
    // the length met first.
    int32_t best = -1, most = 1;
    for (const auto& [length, bars] : counts)
        if (bars > most) {
            best = length;
            most = bars;
        }
    return best;
}

} // namespace

void PlaceSurveyedTimeSignatures(const TimeSurveyPage& page, BarSurvey& survey)
{
    Surveyor w{page, survey};
    // Before the page: the signature in force at the end of the score.
    int32_t scoreSystems = 0;
    // The number of system breaks in slot 1 serves as the system index, so the lookup covers the
    // score up to its last break. With no break it looks at the opening bar only.
    if (const uint8_t* s = StaveStreamTable.data[1]) {
        const int32_t len = StaveStreamTable.lengths[1];
        for (int32_t off = 0, step; (step = ItemAt(s, len, off)) > 0; off += step)
            scoreSystems += s[off] == SystemBreakItem;
    }
    // One is the signature governing the current bar. The other starts equal to it and then
    // follows only signatures that are not secondary (bit 0x08), so that a return to it can be
    // recognised.
    Signature inForce, printed;
    {
        int32_t length = 0;
        if (!TimeSignatureAtBar(StaveStreamTable, scoreSystems, inForce.numerator, inForce.code, length,
                                UsedStreamSlots))
            inForce = Signature{};
        printed = inForce;
    }
    // With no signature in force and none printed, a first bar that is not trusted or is followed
    // by a bar of another length would leave the page without one, and every bar would be padded
    // to a whole 4/4: the page's first bar takes the length that most of its trusted bars share.
    const int32_t prevailing = inForce.numerator > 0 ? -1 : PrevailingBarLength(survey);
    // While this is above 0, placeholders are filled as secondary signatures. It drops by one
    // after each bar, so setting it to 2 covers the current bar and the next.
    int window = 0;
    for (int32_t S = 0; S < SurveySystems; ++S) {
        if (survey.length[S][0] == -1)
            break;
        for (int n = 0; n < SurveyBars && survey.length[S][n] != -1; ++n) {
            const bool firstBar = S == 0 && n == 0;
            int32_t& length = survey.length[S][n];
            int32_t& votes = survey.votes[S][n];
            const int end = survey.end[S][n];
            // After the last bar of a system comes the first bar of the next one; the length stays
            // -1 at the last bar of the page.
            int32_t nextLength = -1, nextVotes = -1;
            if (n + 1 < SurveyBars && survey.length[S][n + 1] != -1) {
                nextLength = survey.length[S][n + 1];
                nextVotes = survey.votes[S][n + 1];
            } else if (S + 1 < SurveySystems) {
                nextLength = survey.length[S + 1][0];
                nextVotes = survey.votes[S + 1][0];
            }
            const bool pageLength =
                firstBar && prevailing > 0 && (votes == -1 || (nextLength != -1 && nextLength != length));
            if (pageLength) {
                length = prevailing;
                // An untrusted bar could not be given a signature below, so the borrowed length
                // needs at least one vote.
                votes = std::max(votes, 1);
            }
            // The bar after this one does not confirm its length: both are trusted but differ, or
            // there is none. Past the first bar, with end kind 0 or -1 and no window open, the bar
            // loses its trust and sets no signature. Otherwise a window opens.
            if ((votes != -1 && nextVotes != -1 && length != nextLength) || nextLength == -1) {
                if ((end == 0 || end == -1) && !firstBar && window == 0)
                    votes = -1;
                else
                    window = 2;
            }
            // Any other end kind opens the window even when the lengths agree.
            if (end != 0 && end != -1)
                window = 2;

            // Before a change is accepted, the bar is measured again under the signature in force.
            // With 1024 in force and a bar of 768 on 2 votes, the length goes back to 1024 if at
            // least 2 staves then reach it, and no change is written.
            if (votes != -1 && inForce.Length() > 0 && length != inForce.Length()) {
                TimeInForce forced;
                forced.numerator = inForce.numerator;
                forced.code = inForce.code;
                forced.length = inForce.Length();
                Surveyor::Vote again;
                if (w.VoteBar(S, n, &forced, again, nullptr) && again.votes >= votes && again.length == forced.length) {
                    length = again.length;
                    votes = again.votes;
                }
            }

            // The row for the bar's length with the most notes of its denominator's value.
            int row = -1;
            // The >= gives ties to the later row. At 768 ticks, 6 of code 4 competes with 3 of
            // code 5: counts of 5 against 3 choose code 4, while 4 against 4 choose code 5.
            for (int r = 0; r < StandardTimeSignatureCount; ++r)
                if (StandardTimeSignatures[r].length * 8 == length &&
                    (row < 0 || survey.noteValues[S][n][StandardTimeSignatures[r].code] >=
                                    survey.noteValues[S][n][StandardTimeSignatures[row].code]))
                    row = r;
            // Nothing is written for a bar without a closing bar line, an untrusted one, one of no
            // standard length, or one whose length the signature in force already gives.
            const bool fillable = end != -1 && votes != -1 && row >= 0 && length != inForce.Length();

            Signature setInBar;
            // Looked up again here because placeholders filled in earlier systems now count as
            // signatures.
            const TimeInForce systemTime = w.SystemTime(S);
            for (int slot = 1; slot < page.slotCount; ++slot) {
                BarPlace bar;
                if (!FindBar(slot, S, n, systemTime, bar))
                    continue;
                uint8_t* s = ReadingStreamTable.data[slot];
                const int32_t len = ReadingStreamTable.lengths[slot];
                bool hasReal = false;
                for (int32_t off = bar.start, step; (step = ItemAt(s, len, off)) > 0 && (s[off] & 7) != 0; off += step)
                    hasReal = hasReal || (IsTimeItem(s + off) && !(s[off + 1] & 0x80));
                // Without a shown signature of its own, the page's first bar ignores the window,
                // so that it can get a full signature instead of a secondary one.
                const int wPrime = firstBar && !hasReal ? 0 : window;
                for (int32_t off = bar.start, step; (step = ItemAt(s, len, off)) > 0 && (s[off] & 7) != 0; off += step) {
                    uint8_t* item = s + off;
                    if (!IsTimeItem(item))
                        continue;
                    // A signature already in the bar is adopted. If it gives the bar's length, the
                    // staff is done; if not, a placeholder after it may still be filled.
                    if (!(item[1] & 0x80)) {
                        setInBar.numerator = item[0] >> 3;
                        setInBar.code = item[1] & 7;
                        if (!(item[1] & 0x08))
                            printed = setInBar;
                        if (setInBar.Length() == length)
                            break;
                        continue;
                    }
                    if (!fillable)
                        continue;
                    // Outside a window a new signature needs a next bar of the same length. A
                    // first bar that took the page's prevailing length is exempt, since it may
                    // have taken it just because its neighbour differs.
                    if (wPrime == 0 && nextLength != -1 && nextLength != length && !pageLength) {
                        window = 0;
                        continue;
                    }
                    // Outside a window, a bar that already shows a signature gets no second one.
                    if (wPrime == 0 && hasReal)
                        continue;
                    const StandardTimeSignature& chosen = StandardTimeSignatures[row];
                    // The new second byte lacks bit 0x80, so TimeSignatureAtBar now sees the item,
                    // while FindBar still passes over it because of bit 0x08. The bytes are
                    // overwritten in place and nothing in the stream moves.
                    if (wPrime != 0) {
                        item[0] = uint8_t(chosen.numerator << 3 | 3);
                        item[1] = uint8_t(chosen.code + 0x08);
                        setInBar = Signature{chosen.numerator, chosen.code};
                    } else if (printed.Length() == chosen.length * 8) {
                        // Same length as the printed signature (the same or another spelling of it).
                        item[0] = uint8_t(printed.numerator << 3 | 3);
                        item[1] = uint8_t(printed.code + 0x08);
                        setInBar = printed;
                        window = 1;
                    } else {
                        // For 4 of code 5 the bytes are 0x23 (4 << 3 | 3) and 0x65 (5 + 0x40 +
                        // 0x20); for 3 of code 5 they are 0x1B and 0x45.
                        const bool symbol = chosen.code == 5 && (chosen.numerator == 2 || chosen.numerator == 4);
                        item[0] = uint8_t(chosen.numerator << 3 | 3);
                        item[1] = uint8_t(chosen.code + 0x40 + (symbol ? 0x20 : 0));
                        setInBar = Signature{chosen.numerator, chosen.code};
                        window = 0;
                    }
                    break;
                }
            }
            // The last signature set across the staves governs the bars that follow, even a
            // secondary one. It replaces the printed one here only outside a window.
            if (setInBar.numerator > 0) {
                inForce = setInBar;
                if (window == 0)
                    printed = setInBar;
            }
            if (window > 0)
                --window;
        }
    }
}

void InferPageTimeSignatures(const TimeSurveyPage& page)
{
    // The survey must finish before anything is written, because it measures bars under the
    // signatures found in the streams, and the second step changes those.
    auto survey = std::make_unique<BarSurvey>();
    SurveyPageBars(page, *survey);
    PlaceSurveyedTimeSignatures(page, *survey);
}
