/*
 * Searches above and below the notes of a stave group for articulation marks, codes 144 to 159,
 * and attaches what it finds to the notes. FindArticulation drives one Search object over the
 * counting notes flagged highest or lowest; for these, Search::Note measures the note, then tries
 * the upper side before the lower. On either side, fixed windows between the stave lines are
 * tested for a dot or tenuto line first, then connected pieces of ink are scored against the
 * loaded templates. The stacking state and the marks already attached carry over between these
 * steps, so their order affects what is still accepted. Three clean-up passes then settle the
 * marks against symbols, texts and flags.
 */
#include "reading/stages/ArticulationStage.h"

#include "reading/stages/ClassifierData.h"
#include "reading/stages/FeatureGrids.h"
#include "reading/stages/MarkShapeTests.h"
#include "reading/stages/SharedRecognition.h"
#include "reading/task/ReadingTask.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/stages/StageContext.h"
#include "reading/stages/SymbolCodes.h"
#include "reading/stages/SymbolStandIns.h"
#include "reading/interpretation/StaveGroupSteps.h"
#include "reading/interpretation/CandidateChecks.h"
#include "reading/interpretation/EngineRecords.h"
#include "reading/interpretation/CurveCandidates.h"
#include "reading/interpretation/HandwritingRecords.h"

#include "pages/SmallHelpers.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

// Tells whether a mark may join a stack whose latest mark left `state`, as MarkStackState gives
// it. State 0, where nothing has been added yet, takes any code from 144 to 159; the fermatas, 144
// to 148, fit in every state. Example: after 149 the state is 1, so 155 fits but a second 149 does
// not; after 155 the state is 3, which refuses 149, 150, 151 and 155.
bool MarkFitsStack(int32_t code, int32_t state)
{
    if (code < 144 || code > 159)
        return false;
    const bool fermata = code <= 148;
    switch (state) {
    case 0: return true;
    case 1: return code != 149;
    case 2: return code < 149 || code > 151;
    case 3: return fermata || code == 152 || code == 153 || code == 154 || code >= 156;
    case 4: return fermata || code == 153 || code == 154 || code >= 156;
    case 5: return fermata || code == 156 || code == 157;
    case 6: return fermata || code == 156 || code == 157 || code == 159;
    case 7: return fermata || code == 156 || code == 157;
    case 8: return fermata || code == 157;
    // States 9 and 10, left by 157 and by the fermatas, end up here, as does the 255 of a code
    // outside the range: nothing but a fermata may follow.
    default: return fermata;
    }
}

// The results are the case labels of MarkFitsStack, so the table and that switch must change
// together. Example: code 155 is entry 11 and gives state 3.
int32_t MarkStackState(int32_t code)
{
    static const uint8_t kStates[16] = {10, 10, 10, 10, 10, 1, 2, 2, 4, 5, 5, 3, 8, 9, 6, 7};
    return code >= 144 && code <= 159 ? kStates[code - 144] : 255;
}

// Tells whether an articulation mark of a counting symbol or note, or else an engine object, meets
// the box. Borders belong to the boxes, so sharing one pixel row is enough. Marks that Search has
// just added sit in the same note list, which keeps their ink from being read a second time.
// Attached marks are compared whatever their staff; a null symbol or note list is skipped.
bool IsMarkPlaceTaken(int32_t left, int32_t right, int32_t top, int32_t bottom, const TStaveRecord* staves,
                      int32_t staveCount, int32_t staveIndex, const TNoteCandidate* notes, int32_t noteCount,
                      const TRecognisedSymbol* symbols, int32_t symbolCount, int32_t flags)
{
    auto hits = [&](const TAttachedMark* marks, int32_t count) {
        for (int32_t k = 0; k < std::min(count, kMaxAttachedMarks); ++k) {
            const TAttachedMark& m = marks[k];
            if (SymbolCode::IsArticulationMark(m.code) && m.left <= right && m.right >= left && m.top <= bottom &&
                m.bottom >= top)
                return true;
        }
        return false;
    };
    for (int32_t i = 0; symbols && i < symbolCount; ++i)
        if (symbols[i].doubt <= kLastCountingDoubt && hits(symbols[i].marks, symbols[i].markCount))
            return true;
    for (int32_t i = 0; notes && i < noteCount; ++i)
        if (Counts(notes[i]) && hits(notes[i].marks, notes[i].markCount))
            return true;
    return FindEngineObjectInBox(staves, staveCount, staveIndex, left, top, right, bottom, flags | 8192, 0) != -1;
}

namespace {

constexpr int32_t kSmallBuffer = 8196, kLargeBuffer = 16392;

// Measurements of the current note in pixels, refilled by Search::Note; y grows downwards. S is
// one stave space cut to whole pixels and hs half a space: a space of 21 gives hs 10.5 and S 21.
// yAbove and yBelow are the note's ends including its stem.
struct NoteMetrics {
    float hs;
    int32_t S, T, u;
    int32_t topY, bottomY, yAbove, yBelow, stemX;
    int32_t thickness;
};

// Working state of one FindArticulation call. The lists are borrowed and changed in place, while
// the run context is a copy and the work buffers are owned. The members from `stave` down describe
// the current note and are valid only once Note has set them.
struct Search {
    const BitImage& image;
    const TStaveRecord* staves;
    int32_t staveCount;
    TNoteCandidate* notes;
    int32_t* noteCount;
    TRecognisedSymbol* symbols;
    int32_t* symbolCount;
    StageContext run;
    std::unique_ptr<uint8_t[]> work1{new uint8_t[kSmallBuffer]()}, work2{new uint8_t[kSmallBuffer]()},
        work3{new uint8_t[kLargeBuffer]()};

    int32_t stave = 0;
    TNoteCandidate* note = nullptr;
    NoteMetrics m{};
    int32_t state = 0;
    bool dotFound = false, tenutoFound = false;

    bool Taken(int32_t l, int32_t r, int32_t t, int32_t b, int32_t flags) const
    {
        return IsMarkPlaceTaken(l, r, t, b, staves, staveCount, stave, notes, *noteCount, symbols, *symbolCount,
                                flags);
    }
    // Ten marks end the search for a note; FindArticulation skips notes that arrive with that
    // many.
    bool Full() const { return note->markCount > 9; }
    // Attaches a mark to the current note and moves the stacking state on. When the mark array is
    // full it returns without a change, so the state still belongs to the last mark really
    // attached.
    void Add(int32_t code, int32_t l, int32_t r, int32_t t, int32_t b, bool fermataDoubt)
    {
        if (note->markCount >= kMaxAttachedMarks)
            return;
        TAttachedMark mark{};
        mark.left = int16_t(l);
        mark.right = int16_t(r);
        mark.top = int16_t(t);
        mark.bottom = int16_t(b);
        mark.code = int16_t(code);
        // The doubt decides ties in ResolveMarksAgainstSymbols: a symbol of doubt -1 removes a
        // mark of doubt 0, but loses to a fermata of doubt -1, because equal doubts favour the
        // mark.
        mark.doubt = int16_t(fermataDoubt ? -1 : 0);
        mark.staffNumber = note->staffNumber;
        AddAttachedMark(note->marks, &note->markCount, mark);
        state = MarkStackState(code);
    }
    // Dot, else tenuto, in the window at rows y..y + S: 1, 2 or 0.
    int32_t FixedWindow(int32_t y)
    {
        const int32_t l = note->left - 2 * m.T, r = note->right + 2 * m.T;
        // A taken dot window ends the test at once, without trying the tenuto line.
        if (Taken(l, r, y, y + m.S, 0))
            return 0;
        if (DetectDot(image, l, y, r, y + m.S, m.T) == 1)
            return 1;
        // The tenuto line is sought in a window of a different width, so the check for a taken
        // place has to be repeated.
        const int32_t l2 = note->left - m.S / 2, r2 = note->right + m.S / 2;
        if (Taken(l2, r2, y, y + m.S, 0))
            return 0;
        return DetectTenutoLine(image, l2, y, r2, y + m.S, m.S, m.T) == 2 ? 2 : 0;
    }
    bool Tenuto(int32_t y)
    {
        const int32_t l2 = note->left - m.S / 2, r2 = note->right + m.S / 2;
        return !Taken(l2, r2, y, y + m.S, 0) && DetectTenutoLine(image, l2, y, r2, y + m.S, m.S, m.T) == 2;
    }

    void FixedAbove()
    {
        const float hs = m.hs;
        // The fixed windows apply when the note's upper end lies inside the stave; a note ending
        // higher is left to Components.
        if (!(m.topY + hs < m.yAbove && m.yAbove < m.bottomY + hs))
            return;
        int32_t O;
        if (note->stemDown) {
            O = note->position <= 11 ? int32_t(6 * hs) : note->position <= 13 ? int32_t(4 * hs)
              : note->position <= 15 ? m.S : 0;
        } else {
            // Picks the last whole space between two stave lines above the note's end. Example:
            // with hs 10, topY 100 and yAbove 165, the end is past 150 but not past 170, so O is
            // 40 and the window covers rows 140 to 160.
            O = m.yAbove > m.topY + 7 * hs ? int32_t(6 * hs) : m.yAbove > m.topY + 5 * hs ? int32_t(4 * hs)
              : m.yAbove > m.topY + 3 * hs ? m.S : 0;
        }
        const int32_t y = m.topY + O;
        const int32_t found = FixedWindow(y);
        const int32_t l = note->left - 2 * m.T, r = note->right + 2 * m.T;
        if (found == 1) {
            Add(149, l, r, y, y + m.S, false);
            dotFound = true;
            // With a dot in place, a tenuto line may stand one space further up, provided the
            // stave still has a space there.
            if (Full() || !(m.yAbove > m.topY + 3 * hs))
                return;
            // One space less than the offsets for the dot. In the example with yAbove 165, O2 is
            // 20 and the tenuto window covers rows 120 to 140.
            const int32_t O2 = m.yAbove > m.topY + 7 * hs ? int32_t(4 * hs) : m.yAbove > m.topY + 5 * hs ? m.S : 0;
            const int32_t y2 = m.topY + O2;
            if (Tenuto(y2)) {
                Add(155, l, r, y2, y2 + m.S, false);
                tenutoFound = true;
            }
        } else if (found == 2) {
            Add(155, l, r, y, y + m.S, false);
            tenutoFound = true;
        }
    }

    void FixedBelow()
    {
        const float hs = m.hs;
        // Mirror of the test in FixedAbove for the lower end. The two flags may already be set by
        // marks above the head, and a note gets at most one dot and one tenuto line from the fixed
        // windows.
        if (!(m.topY - hs < m.yBelow && m.yBelow < m.bottomY - hs) || (dotFound && tenutoFound))
            return;
        int32_t Y1;
        if (note->stemDown) {
            // Distances are taken up from the bottom line. Example: with hs 10, bottomY 180 and
            // yBelow 115, the end is above 130 but not above 110, so Y1 is 120 and the window
            // covers rows 120 to 140.
            Y1 = m.bottomY - m.S;
            if (m.yBelow < m.bottomY - 7 * hs)
                Y1 = m.bottomY - int32_t(8 * hs);
            else if (m.yBelow < m.bottomY - 5 * hs)
                Y1 = m.bottomY - int32_t(6 * hs);
            else if (m.yBelow < m.bottomY - 3 * hs)
                Y1 = m.bottomY - int32_t(4 * hs);
        } else {
            Y1 = note->position <= 16 ? m.bottomY - m.S : note->position <= 18 ? m.bottomY - int32_t(4 * hs)
               : note->position <= 20 ? m.bottomY - int32_t(6 * hs) : m.bottomY - int32_t(8 * hs);
        }
        const int32_t found = FixedWindow(Y1);
        const int32_t l = note->left - 2 * m.T, r = note->right + 2 * m.T;
        if (found == 1 && !dotFound) {
            Add(149, l, r, Y1, Y1 + m.S, false);
            dotFound = true;
        } else if (found == 2 && !tenutoFound) {
            Add(155, l, r, Y1, Y1 + m.S, false);
            tenutoFound = true;
        }
        if (Full() || !dotFound || tenutoFound || !(m.yBelow < m.bottomY - 3 * hs))
            return;
        // The tenuto line goes one space below the dot's window: in the example with yBelow 115,
        // y2 is 140 against a Y1 of 120.
        int32_t y2 = m.bottomY - m.S;
        if (m.yBelow < m.bottomY - 7 * hs)
            y2 = m.bottomY - int32_t(6 * hs);
        else if (m.yBelow < m.bottomY - 5 * hs)
            y2 = m.bottomY - int32_t(4 * hs);
        if (Tenuto(y2)) {
            Add(155, l, r, y2, y2 + m.S, false);
            tenutoFound = true;
        }
    }

    // Tells whether a piece of ink stands in line with the note. It must share a column with the
    // head, or have its centre within half a space of the head's centre or, on the side the stem
    // points to, of the stem.
    bool Qualifies(const ComponentBox& b, bool above) const
    {
        if (b.right >= note->left && b.left <= note->right)
            return true;
        const int32_t centre = (b.left + b.right) / 2, head = (note->left + note->right) / 2;
        if (std::abs(centre - head) <= m.S / 2)
            return true;
        const bool stemHere = note->headCode <= 6 && (above ? !note->stemDown : note->stemDown);
        return stemHere && std::abs(centre - m.stemX) <= m.S / 2;
    }

    // Place and size rules for the small marks. Codes 149 and 155 must lie clear of the outer
    // stave line by more than its thickness and be lower than 4 T; 149 must also be narrower than
    // 4 T and 155 wider than a space, which separates a dot from a line.
    bool PositionAllows(int32_t c, const ComponentBox& b, bool above, int32_t yStart) const
    {
        const int32_t w = b.right - b.left, h = b.bottom - b.top;
        // True while the band still starts at the stave's edge. Then a mark of code 149, 150, 151
        // or 155 more than one space away is refused. Once another mark has moved the band
        // outwards, that limit no longer applies.
        const bool onStave = above ? yStart == m.topY + m.T : yStart == m.bottomY - m.T;
        const bool far = onStave && (above ? b.bottom < yStart - m.S : b.top > yStart + m.S);
        if (c == 149 || c == 155) {
            if (above ? b.bottom >= m.topY - m.thickness : b.top <= m.bottomY + m.thickness)
                return false;
            if (h >= 4 * m.T || (c == 149 ? w >= 4 * m.T : w <= m.S))
                return false;
            return !far;
        }
        if (c == 150 || c == 151)
            return !far;
        return true;
    }

    // The best class of a box over its shifted places; 0 when none is accepted.
    int32_t Evaluate(const ComponentBox& b, bool above, int32_t yStart, bool* fermataDoubt)
    {
        const int32_t w = b.right - b.left, h = b.bottom - b.top;
        if (w <= 0 || h <= 0 || !ClassifierData.notationLoaded)
            return 0;
        const std::vector<uint8_t>& area = ClassifierData.blockArea;
        int32_t best = 0, bestCode = 0, lastClass = 0;
        const int32_t step = std::max(1, m.u);
        uint8_t grid[64];
        std::vector<uint8_t> descriptor(size_t(RunDescriptorCapacity(8, 8)));
        // The box is tried at shifted places, since a few pixels change the 8 x 8 grid. Example: a
        // box 24 wide and 20 high with a step of 1 moves by up to 3 columns and 2 rows, 35 places
        // in total. The best score is kept across the places.
        for (int32_t dy = -(h / 8); dy <= h / 8; dy += step)
            for (int32_t dx = -(w / 8); dx <= w / 8; dx += step) {
                const int32_t l = b.left + dx, t = b.top + dy;
                if (Taken(l, l + w, t, t + h, 2048))
                    continue;
                if (!ExtractByteGrid(run.grid, image, l, t, w, h, 8, 8, grid))
                    continue;
                if (!EncodeRunDescriptor(grid, 8, 8, -1, descriptor.data()))
                    continue;
                // Walks the template records: two bytes of length, low byte first, then a byte
                // that must be 253 for the record to take part, then the class.
                for (size_t at = 0; at + 4 <= area.size();) {
                    const int32_t length = area[at] | (area[at + 1] << 8);
                    // A length below the four header bytes ends the walk; a zero length would
                    // otherwise hold `at` in place for ever.
                    if (length < 4)
                        break;
                    if (area[at + 2] == 253) {
                        const int32_t c = area[at + 3];
                        lastClass = c;
                        // The cheap tests on size, stacking and place come before the scoring.
                        // Codes 156 to 159 are accepted above the note but not below it.
                        const bool fits = MarkShapeFits(w, h, c, m.T, m.S) &&
                                          !((c == 149 || c == 155) && Taken(l, l + w, t, t + h, 0)) &&
                                          MarkFitsStack(c, state) && PositionAllows(c, b, above, yStart) &&
                                          !(!above && c >= 156 && c <= 159);
                        if (fits) {
                            int32_t kind = 0;
                            int32_t s = ScoreAgainstMusicBlock(int32_t(at), descriptor.data(), &kind, work1.get(),
                                                               work2.get(), work3.get());
                            // The adjustments shift the acceptance limit per class: against the
                            // limit of 92, a 149 or 155 passes with a raw score of 82, while a 153
                            // needs 97. An equal score does not replace an earlier one.
                            if (c == 149 || c == 155)
                                s += 10;
                            if (c == 144 || c == 145 || c == 153 || c == 154 || c == 156 || c == 157)
                                s -= 5;
                            if (s > best)
                                best = s, bestCode = c;
                        }
                    }
                    at += size_t(length);
                }
                // Above the note, the first place whose records bring the best score past 93
                // settles the class. Below it, all the shifted places are tried before the limit
                // of 92 is applied.
                if (above && best > 93) {
                    *fermataDoubt = bestCode == 144 || bestCode == 145;
                    return bestCode;
                }
            }
        (void)lastClass;
        *fermataDoubt = bestCode == 144 || bestCode == 145;
        return best >= 92 ? bestCode : 0;
    }

    // Collects marks outwards from the note, one per round: it lists the pieces of ink in a band,
    // attaches the first that Evaluate accepts, moves the band beyond it and looks again. It ends
    // when a round finds nothing, the note is full or the band comes within a space of the page's
    // edge.
    void Components(bool above, bool allowed)
    {
        if (!allowed)
            return;
        int32_t yStart = above ? std::min(m.yAbove, m.topY) + m.T : std::max(m.yBelow, m.bottomY) - m.T;
        // A stem's length is known in whole spaces, so its end may lie half a space nearer the
        // head than taken: a mark set just beyond it would cross the band's edge, and only
        // components wholly inside the band are found. The band starts that much nearer, but
        // still off the stave when the stem ends outside it.
        const bool stemSide = note->headCode <= 6 && (above ? !note->stemDown : note->stemDown);
        const int32_t slack = stemSide ? int32_t(m.hs) : 0;
        // The 1 taken off matters to PositionAllows, which reads a start of exactly topY + T as
        // lying on the stave. Example: with topY 100, yAbove 95, slack 10 and T 3, the start is
        // 102, not 103.
        if (above && m.yAbove < m.topY)
            yStart = std::min(m.yAbove + slack, m.topY - 1) + m.T;
        else if (!above && m.yBelow > m.bottomY)
            yStart = std::max(m.yBelow - slack, m.bottomY + 1) - m.T;
        for (int32_t rounds = 0; rounds < 64 && !Full(); ++rounds) {
            if (above ? yStart <= m.S : yStart >= image.height - m.S)
                return;
            ComponentBox boxes[kComponentBoxLimit];
            const int32_t n = above
                ? FindComponentBoxes(run, image, boxes, note->left - 2 * m.S, yStart - int32_t(8 * m.hs),
                                     note->right + 2 * m.S, yStart)
                : FindComponentBoxes(run, image, boxes, note->left - 3 * m.S / 2, yStart,
                                     note->right + 3 * m.S / 2, yStart + int32_t(6 * m.hs));
            bool found = false;
            for (int32_t k = 0; k < n && !found; ++k) {
                const ComponentBox& b = boxes[k];
                // A piece must reach to within two spaces of the band's start, though the band
                // above is four spaces high and the one below three.
                if (above ? b.bottom < yStart - 2 * m.S : b.top > yStart + 2 * m.S)
                    continue;
                if (!Qualifies(b, above))
                    continue;
                bool fermataDoubt = false;
                const int32_t code = Evaluate(b, above, yStart, &fermataDoubt);
                if (!code)
                    continue;
                Add(code, b.left, b.right, b.top, b.bottom, fermataDoubt);
                found = true;
                // The next band starts at the mark's outer edge, overlapping it by T. A 149 leaves
                // the start as it is, so a mark beside or just beyond the dot can still be found;
                // the dot itself is refused by the state and by its taken place.
                if (code != 149)
                    yStart = above ? b.top + m.T : b.bottom - m.T;
            }
            if (!found)
                return;
        }
    }

    // Searches both sides of one note. It needs the index of a counting note; groupStave and the
    // note's staff number together give the stave whose scale and lines apply.
    void Note(int32_t i, int32_t groupStave)
    {
        note = &notes[i];
        stave = FindStaffInSystem(staves, staveCount, groupStave, note->staffNumber);
        if (stave < 0)
            return;   // a note whose stave is not in the group has nowhere to look
        // The scale is set for this stave before the units below are read.
        SetStaffScaleMetrics(staves, stave);
        const TStaveRecord& st = staves[stave];
        m.hs = float(GetStaffSpaceHeight(staves, staveCount, stave) * 0.5);
        m.S = int32_t(2 * m.hs);
        m.T = std::max(1, Interpretation().StaffUnit);
        m.u = std::max(1, Interpretation().StaffHalfUnit);
        m.thickness = st.thickness;
        const int32_t cx = (note->left + note->right) / 2;
        m.topY = st.top + GetStaffLineYRounded(staves, stave, 0, cx);
        m.bottomY = st.top + GetStaffLineYRounded(staves, stave, st.lineCount - 1, cx);
        m.yAbove = note->top;
        m.yBelow = note->top + m.S;
        if (note->headCode <= 6) {
            // The stem length counts in spaces from the middle of the head, and yAbove starts at
            // the head's top, hence the half space taken off. Example: a length of 3 with hs 10
            // moves yAbove up by 50 pixels.
            if (!note->stemDown)
                m.yAbove -= int32_t(2 * note->stemLength[note->stemOnRight ? 1 : 0] * m.hs - m.hs);
            else
                m.yBelow += int32_t(2 * note->stemLength[note->stemOnRight ? 3 : 2] * m.hs - m.hs);
        }
        const int32_t slot = (note->stemDown ? 2 : 0) + (note->stemOnRight ? 1 : 0);
        const int32_t offset = note->stemOffset[slot] & 0xFF;
        m.stemX = note->stemOnRight ? note->right + 4 * m.T - offset : note->left - 4 * m.T + offset;

        // Another head in the same columns closes the side it stands on, as marks beyond it would
        // be its own. This closes the Components search; the fixed windows inside the stave are
        // still tried.
        bool searchAbove = true, searchBelow = true;
        for (int32_t j = 0; j < *noteCount; ++j) {
            const TNoteCandidate& o = notes[j];
            if (j == i || !Counts(o) || o.staffNumber != note->staffNumber || o.position == note->position)
                continue;
            if (!o.isHighest && !o.isLowest)
                continue;
            // The lowest head under a highest one is taken as the other end of the same chord and
            // does not close the side below; the next test is its mirror image.
            if (note->isHighest && o.position < note->position && o.isLowest && !o.isHighest)
                continue;
            if (o.isHighest && !o.isLowest && o.position > note->position && note->isLowest)
                continue;
            if (o.left > note->right || o.right < note->left)
                continue;
            (o.position > note->position ? searchAbove : searchBelow) = false;
        }
        // Reset once per note, not once per side: a 149 found above keeps Components from
        // accepting a second one below.
        state = 0;
        dotFound = tenutoFound = false;
        if (note->isHighest)
            FixedAbove();
        if (!Full())
            Components(true, note->isHighest && searchAbove);
        if (!Full() && note->isLowest)
            FixedBelow();
        if (!Full())
            Components(false, note->isLowest && searchBelow);
    }
};

// A text read as a signed decimal number: leading white space skipped, 0 without digits, and
// numbers past the range of an int count as not zero.
bool ReadsAsNonZero(const TCHAR* text, int32_t units)
{
    int32_t k = 0;
    while (k < units && (text[k] == u' ' || text[k] == u'\t' || text[k] == u'\n' || text[k] == u'\r'))
        ++k;
    if (k < units && (text[k] == u'-' || text[k] == u'+'))
        ++k;
    int64_t value = 0;
    for (; k < units && text[k] >= u'0' && text[k] <= u'9'; ++k) {
        value = value * 10 + (text[k] - u'0');
        // Stopping here also keeps the 64-bit value from overflowing on a long row of digits. The
        // sign is skipped and not applied, since only zero or not zero matters.
        if (value > INT32_MAX)
            return true;
    }
    return value != 0;
}

// Takes off the articulation marks of the counting notes that `drop` picks; the marks after one
// taken off move up into its place and are examined in turn.
template <typename Drop>
void DropArticulationMarksWhere(TNoteCandidate* notes, int32_t noteCount, Drop drop)
{
    for (int32_t i = 0; i < noteCount; ++i) {
        TNoteCandidate& n = notes[i];
        if (!Counts(n))
            continue;
        // The index stays put after a removal and the count is read afresh, so neighbouring marks
        // that both qualify are both taken off.
        for (int32_t k = 0; k < n.markCount;) {
            const TAttachedMark& mark = n.marks[k];
            if (SymbolCode::IsArticulationMark(mark.code) && drop(n, mark))
                RemoveAttachedMark(notes, i, k);
            else
                ++k;
        }
    }
}

}  // namespace

// Settles ink read both as a symbol and as an articulation mark, keeping one of the two. They
// compete when their staff numbers agree and their columns overlap; rows are not compared, and
// edges that merely touch do not count.
void ResolveMarksAgainstSymbols(TRecognisedSymbol* symbols, int32_t* symbolCount, TNoteCandidate* notes,
                                int32_t noteCount)
{
    for (int32_t s = 0; s < *symbolCount; ++s) {
        bool removed = false;
        for (int32_t i = 0; i < noteCount && !removed; ++i) {
            TNoteCandidate& n = notes[i];
            // Marks of small heads neither remove a symbol nor are removed by one.
            if (!Counts(n) || n.isSmallHead)
                continue;
            for (int32_t k = 0; k < n.markCount && !removed;) {
                const TAttachedMark& mark = n.marks[k];
                const TRecognisedSymbol& sym = symbols[s];
                if (!SymbolCode::IsArticulationMark(mark.code) || mark.staffNumber != sym.staffNumber ||
                    !(sym.xLeft < mark.right && sym.xRight > mark.left)) {
                    ++k;
                    continue;
                }
                // The less doubtful reading stays, and a tie goes to the mark. Removing the symbol
                // ends the loops over the notes, because index s now holds another record;
                // removing the mark leaves the symbol to meet the remaining ones.
                if (sym.doubt >= mark.doubt) {
                    *symbolCount = removeSymbolRecord(symbols, *symbolCount, s);
                    removed = true;
                } else {
                    RemoveAttachedMark(notes, i, k);
                }
            }
        }
        if (removed)
            --s;   // the record that moved into this place is examined from the first note again
    }
}

// Removes marks that overlap a text of at least one and a half spaces in height. The text must
// also read as a number other than zero, be at least three spaces wide, or meet a mark of code
// 149. With a space of 20 the limits are 30 pixels of height and 60 of width.
void DropMarksInTexts(const TTextItem* texts, int32_t textCount, const TLongTextItem* longTexts,
                      int32_t longTextCount, TNoteCandidate* notes, int32_t noteCount)
{
    DropArticulationMarksWhere(notes, noteCount, [&](const TNoteCandidate& n, const TAttachedMark& mark) {
        // The engine read its mark as a whole symbol; a text over it is that symbol's ink read as
        // letters (a fermata reads as "7"), and the texts' own step settles the two, where the
        // fermata stays. What goes here are the marks this stage took from pieces of a text.
        if (mark.certainty >= 100)
            return false;
        auto hits = [&](const auto& t, int32_t units) {
            const int32_t h = t.bottom - t.top;
            if (2 * h < 3 * n.spaceHeight)
                return false;
            const bool wide = 2 * (t.right - t.left) >= 2 * 3 * n.spaceHeight;
            if (!(ReadsAsNonZero(t.text, units) || mark.code == 149 || wide))
                return false;
            // The text's rows are widened by a quarter of its height at both ends: a text from 100
            // to 140 catches marks that reach into rows 90 to 150.
            return mark.right > t.left && mark.left < t.right && t.top - h / 4 < mark.bottom &&
                   t.bottom + h / 4 > mark.top;
        };
        bool hit = false;
        for (int32_t t = 0; texts && t < textCount && !hit; ++t)
            hit = hits(texts[t], kShortTextUnits);
        for (int32_t t = 0; longTexts && t < longTextCount && !hit; ++t)
            hit = hits(longTexts[t], kLongTextUnits);
        return hit;
    });
}

// Takes off marks lying on the stem area of a note. The whole note list is passed, not just the
// mark's owner, so a neighbour's stem counts too.
void DropMarksOnFlags(TNoteCandidate* notes, int32_t noteCount)
{
    DropArticulationMarksWhere(notes, noteCount, [&](const TNoteCandidate&, const TAttachedMark& mark) {
        return OverlapsNoteStemArea(notes, noteCount, mark.left, mark.top, mark.right, mark.bottom, 1, false);
    });
}

// Runs the stage for one stave group. False means that the reading was stopped: marks attached so
// far stay, but the clean-up passes have not run. Switched-off settings and null lists count as
// finished and return true without a change.
bool FindArticulation(const BitImage& image, const TStaveRecord* staves, int32_t staveCount, TNoteCandidate* notes,
                      int32_t* noteCount, TRecognisedSymbol* symbols, int32_t* symbolCount, int32_t groupStave,
                      const TTextItem* texts, int32_t textCount, const TLongTextItem* longTexts,
                      int32_t longTextCount, const ArticulationSettings& settings)
{
    if (settings.handwriting || !settings.readArticulation)
        return true;
    if (!staves || !notes || !noteCount || !symbols || !symbolCount)
        return true;
    // Each mark's place is checked against the engine's objects, which stay as they are meanwhile.
    EngineObjectIndexScope engineObjects;
    // The work buffers belong to this call and go with it on every way out.
    // The component search sizes its outlines by the page's resolution: without it nothing is traced.
    StageContext context;
    // This must be set before the Search is built, because Search keeps its own copy of the
    // context.
    context.dpi = GetPageResolution();
    auto search = std::make_unique<Search>(Search{image, staves, staveCount, notes, noteCount, symbols, symbolCount, context});
    for (int32_t i = 0; i < *noteCount; ++i) {
        const TNoteCandidate& n = notes[i];
        if (n.doubt > kLastCountingDoubt || n.markCount > 9)
            continue;
        if (PollReadCancel(1) == 0)
            return false;
        // Inner notes of a chord are passed over; marks are sought from its outer heads.
        if (!n.isHighest && !n.isLowest)
            continue;
        search->Note(i, groupStave);
    }
    PostReadProgress(-1);
    // The clean-up waits until all notes have been searched, because it removes symbols and marks
    // that the search consults when it checks for taken places.
    ResolveMarksAgainstSymbols(symbols, symbolCount, notes, *noteCount);
    DropMarksInTexts(texts, textCount, longTexts, longTextCount, notes, *noteCount);
    DropMarksOnFlags(notes, *noteCount);
    return true;
}
