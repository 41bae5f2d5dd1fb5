/*
 * Walks the packed items of one staff's stream, decodes each by its class and passes it to an
 * On... operation. The default operations keep a timeline of four voice clocks and a list of
 * running symbols such as beams, ties and tuplets, which are told of each stem, notehead, rest and
 * bar end by events. A duration is first recorded as pending and moves its clock only when a later
 * item is placed. Where an item depends on what follows it, a second reader gets a copy of the
 * state and runs ahead. Start must come before Run, as it sets the stream's bounds.
 */
#include "export/QXReader.h"

#include "export/BarPadder.h"
#include "export/ChordSymbols.h"
#include "export/LookAheadReaders.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"

#include <algorithm>

namespace {
bool IsZeroOverOne(const FileExporting::CTimeSig& t) { return t.Numerator() == 0 && t.Denominator() == 1; }
} // namespace

// Kept within the slots of the stream table, so a staff number below this count can index it. A
// negative count gives 0.
int ScoreStaffCount() { return std::clamp(OutputPageData.staffCount, 0, UsedStreamSlots); }

// Timeline.

void CReaderTimeline::PopTimeSig()
{
    if (pendingTimeSigs.empty())
        return;
    // One entry is used up per bar. An entry of 0/1 means no change: it is taken off the queue,
    // but the time signature stays.
    const FileExporting::CTimeSig next = pendingTimeSigs.front();
    pendingTimeSigs.pop_front();
    if (!IsZeroOverOne(next))
        timeSig = next;
}

CBeatCounter CReaderTimeline::BarLength() const
{
    // The time signature is the least length. A bar that holds more grows with it: in 3/4, a voice
    // ending at 4/4 makes the bar 4/4 long.
    CBeatCounter length(timeSig.Numerator(), timeSig.Denominator());
    if (PositionSet() && position > length)
        length = position;
    for (const CVoiceClock& v : voices)
        if (v.End() > length)
            length = v.End();
    return length;
}

void CReaderTimeline::CloseBar()
{
    // The length has to be added first, since it depends on the old time signature and on the
    // voice clocks, both replaced below.
    barStart = barStart + BarLength();
    ++barNumber;
    PopTimeSig();
    for (CVoiceClock& v : voices)
        v = CVoiceClock();
    position = CBeatCounter();
}

// Symbol manager.

CNiffSymbolManager::CNiffSymbolManager(const CNiffSymbolManager& other)
{
    *this = other;
}

CNiffSymbolManager& CNiffSymbolManager::operator=(const CNiffSymbolManager& other)
{
    // Without this test, assigning a manager to itself would clear the very states it is about to
    // clone.
    if (this == &other)
        return *this;
    states_.clear();
    // Each state is cloned, so a look-ahead reader can change or end its symbols without touching
    // those of the reader it was copied from.
    for (const auto& s : other.states_)
        states_.emplace_back(s->Clone());
    std::copy(std::begin(other.serials_), std::end(other.serials_), serials_);
    return *this;
}

void CNiffSymbolManager::Broadcast(const CNiffEvent& event)
{
    for (auto it = states_.begin(); it != states_.end();) {
        // The next position is taken first, because erasing the state ends the iterator that
        // stands on it. A false result from SendTo means the symbol is finished.
        auto next = std::next(it);
        if (!event.SendTo(**it))
            states_.erase(it);
        it = next;
    }
}

CNiffSymbolState* CNiffSymbolManager::Find(int kind, int voice) const
{
    for (const auto& s : states_)
        if (s->Kind() == kind && s->Voice() == voice)
            return s.get();
    return nullptr;
}

// The factor by which a written duration is multiplied, 1/1 outside a tuplet. With a ratio of 2/3,
// a written 1/8 lasts 1/12. The first tuplet found for the voice decides; ratios are not
// multiplied together. A negative voice reads voice 0.
CBeatCounter CNiffSymbolManager::TupletRatio(int voice) const
{
    if (voice < 0)
        voice = 0;
    for (const auto& s : states_)
        if (s->Kind() == SymbolKindTuplet && s->Voice() == voice)
            return static_cast<const CNiffSymbolStateTuplet&>(*s).Record().Ratio();
    return CBeatCounter(1, 1);
}

// The list takes ownership. The returned pointer is good only until Broadcast erases the state or
// the list is cleared.
CNiffSymbolState* CNiffSymbolManager::Append(CNiffSymbolState* state)
{
    states_.emplace_back(state);
    return state;
}

CNiffSymbolState* CNiffSymbolManager::StartBeam(int32_t voice, int chordCount)
{
    // A beam needs at least two chords, and a voice can have only one running beam; either breach
    // raises an export error.
    CheckOrThrowExportError(chordCount >= 2, ExportShortBeam);
    CheckOrThrowExportError(Find(SymbolKindBeam, voice) == nullptr);
    return Append(new CNiffSymbolStateBeam(NextSerial(SymbolKindBeam), voice, chordCount));
}

CNiffSymbolState* CNiffSymbolManager::StartTie(int32_t voice, int position)
{
    // Not checked against running ties, so a voice can hold several at once, as a chord with
    // several tied notes needs.
    return Append(new CNiffSymbolStateTie(NextSerial(SymbolKindTie), voice, position));
}

CNiffSymbolState* CNiffSymbolManager::StartSlur(const CSlurRecord& record)
{
    return Append(new CNiffSymbolStateSlur(NextSerial(SymbolKindSlur), record));
}

CNiffSymbolState* CNiffSymbolManager::StartTuplet(const CTupletRecord& record, CNiffSymbolEventHandler* handler)
{
    return Append(new CNiffSymbolStateTuplet(NextSerial(SymbolKindTuplet), record, handler));
}

CNiffSymbolState* CNiffSymbolManager::StartHairpin(const CNiffDescriptionHairpin& hairpin)
{
    return Append(new CNiffSymbolStateHairpin(NextSerial(SymbolKindHairpin), hairpin));
}

// Reader: start and run.

void CQXReader::Start(const uint8_t* stream, int staff)
{
    startPosition_ = current_ = stream;
    staff_ = staff;
    // Must come before the tables are indexed with the staff number.
    CheckOrThrowExportError(staff >= 0 && staff < ScoreStaffCount());
    // The walk never trusts the stream to end with its end item: it is bounded by the slot.
    const uint8_t* base = StaveStreamTable.data[staff];
    const int32_t length = StaveStreamTable.lengths[staff];
    // A stream pointer exactly at the end passes here, but Run then raises an error before reading
    // from it.
    CheckOrThrowExportError(base && length > 0 && stream >= base && stream <= base + length);
    streamEnd_ = base + length;
}

// Begins at the start position each time and steps over the first skipCount items without
// dispatching them or calling OnNewBlock. It does not clear stopped_, so a stopped reader reads
// nothing until Reset.
void CQXReader::Run(int skipCount)
{
    current_ = startPosition_;
    while (!stopped_) {
        CheckOrThrowExportError(current_ && current_ < streamEnd_);
        const int32_t room = int32_t(streamEnd_ - current_);
        const int length = StreamItemLengthWithin(current_, room, 0);
        CheckOrThrowExportError(length > 0);
        if (skipCount > 0) {
            --skipCount;
        } else {
            // This may stop the reader, in which case the item is left undispatched.
            OnNewBlock();
            if (stopped_)
                return;
            if (ItemClass(current_) != 0)
                itemSeen_ = true;
            Dispatch(current_);
        }
        // After a stop, current_ stays on the item that caused it.
        if (!stopped_)
            current_ += length;
    }
}

// The stream pointers and stopped_ are left out, so the receiving reader still needs Start before
// it can run.
void CQXReader::CopyStateFrom(const CQXReader& other)
{
    symbols_ = other.symbols_;
    timeline_ = other.timeline_;
    barOverflow_ = other.barOverflow_;
    itemSeen_ = other.itemSeen_;
    hasOutput_ = other.hasOutput_;
    staff_ = other.staff_;
}

void CQXReader::SetState(const CReaderTimeline& timeline, bool barOverflow, bool itemSeen, bool barHasOutput,
                         int staff)
{
    timeline_ = timeline;
    barOverflow_ = barOverflow;
    itemSeen_ = itemSeen;
    hasOutput_ = barHasOutput;
    staff_ = staff;
}

// An item without duration, such as a clef, does not open a bar: voice 0 or 1 must end after beat
// zero.
bool CQXReader::BarIsOpen() const
{
    const CBeatCounter zero;
    return timeline_.PositionSet() && itemSeen_ &&
           (timeline_.voices[0].End() > zero || timeline_.voices[1].End() > zero);
}

// Dispatch.

void CQXReader::Dispatch(const uint8_t* item)
{
    switch (ItemClass(item)) {
    case 0: {
        const int kind = BarlineKind(item);
        if (kind == 2 && !hasOutput_) {
            // A start repeat at the head of a system does not end a bar.
            OutputBarline(2);
            hasOutput_ = true;
        } else if (kind <= 8) {
            // A start repeat also comes here once the bar has output, and then ends that bar like
            // other bar lines.
            OnBarline(kind);
        } else if (kind == BarlineKindCodaGap) {
            // A coda gap ends the bar before it, when that bar holds music, as a plain bar line.
            if (BarIsOpen() && !KeepsOpenBars())
                OnBarline(0);
        } else if (kind == BarlineKindSystemBreak) {
            // The open bar is closed while its clocks and flags still describe it. They are
            // cleared after OnSystemStart, so a start repeat at the head of the new system is
            // recognised.
            if (BarIsOpen() && !KeepsOpenBars())
                CloseOpenBar();
            OnSystemStart();
            itemSeen_ = hasOutput_ = false;
        } else if (kind == BarlineKindPageBreak) {
            OnPageBreak();
        } else if (kind == BarlineKindEndOfStream) {
            OnEndOfStream();
        }
        break;
    }
    case 1: {
        int shape = 0, step = 0, octave = 0;
        DecodeClefItem(item, StaffLineCount[staff_], shape, step, octave);
        // Both conditions must hold: shape 1 on a five-line staff or a tablature staff gives true,
        // on a one-line staff that is not tablature false.
        const bool pitchedShape = shape == 1 || shape == 2 || shape == 3 || shape == 5 || shape == 6;
        pitchedClef_ = pitchedShape && (StaffIsTab[staff_] || StaffLineCount[staff_] == 5);
        OnClef(shape, step, octave);
        break;
    }
    case 2: {
        int key = 0;
        // An item that cannot be decoded is passed over and the key stays as it was.
        if (DecodeKeyItem(item, key))
            OnKeySignature(key);
        break;
    }
    case 3: {
        FileExporting::CTimeSig time;
        bool flag = false;
        if (DecodeTimeItem(item, time, flag))
            OnTimeSignature(time, flag);
        break;
    }
    case 4: {
        CChordRecord chord;
        DecodeChordWithDetail(item, chord);
        // A chord past the bar's end is kept: the bar is over-full, and the rhythm check says so.
        if (!KeepsOpenBars() && Overflows(chord.voice, chord.sharesStart, chord.EffectiveDuration()))
            barOverflow_ = true;
        // Comes after the overflow test, because OnChord places the chord and so moves the clocks
        // the test reads.
        OnChord(chord);
        break;
    }
    case 5: {
        CRestRecord rest;
        DecodeRestRecord(item, timeline_.timeSig, rest);
        if (!KeepsOpenBars() && Overflows(rest.voice, rest.sharesStart, rest.duration))
            barOverflow_ = true;
        OnRest(rest);
        break;
    }
    case 6: {
        try {
            switch (SpannerKind(item)) {
            case 0: ReadTuplet(item); break;
            case 1: ReadSlur(item); break;
            case 2: OnTie(); break;
            case 10: OnSymbolValueB(item[3]); break;
            case 12: OnSymbolValueA(item[3]); break;
            default: break;
            }
        } catch (const CNiffWriterError& e) {
            // An error with sub-code 4 drops just this item and the walk goes on; other errors end
            // the export of the stream.
            if (e.subCode != 4)
                throw;
        }
        break;
    }
    default:
        DispatchText(item);
        break;
    }
}

void CQXReader::DispatchText(const uint8_t* item)
{
    const int kind = TextKind(item);
    const int header = ItemTextLengthField(item);
    // Kinds that have a description class are finished here; the switch below sees only the rest.
    if (std::unique_ptr<CNiffDescriptionText> d = MakeTextDescription(kind)) {
        d->ReadItem(item, TextPlacement(item), true);
        OnText(*d);
        return;
    }
    // Items too short for the fields their kind carries are passed over.
    switch (kind) {
    case 14:
        if (header < 7)
            return;
        if (ChordItemHasSymbol(item))
            OnGuitarChord(item);
        if (ChordItemHasGrid(item))
            OnGuitarGrid(item);
        break;
    case 16: {
        if (header < 4)
            return;
        // Two 16-bit values, low byte first: the bytes 34 12 read as 0x1234. The length test above
        // covers the four bytes used.
        const uint8_t* h = item + TextHeaderOffset();
        OnTextRecord(int32_t(h[0] | h[1] << 8), int32_t(h[2] | h[3] << 8));
        break;
    }
    case 18:
    case 19: {
        if (header < 7)
            return;
        CNiffDescriptionHairpin hairpin;
        ReadHairpinItem(hairpin, item);
        hairpin.kind = kind == 18 ? 2 : 1;
        OnHairpin(hairpin);
        break;
    }
    default:
        break;
    }
}

// Tries the placement on a copy, so this reader's clocks do not move. In 4/4 at position 3/4, a
// half note reaches 5/4 and overflows, while a quarter note fills the bar exactly and does not.
bool CQXReader::Overflows(int voice, bool sharesStart, const CBeatCounter& duration) const
{
    CQXReader copy(*this);
    copy.PlaceInVoice(voice, sharesStart);
    const CBeatCounter d = symbols_.TupletRatio(voice) * duration;
    return copy.timeline_.position + d > timeline_.timeSig;
}

void CQXReader::DecodeChordWithDetail(const uint8_t* item, CChordRecord& chord)
{
    DecodeChordRecord(item, staff_, chord);
    if (!WantsSymbolDetail())
        return;
    // Each head gets its own look-ahead reader, since heads of one chord can be tied
    // independently. The state is copied before Start so that the walk begins from this reader's
    // position.
    for (CNoteheadEntry& head : chord.heads) {
        CQXReaderTie tie(chord.voice, head.ShownPosition());
        tie.CopyStateFrom(*this);
        tie.Start(item, staff_);
        head.tieStart = tie.FollowTie() ? 1 : 0;
    }
    if (chord.startsBeam) {
        CQXReaderBeam beam;
        beam.CopyStateFrom(*this);
        beam.Start(item, staff_);
        chord.beamChordCount = beam.CountBeamChords(chord.voice);
        // With fewer than two chords the beam is removed from the chord altogether, because
        // StartBeam would refuse it.
        if (chord.beamChordCount < 2)
            chord.startsBeam = chord.inBeam = chord.beams = 0;
    }
}

void CQXReader::DecodeSlurWithNextNote(const uint8_t* item, CSlurRecord& slur)
{
    DecodeSlurRecord(item, slur);
    CQXReaderNextNote next;
    next.CopyStateFrom(*this);
    next.Start(item, staff_);
    slur.span = slur.span + next.NextChordDuration();
}

// Default operations.

void CQXReader::Reset(const CTimeSigQueue& queue)
{
    // Clears symbols and clocks but keeps the time signature in force, then applies the queue's
    // first entry at once. In 4/4 with a queue of 0/1 and 3/4, the first bar stays 4/4 and the
    // second becomes 3/4.
    symbols_.Clear();
    const FileExporting::CTimeSig keep = timeline_.timeSig;
    timeline_ = CReaderTimeline();
    timeline_.timeSig = keep;
    timeline_.pendingTimeSigs = queue;
    timeline_.PopTimeSig();
    stopped_ = hasOutput_ = itemSeen_ = false;
}

void CQXReader::OnNewBlock() { FireEvent(CNiffEventPreReadNewBlock()); }

void CQXReader::OnBarline(int)
{
    barOverflow_ = false;
    // The order matters: symbols hear of the bar's end first, then all voices are brought to one
    // beat, the bar is padded, and the second advance takes in whatever the padding left pending.
    // Only then may CloseBar reset the clocks.
    FireEvent(CNiffEventOnEndOfBar());
    AdvancePosition(-1, false);
    CBarPadderNiff padder(*this);
    padder.Pad(timeline_, CBeatCounter(1, 128));
    AdvancePosition(-1, false);
    timeline_.CloseBar();
}

void CQXReader::OnNotehead(const CChordRecord& chord, int index)
{
    const CNoteheadEntry& head = chord.heads[std::size_t(index)];
    // A negative voice stands for all four voices when clocks are moved, but symbols are told
    // voice 0.
    FireEvent(CNiffEventOnReadNotehead(chord.voice < 0 ? 0 : chord.voice, head.step, head.ShownPosition(),
                                       chord.byte3Flag, chord.grace));
    OutputNotehead(chord, index);
}

// Clefs, keys and time signatures belong to no voice, so all voices first move on to the latest
// end among them.
void CQXReader::OnClef(int, int, int) { AdvancePosition(-1, false); }
void CQXReader::OnKeySignature(int) { AdvancePosition(-1, false); }
void CQXReader::OnTimeSignature(const FileExporting::CTimeSig&, bool) { AdvancePosition(-1, false); }

void CQXReader::OnChord(const CChordRecord& chord)
{
    // The stem comes first because it places the chord in time; the noteheads are then output at
    // that position.
    OnStem(chord);
    for (int i = 0; i < chord.headCount && i < int(chord.heads.size()); ++i)
        OnNotehead(chord, i);
}

void CQXReader::OnStem(const CChordRecord& chord)
{
    FireStemEvent(CNiffEventOnReadStem(chord.voice < 0 ? 0 : chord.voice, chord.inBeam, chord.startsBeam,
                                       chord.beamChordCount, chord.EffectiveDuration(), chord.grace));
    // Placing first uses up the previous item's pending duration. OutputStem then records this
    // chord's own, which takes effect at the next placement.
    PlaceInVoice(chord.voice, chord.sharesStart);
    OutputStem(chord);
}

void CQXReader::OnRest(const CRestRecord& rest)
{
    FireEvent(CNiffEventOnReadRest(rest.voice < 0 ? 0 : rest.voice, rest.duration));
    PlaceInVoice(rest.voice, rest.sharesStart);
    OutputRest(rest);
    // A rest over several bars also gives a text label with the number of bars, placed like the
    // rest item itself.
    if (rest.multiBar > 1) {
        CNiffDescriptionTextLabel label;
        label.SetNumber(rest.multiBar, TextPlacement(current_));
        OnText(label);
    }
}

void CQXReader::PlaceInVoice(int voice, bool sharesStart)
{
    if (!sharesStart) {
        AdvancePosition(voice, true);
        return;
    }
    // The item starts where the previous item of the staff started.
    const int first = voice < 0 ? 0 : voice, last = voice < 0 ? 3 : voice;
    const CBeatCounter at = timeline_.PositionSet() ? timeline_.position : CBeatCounter();
    // The pending length is dropped, so the duration recorded next is measured from the shared
    // start.
    for (int v = first; v <= last; ++v) {
        timeline_.voices[v].pending = CBeatCounter();
        timeline_.voices[v].start = at;
    }
}

// Turns pending durations into new start times, for one voice alone or for all four together. A
// negative voice, or one above 3, means all.
void CQXReader::AdvancePosition(int voice, bool sync)
{
    CVoiceClock* clocks = timeline_.voices;
    const CBeatCounter zero;
    if (voice > 3)
        voice = -1;
    // The voice moves alone if its pending music ends after the latest start of the other pending
    // voices, or if it starts after one of them has ended. With 1/4 pending in voice 0 and 1/2 in
    // voice 1, both from zero, voice 0 moves alone to 1/4. Without anything pending in voice 0,
    // all voices move to 1/2.
    if (voice >= 0 && sync) {
        CBeatCounter m;
        for (int w = 0; w < 4; ++w)
            if (w != voice && clocks[w].pending.IsNonZero() && clocks[w].start > m)
                m = clocks[w].start;
        bool alone = clocks[voice].pending.IsNonZero() && clocks[voice].End() > m;
        for (int w = 0; w < 4 && !alone; ++w)
            if (w != voice && clocks[w].pending.IsNonZero() && clocks[voice].start > clocks[w].End())
                alone = true;
        if (!alone)
            voice = -1;
    }
    if (voice >= 0) {
        clocks[voice].start = clocks[voice].End();
        clocks[voice].pending = zero;
    } else {
        // All voices meet at the latest end: ends at 1/4 and 1/2 put all four clocks at 1/2, so
        // the shorter voice gets a gap.
        CBeatCounter greatest = zero;
        for (int v = 0; v < 4; ++v) {
            clocks[v].start = clocks[v].End();
            clocks[v].pending = zero;
            if (v == 0 || clocks[v].start > greatest)
                greatest = clocks[v].start;
        }
        for (CVoiceClock& c : timeline_.voices)
            c.start = greatest;
        CheckOrThrowExportError(clocks[0].start == clocks[1].start);
    }
    // After a common move the clocks are equal, so clock 0 speaks for all. SetBeatPosition is
    // called only for the first position or a changed one.
    const CBeatCounter p = clocks[voice < 0 ? 0 : voice].start;
    if (!timeline_.PositionSet() || p != timeline_.position)
        SetBeatPosition(p);
}

void CQXReader::RecordDuration(int voice, const CBeatCounter& duration)
{
    const CBeatCounter d = symbols_.TupletRatio(voice) * duration;
    const int first = voice < 0 ? 0 : voice, last = voice < 0 ? 3 : voice;
    // The longest duration wins, so a shorter item recorded at the same start does not shorten the
    // voice. A written 1/4 under a ratio of 2/3 is recorded as 1/6.
    for (int v = first; v <= last; ++v)
        if (d > timeline_.voices[v].pending)
            timeline_.voices[v].pending = d;
    timeline_.lastVoice = voice;
    // From now on a start repeat ends the bar instead of opening the system.
    hasOutput_ = true;
}

void CQXReader::OutputStem(const CChordRecord& chord) { RecordDuration(chord.voice, chord.EffectiveDuration()); }
void CQXReader::OutputRest(const CRestRecord& rest) { RecordDuration(rest.voice, rest.duration); }

void CQXReader::FireEvent(const CNiffEvent& event)
{
    // Once the reader has stopped, its symbols hear nothing more.
    if (!stopped_)
        symbols_.Broadcast(event);
}

CNiffSymbolState* CQXReader::TrackTuplet(const CTupletRecord& tuplet) { return symbols_.StartTuplet(tuplet); }
CNiffSymbolState* CQXReader::TrackSlur(const CSlurRecord& slur) { return symbols_.StartSlur(slur); }

void CQXReader::ReadTuplet(const uint8_t* item)
{
    CTupletRecord tuplet;
    DecodeTupletRecord(item, tuplet);
    if (WantsSymbolDetail()) {
        CQXReaderTuplet counter;
        counter.CopyStateFrom(*this);
        counter.Start(item, staff_);
        const int count = counter.CountTupletNotes();
        // A tuplet with no notes after it is dropped. The count is held in one byte, so 300 notes
        // would be stored as 255.
        if (count == 0)
            return;
        tuplet.noteCount = uint8_t(std::min(count, 255));
    }
    OnTuplet(tuplet);
}

void CQXReader::ReadSlur(const uint8_t* item)
{
    CSlurRecord slur;
    if (!WantsSymbolDetail()) {
        DecodeSlurRecord(item, slur);
    } else {
        DecodeSlurWithNextNote(item, slur);
        // The span that is kept comes from a separate reader started at the slur item, so this
        // reader's own position and symbols do not change.
        CQXReaderSlur measure;
        measure.CopyStateFrom(*this);
        measure.Start(item, staff_);
        slur.span = measure.MeasureSlur();
    }
    OnSlur(slur);
}

// An item that has both a symbol and a grid reaches OnText twice, first from here and then from
// OnGuitarGrid.
void CQXReader::OnGuitarChord(const uint8_t* item)
{
    CNiffDescriptionTextGuitarChord chord;
    chord.ReadItem(item, TextPlacement(item), true);
    OnText(chord);
}

void CQXReader::OnGuitarGrid(const uint8_t* item)
{
    CNiffDescriptionTextGuitarGrid grid;
    grid.ReadItem(item, TextPlacement(item), true);
    OnText(grid);
}
