/*
 * Lays out one system of music: it walks the time columns from left to right, places each column's
 * symbols, notes and rests, and stops at the end of the music or at the right edge. The voice
 * cursors in the layout state carry the x and the position in the bar, and placing a column comes
 * before moving its voices on. Once no voice has an event left in the bar, its rests are written,
 * the bar line is drawn and the state is saved as a point to go back to. When x reaches the edge,
 * the walk returns to a saved state. The same walk serves measuring and emitting; records are
 * written only when emitting.
 */
#include "tracks/SystemLayout.h"

#include "reading/interpretation/StaveStreamItems.h"
#include "score/InstrumentDictionary.h"
#include "tracks/ColumnAlignment.h"
#include "tracks/ColumnSets.h"
#include "tracks/EventPlacement.h"
#include "tracks/StaffSymbols.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Track loops stop at kMaxTracks because the per-pass tables are sized by it, whatever count the
// model gives.
uint32_t TrackLimit() { return std::min<uint32_t>(TrackModel.trackCount, kMaxTracks); }
bool Shown(uint32_t t) { return !(TrackModel.tracks[t].flags & kTrackHidden); }
uint32_t Staves(uint32_t t) { return std::min<uint32_t>(TrackModel.tracks[t].staffCount, kLayoutStaves); }
// A staff with a voice count of 0 still has one voice, so voices[0] takes part in each walk over
// the voices.
uint32_t Voices(const StaffLayout& s) { return static_cast<uint32_t>(std::clamp(s.voiceCount, 1, kLayoutVoices)); }

// Every shown staff of the visible tracks, in order.
template <typename F> void ForEachStaff(LayoutState& layout, F f)
{
    for (uint32_t t = 0; t < TrackLimit(); ++t) {
        if (!Shown(t)) continue;
        for (uint32_t s = 0; s < Staves(t); ++s) f(t, s, layout.tracks[t].staves[s]);
    }
}
template <typename F> void ForEachVoice(LayoutState& layout, F f)
{
    // Suppressed staves are visited too; a caller that must leave them out tests the flag itself.
    ForEachStaff(layout, [&](uint32_t t, uint32_t s, StaffLayout& staff) {
        for (uint32_t v = 0; v < Voices(staff); ++v) f(t, s, v, staff.voices[v]);
    });
}

bool IsMultiBar(const CTrackEvent& e) { return e.barCount >= 2; }
bool HasBarCount(const CTrackEvent& e) { return e.barCount >= 1; }

int32_t BarLength(const LayoutState& layout)
{
    // The result is in 1/1024 of a whole note: 3/4 gives 0.75 * 1024 + 0.5, cut to 768. A
    // denominator of 0 or less counts as 4.
    const int32_t d = layout.timeSigDenominator > 0 ? layout.timeSigDenominator : 4;
    // A voice that has ended takes a whole bar at once; a bar of no length would keep it in
    // every column of the bar.
    return std::max(1, static_cast<int32_t>(static_cast<double>(layout.timeSigNumerator) / d * 1024 + 0.5));
}

// The written length of an event: the nominal length with its dots; 0 for a length of 0.
int32_t WrittenLength(const CTrackEvent& e)
{
    if (EventLength(e, false) == 0) return 0;
    // Exponent 7 gives 8 << 7 = 1024, a whole note, and exponent 5 gives 256, a quarter. The cap
    // of 20 keeps the shift inside 32 bits.
    int32_t add = 8 << std::min<int32_t>(e.durationExponent, 20);
    int32_t length = add;
    // Each dot adds half of what was added before: a quarter with two dots is 256 + 128 + 64 =
    // 448.
    for (int d = 0; d < e.dots; ++d) {
        add /= 2;
        length += add;
    }
    return length;
}

// The x of a track's first shown staff (its first voice's cursor).
double FirstShownX(LayoutState& layout, uint32_t t, int32_t mode)
{
    // Only mode 2 passes over suppressed staves. If that leaves none, the first staff's cursor is
    // the answer, so a caller gets an x in any case.
    for (uint32_t s = 0; s < Staves(t); ++s) {
        const StaffLayout& staff = layout.tracks[t].staves[s];
        if (mode == 2 && staff.suppressed) continue;
        return staff.voices[0].nextX;
    }
    return layout.tracks[t].staves[0].voices[0].nextX;
}
double FirstShownXOfAll(LayoutState& layout, int32_t mode)
{
    // The first shown track decides alone, even when all its staves are suppressed; later tracks
    // are not asked.
    for (uint32_t t = 0; t < TrackLimit(); ++t)
        if (Shown(t)) return FirstShownX(layout, t, mode);
    return 0;
}

double FurthestX(LayoutState& layout)
{
    // The start value lies below any real x, so negative cursors count as well; it turns into 0
    // when there is no voice at all.
    double x = -1e300;
    ForEachVoice(layout, [&](uint32_t, uint32_t, uint32_t, VoiceCursor& c) { x = std::max(x, c.nextX); });
    return x == -1e300 ? 0 : x;
}

// The bar an event is in; a multi-bar rest counts the bars already laid out.
int32_t EventBar(const CTrackEvent& e, const VoiceCursor& c) { return e.barIndex + (IsMultiBar(e) ? c.barOffset : 0); }

// BarsAtRest joins only rests that pass this test, so a rest that carries a mark stays in a bar of
// its own. Outside item mode no mark is looked for.
bool RestWithoutMark(const CTrackEvent& e)
{
    int32_t mark = 0;
    return !LayoutRun.itemMode || !FindRestMark(e, mark) || mark == 0;
}

// What one pass keeps beside the state.
struct PassTables {
    // The right edge each voice has reached, indexed by VoiceTableIndex. Cursors and this table
    // must be moved together, since the alignment works from both.
    double xTable[kVoiceTableSize];
    ColumnMember members[kMaxColumnMembers];
    // One table of 32 entries for each staff, at t * kLayoutStaves + s: the accidentals in force,
    // started from the key signature and handed to each placement.
    int16_t accidentals[kMaxTracks * kLayoutStaves][32];
    // The highest voice index that placed a note on the staff in this bar. BarsAtRest writes no
    // rest for voices above it, so a staff without notes gets one for voice 0 only.
    int32_t voiceMark[kMaxTracks][kLayoutStaves];
    // Set at a bar line while a voice of the staff is still inside a note; the reset of the
    // accidentals then waits for the next note placed.
    bool noteContinues[kMaxTracks][kLayoutStaves];
    // The two states a break can go back to: before the current column, and after the last bar
    // that fitted.
    LayoutState columnStart, committed;
};

// A voice that rests for the whole current bar. pending is the rest event, or null for a voice
// that has run out of notes.
struct Resting {
    uint32_t t, s, v;
    const CTrackEvent* pending;
};

class SystemWalk {
public:
    SystemWalk(SystemPass& p, PassTables& tables) : pass(p), state(*p.state), T(tables) {}
    bool run();

private:
    SystemPass& pass;
    LayoutState& state;
    PassTables& T;
    // The right edge of the line in millimetres; a cursor that reaches it, not just one that
    // passes it, ends the system.
    double xEnd = 0;
    // True when staff symbols of a column were placed within the line since the last commit; the
    // break is told of it through keepStaffSymbols.
    bool keyChange = false;
    // The pickup flag and the record counts lie outside LayoutState, so each of the two snapshots
    // needs its own copy of them.
    bool committedPickup = false, columnPickup = false;
    int32_t committedNotes = 0, committedSymbols = 0, columnNotes = 0, columnSymbols = 0;
    std::vector<Resting> resting;
    uint32_t memberCount = 0;   // of the column being placed

    StaffSymbolCall SymbolCall(uint32_t t, uint32_t s)
    {
        StaffSymbolCall c;
        c.records = pass.records;
        c.emit = pass.emitRecords;
        c.layout = &state;
        c.track = t;
        c.staff = s;
        c.mode = pass.mode;
        return c;
    }
    PlacementCall Placement(uint32_t t, uint32_t s, uint32_t v, double columnX, double* reach)
    {
        PlacementCall c;
        // Without records a placement only measures; the cursors and the reach are still worked
        // out the same way.
        c.records = pass.emitRecords ? pass.records : nullptr;
        c.track = t;
        c.staff = s;
        c.voice = v;
        c.layout = &state;
        c.columnX = columnX;
        c.spacingFactor = pass.spacing;
        c.rightLimit = c.lineEndLimit = xEnd;
        c.lineMaxX = reach;
        c.accidentalState = T.accidentals[t * kLayoutStaves + s];
        c.transposition = static_cast<int8_t>(state.tracks[t].transposition);
        c.emit = pass.emitRecords;
        c.mode = pass.mode;
        return c;
    }
    int32_t Counts(int32_t LayoutRecords::*field) const { return pass.emitRecords && pass.records ? pass.records->*field : 0; }
    void RestoreCounts(int32_t notes, int32_t symbols)
    {
        if (pass.emitRecords && pass.records) {
            pass.records->noteCount = notes;
            pass.records->symbolCount = symbols;
        }
    }
    void Commit()
    {
        // Set before the copy, so that the committed state carries the flag as well.
        state.barStartFlag = true;
        CopyLayoutState(T.committed, state);
        committedPickup = *pass.pickupFlag;
        committedNotes = Counts(&LayoutRecords::noteCount);
        committedSymbols = Counts(&LayoutRecords::symbolCount);
        keyChange = false;
        ClearVoiceMarks();
    }
    void ClearVoiceMarks()
    {
        for (auto& row : T.voiceMark) row[0] = row[1] = 0;
    }
    // Puts the staff back to its key signature alone, dropping the accidentals of the bar. A key
    // of -3 is passed as three with the sharps argument false; more than seven are cut to seven.
    void RebuildAccidentals(uint32_t t, uint32_t s)
    {
        const StaffLayout& staff = state.tracks[t].staves[s];
        int16_t* table = T.accidentals[t * kLayoutStaves + s];
        std::fill(table, table + 32, int16_t{0});
        BuildKeySignatureAccidentals(table, staff.key > 0, std::min(std::abs(staff.key), 7), staff.clefType);
    }
    // At the line end: back to the last committed bar (or to the column start within the first
    // bar). True when the system ends here.
    bool BreakAt(double x)
    {
        if (x < xEnd) return false;
        SystemBreakCall c;
        c.records = pass.records;
        c.emit = pass.emitRecords;
        c.firstSnapshot = &T.columnStart;
        c.barSnapshot = &T.committed;
        // The A values belong to the column start and the B values to the last committed bar.
        // Crossing them would leave the record counts out of step with the state that is restored.
        c.noteCountA = columnNotes;
        c.symbolCountA = columnSymbols;
        c.noteCountB = committedNotes;
        c.symbolCountB = committedSymbols;
        c.stateA = columnPickup;
        c.stateB = committedPickup;
        c.keepStaffSymbols = keyChange;
        c.xTable = T.xTable;
        c.mode = pass.mode;
        int32_t flag = 0;
        BreakSystemAtSnapshot(c, state, x, xEnd, flag);
        *pass.pickupFlag = flag != 0;
        // The marks describe the bar that was just taken back, so they must not outlive it.
        ClearVoiceMarks();
        return true;
    }
    void StartSystem();
    void PlaceMember(const ColumnMember& m, double columnX, double& reach);
    void Consume(const ColumnMember& m);
    bool MusicEnded();
    bool BarComplete(int32_t bar);
    void BarsAtRest();
    double ChangesAtBar();
    void PlaceBarLines(int32_t code);
    void Finish();
    void StaffRoomsOfSystem();
};

// Resets what belongs to one line, puts clef, key and a repeated start-repeat sign at its head,
// and leaves the result as the first committed state. It must run before the first column is asked
// for, as it fills the cursors and xTable.
void SystemWalk::StartSystem()
{
    const int32_t staves = VisibleStaffCount();
    ForEachStaff(state, [&](uint32_t, uint32_t, StaffLayout& staff) {
        staff.upperCount = staff.lowerCount = 0;
        staff.lastLine = -1;
        // From the second page of a score of five staves or more, a staff shows only where the
        // trial finds notes for it.
        if (pass.mode == 0) staff.suppressed = pass.pageIndex > 0 && staves + 1 >= 6;
        // Slots left from the previous line hold curve indices of that line; cleared, they keep
        // Finish from stretching curves that did not start here.
        for (VoiceCursor& c : staff.voices) {
            for (SlurSlot& slot : c.slurs) slot = SlurSlot{};
            c.tiePending = false;
        }
    });
    // -1 stands for no left edge found. It stays the origin when nothing is emitted or no shown
    // staff has a stave record.
    double x0 = -1.0;
    if (pass.emitRecords && pass.records && pass.records->staves) {
        // The first staff that is not suppressed and has a valid stave record gives the origin.
        // Its left edge is in pixels: 300 at 300 dpi becomes 25.4 mm.
        ForEachStaff(state, [&](uint32_t, uint32_t, StaffLayout& staff) {
            if (x0 != -1.0 || staff.suppressed) return;
            if (staff.staveRecord >= 0 && staff.staveRecord < pass.records->staveCount)
                x0 = pass.records->staves[staff.staveRecord].left * 25.4 / LayoutRun.dpi;
        });
    }
    double width = pass.width;
    // A bar outside the table counts as a normal bar line. The test for negative numbers matters,
    // because the bar before the current one is asked for too, and that is -1 at the start of the
    // piece.
    const auto code = [&](int32_t bar) {
        return bar >= 0 && static_cast<std::size_t>(bar) < state.barLineCodes.size() ? state.barLineCodes[bar] : kBarNormal;
    };
    if (code(state.currentBar) == kBarCodaGap) {
        if (pass.emitRecords && pass.records && pass.records->staves && pass.records->staveCount > 0)
            x0 = pass.records->staves[0].left * 25.4 / LayoutRun.dpi + 15;
        else
            x0 += 15;
        // The origin moved 15 mm to the right, so the width shrinks by as much and the right edge
        // stays where it was.
        width -= 15;
    }
    // Every entry, those of voices not in use too: the alignment takes the largest of them all.
    std::fill(std::begin(T.xTable), std::end(T.xTable), x0 + 2);
    for (uint32_t t = 0; t < TrackLimit(); ++t)
        for (StaffLayout& staff : state.tracks[t].staves)
            for (VoiceCursor& c : staff.voices) {
                // Voices of hidden tracks and unused slots are set as well, so no x of an earlier
                // line is left to pull the alignment.
                c.nextX = x0 + 2;
                c.barPosition = 0;
            }
    // The gap takes up a bar number of its own: its start x is recorded, its line is drawn and the
    // walk goes on with the bar after it.
    if (code(state.currentBar) == kBarCodaGap) {
        for (uint32_t t = 0; t < TrackLimit(); ++t) {
            if (!Shown(t)) continue;
            if (static_cast<std::size_t>(state.currentBar) < state.barStartX.size())
                state.barStartX[state.currentBar] = FirstShownX(state, t, pass.mode);
        }
        PlaceBarLines(kBarCodaGap);
        ++state.currentBar;
    }
    ForEachStaff(state, [&](uint32_t t, uint32_t s, StaffLayout& staff) {
        double x = staff.voices[0].nextX, right = x;
        // A staff whose clef has type 0 has not been given one yet and starts with the pair 1, 0.
        const ClefPair clef = staff.clef.current.type ? staff.clef.current : ClefPair{1, 0};
        StaffSymbolCall call = SymbolCall(t, s);
        // The trial decides which staves show by their notes: the clef every staff gets at the
        // line start must not show them all.
        if (call.mode == 0) call.mode = 1;
        EmitClef(call, x, right, clef, true);
        if (staff.key != 0) EmitKeySignature(call, x, right, staff.key, 0, false);
        // The cursors go on from x, while the table keeps the right edge of the symbols; the two
        // can differ.
        for (VoiceCursor& c : staff.voices) c.nextX = x;
        for (uint32_t v = 0; v < kLayoutVoices; ++v) T.xTable[VoiceTableIndex(t, s, v)] = right;
        RebuildAccidentals(t, s);
        T.noteContinues[t][s] = false;
    });
    // Staves with different keys end their symbols at different x; this brings the voices together
    // before the first bar.
    AlignAllVoices(state, T.xTable, nullptr);
    // A repeat that opened at the end of the previous line is shown again at the head of this one.
    // A line that closed one repeat and opened another gives only the opening sign here.
    const int32_t previous = code(state.currentBar - 1);
    if (state.currentBar > 0 && (previous == kBarBothRepeats || previous == kBarStartRepeat)) PlaceBarLines(kBarStartRepeat);
    ForEachVoice(state, [&](uint32_t t, uint32_t s, uint32_t v, VoiceCursor& c) {
        c.nextX += 2;
        T.xTable[VoiceTableIndex(t, s, v)] += 2;
    });
    xEnd = x0 + width;
    state.barStartFlag = false;
    state.systemBars = 0;
    ClearVoiceMarks();
    // Saved by hand and not through Commit, because barStartFlag must stay clear in the state at
    // the line start.
    CopyLayoutState(T.committed, state);
    committedPickup = *pass.pickupFlag;
    committedNotes = Counts(&LayoutRecords::noteCount);
    committedSymbols = Counts(&LayoutRecords::symbolCount);
}

// A bar line of the code on every shown staff, at its track's first shown staff's x; the voices
// of each staff go on from the line's right side.
void SystemWalk::PlaceBarLines(int32_t code)
{
    for (uint32_t t = 0; t < TrackLimit(); ++t) {
        if (!Shown(t)) continue;
        // Read once, before the staves are touched: drawing on the first staff moves its cursor,
        // and the others must still start from the same x.
        const double trackX = FirstShownX(state, t, pass.mode);
        for (uint32_t s = 0; s < Staves(t); ++s) {
            StaffLayout& staff = state.tracks[t].staves[s];
            double x = trackX, right = x;
            StaffSymbolCall call = SymbolCall(t, s);
            EmitBarLine(call, x, right, code);
            if (pass.mode == 2 && staff.suppressed) continue;
            // Unused voice slots take the new x too, since an old larger entry in the table would
            // push the next alignment too far right.
            for (uint32_t v = 0; v < kLayoutVoices; ++v) {
                staff.voices[v].nextX = x;
                T.xTable[VoiceTableIndex(t, s, v)] = right;
            }
        }
    }
}

// Places the event the voice stands on and advances its position in the bar, but leaves the event
// current; Consume steps past it later. Extra events of a note come first, one a column, and its
// main event last.
void SystemWalk::PlaceMember(const ColumnMember& m, double columnX, double& reach)
{
    const uint32_t t = m.track, s = m.staff, v = m.voice;
    StaffLayout& staff = state.tracks[t].staves[s];
    VoiceCursor& c = staff.voices[v];
    const CTrackStaff* notes = trackStaffSlot(TrackModel, t, s);
    const int32_t L = BarLength(state);
    // A voice without notes left still fills the bar: its position jumps to the bar's end and it
    // joins the resting voices with no event.
    if (!notes || c.noteIndex >= notes->count) {
        c.barPosition = L;
        T.voiceMark[t][s] = 0;
        resting.push_back({t, s, v, nullptr});
        return;
    }
    const CTrackNote& note = notes->notes[c.noteIndex];
    // The count is held between 0 and kMaxExtraEvents. Consume uses the same bound, so both agree
    // on which event is current.
    const uint32_t extras = note.extraEventCount > 0 ? static_cast<uint32_t>(std::min<int32_t>(note.extraEventCount, kMaxExtraEvents)) : 0;
    if (c.extraEventIndex < extras) {
        const CTrackEvent& e = note.extraEvents[c.extraEventIndex];
        // A rest counted in bars is only measured now, since its place and its number depend on
        // how many bars BarsAtRest joins.
        if (HasBarCount(e)) {
            // Measured here; the rest is written once the bars at rest are known.
            PlacementCall measure = Placement(t, s, v, columnX, &reach);
            measure.records = nullptr;
            measure.emit = false;
            RestCall rest;
            rest.place = measure;
            rest.voiceX = c.nextX;
            rest.event = &e;
            PlaceRestEvent(rest);
            AdvanceSlurSlots(state, t, s, v, L);
            c.barPosition += L;
            resting.push_back({t, s, v, &e});
            return;
        }
        // Kept for the end of the tuplet, where the position is set from this start and not from
        // the sum of the single events.
        if (StartsTuplet(e)) c.savedBarPosition = c.barPosition;
        // An event with stemByte 1 gets no symbol, yet it takes its time in the bar like the
        // others.
        if (e.stemByte != 1) {
            RestCall rest;
            rest.place = Placement(t, s, v, columnX, &reach);
            rest.voiceX = c.nextX;
            rest.event = &e;
            rest.firstFlag = static_cast<uint8_t>(e.stemByte == 2 || e.stemByte == 3);
            if (PlaceRestEvent(rest).result == 0 && pass.emitRecords) return;
        }
        AdvanceSlurSlots(state, t, s, v, WrittenLength(e));
        // An event with stemByte 2 is placed but takes up no time.
        if (e.stemByte != 2) c.barPosition += EventLength(e, false);
        // Replaces what the members added one by one with the start plus the length EventLength
        // gives for true, so their rounding does not pile up.
        if (EndsTuplet(e)) c.barPosition = c.savedBarPosition + EventLength(e, true);
        return;
    }
    // Reached once the extras are done. A note without a single main event, or one already placed,
    // adds nothing here.
    if (note.mainEventCount != 1 || c.mainEventIndex != 0) return;
    const CTrackEvent& e = note.mainEvents;
    if (!state.tracks[t].tab) {
        // Two voices of one staff a step apart: the lower note moves right of the upper one.
        NoteItemValues mine;
        const bool haveMine = ReadNoteItem(e, mine);
        if (haveMine) {
            // Compares with the first other voice of this staff whose main note is also due in
            // this column, then stops. The cursors of voices already placed still point at this
            // column's note, because Consume runs after the whole column.
            for (const ColumnMember* other = T.members; other != T.members + memberCount; ++other) {
                if (other->track != t || other->staff != s || other->voice == v) continue;
                const VoiceCursor& oc = staff.voices[other->voice];
                if (oc.noteIndex >= notes->count) continue;
                const CTrackNote& on = notes->notes[oc.noteIndex];
                const uint32_t oExtras = on.extraEventCount > 0 ? static_cast<uint32_t>(on.extraEventCount) : 0;
                if (oc.extraEventIndex < oExtras || on.mainEventCount != 1 || oc.mainEventIndex != 0) continue;
                NoteItemValues theirs;
                if (!ReadNoteItem(on.mainEvents, theirs)) continue;
                // An exponent of 7 is a whole note or longer.
                const bool longNote = e.durationExponent >= 7 || on.mainEvents.durationExponent >= 7;
                // With my step 4 and theirs 5, my cursor moves 2.55. On the same step the
                // higher-numbered voice moves, if either note is whole or longer or both stems
                // point the same way. Otherwise voice 1 against 3, or 2 against 0, moves by half
                // as much.
                if (theirs.step == mine.step + 1 ||
                    (theirs.step == mine.step && ((longNote && other->voice < v) ||
                                                  (other->voice < v && theirs.stemDown == mine.stemDown))))
                    c.nextX += 2.55;
                else if ((v == 1 && other->voice == 3) || (v == 2 && other->voice == 0))
                    c.nextX += 1.275;
                break;
            }
        }
    }
    if (StartsTuplet(e)) c.savedBarPosition = c.barPosition;
    PlaceNoteEvent(Placement(t, s, v, columnX, &reach));
    AdvanceSlurSlots(state, t, s, v, WrittenLength(e));
    const bool small = (note.noteFlags & kSmallNoteFlag) != 0;
    // In item mode small notes take no time in the bar, though the slurs above still advance by
    // the written length.
    if (!(LayoutRun.itemMode && small)) c.barPosition += EventLength(e, false);
    if (EndsTuplet(e)) c.barPosition = c.savedBarPosition + EventLength(e, true);
    T.voiceMark[t][s] = std::max<int32_t>(T.voiceMark[t][s], static_cast<int32_t>(v));
    // This note was placed with the accidentals of the bar before; from here on the staff starts
    // afresh from its key.
    if (T.noteContinues[t][s]) {
        T.noteContinues[t][s] = false;
        RebuildAccidentals(t, s);
    }
}

// The voice moves past what the column placed.
void SystemWalk::Consume(const ColumnMember& m)
{
    const CTrackStaff* notes = trackStaffSlot(TrackModel, m.track, m.staff);
    VoiceCursor& c = state.voice(m.track, m.staff, m.voice);
    if (!notes || c.noteIndex >= notes->count) return;
    const CTrackNote& note = notes->notes[c.noteIndex];
    const uint32_t extras = note.extraEventCount > 0 ? static_cast<uint32_t>(std::min<int32_t>(note.extraEventCount, kMaxExtraEvents)) : 0;
    if (c.extraEventIndex < extras) {
        const CTrackEvent& e = note.extraEvents[c.extraEventIndex];
        // A rest of several bars stays current until each bar has been counted: with barCount 3
        // the first two calls return here and the third moves on.
        if (IsMultiBar(e) && ++c.barOffset < e.barCount) return;
        c.barOffset = 0;
        ++c.extraEventIndex;
    } else if (note.mainEventCount == 1 && c.mainEventIndex == 0) {
        ++c.mainEventIndex;
    }
    // A note without a single main event is finished as soon as its extras are used up.
    const bool mainDone = note.mainEventCount != 1 || c.mainEventIndex >= 1;
    if (c.extraEventIndex >= extras && mainDone) {
        c.noteIndex = NextVoiceNote(c.noteIndex, m.track, m.staff, m.voice);
        c.mainEventIndex = c.extraEventIndex = 0;
        c.barOffset = 0;
    }
}

bool SystemWalk::MusicEnded()
{
    // True as well when there is no voice at all.
    bool ended = true;
    ForEachVoice(state, [&](uint32_t t, uint32_t s, uint32_t v, VoiceCursor&) {
        if (VoiceNextEvent(state, t, s, v)) ended = false;
    });
    return ended;
}

bool SystemWalk::BarComplete(int32_t bar)
{
    bool complete = true;
    ForEachVoice(state, [&](uint32_t t, uint32_t s, uint32_t v, VoiceCursor& c) {
        // Voices already ahead in a later bar, or at the end of their notes, do not hold the bar
        // open.
        if (const CTrackEvent* e = VoiceNextEvent(state, t, s, v); e && EventBar(*e, c) == bar) complete = false;
    });
    return complete;
}

// A bar in which every voice rests is joined by the following bars of rest into one bar with a
// rest counting them all; the rests of a bar are written in its middle.
void SystemWalk::BarsAtRest()
{
    if (resting.empty()) return;
    uint32_t voices = 0;
    ForEachVoice(state, [&](uint32_t, uint32_t, uint32_t, VoiceCursor&) { ++voices; });
    // Joining bars and the wider spacing below apply only when no voice has anything but rest in
    // this bar.
    const bool everyVoice = resting.size() >= voices;
    int32_t n = 1;
    if (everyVoice) {
        // Each turn tries to take in the bar after the current one. It needs a normal bar line
        // between the two and a markless rest counted in bars, lying in that next bar, from every
        // voice that still has events. Four bars of rest in all voices end with n = 4, the first
        // having been consumed before.
        for (;;) {
            const int32_t bar = state.currentBar;
            if (static_cast<std::size_t>(bar + 1) >= state.barLineCodes.size() || state.barLineCodes[bar] != kBarNormal) break;
            bool allRest = true, anyEvent = false;
            ForEachVoice(state, [&](uint32_t t, uint32_t s, uint32_t v, VoiceCursor& c) {
                const CTrackEvent* e = VoiceNextEvent(state, t, s, v);
                if (!e) return;
                // Without this, voices that have all run out would pass as resting and empty bars
                // would be joined to the end of the table.
                anyEvent = true;
                const CTrackStaff* notes = trackStaffSlot(TrackModel, t, s);
                const CTrackNote& note = notes->notes[c.noteIndex];
                const bool extra = note.extraEventCount > 0 && c.extraEventIndex < static_cast<uint32_t>(note.extraEventCount);
                if (!extra || !HasBarCount(*e) || !RestWithoutMark(*e) || EventBar(*e, c) != bar + 1) allRest = false;
            });
            if (!allRest || !anyEvent) break;
            // The joined bars share the start x of the first, since they are drawn as one;
            // systemBars also counts them once.
            if (static_cast<std::size_t>(bar + 1) < state.barStartX.size()) state.barStartX[bar + 1] = state.barStartX[bar];
            ++state.currentBar;
            ForEachVoice(state, [&](uint32_t t, uint32_t s, uint32_t v, VoiceCursor&) {
                // Takes one bar from each voice; a rest of several bars only moves its barOffset
                // and stays current.
                if (VoiceNextEvent(state, t, s, v)) Consume(ColumnMember{t, uint8_t(s), uint8_t(v)});
            });
            ++n;
        }
    }
    // The cursors have moved since the bar began, so its start is read from the last committed
    // state.
    const double xs = FirstShownXOfAll(T.committed, pass.mode);
    const Resting* firstPending = nullptr;
    for (const Resting& r : resting)
        if (r.pending) {
            firstPending = &r;
            break;
        }
    // The width of the first rest that has an event serves for all; 10 stands in when every
    // resting voice has run out of notes.
    const double rw = firstPending ? EventAdvanceWidth(*firstPending->pending, state.timeSigNumerator,
                                                       state.timeSigDenominator, true, pass.spacing)
                                   : 10;
    const double furthest = FurthestX(state);
    double end = furthest;
    // With the bar starting at 40, a rest 8 wide and n = 1, the end is 40 + 10 + 16 = 66, unless
    // some cursor is further already.
    if (everyVoice) end = std::max(xs + (n == 1 ? 10 : 20) + 2 * rw, furthest);
    else if (firstPending) end = std::max(xs + 24, furthest);
    ForEachVoice(state, [&](uint32_t, uint32_t, uint32_t, VoiceCursor& c) { c.nextX = end; });
    for (const Resting& r : resting) {
        if (r.pending && r.pending->stemByte == 1) continue;
        // The second and later voices get a rest only if a voice of at least their number had a
        // note on the staff in this bar.
        if (static_cast<int32_t>(r.v) > T.voiceMark[r.t][r.s]) continue;
        VoiceCursor& c = state.voice(r.t, r.s, r.v);
        const double xc = T.committed.voice(r.t, r.s, r.v).nextX;
        // Centred between the bar's start and its end: from 40 to 66 with n = 1 this gives (40 +
        // 66 - 4) / 2 - 5 = 46. A joined rest starts 5 further left.
        const double x = (xc + end - 4) / 2 - (n == 1 ? 5 : 10);
        double reach = 0;
        RestCall rest;
        rest.place = Placement(r.t, r.s, r.v, x - 2, &reach);
        rest.voiceX = x;
        rest.event = r.pending;
        // A rest over the whole bar is a bar rest, as the score writes one; the event's own
        // length is the bar's, not a note value.
        rest.bars = n >= 2 ? n : (r.pending && HasBarCount(*r.pending) ? 1 : 0);
        PlaceRestEvent(rest);
        // Whatever the placement did to the cursor, the voice goes on from the common end; the
        // local reach is dropped for the same reason.
        c.nextX = end;
    }
    resting.clear();
}

// The widest key and time-signature change the voices' next events carry after a complete bar;
// a clef among them goes on its staff at once.
double SystemWalk::ChangesAtBar()
{
    double widest = 0;
    ForEachStaff(state, [&](uint32_t t, uint32_t s, StaffLayout& staff) {
        for (uint32_t v = 0; v < Voices(staff); ++v) {
            const CTrackEvent* e = VoiceNextEvent(state, t, s, v);
            if (!e || !e->items) continue;
            double w = 0;
            const int32_t total = static_cast<int32_t>(e->itemsLength);
            for (int32_t pos = 0; pos < total;) {
                const uint8_t* item = e->items + pos;
                // The low three bits give the item's class: 1 a clef, 2 a key, 3 a time signature.
                // Other classes are stepped over by their length.
                const int cls = item[0] & 7;
                const int32_t length = StreamItemLengthWithinForVersion(e->items, total, pos, LayoutRun.streamVersion);
                // A length of 0 or less would keep the loop on the same item for ever.
                if (length <= 0) break;
                // The branches below read a second byte, which an item of one byte does not have.
                if ((cls == 1 || cls == 2 || cls == 3) && length < 2) {
                    pos += length;
                    continue;
                }
                if (cls == 2 && item[0] < 0x80) {
                    // Bits 4 to 6 hold the number of signs and bit 3 means sharps: 0x3A is three
                    // sharps, 8.4 mm at 2.8 each.
                    const int32_t count = (item[0] >> 4) & 7;
                    w += KeySignatureWidth((item[0] & 8) ? count : -count, staff.key);
                } else if (cls == 3 && item[1] < 0x80) {
                    // Bytes 0x1B and 0x05 give numerator 27 >> 3 = 3 and denominator 1 << 2 = 4;
                    // bit 0x20 of the second byte asks for the compact form.
                    w += TimeSignatureWidth(item[0] >> 3, 1 << (7 - (item[1] & 7)), (item[1] & 0x20) != 0);
                } else if (cls == 1) {
                    const ClefPair clef{((item[0] >> 3) & 15) + 1, item[1] & 7};
                    // Several voices of a staff may carry the same clef; after the first has been
                    // placed, the others match the current one and are passed over.
                    if (!SameClef(clef, staff.clef.current)) {
                        double x = 0;
                        // The clef goes behind the furthest voice of the staff, and all its voices
                        // go on from the clef's right side.
                        for (const VoiceCursor& c : staff.voices) x = std::max(x, c.nextX);
                        double right = x;
                        StaffSymbolCall call = SymbolCall(t, s);
                        EmitClef(call, x, right, clef, false);
                        for (VoiceCursor& c : staff.voices) c.nextX = x;
                    }
                }
                pos += length;
            }
            // The widest single voice counts, not the sum, because changes on different staves
            // stand above one another.
            widest = std::max(widest, w);
        }
    });
    return widest;
}

void SystemWalk::Finish()
{
    // The room left between the furthest voice and the right edge. After a break it is taken from
    // the state that was restored.
    pass.slack = xEnd - FurthestX(state);
    // A system where every staff only rests keeps all its staves: with none shown it would have
    // no height, and the justification, placing nothing, would never reach the line end and
    // swallow the rest of the score.
    if (pass.mode == 0) {
        bool anyShown = false;
        ForEachStaff(state, [&](uint32_t, uint32_t, StaffLayout& staff) { anyShown = anyShown || !staff.suppressed; });
        if (!anyShown) ForEachStaff(state, [](uint32_t, uint32_t, StaffLayout& staff) { staff.suppressed = false; });
    }
    if (pass.emitRecords && pass.records && pass.records->curves) {
        const int32_t endX = PageX(FurthestX(state));
        ForEachVoice(state, [&](uint32_t, uint32_t, uint32_t, VoiceCursor& c) {
            // Slurs still open here run on into the next line, so their curves end at the furthest
            // x of this one. A negative end height takes the height of the start.
            for (const SlurSlot& slot : c.slurs) {
                if (!slot.inUse || slot.curve < 0 || slot.curve >= pass.records->curveCount) continue;
                TCurveCandidate& curve = pass.records->curves[slot.curve];
                curve.x2 = static_cast<int16_t>(endX);
                if (curve.y2 < 0) curve.y2 = curve.y1;
            }
        });
    }
}

void SystemWalk::StaffRoomsOfSystem()
{
    if (!pass.rooms) return;
    StaffRooms& rooms = *pass.rooms;
    const double S = LayoutRun.staveSize;
    // One millimetre in whole pixels: 12 at 300 dpi.
    const int32_t m = static_cast<int32_t>(std::lround(LayoutRun.dpi / 25.4));
    const int32_t a = Px(0.66 * S), b = Px(0.75 * S);
    int32_t last = -1, lastStaff = -1;
    // The last staff that shows is found first, because it gets extra room below in the loop that
    // follows.
    ForEachStaff(state, [&](uint32_t t, uint32_t s, StaffLayout& staff) {
        if (!staff.suppressed) {
            last = static_cast<int32_t>(t);
            lastStaff = static_cast<int32_t>(s);
        }
    });
    const Clearance* aboveList = nullptr;
    int32_t aboveCount = 0;
    bool first = true;
    ForEachStaff(state, [&](uint32_t t, uint32_t s, StaffLayout& staff) {
        int16_t& height = rooms.heights[t][s];
        int16_t& top = rooms.tops[t][s];
        if (staff.suppressed) {
            // A suppressed staff takes no room, and the early return keeps the list of the last
            // staff that shows as the neighbour above for the next one.
            height = top = 0;
            return;
        }
        // Without the strict fit each staff gets 0.66 of the stave size above and below: 16.24 mm
        // in all for a size of 7.
        if (!state.strictFit) {
            height = static_cast<int16_t>(Px(S + 2 * 0.66 * S));
            top = static_cast<int16_t>(a);
        } else {
            // The gap compares what stands above this staff with what hangs below the one before.
            // lowerExtent still holds the previous staff's value here, so it must not be updated
            // earlier.
            const int32_t d = StaveGapFromClearances(staff.upper, staff.upperCount, aboveList, aboveCount,
                                                     state.lowerExtent, m);
            // At least one millimetre more than the gap, and never under 0.66 of the stave size;
            // the first staff shown gets 0.75 more as the system's top margin.
            const int32_t topValue = first ? std::max(d + m, a + b) : std::max(d + m, a);
            int32_t e = 0;
            for (int32_t i = 0; i < std::clamp(staff.lowerCount, 0, kClearanceEntries); ++i)
                e = std::max<int32_t>(e, staff.lower[i].height);
            state.lowerExtent = e;
            int32_t below = std::max(m + e, a);
            if (static_cast<int32_t>(t) == last && static_cast<int32_t>(s) == lastStaff) below = std::max(below, a + b);
            top = static_cast<int16_t>(topValue);
            // The sum is held at 32767 so that it fits the 16-bit height.
            height = static_cast<int16_t>(std::min(topValue + Px(S) + below, 32767));
        }
        aboveList = staff.lower;
        aboveCount = staff.lowerCount;
        first = false;
    });
}

// Returns true when the music ended in this system and false when more systems must follow. Each
// turn places one column, then either goes on within the bar or closes it.
bool SystemWalk::run()
{
    StartSystem();
    int32_t bar = -1;
    uint32_t count = NextEventColumn(state, T.xTable, T.members, bar, nullptr, nullptr);
    // The right edge of the columns placed so far in this bar; the start value means there is none
    // yet.
    double columnEdge = -1e300;
    bool ended = false;
    // Every column consumes an event or a bar of some voice; damaged tracks must not keep the
    // walk going for ever.
    uint64_t columnsLeft = 16;
    ForEachStaff(state, [&](uint32_t t, uint32_t s, StaffLayout&) {
        if (const CTrackStaff* notes = trackStaffSlot(TrackModel, t, s)) columnsLeft += 4ull * (kMaxExtraEvents + 2) * notes->count;
    });
    columnsLeft += 4ull * state.barLineCodes.size();
    for (;;) {
        if (columnsLeft-- == 0) break;
        // No column is left: either the music is over and the last bar still has to be closed, or
        // the walk is stuck and stops.
        if (count == 0) {
            ended = MusicEnded();
            if (!ended) break;   // nothing left to place: the walk cannot go on
        }
        // Taken before anything of the column is placed, together with the flag and the counts, so
        // a break can undo the column as a whole.
        CopyLayoutState(T.columnStart, state);
        columnPickup = *pass.pickupFlag;
        columnNotes = Counts(&LayoutRecords::noteCount);
        columnSymbols = Counts(&LayoutRecords::symbolCount);
        const int32_t columnBar = bar;
        if (count > 0) {
            bool keysDone = false;
            int32_t symbols = 0;
            // Clefs, keys and time signatures go first, as they move the cursors the notes then
            // start from.
            PlaceColumnStaffSymbols(state, pass.records, T.xTable, nullptr, keysDone, symbols, xEnd, nullptr, count,
                                    T.members, pass.emitRecords, pass.mode);
            keyChange = keyChange || keysDone;
            AlignColumnForAccidentals(state, T.accidentals, T.xTable, count, T.members);
            // PlaceMember searches this many members for a second voice on the same staff.
            memberCount = count;
            double reach = -1e300;
            // Every member gets the same edge of the earlier columns. Their own reach is merged in
            // only after the loop, so notes of one column do not push each other.
            const double columnX = columnEdge == -1e300 ? -1e300 : columnEdge;
            for (uint32_t i = 0; i < count; ++i) PlaceMember(T.members[i], columnX, reach);
            columnEdge = std::max(columnEdge, reach);
            // A loop of its own, because PlaceMember looks at the notes the other members stand
            // on.
            for (uint32_t i = 0; i < count; ++i) Consume(T.members[i]);
        }
        // The next column: its voices start together at the furthest of them.
        double aw = 0;
        bar = -1;
        count = NextEventColumn(state, T.xTable, T.members, bar, &aw, nullptr);
        if (count > 0) {
            for (uint32_t i = 0; i < count; ++i) {
                VoiceCursor& c = state.voice(T.members[i].track, T.members[i].staff, T.members[i].voice);
                c.nextX = aw;
            }
            if (BreakAt(aw)) break;
        }
        ended = MusicEnded();
        // columnBar is the bar of the column just placed; bar already belongs to the next one.
        if (!ended && !BarComplete(columnBar)) continue;

        // The rests are written before the marks are cleared, since the marks decide which voices
        // get one.
        BarsAtRest();
        ClearVoiceMarks();
        // Writing the rests may have widened the bar, so the edge is tested again before the bar
        // line.
        if (BreakAt(FurthestX(state))) break;
        if (ended) {
            int32_t code = static_cast<std::size_t>(state.currentBar) < state.barLineCodes.size()
                               ? state.barLineCodes[state.currentBar]
                               : kBarNormal;
            // The last bar keeps a closing code it already has, such as an end repeat or a double
            // line; a normal 48 becomes the final 55.
            if (code != 49 && code != kBarEndRepeat && code != kBarDouble && code != 56) code = kBarFinal;
            if (static_cast<std::size_t>(state.currentBar) < state.barStartX.size())
                state.barStartX[state.currentBar] = FirstShownXOfAll(state, pass.mode);
            PlaceBarLines(code);
            ++state.currentBar;
            ++state.systemBars;
            Finish();
            StaffRoomsOfSystem();
            return true;
        }
        // Comes before the alignment, because a clef placed here moves the voices of one staff
        // only.
        const double w = ChangesAtBar();
        double widest = 0;
        AlignAllVoices(state, T.xTable, &widest);
        if (BreakAt(widest)) break;
        const int32_t code = static_cast<std::size_t>(state.currentBar) < state.barLineCodes.size()
                                 ? state.barLineCodes[state.currentBar]
                                 : kBarNormal;
        // Recorded before the bar line is drawn, so barStartX holds the x where the line stands,
        // for the bar that it closes.
        if (static_cast<std::size_t>(state.currentBar) < state.barStartX.size())
            state.barStartX[state.currentBar] = FirstShownXOfAll(state, pass.mode);
        PlaceBarLines(code);
        AlignAllVoices(state, T.xTable, nullptr);
        ForEachVoice(state, [&](uint32_t, uint32_t, uint32_t, VoiceCursor& c) { c.barPosition = 0; });
        ++state.currentBar;
        ++state.systemBars;
        const double xb = FirstShownXOfAll(state, pass.mode);
        // The bar counts as fitting only if the changes that follow it fit too: with xb 170 and w
        // 8.4, an edge at 180 commits and one at 175 does not. Uncommitted, a later break goes
        // back to an earlier bar.
        if (xb + w <= xEnd && xb - (BarLineWidth(code) + 2) <= xEnd) Commit();
        const int32_t next = static_cast<std::size_t>(state.currentBar) < state.barLineCodes.size()
                                 ? state.barLineCodes[state.currentBar]
                                 : kBarNormal;
        // A voice still inside a note keeps the bar's accidentals until that note ends.
        ForEachStaff(state, [&](uint32_t t, uint32_t s, StaffLayout& staff) {
            bool inside = false;
            for (uint32_t v = 0; v < Voices(staff); ++v) inside = inside || staff.voices[v].mainEventIndex != 0;
            T.noteContinues[t][s] = inside;
            if (!inside) RebuildAccidentals(t, s);
        });
        // The gap must stand at the head of a line, so the system ends here and the next
        // StartSystem draws it.
        if (next == kBarCodaGap) break;
        // The bar lines moved the voices: the next column starts from there.
        bar = -1;
        count = NextEventColumn(state, T.xTable, T.members, bar, nullptr, nullptr);
        // The edge of the closed bar no longer holds back the notes after the bar line.
        columnEdge = -1e300;
    }
    // Reached by every way out but the end of the music; after a break the slack and the rooms
    // describe the restored state.
    Finish();
    StaffRoomsOfSystem();
    return false;
}

} // namespace

// Leaves out hidden tracks but counts suppressed staves, so the result stays the same from system
// to system.
int32_t VisibleStaffCount()
{
    int32_t n = 0;
    for (uint32_t t = 0; t < TrackLimit(); ++t)
        if (Shown(t)) n += static_cast<int32_t>(Staves(t));
    return n;
}

// Lays out one system from the given state and returns true when the music has ended. Without a
// state it also returns true, so a caller that repeats until then stops.
bool MakeVantorelle(SystemPass& pass)
{
    if (!pass.state) return true;
    bool pickup = false;
    // The walk reads and writes the flag without a test, so a local one takes its place when the
    // caller gives none.
    if (!pass.pickupFlag) pass.pickupFlag = &pickup;
    // The pass's tables are large; one set serves every pass of the thread.
    thread_local std::unique_ptr<PassTables> tables;
    // The tables keep what the last pass left in them; StartSystem fills again what the walk
    // relies on. A second pass must not start on the same thread while one is running.
    if (!tables) tables = std::make_unique<PassTables>();
    SystemWalk walk(pass, *tables);
    const bool ended = walk.run();
    // The local flag ends with this call, so its address must not stay in the caller's pass.
    if (pass.pickupFlag == &pickup) pass.pickupFlag = nullptr;
    return ended;
}
