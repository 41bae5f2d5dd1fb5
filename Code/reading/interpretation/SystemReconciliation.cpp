/*
 * Brings the symbol records and note candidates of one stave system into agreement, editing the
 * caller's arrays and counts in place. ReconcileSystemSymbols builds a Reconciler over those lists
 * and runs its steps in a fixed order: gap barlines, clefs, keys, time signatures, then barline
 * alignment and bar clean-up on the same lists. Later steps lean on what earlier ones settled, and
 * a removal shifts the records behind it, so indexes held across one must be corrected.
 * KeyAreaHasSureItem only queries such lists, and InstallSystemReconciliation registers the work
 * as named stave group steps.
 */
#include "reading/interpretation/SystemReconciliation.h"

#include "reading/interpretation/BarlineReader.h"
#include "reading/interpretation/CandidateChecks.h"
#include "reading/interpretation/ClefOctaveMarks.h"
#include "reading/stages/ClassifierData.h"
#include "reading/interpretation/HandwritingRecords.h"
#include "reading/interpretation/KeySignatureReader.h"
#include "reading/interpretation/MultiBarRests.h"
#include "reading/interpretation/ReadingOptions.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/task/StaveGroupPass.h"
#include "reading/interpretation/StaveGroupSteps.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

// Walks on from first while the system number stays the same, so the result is one past the last
// stave. It relies on a system's staves being consecutive and on first being a valid index.
int32_t SystemLists::End() const
{
    int32_t end = first;
    while (end < staveCount && staves[end].system == staves[first].system)
        ++end;
    return end;
}

// Turns a record's staffNumber into an index into staves. Callers take a negative result to mean
// that this system has no such stave, and must test for it before indexing.
int32_t SystemLists::StaveOf(int32_t staffIndex) const
{
    return FindStaffInSystem(staves, staveCount, first, staffIndex);
}

double SystemLists::Space(int32_t stave) const { return GetStaffSpaceHeight(staves, staveCount, stave); }
int32_t SystemLists::SpaceRounded(int32_t stave) const { return GetStaffSpaceHeightRounded(staves, staveCount, stave); }

void SystemLists::RemoveSymbol(int32_t i) { *count = removeSymbolRecord(symbols, *count, i); }
void SystemLists::RemoveNote(int32_t i) { RemoveNoteCandidate(notes, noteCount, i); }

// Ranges that merely touch do not overlap here: a head from 20 to 30 survives a range starting at
// 30. With unsure set, heads of confidence 100 or more are spared. The index stays put after a
// removal because the next candidate has moved into that slot.
void SystemLists::RemoveHeadsOverlapping(int32_t staffIndex, int32_t left, int32_t right, bool unsure)
{
    for (int32_t i = 0; i < *noteCount;) {
        const TNoteCandidate& c = notes[i];
        if (Counts(c) && c.staffNumber == staffIndex && c.left < right && left < c.right &&
            (!unsure || c.confidence <= 99))
            RemoveNote(i);
        else
            ++i;
    }
}

namespace {

// Size of the per-staff index tables in the key and time signature steps; staff numbers outside 0
// to 66 are skipped there, not stored.
constexpr int32_t kStaffSlots = 67;

bool IsClef(int32_t c) { return c >= 1 && c <= 15; }
bool IsKey(int32_t c) { return c == 16 || c == 17; }
bool IsTime(int32_t c) { return c >= 32 && c <= 43; }
bool IsBar(int32_t c) { return c >= 48 && c <= 57; }
bool IsRest(int32_t c) { return c >= 64 && c <= 74; }

// The first half's work on one system.
struct Reconciler : SystemLists {
    const uint8_t* image;
    int64_t stride;
    bool handwritten;

    // The reference names a slot, not a record: after a removal at or before i it shows a
    // different record. Steps that remove while still needing a record's values copy them first.
    TRecognisedSymbol& S(int32_t i) { return symbols[i]; }
    int32_t StaveOfSymbol(int32_t i) const { return StaveOf(symbols[i].staffNumber); }

    // Removes symbol j and keeps the tracked indexes pointing at the same records (-1: removed).
    void Drop(int32_t j, std::initializer_list<int32_t*> tracked)
    {
        RemoveSymbol(j);
        for (int32_t* t : tracked)
            if (*t == j)
                *t = -1;
            else if (*t > j)
                --*t;
    }
    void Drop(int32_t j, std::vector<int32_t>& tracked, int32_t* loop)
    {
        RemoveSymbol(j);
        for (int32_t& t : tracked)
            if (t == j)
                t = -1;
            else if (t > j)
                --t;
        // Stepping back also when the loop's own record went lets the caller's ++ land on the
        // record that took its place. A loop value of -1 is never moved, since j is not negative.
        if (*loop >= j)
            --*loop;
    }

    // Removes the records found per staff (-1: none), the loop index kept on the same record.
    void RemoveFound(std::vector<int32_t> found, int32_t* loop)
    {
        // Sorting puts the -1 entries first, so the backward walk removes the highest index first
        // and stops at the first -1. Lower indexes thus stay valid: with 5 and 2 found and the
        // loop at 2, both go and the loop ends at 1, ready for the caller's ++. The vector is
        // taken by value because sorting destroys its staff order.
        std::sort(found.begin(), found.end());
        for (auto it = found.rbegin(); it != found.rend() && *it >= 0; ++it) {
            RemoveSymbol(*it);
            if (*loop >= *it)
                --*loop;
        }
    }

    TRecognisedSymbol* Append()
    {
        return AppendSymbolRecord(symbols, count);
    }

    // Gives each stave that has both gap limits a zero-width barline of code 57 at the gap's end.
    void CodaGapBarlines()
    {
        for (int32_t n = first; n < End(); ++n) {
            const TStaveRecord& st = staves[n];
            if (st.gapStart < 0 || st.gapEnd < 0)
                continue;
            TRecognisedSymbol* r = Append();
            if (!r)
                return;
            r->code = 57;
            r->xLeft = r->xRight = st.gapEnd;
            r->topStep = 4;
            // Five lines give 2 * 5 + 2 = 12, so the bar runs from step 4 to step 12.
            r->bottomStep = int16_t(2 * st.lineCount + 2);
            // A record's staffNumber is one less than its stave's systemIndex, hence this
            // subtraction wherever a step goes from stave to record.
            r->staffNumber = int16_t(st.systemIndex - 1);
        }
    }

    // Removes barlines that compete with the gap's own one. Code 57 is left out of the range, or
    // the records just added by CodaGapBarlines would go too. With a gap from 100 to 200 and a
    // space of 10, a bar at 195 to 198 goes (195 <= 210 and 150 < 198), while one at 140 to 145
    // stays.
    void BarlinesAtGapEnds()
    {
        for (int32_t i = 0; i < *count;) {
            const TRecognisedSymbol& b = S(i);
            const int32_t n = b.code >= 48 && b.code <= 56 ? StaveOfSymbol(i) : -1;
            if (n >= 0 && staves[n].gapStart >= 0 && staves[n].gapEnd >= 0 && b.xLeft <= staves[n].gapEnd + Space(n) &&
                (staves[n].gapStart + staves[n].gapEnd) / 2 < b.xRight)
                RemoveSymbol(i);
            else
                ++i;
        }
    }

    // Averages how far in the clefs stand, taking for each stave the first record of code 1 to 8
    // within four spaces of its left edge. MissingClefs places its new clefs at this distance.
    int32_t MeanClefOffset()
    {
        int64_t sum = 0;
        int32_t counted = 0;
        for (int32_t n = first; n < End(); ++n) {
            const TStaveRecord& st = staves[n];
            if (st.kind == 2)
                continue;
            for (int32_t i = 0; i < *count; ++i)
                if (S(i).staffNumber == st.systemIndex - 1 && S(i).code >= 1 && S(i).code <= 8 &&
                    S(i).xLeft <= st.left + int32_t(4 * Space(n))) {
                    sum += S(i).xLeft - st.left;
                    ++counted;
                    break;
                }
        }
        // Without any clef the offset starts at 0 and is raised to the minimum: half a space for
        // handwriting, otherwise a full one. Offsets 12 and 15 average to 13, which stands when
        // the space is 10; an average of 6 would become 10.
        int32_t offset = counted ? int32_t(sum / counted) : 0;
        const double sp = Space(first);
        if (handwritten) {
            if (offset < sp / 2)
                offset = int32_t(sp / 2);
        } else if (offset < sp) {
            offset = int32_t(sp);
        }
        return offset;
    }

    // Adds a clef to each stave that has none near its start. A single printed five-line stave
    // whose kind is not 1 is left alone, as there is no neighbour or stave type to justify
    // inventing one.
    void MissingClefs(int32_t offset)
    {
        if (!(CountSystemStaves(staves, staveCount, first) > 1 || handwritten || staves[first].kind == 1 ||
              staves[first].lineCount != 5))
            return;
        static const uint8_t kNoTemplate[8] = {};
        const TemplateSet& set = ClassifierData.sets[Templates8x16];
        // The template only gives AddSymbolFromTemplate something to work from; position, steps
        // and code are overwritten below, so a block of zeros serves when the set has fewer than
        // three entries.
        const uint8_t* placeholder = set.count > 2 ? set.entry(2) : kNoTemplate;
        for (int32_t n = first; n < End(); ++n) {
            const TStaveRecord& st = staves[n];
            const int32_t staff = st.systemIndex - 1;
            const double sp = Space(n);
            const int32_t S4 = int32_t(4 * sp);
            bool hasClef = false;
            // Only codes 1 to 8 count as a clef already present; a record of code 9 to 15 does not
            // keep a new one from being added.
            for (int32_t i = 0; i < *count && !hasClef; ++i)
                hasClef = S(i).staffNumber == staff && S(i).code >= 1 && S(i).code <= 8 && S(i).xLeft <= st.left + S4;
            if (hasClef)
                continue;
            // The scale is set for stave n before StaffUnit is read in the call below.
            SetStaffScaleMetrics(staves, n);
            const int32_t at = *count;
            if (!AddSymbolFromTemplate(symbols, count, placeholder, st.left + offset, (st.top - st.bottom) / 2, 0,
                                       float(sp / 2), staff, 90, 95, 90, st.top + Interpretation().StaffUnit))
                return;
            TRecognisedSymbol& r = S(at);
            r.xLeft = int16_t(st.left + offset);
            // With a space of 10, S4 is 40 and the clef is 26 wide; kinds 1 and 2 narrow it to 20
            // below.
            r.xRight = int16_t(r.xLeft + (2 * S4) / 3);
            r.topStep = 4;
            r.bottomStep = int16_t(2 * st.lineCount + 2);
            if (st.kind == 2) {
                r.code = 11;
                r.xRight = int16_t(r.xLeft + S4 / 2);
            } else if (st.kind == 1) {
                r.code = st.lineCount == 4 ? 9 : 10;
                r.xRight = int16_t(r.xLeft + S4 / 2);
            } else {
                r.code = 15;
            }
            // For handwriting the hint may replace the chosen code, and the clearing and key
            // reading below are skipped.
            if (handwritten) {
                int32_t hint = r.code;
                GetHandwrittenStaveHint(0, n, &hint);
                r.code = uint16_t(hint);
                continue;
            }
            // The new clef sits at the end of the list, so scanning only the records before placed
            // keeps it from removing itself. Each removal moves it down by one, hence the
            // decrement. The limits are copied first because r would then refer to another slot.
            int32_t placed = at;
            const int32_t left = r.xLeft, right = r.xRight;
            for (int32_t i = 0; i < placed;) {
                const TRecognisedSymbol& x = S(i);
                if (x.staffNumber == staff && x.prior <= 99 && x.xLeft < right && left < x.xRight) {
                    RemoveSymbol(i);
                    --placed;
                } else {
                    ++i;
                }
            }
            RemoveHeadsOverlapping(staff, left, right, false);
            // The key is read only now, once the stave has a clef and the area under it has been
            // cleared.
            if (image)
                ReadKeySignature(image, stride, staves, staveCount, symbols, n, staff, symbols, 0, count);
        }
    }

    void HeadsUnderClefs()
    {
        for (int32_t i = 0; i < *count; ++i)
            if (IsClef(S(i).code))
                RemoveHeadsOverlapping(S(i).staffNumber, S(i).xLeft, S(i).xRight, false);
    }

    // Drops plain barlines (code 48) that cross certain clefs or time signs, treating them as
    // strokes of the sign itself.
    void BarlinesThroughClefs()
    {
        for (int32_t u = 0; u < *count; ++u) {
            const int32_t c = S(u).code;
            if (!(c == 4 || c == 5 || c == 6 || c == 11 || c == 42 || c == 43))
                continue;
            for (int32_t k = 0; k < *count;) {
                if (k != u && S(k).staffNumber == S(u).staffNumber && S(k).code == 48 && S(k).xRight >= S(u).xLeft &&
                    S(k).xLeft < S(u).xRight) {
                    // A common time sign with a stroke through it is cut time, so the sign takes
                    // code 43 before the stroke's own record goes.
                    if (S(u).code == 42)
                        S(u).code = 43;
                    Drop(k, {&u});
                } else {
                    ++k;
                }
            }
        }
    }

    // Removes bars starting less than two rounded spaces into the stave, except code 50. With a
    // left edge of 100 and a space of 10, a bar at 118 goes and one at 120 stays.
    void BarlinesAtStaveStart()
    {
        for (int32_t i = 0; i < *count;) {
            const int32_t n = StaveOfSymbol(i);
            if (IsBar(S(i).code) && S(i).code != 50 && n >= 0 && S(i).xLeft < staves[n].left + 2 * SpaceRounded(n))
                RemoveSymbol(i);
            else
                ++i;
        }
    }

    // Goes further than HeadsUnderClefs for codes 1 to 8: a candidate whose right edge only
    // touches the clef counts as under it, and Counts is not consulted. In return only confidences
    // up to 99 are removed.
    void UncertainHeadsUnderClefs()
    {
        for (int32_t i = 0; i < *count; ++i) {
            if (S(i).code < 1 || S(i).code > 8)
                continue;
            for (int32_t k = 0; k < *noteCount;) {
                const TNoteCandidate& c = notes[k];
                if (c.staffNumber == S(i).staffNumber && c.confidence <= 99 && c.right >= S(i).xLeft &&
                    c.left < S(i).xRight)
                    RemoveNote(k);
                else
                    ++k;
            }
        }
    }

    // Drops rests of prior 99 or less that reach into the last rounded space before the stave's
    // right edge.
    void RestsAtStaveEnd()
    {
        for (int32_t i = 0; i < *count;) {
            const int32_t n = StaveOfSymbol(i);
            if (IsRest(S(i).code) && S(i).prior <= 99 && n >= 0 && S(i).xRight >= staves[n].right - SpaceRounded(n))
                RemoveSymbol(i);
            else
                ++i;
        }
    }

    // Whether X goes under the key R (left limit A): the rule of the key steps.
    bool CoveredByKey(const TRecognisedSymbol& x, const TRecognisedSymbol& r, int32_t a) const
    {
        if (x.xRight < a)
            return false;
        // Clefs, keys and bars of code 48 or 56 often stand right beside a key, so a mere overlap
        // is not enough: their centre must lie inside it. A clef from 100 to 140 has its centre at
        // 120 and survives a key starting at 130. Handwritten clefs are never covered.
        if (IsClef(x.code) || IsKey(x.code) || x.code == 48 || x.code == 56) {
            if (handwritten && IsClef(x.code))
                return false;
            const int32_t centre = x.xLeft + (x.xRight - x.xLeft) / 2;
            return centre >= r.xLeft && centre <= r.xRight && r.xRight >= x.xLeft;
        }
        return r.xRight >= x.xLeft;
    }

    // Clears what the key at index *r covers from a on, with the tracked indexes kept right.
    void ClearUnderKey(int32_t* r, int32_t a, std::vector<int32_t>& tracked, int32_t* loop)
    {
        for (int32_t i = 0; i < *count && *r >= 0;) {
            if (i != *r && S(i).staffNumber == S(*r).staffNumber && CoveredByKey(S(i), S(*r), a)) {
                // The key's own index joins the tracked list for the duration of the drop so that
                // it is shifted with the rest, and is then taken off again.
                tracked.push_back(*r);
                Drop(i, tracked, loop);
                *r = tracked.back();
                tracked.pop_back();
            } else {
                ++i;
            }
        }
    }

    void ClearHeadsUnderKey(const TRecognisedSymbol& r, int32_t a)
    {
        for (int32_t i = 0; i < *noteCount;) {
            TNoteCandidate& c = notes[i];
            if (!Counts(c) || c.staffNumber != r.staffNumber) {
                ++i;
                continue;
            }
            // Marks are tested apart from their head, so a head standing right of the key can stay
            // while a mark reaching into the key is removed. The count is read afresh on each pass
            // because a removal shortens the list.
            for (int32_t m = 0; m < std::clamp<int32_t>(c.markCount, 0, kMaxAttachedMarks);)
                if (c.marks[m].code >= 128 && c.marks[m].code <= 134 && c.marks[m].right >= a &&
                    c.marks[m].left <= r.xRight)
                    RemoveAttachedMark(notes, i, m);
                else
                    ++m;
            if (c.left <= r.xRight && c.right >= a)
                RemoveNote(i);
            else
                ++i;
        }
    }

    // Lets the staves vote on each key signature found. Either the key is dropped from the staves
    // where it was matched, or the staves of kind 0 all get the winning one and the space under it
    // is cleared.
    void KeysAcrossSystem()
    {
        for (int32_t k = 0; k < *count; ++k) {
            if (!IsKey(S(k).code) || S(k).value < 0 || S(k).value > 7)
                continue;
            const int32_t kStave = StaveOfSymbol(k);
            if (kStave < 0)
                continue;
            int32_t votes[8] = {}, rep[8];
            std::fill(rep, rep + 8, -1);
            std::vector<int32_t> keyIndex(kStaffSlots, -1);
            const int32_t kStaff = S(k).staffNumber;
            if (kStaff < 0 || kStaff >= kStaffSlots)
                continue;
            keyIndex[size_t(kStaff)] = k;
            ++votes[S(k).value];
            rep[S(k).value] = k;
            // Keys on other staves match when their left edges differ by less than two spaces, for
            // example 20 when the space is 10.
            const int32_t reach = int32_t(4 * Space(kStave)) / 2;
            for (int32_t n = first; n < End(); ++n) {
                const int32_t staff = staves[n].systemIndex - 1;
                if (staff == kStaff || staff < 0 || staff >= kStaffSlots)
                    continue;
                if (staves[n].kind == 0)
                    for (int32_t i = 0; i < *count; ++i)
                        if (S(i).staffNumber == staff && IsKey(S(i).code) && std::abs(S(i).xLeft - S(k).xLeft) < reach &&
                            S(i).value >= 0 && S(i).value <= 7) {
                            keyIndex[size_t(staff)] = i;
                            ++votes[S(i).value];
                            rep[S(i).value] = i;
                            break;
                        }
                // A stave without a matching key votes for no accidentals. In handwriting it does
                // so only when the key lies more than eight spaces into the stave, so a key missed
                // near the start does not count against the others.
                if (keyIndex[size_t(staff)] < 0 &&
                    (!handwritten || S(k).xLeft > staves[kStave].left + 2 * int32_t(4 * Space(kStave))))
                    ++votes[0];
            }
            int32_t total = 0, high = 0;
            for (int32_t c = 1; c < 8; ++c)
                total += votes[c];
            for (int32_t c = 2; c < 8; ++c)
                high += votes[c];
            // On a tie the key wins unless its side is a single vote for value 1. With two staves
            // and one key, value 1 gives 1 against 1 and is dropped, while value 3 is kept and
            // copied.
            const bool accidentals = votes[0] < total || (votes[0] == total && !(total <= 1 && high == 0));
            if (!accidentals) {
                RemoveFound(keyIndex, &k);
                continue;
            }
            // The >= lets the larger value win a tie: one vote each for 2 and 3 gives 3.
            int32_t won = 1;
            for (int32_t c = 1; c < 8; ++c)
                if (votes[c] > 0 && votes[c] >= votes[won])
                    won = c;
            // Copied by value, because the loop below writes to the records that voted, this one
            // possibly among them.
            const TRecognisedSymbol source = S(rep[won]);
            std::vector<int32_t> records;
            for (int32_t n = first; n < End(); ++n) {
                const int32_t staff = staves[n].systemIndex - 1;
                if (staves[n].kind != 0 || staff < 0 || staff >= kStaffSlots)
                    continue;
                int32_t r = keyIndex[size_t(staff)];
                if (r < 0) {
                    TRecognisedSymbol* copy = Append();
                    if (!copy)
                        continue;
                    *copy = source;
                    copy->topStep = 0;
                    copy->bottomStep = 15;
                    copy->staffNumber = int16_t(staff);
                    copy->value = won;
                    r = *count - 1;
                } else {
                    S(r).code = source.code;
                    S(r).value = won;
                    S(r).xLeft = source.xLeft;
                    S(r).xRight = source.xRight;
                }
                records.push_back(r);
            }
            for (size_t j = 0; j < records.size(); ++j) {
                int32_t r = records[j];
                if (r < 0)
                    continue;
                const int32_t n = StaveOfSymbol(r);
                const int32_t L = S(r).xLeft, reach4 = n >= 0 ? int32_t(4 * Space(n)) : 0;
                // The cleared area reaches back to the left edge of a clef or bar ending within
                // four spaces before the key, which takes in stray symbols between the two. With a
                // space of 10, a key at 200 and a clef from 150 to 175, a becomes 150; the clef
                // itself stays because its centre, 162, is left of the key.
                int32_t a = L;
                for (int32_t i = 0; i < *count; ++i)
                    if (i != r && S(i).staffNumber == S(r).staffNumber &&
                        (IsClef(S(i).code) || S(i).code == 48 || S(i).code == 56) && S(i).xLeft < L &&
                        S(i).xRight >= L - reach4) {
                        a = S(i).xLeft;
                        break;
                    }
                // The keys still to be handled are passed along so that removals here correct
                // their indexes; the corrected values are then written back.
                std::vector<int32_t> others(records.begin() + long(j) + 1, records.end());
                ClearUnderKey(&r, a, others, &k);
                std::copy(others.begin(), others.end(), records.begin() + long(j) + 1);
                if (r >= 0)
                    ClearHeadsUnderKey(S(r), a);
            }
        }
    }

    // Clears under each key from its own left edge, including keys that the vote skipped for their
    // value or because voting is off. Note heads are not touched here.
    void SymbolsUnderKeys()
    {
        for (int32_t k = 0; k < *count; ++k) {
            if (!IsKey(S(k).code))
                continue;
            int32_t r = k;
            std::vector<int32_t> none;
            int32_t loop = -1;
            ClearUnderKey(&r, S(k).xLeft, none, &loop);
            // Removals may have moved the key down, so the loop goes on from its present position.
            k = r;
        }
    }

    void KeyPlaceholders()
    {
        // The end is fixed beforehand so that the added records are not visited themselves.
        const int32_t end = *count;
        for (int32_t m = 0; m < end && m < *count; ++m) {
            const TRecognisedSymbol& M = S(m);
            const int32_t n = StaveOfSymbol(m);
            if (n < 0 || staves[n].kind != 0)
                continue;
            const bool clef = IsClef(M.code) && M.xLeft <= staves[n].left + 4 * SpaceRounded(n);
            if (!clef && M.code != 49 && M.code != 54 && M.code != 56)
                continue;
            int32_t next = -1;
            for (int32_t i = 0; i < *count; ++i)
                if (S(i).staffNumber == M.staffNumber && S(i).xLeft > M.xLeft && !S(i).fromRestCandidate &&
                    S(i).doubt <= kLastCountingDoubt && (next < 0 || S(i).xLeft < S(next).xLeft))
                    next = i;
            if (next >= 0 && IsKey(S(next).code))
                continue;
            const int32_t right = M.xRight, staff = M.staffNumber;
            TRecognisedSymbol* r = Append();
            if (!r)
                return;
            r->code = 16;
            // Value 8 lies outside the 0 to 7 that KeysAcrossSystem accepts for voting, which sets
            // this record apart from a key that was read.
            r->value = 8;
            r->xLeft = int16_t(right + 1);
            r->xRight = int16_t(right + 2);
            r->topStep = 4;
            r->bottomStep = 12;
            r->staffNumber = int16_t(staff);
        }
    }

    void NothingBeforeFirstClef()
    {
        for (int32_t n = first; n < End(); ++n) {
            if (staves[n].kind == 2)
                continue;
            const int32_t staff = staves[n].systemIndex - 1;
            int32_t c = 0x7FFFFFFF;
            for (int32_t i = 0; i < *count; ++i)
                if (S(i).staffNumber == staff && IsClef(S(i).code))
                    c = std::min<int32_t>(c, S(i).xLeft);
            // A first clef too far in is more likely a clef change, and clearing before it would
            // wipe out real music. With a left edge of 50 and a space of 10, a clef at 130 still
            // triggers the clearing and one at 131 does not.
            if (c == 0x7FFFFFFF || staves[n].left + int32_t(8 * Space(n)) < c)
                continue;
            for (int32_t i = 0; i < *count;)
                if (S(i).staffNumber == staff && S(i).xLeft < c)
                    RemoveSymbol(i);
                else
                    ++i;
            for (int32_t i = 0; i < *noteCount;)
                if (Counts(notes[i]) && notes[i].staffNumber == staff && notes[i].left < c)
                    RemoveNote(i);
                else
                    ++i;
        }
    }

    // Puts a plain barline at a time signature that has no clef, key or bar shortly before it.
    // Signs up to code 41 need a doubt of -64 or lower to earn one.
    void BarlinesBeforeTimeSignatures()
    {
        const int32_t end = *count;
        for (int32_t t = 0; t < end && t < *count; ++t) {
            const TRecognisedSymbol T = S(t);
            if (!IsTime(T.code) || T.topStep == 8 || (T.code <= 41 && T.doubt > -64))
                continue;
            // The search covers the live list, so a second sign at the same place finds the
            // barline just added for the first and gets none of its own.
            bool near = false;
            for (int32_t i = 0; i < *count && !near; ++i)
                near = i != t && S(i).staffNumber == T.staffNumber && (IsClef(S(i).code) || IsKey(S(i).code) ||
                                                                       IsBar(S(i).code)) &&
                       S(i).xLeft < T.xRight && S(i).xRight >= T.xLeft - 12 * T.gap;
            const int32_t n = StaveOf(T.staffNumber);
            if (near || n < 0)
                continue;
            TRecognisedSymbol* r = Append();
            if (!r)
                return;
            r->code = 48;
            r->xLeft = int16_t(T.xLeft - 2);
            r->xRight = int16_t(T.xLeft + 2);
            r->topStep = 4;
            r->bottomStep = int16_t(2 * staves[n].lineCount + 2);
            r->staffNumber = T.staffNumber;
        }
    }

    // Removes a cut time sign of prior 99 or less that overlaps a bar of code 49 to 57. Code 48
    // must stay out of that range: the bar that BarlinesBeforeTimeSignatures adds reaches 2 past
    // the sign's left edge and would otherwise delete the sign.
    void CutTimeAgainstBarlines()
    {
        for (int32_t i = 0; i < *count;) {
            bool hit = false;
            if (S(i).code == 43 && S(i).prior <= 99)
                for (int32_t j = 0; j < *count && !hit; ++j)
                    hit = S(j).staffNumber == S(i).staffNumber && S(j).code >= 49 && S(j).code <= 57 &&
                          S(j).xLeft < S(i).xRight && S(i).xLeft < S(j).xRight;
            if (hit)
                RemoveSymbol(i);
            else
                ++i;
        }
    }

    // Looks for the same sign at the same height and place on the other staves, then either
    // removes it from the staves where it was found or copies it to those lacking it.
    void TimeSignaturesAcrossSystem()
    {
        for (int32_t t = 0; t < *count; ++t) {
            if (!IsTime(S(t).code))
                continue;
            const TRecognisedSymbol T = S(t);
            const int32_t tStave = StaveOf(T.staffNumber);
            if (tStave < 0)
                continue;
            std::vector<int32_t> found(kStaffSlots, -1);
            if (T.staffNumber < 0 || T.staffNumber >= kStaffSlots)
                continue;
            found[size_t(T.staffNumber)] = t;
            // F counts the staves showing the sign, and W those among them of kind 1.
            int32_t F = 1, W = staves[tStave].kind == 1 ? 1 : 0;
            bool conflict = false;
            const int32_t reach = int32_t(2 * Space(tStave));
            for (int32_t n = first; n < End(); ++n) {
                const int32_t staff = staves[n].systemIndex - 1;
                if (staff == T.staffNumber || staff < 0 || staff >= kStaffSlots)
                    continue;
                for (int32_t i = 0; i < *count; ++i) {
                    const TRecognisedSymbol& x = S(i);
                    if (x.staffNumber != staff || x.topStep != T.topStep || std::abs(x.xLeft - T.xLeft) >= reach)
                        continue;
                    if (x.code == T.code) {
                        found[size_t(staff)] = i;
                        ++F;
                        W += staves[n].kind == 1;
                        break;
                    }
                    if (IsTime(x.code))
                        conflict = true;
                }
            }
            // Staves of kind 1 enter the total only when they show the sign, so an empty one does
            // not weigh against it.
            const int32_t N = CountNonTabStavesToSystemEnd(staves, staveCount, first) + W;
            // One stave in three gives 33 and passes; one in four gives 25 and fails. If a
            // different time sign stands at the same place the share must exceed 50, so two staves
            // in four are then too few.
            const bool accepted = N > 0 && F * 100 / N > (conflict ? 50 : 30);
            if (!accepted) {
                RemoveFound(found, &t);
                continue;
            }
            std::vector<int32_t> records;
            for (int32_t n = first; n < End(); ++n) {
                const int32_t staff = staves[n].systemIndex - 1;
                if (staff < 0 || staff >= kStaffSlots)
                    continue;
                int32_t r = found[size_t(staff)];
                if (r < 0) {
                    TRecognisedSymbol* copy = Append();
                    if (!copy)
                        continue;
                    *copy = T;
                    copy->staffNumber = int16_t(staff);
                    r = *count - 1;
                } else {
                    S(r).code = T.code;
                }
                records.push_back(r);
            }
            for (size_t j = 0; j < records.size(); ++j) {
                const int32_t r = records[j];
                if (r < 0)
                    continue;
                const TRecognisedSymbol R = S(r);
                // Clearing needs a dependable sign: code 42 or 43, a doubt of -64 or lower, or a
                // prior above 99. Other signs stay without displacing their neighbours.
                if (!(T.code == 42 || T.code == 43 || (T.code <= 41 && R.doubt < -63) || R.prior > 99))
                    continue;
                const int32_t n = StaveOf(R.staffNumber);
                if (n >= 0)
                    SetStaffScaleMetrics(staves, n);
                const int32_t unit = Interpretation().StaffUnit;
                for (int32_t i = 0; i < *count;) {
                    const TRecognisedSymbol& x = S(i);
                    const bool inRange = x.xLeft < R.xRight && x.xRight > R.xLeft;
                    // Clefs, keys, time signs and records of prior above 99 are kept. So is a bar
                    // ending no more than one StaffUnit past the sign's left edge, since it
                    // belongs in front of the sign.
                    if (x.staffNumber == R.staffNumber && x.prior <= 99 && !(IsClef(x.code) || IsKey(x.code) ||
                                                                            IsTime(x.code)) &&
                        inRange && !(IsBar(x.code) && x.xRight <= R.xLeft + unit)) {
                        RemoveSymbol(i);
                        // Time signs are never removed in this loop, so neither a tracked record
                        // nor t can be the one that went; shifting the later indexes is enough.
                        for (int32_t& other : records)
                            if (other > i)
                                --other;
                        if (t > i)
                            --t;
                    } else {
                        ++i;
                    }
                }
                for (int32_t i = 0; i < *noteCount;)
                    if (Counts(notes[i]) && notes[i].staffNumber == R.staffNumber && notes[i].left <= R.xRight &&
                        notes[i].right >= R.xLeft)
                        RemoveNote(i);
                    else
                        ++i;
            }
        }
    }
};

}  // namespace

// Edits symbols, notes and both counts in place for the system starting at firstStave. The order
// of the steps matters: keys are judged against settled clefs, and time signatures are compared
// after their barlines are in.
void ReconcileSystemSymbols(const uint8_t* image, int64_t stride, TRecognisedSymbol* symbols, int32_t* symbolCount,
                            const TStaveRecord* staves, int32_t firstStave, int32_t staveCount, TNoteCandidate* notes,
                            int32_t* noteCount)
{
    // The image is not tested here: MissingClefs does without its key reading when it is null.
    if (!symbols || !symbolCount || !staves || !notes || !noteCount || firstStave < 0 || firstStave >= staveCount)
        return;
    *symbolCount = std::clamp(*symbolCount, 0, kMaxSymbolRecords);
    Reconciler r{{symbols, symbolCount, staves, firstStave, staveCount, notes, noteCount},
                 image, stride, Interpretation().HandwrittenMusicActive};
    r.CodaGapBarlines();
    r.BarlinesAtGapEnds();
    // The mean is taken before MissingClefs adds anything, so invented clefs do not influence it.
    r.MissingClefs(r.MeanClefOffset());
    // The clefs are settled: the 8 under or over one is its octave mark, not a note or a sign.
    if (!r.handwritten) {
        ReadClefOctaveMarks(image, stride, staves, staveCount, firstStave, r.End(), symbols, *symbolCount);
        r.HeadsUnderClefs();
    }
    r.BarlinesThroughClefs();
    r.BarlinesAtStaveStart();
    if (!r.handwritten)
        r.UncertainHeadsUnderClefs();
    SortSymbolRecords(symbols, *symbolCount);
    r.RestsAtStaveEnd();
    // Staves for transposing instruments rightly carry different keys at the same place, and the
    // vote would force one key on all of them.
    if (!ReadOptions().transposingStaves)
        r.KeysAcrossSystem();
    r.SymbolsUnderKeys();
    r.KeyPlaceholders();
    r.NothingBeforeFirstClef();
    r.BarlinesBeforeTimeSignatures();
    r.CutTimeAgainstBarlines();
    r.TimeSignaturesAcrossSystem();
    AlignSystemBarlines(r);
    CleanUpSystemBars(r);
}

// Tells whether a symbol or full-size head with negative doubt on the given staff overlaps the
// rectangle. Edges that only touch do not count, a null list is treated as empty, and nothing is
// changed.
bool KeyAreaHasSureItem(int32_t left, int32_t top, int32_t right, int32_t bottom, const TStaveRecord* staves,
                        int32_t staveCount, int32_t firstStave, const TNoteCandidate* notes, int32_t noteCount,
                        const TRecognisedSymbol* symbols, int32_t symbolCount, int32_t staffIndex)
{
    auto overlaps = [&](int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
        return x0 < right && left < x1 && y0 < bottom && top < y1;
    };
    for (int32_t i = 0; symbols && i < symbolCount; ++i) {
        const TRecognisedSymbol& s = symbols[i];
        // Code 40 and codes 67 to 71 never make the area count as occupied, however low their
        // doubt.
        if (s.staffNumber != staffIndex || s.doubt >= 0 || s.code == 40 || (s.code >= 67 && s.code <= 71))
            continue;
        int32_t x0, x1, y0, y1;
        GetRecordExtent(notes, noteCount, symbols, staves, staveCount, firstStave, kExtentSymbol, i, &x0, &x1, &y0, &y1);
        if (x0 != kNoExtent && overlaps(x0, x1, y0, y1))
            return true;
    }
    for (int32_t i = 0; notes && i < noteCount; ++i) {
        const TNoteCandidate& c = notes[i];
        if (c.staffNumber != staffIndex || c.doubt >= 0 || c.headCode > 5 || c.isSmallHead)
            continue;
        int32_t x0, x1, y0, y1;
        GetRecordExtent(notes, noteCount, symbols, staves, staveCount, firstStave, kExtentHead, i, &x0, &x1, &y0, &y1);
        if (x0 != kNoExtent && overlaps(x0, x1, y0, y1))
            return true;
    }
    return false;
}

// Registers three steps that adapt a StaveGroup to the plain functions; each reports success
// whatever its function found to do.
bool InstallSystemReconciliation()
{
    const bool cleanUp = InstallStaveGroupStep("CleanUpMultiBarRests", [](StaveGroup& g) {
        CleanUpMultiBarRests(g.notes, g.noteCount, g.symbols, g.symbolCount);
        return true;
    });
    const bool reconcile = InstallStaveGroupStep("ReconcileSystemSymbols", [](StaveGroup& g) {
        // The working image is used when it has bits, otherwise the page image.
        const BitImage& image = g.workImage.bits ? g.workImage : g.pageImage;
        ReconcileSystemSymbols(image.bits, image.rowBytes(), g.symbols, g.symbolCount, g.staves, g.first,
                               *g.staveCount, g.notes, g.noteCount);
        return true;
    });
    const bool merge = InstallStaveGroupStep("MergeMultiBarRests", [](StaveGroup& g) {
        MergeMultiBarRests(g.staves, g.first, *g.staveCount, g.symbols, g.symbolCount, g.notes, *g.noteCount);
        return true;
    });
    // The results are combined only here, so a failed installation does not keep the later steps
    // from being installed.
    return cleanUp && reconcile && merge;
}
