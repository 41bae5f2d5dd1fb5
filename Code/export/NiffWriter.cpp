/*
 * Turns the reader's callbacks into NIFF output. The reader class overrides the callbacks, lets
 * the base class do its part and passes notation to the emitter, which writes chunks and their
 * tags; the page, system and staff lists go through the sink instead. Lyrics are held back and
 * flushed before the next barline, clef, key, time signature, stem or rest. Texts from the string
 * table are taken in list order, so this pass must meet them in the order they were collected.
 */
#include "export/NiffWriter.h"

#include "score/StaveStreams.h"

#include <algorithm>

namespace {

void Chunk(const char code[5], std::initializer_list<int64_t> fields) { WriteNiffNodeChunk(code, fields); }
void Tag(int tag, std::initializer_list<int64_t> values) { WriteNiffNodeTag(tag, values); }

// The rational 0/1 of a grace note's duration tag.
constexpr int64_t ZeroDuration = int64_t(1) << 16;

void WriteThin() { Chunk("barl", {1, 1, 1}); }
void WriteThick() { Chunk("barl", {2, 1, 1}); }
void WriteRepeatSign() { Chunk("rept", {10, 0}); }

// Grace and cue-size marks of a stem or notehead.
void WriteSizeTags(const CChordRecord& chord)
{
    if (!chord.byte3Flag)
        return;
    // A grace note carries a duration of zero: 0/1 packs to 65536, with the denominator in the
    // upper half.
    if (chord.grace)
        Tag(14, {ZeroDuration});
    else
        Tag(38, {});
}

void WriteDots(int dots)
{
    for (int d = 0; d < dots; ++d)
        Chunk("augd", {});
}

// For events and symbols, which are given voice 0 when none is set; the stem and rest chunks leave
// out the voice tag instead.
int VoiceOrZero(int voice) { return voice < 0 ? 0 : voice; }

} // namespace

// Emitter.

void NiffEmitter::WriteBarlineGroup(int kind, const CBeatCounter& barStart) const
{
    // The order of the calls is the order of the signs from left to right. Kinds without a case, 0
    // among them, give one thin line.
    switch (kind) {
    case 2: WriteThick(); WriteThin(); WriteRepeatSign(); break;
    case 3: WriteRepeatSign(); WriteThin(); WriteThick(); break;
    case 4: WriteRepeatSign(); WriteThick(); WriteThick(); WriteRepeatSign(); break;
    case 6:
    case 8: WriteThin(); WriteThin(); break;
    case 7: WriteThin(); WriteThick(); break;
    default: WriteThin(); break;
    }
    Chunk("tmsl", {1, int64_t(barStart.Packed())});
}

void NiffEmitter::WriteClef(int shape, int step, int octave) const { Chunk("clef", {shape, step, octave}); }

void NiffEmitter::WriteKeySignature(int value) const
{
    // Sharps count up, flats down: 8-14 are one to seven flats.
    const int code = value >= 8 && value <= 14 ? -(value - 7) : value;
    // So 10 becomes -3, while values outside 8 to 14 go out unchanged.
    Chunk("keys", {code});
}

void NiffEmitter::WriteTimeSignature(const FileExporting::CTimeSig& sig, bool flag) const
{
    // The first field is the low byte, read as signed, and the second is bits 16 to 23: 0x00040003
    // gives 3 and 4.
    const uint32_t p = sig.Packed();
    Chunk("time", {int64_t(int8_t(p & 0xFF)), int64_t((p >> 16) & 0xFF)});
    if (flag)
        Tag(19, {});
}

void NiffEmitter::WriteStem(const CChordRecord& chord) const
{
    Chunk("stem", {});
    if (chord.voice != -1)
        Tag(47, {chord.voice});
    Tag(22, {0, chord.stemBit ? 2 : 1, 0});
    WriteSizeTags(chord);
}

void NiffEmitter::WriteNotehead(const CChordRecord& chord, int index) const
{
    const CNoteheadEntry& head = chord.heads[std::size_t(index)];
    // Values 7 and 6 stand for two signs and are split into 3 and 4 or 3 and 2, replacing whatever
    // the second slot held. Zero means no sign.
    int a1 = head.accidental[0], a2 = head.accidental[1];
    if (a1 == 7) {
        a1 = 3;
        a2 = 4;
    } else if (a1 == 6) {
        a1 = 3;
        a2 = 2;
    }
    Chunk("note", {chord.headShape, head.ShownStep(chord.staffLines), int64_t(chord.duration.Packed())});
    WriteSizeTags(chord);
    // 0xFF means no string is set. The second field is twice the string number, so string 3 is
    // written as 6.
    if (head.tabString != 0xFF)
        Chunk("gttb", {head.tabFret, 2 * head.tabString});
    // The chord's first head decides for all of its heads: if it has a tab string, no accidentals
    // are written.
    if (!chord.heads.empty() && chord.heads[0].tabString == 0xFF) {
        if (a1 != 0)
            Chunk("acdl", {a1});
        if (a2 != 0)
            Chunk("acdl", {a2});
    }
    WriteDots(chord.dots);
}

void NiffEmitter::WriteRest(const CRestRecord& rest) const
{
    Chunk("rest", {rest.code, 0, int64_t(rest.duration.Packed())});
    if (rest.voice != -1)
        Tag(47, {rest.voice});
    WriteDots(rest.dots);
}

void NiffEmitter::WriteArticulations(uint32_t flags) const
{
    // Bit b becomes code b + 1, so flags 0x9 give codes 1 and 4. Bits from 12 upwards are ignored.
    for (int b = 0; b < 12; ++b)
        if (flags & (1u << b))
            Chunk("artc", {b + 1});
}

void NiffEmitter::WriteEventTimeSlice(const CBeatCounter& position) const
{
    // The leading 2 sets an event's time slice apart from the one after a barline, which starts
    // with 1.
    Chunk("tmsl", {2, int64_t(position.Packed())});
}

// Page frame.

void CQXReaderWriter::Check(bool written) const { CheckOrThrowExportError(written, NiffWriteFailed); }

void CQXReaderWriter::StartNiffPage()
{
    // Sink and frame must both be set before a page, system or staff is started. The list comes
    // first, then its header chunk, then the tags that belong to that chunk.
    CheckOrThrowExportError(sink_ && frame_);
    Check(sink_->StartList("page"));
    Check(sink_->Chunk("pghd", {}));
    Check(sink_->Tag(48, {frame_->pageWidth}));
    Check(sink_->Tag(17, {frame_->pageHeight}));
}

void CQXReaderWriter::StartNiffSystem(int64_t x, int64_t y)
{
    CheckOrThrowExportError(sink_ && frame_);
    // Remembered because the staffs that follow are placed relative to this point; start the
    // system before its staffs.
    frame_->systemX = x;
    frame_->systemY = y;
    Check(sink_->StartList("syst"));
    Check(sink_->Chunk("syhd", {}));
    Check(sink_->Tag(1, {x, y}));
}

void CQXReaderWriter::StartNiffStaff(int64_t x, int64_t y, int partNumber, bool small)
{
    CheckOrThrowExportError(sink_ && frame_);
    // With the system at x 50 and the staff at x 80, the stored offset is 30.
    frame_->staffOffsetX = x - frame_->systemX;
    frame_->staffOffsetY = y - frame_->systemY;
    // Integer arithmetic: a height of 100 shrinks to 66.
    const int64_t height = small ? frame_->staffHeight * 2 / 3 : frame_->staffHeight;
    const int staff = partNumber + 1;
    // The staff tables are indexed from 1, so part numbers 0 to 66 pass; the check must precede
    // the lookups below.
    CheckOrThrowExportError(staff >= 1 && staff < 68);
    Check(sink_->StartList("staf"));
    Check(sink_->Chunk("sthd", {}));
    Check(sink_->Tag(32, {partNumber}));
    Check(sink_->Tag(29, {StaffLineCount[staff]}));
    if (StaffIsTab[staff])
        Check(sink_->Tag(16, {}));
    // A staff is placed within its system.
    Check(sink_->Tag(1, {frame_->staffOffsetX, frame_->staffOffsetY}));
    Check(sink_->Tag(48, {frame_->staffWidth}));
    Check(sink_->Tag(17, {height}));
}

// Closes one list, so a page, a system and a staff take one call apiece, innermost first.
void CQXReaderWriter::EndNiffList()
{
    CheckOrThrowExportError(sink_ != nullptr);
    Check(sink_->EndList());
}

// Reader operations.

void CQXReaderWriter::ClearStoredValues()
{
    valueA_ = valueB_ = valueC_ = nameValue_ = 0;
    name_[0] = 0;
}

void CQXReaderWriter::Reset(const CTimeSigQueue& queue)
{
    CQXReader::Reset(queue);
    timeSigWritten_ = tiePending_ = 0;
    ClearStoredValues();
}

void CQXReaderWriter::SetSymbolName(int32_t value, const TCHAR* name)
{
    nameValue_ = value;
    int n = 0;
    // Copies at most 32 characters and then terminates, so name_ needs room for 33. A null name
    // gives an empty one.
    for (; name && name[n] && n < 32; ++n)
        name_[n] = name[n];
    name_[n] = 0;
}

void CQXReaderWriter::FlushNiffLyrics()
{
    if (lyrics_.Count() == 0)
        return;
    lyrics_.OutputAll();
    // Cleared after the output so that the next flush does not write the same lyrics again.
    lyrics_.Clear();
}

void CQXReaderWriter::OnBarline(int kind)
{
    FlushNiffLyrics();
    CQXReader::OnBarline(kind);
    // Comes after the base call, so the time slice uses the bar start as that call left it.
    OutputBarline(kind);
    // Lets the next bar write a time signature again.
    timeSigWritten_ = 0;
}

void CQXReaderWriter::OutputBarline(int kind) { emitter_.WriteBarlineGroup(kind, timeline_.barStart); }

void CQXReaderWriter::OnNotehead(const CChordRecord& chord, int index)
{
    const CNoteheadEntry& head = chord.heads[std::size_t(index)];
    // The tie is started before the base class handles the head, and with the same voice and shown
    // position that the notehead event later reports.
    if (head.tieStart && tiePending_)
        symbols_.StartTie(VoiceOrZero(chord.voice), head.ShownPosition());
    CQXReader::OnNotehead(chord, index);
}

void CQXReaderWriter::OnClef(int shape, int step, int octave)
{
    FlushNiffLyrics();
    CQXReader::OnClef(shape, step, octave);
    emitter_.WriteClef(shape, step, octave);
}

void CQXReaderWriter::OnKeySignature(int key)
{
    FlushNiffLyrics();
    CQXReader::OnKeySignature(key);
    emitter_.WriteKeySignature(key);
}

void CQXReaderWriter::OnTimeSignature(const FileExporting::CTimeSig& time, bool flag)
{
    FlushNiffLyrics();
    CQXReader::OnTimeSignature(time, flag);
    // The base class hears of every time signature, but only the first in a bar is written.
    if (!timeSigWritten_) {
        emitter_.WriteTimeSignature(time, flag);
        timeSigWritten_ = 1;
    }
}

void CQXReaderWriter::OnChord(const CChordRecord& chord)
{
    CQXReader::OnChord(chord);
    // Cleared after the base class has handled the chord, so a pending tie and the stored values
    // do not carry over to the next one.
    tiePending_ = 0;
    ClearStoredValues();
}

void CQXReaderWriter::OnStem(const CChordRecord& chord)
{
    FlushNiffLyrics();
    CQXReader::OnStem(chord);
    emitter_.WriteArticulations(chord.articulation);
}

void CQXReaderWriter::OnRest(const CRestRecord& rest)
{
    FlushNiffLyrics();
    CQXReader::OnRest(rest);
}

void CQXReaderWriter::OnText(CNiffDescriptionText& text)
{
    if (text.UsesStringTable()) {
        // Moves the list's cursor on by one, for lyrics too. A missing or different entry raises
        // an error, since the text would otherwise point at the wrong string.
        const NiffStringEntry* entry = strings_ ? strings_->Next() : nullptr;
        CheckOrThrowExportError(entry != nullptr && *entry == text.text);
    }
    if (const CNiffDescriptionTextLyric* lyric = text.AsLyric())
        lyrics_.Add(*lyric);
    else
        text.WriteNiff();
}

void CQXReaderWriter::OutputStem(const CChordRecord& chord)
{
    CQXReader::OutputStem(chord);
    emitter_.WriteStem(chord);
    // Fired after the chunk is written, so anything written in response follows the stem. The rest
    // and notehead versions keep the same order.
    FireEvent(CNiffEventOnOutputStem(VoiceOrZero(chord.voice), chord.inBeam, chord.grace));
}

void CQXReaderWriter::OutputRest(const CRestRecord& rest)
{
    CQXReader::OutputRest(rest);
    emitter_.WriteRest(rest);
    FireEvent(CNiffEventOnOutputRest(VoiceOrZero(rest.voice)));
}

void CQXReaderWriter::OutputNotehead(const CChordRecord& chord, int index)
{
    CQXReader::OutputNotehead(chord, index);
    emitter_.WriteNotehead(chord, index);
    const CNoteheadEntry& head = chord.heads[std::size_t(index)];
    FireEvent(CNiffEventOnOutputNotehead(VoiceOrZero(chord.voice), head.step, head.ShownPosition(), chord.byte3Flag,
                                         chord.grace));
}

void CQXReaderWriter::SetBeatPosition(const CBeatCounter& position)
{
    // A time slice goes out on each call, before the base class takes over the new position.
    emitter_.WriteEventTimeSlice(position);
    CQXReader::SetBeatPosition(position);
}

void CQXReaderWriter::FireStemEvent(const CNiffEvent& event)
{
    CQXReader::FireStemEvent(event);
    // Other event types give null here and pass through the base class alone.
    const auto* stem = dynamic_cast<const CNiffEventOnReadStem*>(&event);
    if (stem && stem->beamStart && !stopped_)
        symbols_.StartBeam(stem->voice, stem->beamNodes);
}

// Runs of the data pass.

void PrepareNiffStaffRun(CQXReader& reader, const CSystemRecord& record, int staff)
{
    // The record's starting time signature goes in before the reset and its bar start after it.
    // Start then selects the data and staff, so it comes last.
    reader.Timeline().timeSig = record.startTimeSig;
    reader.Reset(record.barTimeSigs);
    reader.Timeline().barStart = record.start;
    reader.Start(record.position, staff);
}

void CQXReaderWriter::ReadNiffBaseStaffPage(const uint8_t* pageStart, const CTimeSigQueue& queue)
{
    // Unlike the system runs, this one does not set the time signature or bar start itself.
    Reset(queue);
    Start(pageStart, 0);
    Run(0);
}

void CQXReaderWriter::ReadNiffStaffSystem(const CSystemRecord& record, int staff)
{
    PrepareNiffStaffRun(*this, record, staff);
    Run(0);
}

void CQXReaderWriter::ReadNiffEmptyStaffSystem(const CSystemRecord& record, int staff, int32_t bars)
{
    PrepareNiffStaffRun(*this, record, staff);
    // No staff data is read: each round simulates a bar with a plain barline, so 3 bars give three
    // thin lines with their time slices, and 0 gives none.
    for (int32_t b = 0; b < bars; ++b) {
        OnNewBlock();
        OnBarline(0);
    }
}
