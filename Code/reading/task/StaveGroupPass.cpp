/*
 * Finishes one system of staves once its notes, symbols, curves and texts have been read, by
 * running a fixed table of named steps over one shared StaveGroup. The group holds pointers into
 * the page's work arrays, so a step edits records and counts in place and the next step sees the
 * result. Steps left empty in the table are filled from outside by name, and skipped until then.
 * The clean-up steps written here settle doubled readings of the same ink by box overlap, doubt
 * and stem direction. Order matters: the last step sets the group's counts to zero, so whatever
 * needs the records has to run before it.
 */
#include "reading/task/StaveGroupPass.h"
#include "reading/interpretation/SystemReconciliation.h"

#include "reading/stages/ArticulationStage.h"
#include "reading/stages/BigSymbolStage.h"
#include "reading/task/ReadingTask.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/stages/SymbolCodes.h"
#include "reading/stages/SymbolStandIns.h"
#include "reading/interpretation/StaveGroupSteps.h"
#include "reading/interpretation/CandidateChecks.h"
#include "reading/interpretation/EngineRecords.h"
#include "reading/interpretation/CurveCandidates.h"
#include "reading/interpretation/HandwritingRecords.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace SymbolCode;

// A group without texts hands on a count of 0 instead of reading through a null count pointer. The
// table marks this step as one that can fail, so a false from FindArticulation ends the whole
// pass.
bool Articulation(StaveGroup& g)
{
    ArticulationSettings settings;
    settings.readArticulation = g.readArticulation;
    settings.handwriting = g.handwriting;
    return FindArticulation(g.workImage, g.staves, *g.staveCount, g.notes, g.noteCount, g.symbols, g.symbolCount,
                            g.first, g.texts, g.textCount ? *g.textCount : 0, g.longTexts,
                            g.longTextCount ? *g.longTextCount : 0, settings);
}

// The hook is optional; without it the step does nothing and still succeeds.
bool ClearMode(StaveGroup&)
{
    if (auto clear = StaveGroupHooks().clearScannedPageMode)
        clear();
    return true;
}

bool MarkProduced(StaveGroup& g)
{
    ReadingRun.PageProduced = 1;
    if (!g.handwriting)
        PostReadProgress(-1);
    return true;
}

// Text counts are left alone here, so texts outlive the group while notes, symbols, curves and
// lines start again from zero. A null count is passed over, because lines and curves are optional
// in a group.
bool ResetCounts(StaveGroup& g)
{
    for (int32_t* c : {g.lineCount, g.curveCount, g.symbolCount, g.noteCount})
        if (c)
            *c = 0;
    return true;
}

// The ink test comes after the rests have been moved, so it looks at the symbols as well as the
// notes. InkMusicFound is only ever raised here; a group without ink leaves the value set by an
// earlier one.
bool MoveRests(StaveGroup& g)
{
    MoveRestsToSymbols(g.staves, g.first, *g.staveCount, g.notes, g.noteCount, g.symbols, g.symbolCount);
    // What the group's staves hold of their own ink, before any rest is added for an empty bar.
    bool ink = false;
    for (int32_t i = 0; i < *g.noteCount && !ink; ++i)
        ink = Counts(g.notes[i]);
    for (int32_t i = 0; i < *g.symbolCount && !ink; ++i)
        ink = IsRest(g.symbols[i].code) && g.symbols[i].doubt <= kLastCountingDoubt;
    if (ink)
        ReadingRun.InkMusicFound = 1;
    return true;
}

bool MultiBarRestCounts(StaveGroup& g)
{
    ReadMultiBarRestCounts(g.staves, *g.staveCount, g.first, g.symbols, *g.symbolCount, g.texts,
                           g.textCount ? *g.textCount : 0);
    return true;
}

bool RestNoteOverlaps(StaveGroup& g)
{
    ResolveRestNoteOverlaps(g.staves, *g.staveCount, g.first, g.symbols, *g.symbolCount, g.notes, *g.noteCount);
    return true;
}

// Order of the pass. The name is the key InstallStaveGroupStep compares exactly, so
// "CopyTabRhythm, AddTabRests" is one key, comma included. A null function is a step waiting to be
// installed, and the last field says whether a false result ends the pass. The list has to fill
// kStaveGroupStepCount entries: a shorter one would leave a null name for strcmp to read.
const StaveGroupStep kBuiltIn[kStaveGroupStepCount] = {
    {"ClearScannedPageMode", ClearMode, false},
    {"MoveRestsToSymbols", MoveRests, false},
    {"FindNoteValues", nullptr, true},
    {"CleanUpMultiBarRests", nullptr, false},
    {"DropHeadsSharedByStaves", [](StaveGroup& g) { DropHeadsSharedByStaves(g, true); return true; }, false},
    {"DropBarLinesAlongHeads", [](StaveGroup& g) { DropBarLinesAlongHeads(g); return true; }, false},
    {"DropRestsOverHeads", [](StaveGroup& g) { DropRestsOverHeads(g); return true; }, false},
    {"DropSmallHeadsInSymbols", [](StaveGroup& g) { DropSmallHeadsInSymbols(g); return true; }, false},
    {"ResolveObjectConflicts", [](StaveGroup& g) { ResolveObjectConflicts(g); return true; }, false},
    {"ReconcileSystemSymbols", nullptr, false},
    {"CheckHeadsAgainstSymbols", nullptr, false},
    {"MarkChordExtremeHeads", [](StaveGroup& g) { MarkChordExtremeHeads(g.notes, *g.noteCount, 0); return true; }, false},
    {"FindArticulation", Articulation, true},
    {"FindAppenditures", nullptr, true},
    {"FindSlursTiesHairpins", nullptr, true},
    {"AddHandwrittenNumberTexts", nullptr, true},
    {"ReadMultiBarRestCounts", MultiBarRestCounts, false},
    {"HarmoniseChordDots", nullptr, false},
    {"classifyScoreTexts", nullptr, false},
    {"ReadGuitarFrames", nullptr, true},
    {"CopyTabRhythm, AddTabRests", nullptr, false},
    {"MergeMultiBarRests", nullptr, false},
    {"DropCurvesOutsideMusic", [](StaveGroup& g) { DropCurvesOutsideMusic(g); return true; }, false},
    {"ResolveRestNoteOverlaps", RestNoteOverlaps, false},
    {"AddDefaultTempoText", [](StaveGroup& g) { AddDefaultTempoText(g); return true; }, false},
    {"EmitStaveGroupStreams", nullptr, true},
    {"MarkPageProduced", MarkProduced, false},
    {"ResetGroupCounts", ResetCounts, false},
};
// Index of AddHandwrittenNumberTexts in kBuiltIn, counted from 0. Adding, removing or moving a
// step before it means changing this number too.
constexpr int32_t kHandwritingOnlyStep = 15;

// The working copy of the table, which installs write to; kBuiltIn stays as it is, so a reset can
// bring it back.
StaveGroupStep gSteps[kStaveGroupStepCount] = {};
bool gStepsSet = false;

// The unit is shared state, not a property of a stave, so callers set the metrics with
// SetStaffScaleMetrics for their stave before reading it.
int32_t T() { return Interpretation().StaffUnit; }

// Index into the staves for a staff number counted within the system that begins at g.first. The
// result is negative when there is no such stave, and callers test for that before indexing.
int32_t StaveOf(const StaveGroup& g, int32_t staffNumber)
{
    return FindStaffInSystem(g.staves, *g.staveCount, g.first, staffNumber);
}

// stemLength has four slots: 0 and 1 for a stem up, 2 and 3 for a stem down, the odd one of each
// pair for a stem on the right. These two tests accept either side.
bool HasStemUp(const TNoteCandidate& n) { return n.stemLength[0] > 0 || n.stemLength[1] > 0; }
bool HasStemDown(const TNoteCandidate& n) { return n.stemLength[2] > 0 || n.stemLength[3] > 0; }
// Unlike HasStemUp and HasStemDown, these read only the slot on the side given by stemOnRight, so
// a length stored for the other side does not count.
int32_t UpStem(const TNoteCandidate& n) { return n.stemLength[n.stemOnRight ? 1 : 0]; }
int32_t DownStem(const TNoteCandidate& n) { return n.stemLength[n.stemOnRight ? 3 : 2]; }


int32_t StemX(const TNoteCandidate& n, int32_t t) { return NoteStemX(n, t); }

// Mark k of all notes' marks in order: its note and place.
bool MarkAt(const StaveGroup& g, int32_t k, int32_t* note, int32_t* mark)
{
    // Walks the notes, taking each one's mark count off k until k falls inside a note. With counts
    // 2, 0, 3 and k = 3, note 0 leaves k = 1, note 1 leaves it there, and the answer is note 2,
    // mark 1. A negative k or one past the last mark gives false and leaves the outputs unset.
    for (int32_t i = 0; i < *g.noteCount && k >= 0; ++i) {
        // The same clamp stands in MarkTotal and FirstMarkOf. The three have to agree, or the
        // running mark numbers would point at different marks.
        const int32_t m = std::clamp<int32_t>(g.notes[i].markCount, 0, kMaxAttachedMarks);
        if (k < m) {
            *note = i;
            *mark = k;
            return true;
        }
        k -= m;
    }
    return false;
}

int32_t MarkTotal(const StaveGroup& g)
{
    int32_t n = 0;
    for (int32_t i = 0; i < *g.noteCount; ++i)
        n += std::clamp<int32_t>(g.notes[i].markCount, 0, kMaxAttachedMarks);
    return n;
}

// Running number of the note's first mark, the inverse of MarkAt. With counts 2, 0, 3 note 2
// starts at 2. A note without marks gets the number the next mark would have.
int32_t FirstMarkOf(const StaveGroup& g, int32_t note)
{
    int32_t n = 0;
    for (int32_t i = 0; i < note; ++i)
        n += std::clamp<int32_t>(g.notes[i].markCount, 0, kMaxAttachedMarks);
    return n;
}

// Heads, stems and kind 4 all share the note array, so they have the same count and a removed note
// shifts all of them.
int32_t KindCount(const StaveGroup& g, int32_t kind)
{
    return kind == ConflictSymbol ? *g.symbolCount : kind == ConflictMark ? MarkTotal(g) : *g.noteCount;
}

// The index space of a kind: symbols, notes (heads, stems, kind 4) or marks.
int32_t SpaceOf(int32_t kind) { return kind == ConflictSymbol ? 0 : kind == ConflictMark ? 2 : 1; }

// -1000 stands for a mark number that no longer exists; ResolveObjectConflicts skips an object
// with that staff.
int32_t StaffOf(const StaveGroup& g, int32_t kind, int32_t index)
{
    if (kind == ConflictSymbol)
        return g.symbols[index].staffNumber;
    if (kind == ConflictMark) {
        int32_t note, mark;
        return MarkAt(g, index, &note, &mark) ? g.notes[note].staffNumber : -1000;
    }
    return g.notes[index].staffNumber;
}

int32_t OwnerSource(const StaveGroup& g, int32_t kind, int32_t index)
{
    if (kind == ConflictSymbol)
        return 0;
    if (kind == ConflictMark) {
        int32_t note, mark;
        return MarkAt(g, index, &note, &mark) ? g.notes[note].source : 0;
    }
    return g.notes[index].source;
}

// Every removal is reported record by record so that the loop's index, its counts and its list of
// rivals stay right.
struct RemovalLog {
    std::vector<std::pair<int32_t, int32_t>> removed;   // (index space, index) in the order removed
};

// Removing a clef with a code up to 8, or a symbol of code 56, also takes the key signatures that
// depend on it: those to its right on the same staff, up to the next such symbol. Other symbols
// are removed alone.
void RemoveSymbolWithKey(StaveGroup& g, int32_t index, RemovalLog& log)
{
    // A copy, because the removal below closes the gap and the slot then holds another record.
    const TRecognisedSymbol s = g.symbols[index];
    *g.symbolCount = removeSymbolRecord(g.symbols, *g.symbolCount, index);
    log.removed.push_back({0, index});
    if (!(IsClef(s.code) && s.code <= 8) && s.code != 56)
        return;
    // Left edge of the nearest following clef or code 56 on the staff, or the largest int when
    // there is none. With the removed clef at 100 and the next at 900, a key from 150 to 220 goes,
    // while one starting at 950 stays with the later clef.
    int32_t bound = 0x7FFFFFFF;
    for (int32_t j = 0; j < *g.symbolCount; ++j) {
        const TRecognisedSymbol& o = g.symbols[j];
        if (o.staffNumber == s.staffNumber && ((o.code >= 1 && o.code <= 8) || o.code == 56) && o.xLeft > s.xLeft)
            bound = std::min<int32_t>(bound, o.xLeft);
    }
    for (int32_t j = 0; j < *g.symbolCount;) {
        const TRecognisedSymbol& o = g.symbols[j];
        if (o.staffNumber == s.staffNumber && IsKeySignature(o.code) && o.xLeft > s.xLeft && o.xRight < bound) {
            *g.symbolCount = removeSymbolRecord(g.symbols, *g.symbolCount, j);
            // The index is the one valid at this moment, after the earlier removals. The log is
            // replayed in the same order, so it must not be converted back to the starting
            // numbering.
            log.removed.push_back({0, j});
        } else {
            ++j;
        }
    }
}

// Removes one object and logs everything that vanished with it. Stems and kinds not named here are
// left untouched and log nothing.
void RemoveConflictObject(StaveGroup& g, int32_t kind, int32_t index, RemovalLog& log)
{
    if (kind == ConflictSymbol) {
        RemoveSymbolWithKey(g, index, log);
    } else if (kind == ConflictHead) {
        // Marks go with their note, so their numbers have to be worked out while the note is still
        // there. They are logged from last to first: with first mark 4 and two marks the log gets
        // 5, then 4, and neither entry shifts the other when replayed.
        const int32_t firstMark = FirstMarkOf(g, index);
        for (int32_t k = std::clamp<int32_t>(g.notes[index].markCount, 0, kMaxAttachedMarks) - 1; k >= 0; --k)
            log.removed.push_back({2, firstMark + k});
        RemoveNoteCandidate(g.notes, g.noteCount, index);
        log.removed.push_back({1, index});
    } else if (kind == ConflictMark) {
        int32_t note, mark;
        if (MarkAt(g, index, &note, &mark)) {
            RemoveAttachedMark(g.notes, note, mark);
            log.removed.push_back({2, index});
        }
    }
}

}  // namespace

// Fills the table on first use, so a step can be installed before any pass has run without being
// overwritten later.
StaveGroupStep* StaveGroupSteps()
{
    if (!gStepsSet)
        ResetStaveGroupSteps();
    return gSteps;
}

// Puts the built-in table back, which also discards each function installed so far.
void ResetStaveGroupSteps()
{
    std::copy(kBuiltIn, kBuiltIn + kStaveGroupStepCount, gSteps);
    gStepsSet = true;
}

// Replaces the function of the step with exactly this name, whether it was empty or built in; the
// canFail flag stays. An unknown name changes nothing and gives false. Passing null empties the
// step.
bool InstallStaveGroupStep(const char* name, bool (*run)(StaveGroup& group))
{
    StaveGroupStep* steps = StaveGroupSteps();
    for (int32_t i = 0; i < kStaveGroupStepCount; ++i)
        if (std::strcmp(steps[i].name, name) == 0) {
            steps[i].run = run;
            return true;
        }
    return false;
}

// Name of the first step in running order that has no function, or null when the table is full.
const char* StaveGroupStepLeftEmpty()
{
    const StaveGroupStep* steps = StaveGroupSteps();
    for (int32_t i = 0; i < kStaveGroupStepCount; ++i)
        if (!steps[i].run)
            return steps[i].name;
    return nullptr;
}

// One set of hooks for the whole program, made on the first call. Callers test each hook before
// using it.
StaveGroupServices& StaveGroupHooks()
{
    static StaveGroupServices services;
    return services;
}

bool FinishStaveGroup(StaveGroup& group)
{
    // Staves, notes and symbols are required, since the steps dereference their counts untested.
    // Curves, lines and texts may be missing, and the steps that use them check for themselves.
    if (!group.staves || !group.staveCount || !group.notes || !group.noteCount || !group.symbols ||
        !group.symbolCount)
        return false;
    StaveGroupStep* steps = StaveGroupSteps();
    for (int32_t i = 0; i < kStaveGroupStepCount; ++i) {
        if (i == kHandwritingOnlyStep && !group.handwriting)
            continue;
        if (!steps[i].run)
            continue;
        const bool ok = steps[i].run(group);
        // A false from a step not marked canFail is ignored. A failing step ends the pass at once,
        // so the later steps, the resetting of the counts among them, do not run.
        if (!ok && steps[i].canFail)
            return false;
    }
    return true;
}

// Box of an object in image coordinates. A left edge of -0x10000 means there is no box, which
// happens for an index out of range, a staff outside the system, a stem without length, or a note
// kind other than head and stem.
ObjectBox GetObjectExtent(const StaveGroup& g, int32_t kind, int32_t index)
{
    constexpr ObjectBox none{-0x10000, -0x10000, -0x10000, -0x10000};
    const int32_t count = *g.staveCount;
    if (kind == ConflictSymbol) {
        if (index < 0 || index >= *g.symbolCount)
            return none;
        const TRecognisedSymbol& s = g.symbols[index];
        const int32_t n = StaveOf(g, s.staffNumber);
        if (n < 0)
            return none;
        // Symbols store their height as staff steps, so both are turned into rows at the symbol's
        // left edge, where a sloping stave has its local height.
        return {s.xLeft, s.xRight, GetStaffStepY(g.staves, count, n, s.xLeft, s.topStep),
                GetStaffStepY(g.staves, count, n, s.xLeft, s.bottomStep)};
    }
    if (kind == ConflictMark) {
        int32_t note, mark;
        if (!MarkAt(g, index, &note, &mark))
            return none;
        const TAttachedMark& m = g.notes[note].marks[mark];
        return {m.left, m.right, m.top, m.bottom};
    }
    if (index < 0 || index >= *g.noteCount || (kind != ConflictHead && kind != ConflictStem))
        return none;
    const TNoteCandidate& c = g.notes[index];
    const int32_t n = StaveOf(g, c.staffNumber);
    if (n < 0)
        return none;
    // Has to come before T(), which would otherwise give the unit of whichever stave was set last.
    SetStaffScaleMetrics(g.staves, n);
    const int32_t u = T();
    const int32_t w = GetStaffSpaceHeightRounded(g.staves, count, n);
    if (kind == ConflictHead) {
        // Head boxes are narrowed on both sides so that things merely brushing a head do not count
        // as overlapping it. With u = 3 and a head of code 6 or less from 100 to 130, the box runs
        // from 106 to 124. Its height is one staff space from the top, not the stored bottom.
        const int32_t narrow = c.headCode <= 6 ? 2 * u : c.headCode == 7 ? u : 0;
        return {c.left + narrow, c.right - narrow, c.top, c.top + w};
    }
    const TStaveRecord& st = g.staves[n];
    // On a stave of kind 1 the stem is taken to run from the first to the last line over the
    // head's full width, whatever its stored length.
    if (st.kind == 1)
        return {c.left, c.right, st.top + GetStaffLineYRounded(g.staves, n, 0, c.left),
                st.top + GetStaffLineYRounded(g.staves, n, st.lineCount - 1, c.left)};
    const int32_t slot = (c.stemDown ? 2 : 0) + (c.stemOnRight ? 1 : 0);
    const int32_t L = c.stemLength[slot];
    if (L <= 0)
        return none;
    const double gap = GetStaffSpaceHeight(g.staves, count, n);
    const int32_t x = StemX(c, u);
    // Stem lengths are in staff spaces, and half a space is added. L = 3 with a gap of 10 gives 35
    // rows: for a head with top 200 and w = 10, a stem down covers 210 to 245 and a stem up 165 to
    // 200.
    const int32_t length = int32_t(L * gap + gap / 2);
    if (c.stemDown)
        return {x - u, x + u, c.top + w, c.top + w + length};
    return {x - u, x + u, c.top - length, c.top};
}

// Smaller means stronger, as with doubt. Ordinary objects score their doubt less what the context
// gives them; the large fixed values put an object clearly before or after all ordinary ones.
// Records too doubtful to count get 0x10000 and so tend to lose.
int32_t ConflictStrength(const StaveGroup& g, int32_t kind, int32_t index)
{
    if (kind == ConflictStem)
        return -0x20000;
    if (kind == ConflictNone)
        return -0x10000;
    if (kind == ConflictSymbol) {
        const TRecognisedSymbol& s = g.symbols[index];
        if (s.doubt > kLastCountingDoubt)
            return 0x10000;
        if (IsKeySignature(s.code))
            return -0x10000;
        if (s.code >= 1 && s.code <= 8) {
            const int32_t n = StaveOf(g, s.staffNumber);
            // A clef close to the start of the stave is as strong as a key signature. Close means
            // within one stave height: with left 50, top 100 and bottom 140, a clef whose left
            // edge is at most 90.
            if (n >= 0 && s.xLeft <= g.staves[n].left + (g.staves[n].bottom - g.staves[n].top))
                return -0x10000;
        }
        if (s.code >= 70 && s.code <= 74)
            return 5;
        return s.doubt - ContextScore(g.symbols, *g.symbolCount, index);
    }
    if (kind == ConflictHead) {
        const TNoteCandidate& c = g.notes[index];
        if (c.doubt > kLastCountingDoubt)
            return 0x10000;
        if (c.doubt == -4096)
            return -0x10000;
        // Without the hook a head is judged on its own doubt alone.
        auto chord = StaveGroupHooks().chordContextScore;
        return c.doubt - (chord ? chord(g, index) : 0);
    }
    int32_t note, mark;
    if (!MarkAt(g, index, &note, &mark))
        return 0x10000;
    const TNoteCandidate& c = g.notes[note];
    const TAttachedMark& m = c.marks[mark];
    // Horizontal distance between note and mark, negative when they overlap, so nearer marks are
    // stronger. A note from 100 to 120 with a mark starting at 126 gives 6 - 32768 = -32762, which
    // is ahead of ordinary doubts but behind the -0x10000 of protected objects.
    const int32_t gap = c.left < m.left ? m.left - c.right : c.left - m.right;
    return gap - 0x8000;
}

// Goes through the pairs that may lawfully share space and returns false for them; only what
// remains is decided by the boxes. The indices must be valid, because the records are read before
// any range check.
bool ObjectsConflict(const StaveGroup& g, int32_t kindA, int32_t a, int32_t kindB, int32_t b)
{
    auto symbol = [&](int32_t kind, int32_t i) -> const TRecognisedSymbol* {
        return kind == ConflictSymbol ? &g.symbols[i] : nullptr;
    };
    const TRecognisedSymbol* sa = symbol(kindA, a);
    const TRecognisedSymbol* sb = symbol(kindB, b);
    auto sure = [&](int32_t kind, int32_t i, const TRecognisedSymbol* s) {
        // A prior or source of 100 or more exempts the object, and one such partner is enough to
        // call off the conflict.
        return s ? s->prior >= 100 : OwnerSource(g, kind, i) >= 100;
    };
    if (sure(kindA, a, sa) || sure(kindB, b, sb))
        return false;
    // Bar lines, and codes 32 to 41 with a doubt below -63, do not take part in conflicts on
    // either side.
    for (const TRecognisedSymbol* s : {sa, sb})
        if (s && ((s->code >= 32 && s->code <= 41 && s->doubt < -63) || IsBarLine(s->code)))
            return false;
    auto wholeRestAgainstHead = [&](const TRecognisedSymbol* s, int32_t kind, int32_t i) {
        return s && s->code >= 70 && s->code <= 74 && kind == ConflictHead && g.notes[i].headCode < 6;
    };
    if (wholeRestAgainstHead(sa, kindB, b) || wholeRestAgainstHead(sb, kindA, a))
        return false;
    const bool clefA = sa && sa->code >= 1 && sa->code <= 8, clefB = sb && sb->code >= 1 && sb->code <= 8;
    // Clefs compete only with clefs. A clef over a head, a mark or another sort of symbol is let
    // through.
    if (clefA != clefB)
        return false;
    // Kinds 2 to 4 are all views of the note array, and notes are not set against each other here.
    if (kindA >= 2 && kindA <= 4 && kindB >= 2 && kindB <= 4)
        return false;
    if (sa && sb && sa->code >= 32 && sa->code <= 41 && sb->code >= 32 && sb->code <= 41 && sa->topStep != sb->topStep)
        return false;
    if (kindA == ConflictMark && kindB == ConflictMark) {
        int32_t na, ma, nb, mb;
        // Marks of notes on the same staff that overlap sideways, as in a chord, may lie over each
        // other.
        if (MarkAt(g, a, &na, &ma) && MarkAt(g, b, &nb, &mb) && g.notes[na].staffNumber == g.notes[nb].staffNumber &&
            g.notes[na].left < g.notes[nb].right && g.notes[nb].left < g.notes[na].right)
            return false;
    }
    const ObjectBox A = GetObjectExtent(g, kindA, a), B = GetObjectExtent(g, kindB, b);
    if (A.left == -0x10000 || B.left == -0x10000 || A.left == -1 || B.left == -1)
        return false;
    if ((kindA == ConflictHead && kindB == ConflictMark) || (kindA == ConflictMark && kindB == ConflictHead)) {
        const ObjectBox& head = kindA == ConflictHead ? A : B;
        const ObjectBox& mark = kindA == ConflictHead ? B : A;
        // A mark competes with a head only if it covers the head's middle column. For a head box
        // from 106 to 124 the middle is 115: a mark from 112 to 118 conflicts, one from 116 to 130
        // does not.
        const int32_t mid = (head.left + head.right) / 2;
        if (!(mark.left <= mid && mark.right >= mid))
            return false;
    }
    // Strict comparisons, so boxes that only share an edge do not conflict.
    return A.left < B.right && B.left < A.right && A.top < B.bottom && B.top < A.bottom;
}

// Each object is weighed against all its rivals at once: if it is stronger than their mean they
// go, otherwise it goes itself. Removals shift the arrays during the loops, so each one is logged
// and replayed on the indices still held.
void ResolveObjectConflicts(StaveGroup& g)
{
    // Symbols are settled against everything first, so the later pairs see only the symbols that
    // survived.
    static const int32_t kPairs[8][2] = {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 6}, {2, 6}, {4, 6}, {6, 6}};
    struct Rival { int32_t kind, index, strength; };
    for (const auto& pair : kPairs) {
        const int32_t kA = pair[0], kB = pair[1];
        // The count is asked for again on each round because removals shrink it.
        for (int32_t h = 0; h < KindCount(g, kA); ++h) {
            if (StaffOf(g, kA, h) == -1000)
                continue;
            const int32_t w = ConflictStrength(g, kA, h);
            std::vector<Rival> rivals;
            for (int32_t j = 0; j < KindCount(g, kB); ++j) {
                if (kA == kB && j == h)
                    continue;
                // Only objects on the same or a neighbouring staff can be rivals.
                if (std::abs(StaffOf(g, kA, h) - StaffOf(g, kB, j)) >= 2)
                    continue;
                if (ObjectsConflict(g, kA, h, kB, j))
                    rivals.push_back({kB, j, ConflictStrength(g, kB, j)});
            }
            if (rivals.empty())
                continue;
            int64_t sum = 0;
            for (const Rival& r : rivals)
                sum += r.strength;
            // A strength of -20 against rivals of -30 and 4 meets a mean of -26 / 2 = -13 and
            // wins, so both rivals are up for removal, including the one that is stronger on its
            // own. A tie counts against the object itself.
            const int64_t mean = sum / int64_t(rivals.size());
            int32_t hA = h;
            bool aGone = false;
            RemovalLog log;
            // Lowers every index the loop still holds past a removed record; marks a removed one.
            auto settle = [&](size_t from) {
                // Starts at the entries added by the latest removal, since replaying older ones
                // would lower the indices twice. If symbol 3 was removed, a rival symbol 3 becomes
                // -1, rival 5 becomes 4 and an object at 7 moves to 6. Records in another index
                // space are not touched.
                for (size_t k = from; k < log.removed.size(); ++k) {
                    const auto [space, index] = log.removed[k];
                    for (Rival& r : rivals)
                        if (r.index >= 0 && SpaceOf(r.kind) == space) {
                            if (r.index == index)
                                r.index = -1;
                            else if (r.index > index)
                                --r.index;
                        }
                    if (SpaceOf(kA) == space) {
                        if (!aGone && hA == index)
                            aGone = true;
                        else if (index < hA)
                            --hA;
                    }
                }
            };
            if (w < mean) {
                for (Rival& r : rivals) {
                    // Already gone together with an earlier rival, for example a key signature
                    // removed with its clef.
                    if (r.index < 0)
                        continue;
                    if (r.kind == ConflictSymbol &&
                        (IsKeySignature(g.symbols[r.index].code) || IsBarLine(g.symbols[r.index].code)))
                        continue;
                    // A mark survives losing to a symbol or a head; as a rival it is removed only
                    // in the pairs with kind 4 and with other marks.
                    if (r.kind == ConflictMark && (kA == ConflictSymbol || kA == ConflictHead))
                        continue;
                    if (r.kind == ConflictStem || r.kind == ConflictNone)
                        continue;
                    const size_t before = log.removed.size();
                    RemoveConflictObject(g, r.kind, r.index, log);
                    settle(before);
                }
            } else {
                // Key signatures, bar lines, stems and kind 4 stay even when they lose. The rivals
                // stay as well then, so both readings remain.
                const bool keep = kA == ConflictStem || kA == ConflictNone ||
                                  (kA == ConflictSymbol &&
                                   (IsKeySignature(g.symbols[h].code) || IsBarLine(g.symbols[h].code)));
                if (!keep) {
                    const size_t before = log.removed.size();
                    RemoveConflictObject(g, kA, h, log);
                    settle(before);
                }
            }
            // Once the object is gone, hA is the slot its successor slid into, and stepping back
            // one lets ++h land there. With object 4 removed, h becomes 3 and the next round looks
            // at the new record 4.
            h = aGone ? hA - 1 : hA;
        }
    }
}

// A head between two staves can be read once for each of them. For each such pair the tests below
// run from strongest to weakest until one decides which reading goes; if none does, both stay.
void DropHeadsSharedByStaves(StaveGroup& g, bool stemTest)
{
    const int32_t count = *g.staveCount;
    auto takesPart = [&](const TNoteCandidate& n, int32_t* stave) {
        *stave = StaveOf(g, n.staffNumber);
        // Only counting heads outside the lines of a stave of kind 0 are candidates, as a head
        // within its own stave is not in question.
        return *stave >= 0 && g.staves[*stave].kind == 0 && n.doubt <= kLastCountingDoubt && n.source < 100 &&
               !IsStepWithinStaff(n.position, g.staves[*stave].lineCount);
    };
    for (int32_t i = 0; i < *g.noteCount; ++i) {
        int32_t si;
        if (!takesPart(g.notes[i], &si))
            continue;
        bool again = false;
        for (int32_t j = 0; j < *g.noteCount; ++j) {
            if (j == i)
                continue;
            const TNoteCandidate& a = g.notes[i];
            const TNoteCandidate& b = g.notes[j];
            int32_t pj;
            if (!takesPart(b, &pj))
                continue;
            const int32_t d = a.spaceHeight, t = d / 2;
            // The same ink means neighbouring staves, the same side of head code 6, and tops and
            // left edges at most half a space apart: with a space of 20, up to 10 pixels each way.
            if (std::abs(a.staffNumber - b.staffNumber) != 1 || (a.headCode > 6) != (b.headCode > 6) ||
                std::abs(a.top - b.top) > t || std::abs(a.left - b.left) > t)
                continue;
            auto extent = [&](const TNoteCandidate& n, int32_t* upper, int32_t* lower) {
                *upper = n.top;
                *lower = n.top + d;
                // Stretches the head by its stem, with lengths in spaces and 2 * t standing for
                // one space. For top 200, d = 20, t = 10 and a stem of 3, a stem up reaches 200 -
                // 10 - 60 = 130 and a stem down 200 + 20 + 10 + 60 = 290.
                if (!n.stemDown && UpStem(n) > 0)
                    *upper = n.top - t - 2 * UpStem(n) * t;
                if (n.stemDown && DownStem(n) > 0)
                    *lower = n.top + d + t + 2 * DownStem(n) * t;
            };
            int32_t iu, il, ju, jl;
            extent(a, &iu, &il);
            extent(b, &ju, &jl);
            const TStaveRecord& S = g.staves[si];
            const TStaveRecord& P = g.staves[pj];
            const bool pAbove = b.staffNumber < a.staffNumber;
            bool dropI = false, dropJ = false;
            if (a.headCode <= 6 && stemTest) {
                // A reading goes if its head and stem reach the other stave without touching the
                // stave it was assigned to.
                dropI = pAbove ? (P.bottom >= iu && il < S.top) : (il >= P.top && S.bottom < iu);
                dropJ = !pAbove ? (ju <= S.bottom && jl < P.top) : (S.top <= jl && P.bottom < ju);
            }
            if (!dropI && !dropJ) {
                // Next, the reading with the larger outsideStave goes; equal values leave it open.
                dropI = a.outsideStave > b.outsideStave;
                dropJ = a.outsideStave < b.outsideStave;
            }
            if (!dropI && !dropJ) {
                if (!pAbove) {
                    // Last resort: the reading whose only stem points towards the other stave
                    // goes, that is a stem up on the lower stave or a stem down on the upper one.
                    dropJ = HasStemUp(b) && !HasStemDown(b);
                    dropI = HasStemDown(a) && !HasStemUp(a);
                } else {
                    dropI = HasStemUp(a) && !HasStemDown(a);
                    dropJ = HasStemDown(b) && !HasStemUp(b);
                }
            }
            // Neither or both condemned means no decision. Dropping both would lose the note
            // altogether.
            if (dropI == dropJ)
                continue;
            if (dropI) {
                RemoveNoteCandidate(g.notes, g.noteCount, i);
                again = true;
                break;
            }
            RemoveNoteCandidate(g.notes, g.noteCount, j);
            // Removing an earlier record moves note i down by one, so i has to follow it; --j then
            // makes the loop visit the record that slid into slot j.
            if (j < i)
                --i;
            --j;
        }
        // Note i itself was removed, so the same slot is looked at again with its new record.
        if (again)
            --i;
    }
    (void)count;
}

// Removes a bar line that is really a run of note stems. The stave's height at the bar is cut into
// 16 bins, each stem beside the bar marks the bins it covers, and the bar goes when at least half
// are marked. Several short stems can add up to that.
void DropBarLinesAlongHeads(StaveGroup& g)
{
    const int32_t count = *g.staveCount;
    for (int32_t k = 0; k < *g.symbolCount;) {
        const TRecognisedSymbol& s = g.symbols[k];
        const int32_t n = StaveOf(g, s.staffNumber);
        // Only single bars are tested, and on one-line staves also symbols with templateFlag set.
        // Everything else is stepped over.
        if (n < 0 || !(s.code == BarSingle || (g.staves[n].lineCount == 1 && s.templateFlag))) {
            ++k;
            continue;
        }
        const TStaveRecord& st = g.staves[n];
        SetStaffScaleMetrics(g.staves, n);
        const int32_t t = T();
        const int32_t upper = st.top + GetStaffLineYRounded(g.staves, n, 0, s.xLeft);
        const int32_t lower = st.top + GetStaffLineYRounded(g.staves, n, st.lineCount - 1, s.xLeft);
        // On a one-line stave both rows are the same; the minimum of 1 keeps the divisions below
        // from dividing by zero.
        const int32_t h = std::max(1, lower - upper);
        bool bins[16] = {};
        for (int32_t i = 0; i < *g.noteCount; ++i) {
            const TNoteCandidate& c = g.notes[i];
            if (c.doubt > kLastCountingDoubt || c.source >= 100 || c.staffNumber != s.staffNumber ||
                !(c.headCode < 7 || c.headCode == 15) || !(c.doubt < -2 || c.headCode != 6) || c.isSmallHead)
                continue;
            const ObjectBox stem = GetObjectExtent(g, ConflictStem, i);
            if (stem.left == -0x10000)
                continue;
            SetStaffScaleMetrics(g.staves, n);
            if (stem.top < lower && stem.bottom > upper && stem.left <= s.xRight + t && stem.right >= s.xLeft - t) {
                // Stem ends beyond the stave are clamped to the outer bins. With upper 100 and
                // lower 140, a stem from 95 to 125 gives b0 = -2, raised to 0, and b1 = 25 * 16 /
                // 40 = 10: 11 bins, enough to drop the bar alone.
                const int32_t b0 = std::clamp((stem.top - upper) * 16 / h, 0, 15);
                const int32_t b1 = std::clamp((stem.bottom - upper) * 16 / h, 0, 15);
                for (int32_t b = b0; b <= b1; ++b)
                    bins[b] = true;
            }
        }
        const int32_t marked = int32_t(std::count(bins, bins + 16, true));
        if (marked >= 8)
            *g.symbolCount = removeSymbolRecord(g.symbols, *g.symbolCount, k);
        else
            ++k;
    }
    (void)count;
}

// A rest lying over a counting head on the same staff is normally removed. The exception is code
// 69 over two heads that together look like the rest's own ink; there the heads go and the rest
// stays.
void DropRestsOverHeads(StaveGroup& g)
{
    const int32_t count = *g.staveCount;
    for (int32_t k = 0; k < *g.symbolCount;) {
        const TRecognisedSymbol& s = g.symbols[k];
        const int32_t n = StaveOf(g, s.staffNumber);
        // Our own rule beside the step: rests shorter than a quarter go too, over a head the engine
        // read with its stem (the own scan reads heads in a short rest's hooks). A worn heavy
        // chord's ledger lines and heads read as an eighth rest on its stem, and kept, it pushed the
        // bar's chords into a tuplet.
        if (n < 0 || s.doubt > kLastCountingDoubt || s.fromRestCandidate || s.code < RestFirst || s.code > 72) {
            ++k;
            continue;
        }
        SetStaffScaleMetrics(g.staves, n);
        const int32_t t = T();
        const int32_t c = GetStaffSpaceHeightRounded(g.staves, count, n);
        const int32_t ytop = GetStaffStepY(g.staves, count, n, s.xLeft, s.topStep);
        const int32_t ybottom = GetStaffStepY(g.staves, count, n, s.xLeft, s.bottomStep);
        auto extent = [&](const TNoteCandidate& m, int32_t* upper, int32_t* lower) {
            *upper = m.top;
            *lower = m.top + c;
            // Heads of code 6 or less are lengthened by their stem, so a rest read on the stem is
            // found as well as one on the head.
            if (m.headCode <= 6) {
                if (m.stemDown)
                    *lower += c * DownStem(m);
                else
                    *upper -= c * UpStem(m);
            }
        };
        int32_t hit = -1;
        for (int32_t i = 0; i < *g.noteCount && hit < 0; ++i) {
            const TNoteCandidate& m = g.notes[i];
            // Rests with a code below 69 are dropped only for heads whose source is at least
            // kSourceEngine.
            if (m.staffNumber != s.staffNumber || m.doubt > kLastCountingDoubt || m.isSmallHead ||
                (s.code < 69 && m.source < kSourceEngine))
                continue;
            int32_t upper, lower;
            extent(m, &upper, &lower);
            const bool vertical = lower >= ytop && ybottom >= upper;
            const int32_t x = StemX(m, t);
            const bool inside = x >= s.xLeft && x <= s.xRight;
            // A hit needs overlap in height, and sideways either the stem's column within the rest
            // or, failing that, the head's box touching it.
            if ((inside && vertical) || (!inside && m.right >= s.xLeft && s.xRight >= m.left && vertical))
                hit = i;
        }
        if (hit < 0) {
            ++k;
            continue;
        }
        // A copy, because the note array is changed further down.
        const TNoteCandidate n1 = g.notes[hit];
        if (s.code != 69 || n1.headCode != 5 || n1.source >= 100) {
            *g.symbolCount = removeSymbolRecord(g.symbols, *g.symbolCount, k);
            continue;
        }
        int32_t second = -1;
        for (int32_t i = 0; i < *g.noteCount && second < 0; ++i) {
            const TNoteCandidate& m = g.notes[i];
            if (i == hit || m.doubt > kLastCountingDoubt || m.source >= 100 || m.headCode != 5 || m.isSmallHead ||
                m.staffNumber != n1.staffNumber || m.right < n1.left || m.left > n1.right)
                continue;
            // The partner has the opposite stem and lies two positions away, with the stem-down
            // head at the larger position. A first head at 4 with its stem up needs one at 6 with
            // its stem down; a first head at 4 with its stem down needs one at 2 with its stem up.
            if ((!n1.stemDown && m.stemDown && n1.position + 2 == m.position) ||
                (n1.stemDown && !m.stemDown && n1.position == m.position + 2))
                second = i;
        }
        if (second < 0) {
            *g.symbolCount = removeSymbolRecord(g.symbols, *g.symbolCount, k);
            continue;
        }
        RemoveNoteCandidate(g.notes, g.noteCount, hit);
        // The first removal has shifted later notes down by one: with hit 4 and second 7, the
        // second head is now at 6.
        RemoveNoteCandidate(g.notes, g.noteCount, second > hit ? second - 1 : second);
        ++k;
    }
}

// Removes small heads whose box overlaps a counting symbol, as pieces of that symbol's ink.
// Symbols with a prior of 100 or more, code 48 and codes 70 to 74 do not remove any heads.
void DropSmallHeadsInSymbols(StaveGroup& g)
{
    const int32_t count = *g.staveCount;
    for (int32_t k = 0; k < *g.symbolCount; ++k) {
        const TRecognisedSymbol& s = g.symbols[k];
        const int32_t n = StaveOf(g, s.staffNumber);
        if (n < 0 || s.doubt > kLastCountingDoubt || s.prior >= 100 || s.code == 48 || (s.code >= 70 && s.code <= 74))
            continue;
        const int32_t d = GetStaffSpaceHeightRounded(g.staves, count, n);
        const int32_t e = GetStaffStepY(g.staves, count, n, s.xLeft, s.topStep);
        const int32_t f = GetStaffStepY(g.staves, count, n, s.xLeft, s.bottomStep);
        for (int32_t i = 0; i < *g.noteCount;) {
            const TNoteCandidate& m = g.notes[i];
            // The symbol's height is widened by a third of a space at both ends, 6 pixels for a
            // space of 20, while sideways the boxes must really meet.
            if (m.doubt <= kLastCountingDoubt && m.source < 100 && m.isSmallHead && m.top <= f + d / 3 &&
                m.bottom >= e - d / 3 && m.left <= s.xRight && m.right >= s.xLeft)
                RemoveNoteCandidate(g.notes, g.noteCount, i);
            else
                ++i;
        }
    }
}

// Texts of kind 4 and kind 100 act as upper and lower borders of the music, and a curve with both
// ends beyond a border is dropped. Without any such text there is no border and nothing changes.
void DropCurvesOutsideMusic(StaveGroup& g)
{
    if (!g.curves || !g.curveCount)
        return;
    // Starting values that limit nothing: a = 0 is tested for below, and b begins far down the
    // page. The lowest kind 4 middle and the highest kind 100 middle then become the borders.
    int32_t a = 0, b = 0x10000;
    bool any = false;
    auto scan = [&](const auto* items, int32_t n) {
        for (int32_t i = 0; items && i < n; ++i) {
            const int32_t mid = (items[i].top + items[i].bottom) / 2;
            if (items[i].kind == 4)
                a = std::max(a, mid), any = true;
            else if (items[i].kind == 100)
                b = std::min(b, mid), any = true;
        }
    };
    scan(g.texts, g.textCount ? *g.textCount : 0);
    scan(g.longTexts, g.longTextCount ? *g.longTextCount : 0);
    if (!any)
        return;
    for (int32_t i = 0; i < *g.curveCount; ++i) {
        TCurveCandidate& c = g.curves[i];
        // The curve is marked, not removed, so curve indices and the count stay as they are. With
        // a = 120, ends at 90 and 110 drop it, while ends at 90 and 130 keep it because it reaches
        // into the music.
        if ((c.y1 >= b && c.y2 >= b) || (a != 0 && c.y1 <= a && c.y2 <= a))
            c.apexPosition = kDroppedCurve;
    }
}

void AddDefaultTempoText(StaveGroup& g)
{
    // Only the first system on the first page of a new score gets the text, and only if the short
    // text array still has room for the record appended below. Any text of kind 8 in either list
    // means there is one already.
    if (g.first != 0 || !g.firstPageOfNewScore || !g.texts || !g.textCount || *g.textCount >= kShortTextItemLimit ||
        *g.staveCount <= 0)
        return;
    for (int32_t i = 0; i < *g.textCount; ++i)
        if (g.texts[i].kind == 8)
            return;
    for (int32_t i = 0; g.longTexts && g.longTextCount && i < *g.longTextCount; ++i)
        if (g.longTexts[i].kind == 8)
            return;
    const TStaveRecord& st = g.staves[0];
    const int32_t h = st.bottom - st.top;
    TTextItem& item = g.texts[(*g.textCount)++];
    item = TTextItem{};
    item.kind = 8;
    // Placed above the first stave in proportion to its height. With top 200, bottom 240 and left
    // 50, h is 40 and the box runs from 150 to 170 in rows and from 90 to 190 in columns. The top
    // is kept at 1 or more for a stave near the page edge.
    item.top = int16_t(std::max(1, st.top - h * 5 / 4));
    item.bottom = int16_t(item.top + h / 2);
    item.baseline = item.bottom;
    item.left = int16_t(st.left + h);
    item.right = int16_t(st.left + h * 14 / 4);
    item.style = 0;
    item.flags = uint8_t(item.flags & ~1u);
    const TCHAR text[] = {u'~', TCHAR(8), TCHAR(4), u' ', u'=', u' ', u'1', u'0', u'0', 0};
    std::copy(std::begin(text), std::end(text), item.text);
    if (auto read = StaveGroupHooks().readTempoText) {
        // The new item is the last one, and the reader gets its index. It may set the item's class
        // itself, so the class below is set only when there is no reader.
        read(g, *g.textCount - 1);
        return;
    }
    // Nothing reads it as the score's tempo, so the page does not carry this text: left open, a later
    // group's text chain would take it for a title or a credit above the first stave.
    item.textClass = TextTypeDropped;
}

// Clears the notes and most symbols of staves numbered limit and up. Symbol codes 1 to 18 and 32
// to 43 and bar lines stay, so those staves keep their framework without their music. Neither
// index advances after a removal, since the next record has moved into the slot.
void DropStavesFrom(StaveGroup& g, int32_t limit)
{
    for (int32_t i = 0; i < *g.noteCount;)
        if (g.notes[i].staffNumber >= limit)
            RemoveNoteCandidate(g.notes, g.noteCount, i);
        else
            ++i;
    for (int32_t i = 0; i < *g.symbolCount;) {
        const int32_t c = g.symbols[i].code;
        const bool kept = (c >= 1 && c <= 18) || (c >= 32 && c <= 43) || IsBarLine(c);
        if (g.symbols[i].staffNumber >= limit && !kept)
            *g.symbolCount = removeSymbolRecord(g.symbols, *g.symbolCount, i);
        else
            ++i;
    }
}

namespace {

// A view, not a copy: bits points into the page's own words, so the image must not outlive them or
// be used after they are reallocated. Without a page image the result is empty. A work image takes
// its sizes from the page image, so it has to have the same layout.
BitImage PageImageOf(ReadingPageContext& page, bool work)
{
    BitImage image;
    if (!page.image)
        return image;
    const uint32_t* words = work && page.workImage && !page.workImage->empty() ? page.workImage->data()
                                                                                : page.image->words.data();
    image.bits = reinterpret_cast<const uint8_t*>(words);
    image.rowInfo = page.image->wordsLess1;
    image.width = page.image->width;
    image.height = page.image->height;
    return image;
}

// Views a byte buffer as an array of records. The pointer goes stale when the vector grows, so it
// is fetched anew for each call and not stored beyond it.
template <class T> T* ArrayOf(std::vector<uint8_t>& bytes) { return reinterpret_cast<T*>(bytes.data()); }

// A page without arrays or staves has nothing to search, which counts as success and not as a
// failed read.
bool ReadingBigSymbols(ReadingPageContext& page, int32_t stave, int32_t staff, int32_t first)
{
    if (!page.arrays || !page.staves || !page.staveCount)
        return true;
    ReadingWorkArrays& a = *page.arrays;
    return FindBigSymbols(PageImageOf(page, true), page.staves, *page.staveCount, stave,
                          ArrayOf<TRecognisedSymbol>(a.symbols), &a.symbolCount, staff,
                          ArrayOf<TNoteCandidate>(a.notes), &a.noteCount, first);
}

// Builds the group afresh for each system from the page's arrays. The count pointers lead straight
// to the page's own counters, so what the steps remove or reset is changed for the page too.
bool ReadingStaveGroup(ReadingPageContext& page, int32_t first, int32_t)
{
    if (!page.arrays || !page.staves || !page.staveCount)
        return true;
    ReadingWorkArrays& a = *page.arrays;
    StaveGroup g;
    g.pageImage = PageImageOf(page, false);
    g.workImage = PageImageOf(page, true);
    g.staves = page.staves;
    g.staveCount = page.staveCount;
    g.notes = ArrayOf<TNoteCandidate>(a.notes);
    g.noteCount = &a.noteCount;
    g.symbols = ArrayOf<TRecognisedSymbol>(a.symbols);
    g.symbolCount = &a.symbolCount;
    g.curves = ArrayOf<TCurveCandidate>(a.curves);
    g.curveCount = &a.curveCount;
    g.lines = ArrayOf<TLineCandidate>(a.lines);
    g.lineCount = &a.lineCount;
    g.texts = ArrayOf<TTextItem>(a.texts);
    g.textCount = &a.textCount;
    g.longTexts = ArrayOf<TLongTextItem>(a.longTexts);
    g.longTextCount = &a.longTextCount;
    g.frameTexts = ArrayOf<TTextItem>(a.frameTexts);
    g.frameTextCount = &a.frameTextCount;
    g.first = first;
    g.handwriting = ReadingRun.UseHandwritingEngine != 0;
    // Without a request the group keeps its default settings. A score with no pages so far makes
    // this the first page of a new one, which AddDefaultTempoText relies on.
    if (page.request) {
        g.readArticulation = page.request->readArticulation;
        g.readSlurs = page.request->readSlurs;
        g.firstPageOfNewScore = page.request->scorePages == 0;
    }
    return FinishStaveGroup(g);
}

}  // namespace

// Has to run before pages are read; it replaces whatever these two stage hooks held before.
void InstallStaveGroupPass()
{
    ReadingStages().findBigSymbols = ReadingBigSymbols;
    ReadingStages().finishStaveGroup = ReadingStaveGroup;
}
