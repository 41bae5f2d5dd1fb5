// The measure writer of CMXMLWriter: the staff pass, bar lines, endings, attributes, voices,
// rests, directions and the texts and lyrics that follow a note.
#include "export/MXMLWriter.h"

#include "export/MXMLBarPadder.h"
#include "export/MXMLTextReaders.h"
#include "export/ScoreIndexer.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cmath>

namespace {
const TCHAR* const ClefSigns[16] = {u"G", u"G", u"C", u"C", u"C", u"C", u"F", u"F",
                                    u"TAB", u"TAB", u"percussion", u"C", u"C", u"C", u"C", u"C"};
constexpr int32_t ClefLines[16] = {1, 2, 1, 2, 3, 4, 3, 4, 5, 3, 0, 0, 0, 0, 0, 0};
constexpr int32_t OctaveChanges[8] = {0, -1, 1, -2, 2, 0, 0, 0};

// Compares characters and not pointers, since the signs in ClefSigns are separate strings from the
// name table's. A text that matches none gets the first entry.
const TCHAR* SignName(const TCHAR* sign)
{
    // The stored sign is always one of the name table's texts.
    static const int entries[5] = {205, 204, 203, 206, 207};
    for (int e : entries)
        if (std::u16string(MXN(e)) == sign)
            return MXN(e);
    return MXN(205);
}
} // namespace

CMXMLWriter::CMXMLWriter() : attributes_(*this, MXN(11))
{
    // No drum sound is mapped until SetDrumTable is called.
    std::fill(std::begin(drumMap_), std::end(drumMap_), -1);
    ResetForPart();
}

// Clears all that one part could leave to the next. The forced flags make the first key, time and
// clef of the new part count as changes even when they equal the last ones written, and
// firstAttributes_ holds notes back until an attributes element has been closed.
void CMXMLWriter::ResetForPart()
{
    ornament_ = pedal_ = segnoCoda_ = 0;
    segnoText_.clear();
    endingNumber_ = barsToCount_ = endingBars_ = 0;
    tieSeen_ = false;
    for (auto& v : tieStops_)
        std::fill(std::begin(v), std::end(v), 0);
    tupletPending_ = false;
    for (TupletState& t : tuplets_)
        t = TupletState();
    slurPending_ = false;
    for (SlurSlot& s : slurs_)
        s = SlurSlot();
    wedgeStartPending_ = wedgeStopPending_ = false;
    accidentals_.clear();
    // Every step of every octave gets an entry, so that a later lookup starts from a plain state.
    for (int octave = MXMLLowestOctave; octave <= MXMLHighestOctave; ++octave)
        for (TCHAR step = u'A'; step <= u'G'; ++step)
            accidentals_[{step, octave}] = MXMLAccidentalState();
    accidentalKey_ = 0;
    lastTempo = 80;
    divisionsWritten_ = staffDetailsWritten_ = transposeWritten_ = false;
    keyChanged_ = timeChanged_ = false;
    keyForced_ = timeForced_ = true;
    std::fill(clefChanged_.begin(), clefChanged_.end(), false);
    std::fill(clefForced_.begin(), clefForced_.end(), true);
    firstAttributes_ = false;
}

void CMXMLWriter::SetPartInfo(int32_t divisions, int32_t staff, int32_t staffCount, int32_t transposition)
{
    // At least 1, because 4 * divisions_ is used as a denominator and a divisor.
    divisions_ = std::max(divisions, 1);
    staff_ = staff;
    staffCount_ = std::max(staffCount, 1);
    transposition_ = transposition;
    // One clef per staff of the part.
    clefChanged_.assign(std::size_t(staffCount_), false);
    clefForced_.assign(std::size_t(staffCount_), true);
    clefSign_.assign(std::size_t(staffCount_), u"");
    clefLine_.assign(std::size_t(staffCount_), 0);
    clefOctave_.assign(std::size_t(staffCount_), 0);
}

void CMXMLWriter::SetDrumTable(const int32_t map[32], bool percussion)
{
    // The table is copied, so the caller's array need not outlive the call.
    std::copy(map, map + 32, drumMap_);
    percussion_ = percussion;
}

// The staff pass.

void CMXMLWriter::WriteStaff(const CQXReaderIndexer& indexer)
{
    // Borrowed for this pass only and cleared at its end; SystemStart relies on it.
    indexer_ = &indexer;
    clock_.Reset({});
    clock_.SetState(CReaderTimeline(), false, false, false, staff_);
    const CSystemRecord* first = indexer.FindSystem(0, staff_);
    if (first) {
        clock_.Timeline().timeSig = first->startTimeSig;
        clock_.Timeline().pendingTimeSigs = first->barTimeSigs;
        clock_.Timeline().PopTimeSig();
    }
    clock_.Timeline().position = CBeatCounter();
    // outputTime is the time the written elements have reached within the measure, while the clock
    // holds where the music is. MoveOutputTo brings the two together.
    outputTime = CBeatCounter();
    barNumber_ = 1;
    systemIndex_ = 0;
    systemStartBar_ = 1;
    totalBars_ = indexer.TotalBars();
    itemSeen_ = measureWritten_ = timeTaken_ = streamEnded_ = false;
    passSign_ = u"";
    passLine_ = passOctave_ = 0;
    clefSeen_ = false;
    lastStep_ = u' ';
    lastOctave_ = 0;
    std::fill(std::begin(beamsGoingOn_), std::end(beamsGoingOn_), 0);
    // Kept so that closing measures never steps the indent out past the part, and so that it can
    // be put back at the end.
    partIndent_ = indent;
    leadingTexts_.clear();
    textsLead_ = true;
    leadingRunOpen_ = false;

    const uint8_t* data = StaveStreamTable.data[staff_];
    const int32_t length = StaveStreamTable.lengths[staff_];
    // A pickup is the implicit measure a reader of the file does not count.
    if (indexer.PickupLength().IsNonZero())
        BeginElementWithNumber(MXN(75), 1, nullptr, MXN(65));
    else
        BeginMeasure(1);
    // Every part's first measure carries its divisions, whatever the staff begins with, and the
    // time the bars are counted in (4/4 when no staff has a time signature), which a time item
    // at the staff's start replaces.
    OpenAttributes();
    const FileExporting::CTimeSig start = first ? first->startTimeSig : FileExporting::CTimeSig();
    // Time codes halve from 128: a denominator of 4 matches code 5, as 128 >> 5 is 4. The beats
    // are held below 32, the same five-bit range a time item has.
    for (int code = 0; code < 8; ++code)
        if ((128 >> code) == start.Denominator() && start.Numerator() > 0 && start.Numerator() < 32) {
            SetTime(code, int32_t(start.Numerator()), start.Symbol() != 0);
            break;
        }
    if (data && length > 0)
        ScanEndings(data, true);
    StreamWalk walk(data, length, 0, staff_);
    for (; walk.More() && !streamEnded_; walk.Next()) {
        const uint8_t* item = walk.Item();
        const int cls = ItemClass(item);
        if (cls != 0)
            itemSeen_ = true;
        // Texts that follow a bar line, clef, key or time and come before the next note belong to
        // that note. Only the first text of each run is kept, since the text reader started there
        // collects the others; a further sign opens a new run.
        if (cls <= 3) {
            textsLead_ = true;
            leadingRunOpen_ = false;
        } else if (cls == 4 || cls == 5) {
            textsLead_ = leadingRunOpen_ = false;
        } else if (cls == 7 && textsLead_ && !leadingRunOpen_) {
            leadingTexts_.push_back(item);
            leadingRunOpen_ = true;
        }
        switch (cls) {
        case 0:
            // The attributes element has to be closed before a bar line can be written beside it.
            FlushAttributes();
            Structural(item, BarlineKind(item));
            break;
        case 1:
            Clef(item);
            break;
        case 2:
            // Bits 4 to 6 hold the number of signs and bit 3 tells sharps from flats: 0x38 is 3
            // sharps (+3), 0x30 is 3 flats (-3). Items with the top bit set are passed over.
            if (!(item[0] & 0x80)) {
                const int count = (item[0] >> 4) & 7;
                const int fifths = (item[0] & 8) ? count : -count;
                SetKey(fifths);
                SetAccidentalKey(fifths);
            }
            break;
        case 3:
            // Only the first time item of a bar counts; timeTaken_ is cleared again when the bar
            // closes. The beats are the top five bits, so bytes 0x18 and 0x05 give 3/4.
            if (!timeTaken_ && !(item[1] & 0x88)) {
                lastBeats_ = item[0] >> 3;
                lastBeatCode_ = item[1] & 7;
                SetTime(lastBeatCode_, lastBeats_, (item[1] & 0x20) != 0);
                timeTaken_ = true;
            }
            break;
        case 4:
        case 5:
            FlushAttributes();
            // Durations mean nothing to a reader of the file before the divisions, so notes and
            // spanners wait for the first attributes.
            if (firstAttributes_) {
                // Signs after the last bar line and before this note belong to it too.
                if (!leadingTexts_.empty())
                    ReadSegnoCoda(leadingTexts_.front());
                // Read after the leading texts, so a mark that follows the note replaces one found
                // before it.
                ReadSegnoCoda(item);
                WriteDirection();
                // From here on a bar line of kind 2 closes this measure instead of opening it.
                measureWritten_ = true;
                if (cls == 4)
                    WriteChord(item);
                else
                    WriteRest(item);
            }
            break;
        case 6:
            FlushAttributes();
            if (firstAttributes_) {
                switch (SpannerKind(item)) {
                case 0: StartTuplet(item); break;
                case 1: StartSlur(item); break;
                case 2: tieSeen_ = true; break;
                // Pedals, ornaments and wedges are only noted here; they are written with a later
                // note or rest.
                case 10: pedal_ = item[3] == 1 ? 2 : 1; break;
                case 12: ornament_ = int16_t(MapSymbolValueA(item)); break;
                default: break;
                }
            }
            break;
        default:
            if (TextKind(item) == 19 || TextKind(item) == 18)
                SetPendingWedge(item, TextKind(item) == 19 ? 1 : 2);
            break;
        }
    }
    CheckOrThrowExportError(!walk.Damaged());
    if (!streamEnded_) {
        // A stream without its end item still gets a closed measure.
        if (indent > partIndent_)
            --indent;
        WriteCloseTag(MXN(74));
    }
    indent = partIndent_;
    indexer_ = nullptr;
}

void CMXMLWriter::Structural(const uint8_t* item, int kind)
{
    const uint8_t* next = item + GetStreamItemLength(item);
    switch (kind) {
    case 2:
        // With nothing written in the measure yet, this bar line stands at its left edge and no
        // measure is closed. The endings are scanned without writing, because the WriteBarline
        // call that follows puts a waiting ending into the same bar line.
        if (!measureWritten_) {
            ScanEndings(next, false);
            WriteBarline(2, MXN(69));
            measureWritten_ = true;
            return;
        }
        [[fallthrough]];
    case 0: case 1: case 3: case 4: case 5: case 6: case 7: case 8:
        // The accidentals are settled before CloseMeasure moves on to the next bar. The scan comes
        // after it, so that an ending starts in the newly opened measure.
        AccidentalsAtBarline();
        CloseMeasure(kind);
        ScanEndings(next, true);
        timeTaken_ = false;
        return;
    case BarlineKindCodaGap:
        // The gap ends the bar before it when that bar holds music, as the readers count it.
        if (BarOpen()) {
            AccidentalsAtBarline();
            CloseMeasure(0);
            ScanEndings(next, true);
            timeTaken_ = false;
        }
        BeginElement(MXN(115));
        BeginElement(MXN(76));
        // The distance is 100 units in tenths, cut to a whole number.
        WriteIntElement(MXN(77), int64_t(std::trunc(100 * tenthsPerUnit)));
        EndElement(MXN(76));
        EndElement(MXN(115));
        return;
    case BarlineKindEndOfStream:
        // CloseMeasure leaves the last measure open, and it is closed here, once; the flag also
        // ends the walk.
        if (!streamEnded_) {
            WriteCloseTag(MXN(74));
            streamEnded_ = true;
        }
        return;
    case BarlineKindSystemBreak:
        SystemStart(item);
        return;
    default:
        return;
    }
}

void CMXMLWriter::SystemStart(const uint8_t* item)
{
    // Music without a closing bar line before the break still makes a bar.
    if (BarOpen())
        CloseMeasure(0);
    int32_t longest = 0;
    indexer_->LongestStaffOfSystem(systemIndex_, &longest);
    // With a system starting at bar 5 whose longest staff has 4 bars, a staff that has come to bar
    // 7 is missing 5 + 4 - 7 = 2. A negative number means the staff and the index disagree on the
    // bars, and the export fails.
    const int32_t missing = systemStartBar_ + longest - barNumber_;
    CheckOrThrowExportError(missing >= 0);
    // A staff with fewer bars than the longest staff of the system gets whole-bar rests.
    for (int32_t i = 0; i < missing && barNumber_ <= totalBars_; ++i)
        CloseMeasure(0);
    // All staves move on by the longest staff's bars, which keeps the bar numbers of the parts
    // level.
    ++systemIndex_;
    systemStartBar_ += longest;
    // After the last system there is no record to take a time signature from.
    if (barNumber_ <= totalBars_ && systemIndex_ < indexer_->SystemCount()) {
        const CSystemRecord* record = indexer_->FindSystem(systemIndex_, staff_);
        CheckOrThrowExportError(record != nullptr);
        WriteNewSystem();
        CReaderTimeline& timeline = clock_.Timeline();
        timeline.timeSig = record->startTimeSig;
        timeline.pendingTimeSigs = record->barTimeSigs;
        timeline.PopTimeSig();
    }
    const uint8_t* next = item + GetStreamItemLength(item);
    ScanEndings(next, true);
    measureWritten_ = itemSeen_ = timeTaken_ = false;
}

bool CMXMLWriter::BarOpen() const
{
    // A bar is open once an item other than a structural one has been seen and voice 0 or 1 has
    // run past the bar's start.
    const CReaderTimeline& t = clock_.Timeline();
    const CBeatCounter zero;
    return t.PositionSet() && itemSeen_ && (t.voices[0].End() > zero || t.voices[1].End() > zero);
}

void CMXMLWriter::BeginMeasure(int32_t number) { BeginElementWithNumber(MXN(75), number); }

// Ends the current measure and opens the next: the voices are brought to their furthest point, the
// rest of the bar is padded, the right bar line is written, and whatever that bar line hands on
// goes to the left edge of the new measure. SystemStart also calls it on bars without music, which
// the padding then fills.
void CMXMLWriter::CloseMeasure(int kind)
{
    CReaderTimeline& t = clock_.Timeline();
    clock_.AdvancePosition(0, false);
    // Where another voice runs on past voice 0, the page prints no rest for voice 0: its silence
    // there is a move forward, and only time that no voice fills is padded with rests.
    for (const CVoiceClock& v : t.voices)
        if (v.End() > t.position)
            t.position = v.End();
    MoveOutputTo(t.position);
    // The padding stands where the music has reached, and it goes into voice 0.
    t.lastVoice = 0;
    CBarPadderXML padder(*this, divisions_);
    // The shortest time the divisions can express: with 2 divisions per quarter it is 1/8 of a
    // whole note.
    const CBeatCounter unit(1, 4 * int64_t(divisions_));
    // A pickup is filled only to its own length and not to the full time signature.
    if (barNumber_ == 1 && indexer_ && indexer_->PickupLength().IsNonZero())
        padder.PadTo(t, indexer_->PickupLength(), unit);
    else
        padder.Pad(t, unit);
    t.CloseBar();
    // Output time counts from the start of each measure.
    outputTime = CBeatCounter();
    const int next = WriteBarline(kind, MXN(121));
    if (indent > partIndent_)
        --indent;
    // Raised for the last bar too, so that barNumber_ > totalBars_ tells SystemStart that nothing
    // is left to fill.
    const int32_t old = barNumber_++;
    // The last measure keeps its tag open for the end of the stream to close.
    if (old >= totalBars_)
        return;
    WriteCloseTag(MXN(74));
    BeginMeasure(barNumber_);
    WriteBarline(next, MXN(69));
}

// Returns the kind for the left bar line of the next measure, 0 when it needs none. An ending is
// counted down in barsToCount_, which starts at one more than its bars: with 2 bars it is 3 while
// the ending waits, 2 after its start is written at the left, 1 after the first bar, and at the
// second bar's right edge the stop is written.
int CMXMLWriter::WriteBarline(int kind, const TCHAR* location)
{
    // This compares pointers, so callers must pass the name table's own entry.
    const bool left = location == MXN(69);
    // A bar line of kind 2 belongs to the measure it opens, so at the right edge it is only handed
    // on.
    if (!left && kind == 2)
        return 2;
    const bool endingWaits = endingNumber_ >= 1 && barsToCount_ == endingBars_ + 1;
    // A plain left bar line is worth writing only to carry the start of an ending.
    if (kind == 0 && left && !endingWaits)
        return 0;
    if (kind == 0 && !left) {
        if (endingNumber_ < 1)
            return 0;
        // Inside an ending a plain bar line only counts the bar; the last one falls through, to
        // carry the stop.
        if (barsToCount_ != 1) {
            if (barsToCount_ > 1)
                --barsToCount_;
            return 0;
        }
    }
    BeginElementWithValue(MXN(15), location);
    const char* style = BarlineStyleName(kind);
    if (*style)
        WriteTextElement(MXN(16), std::u16string(style, style + std::char_traits<char>::length(style)).c_str());
    if (left && endingWaits) {
        WriteTagWithNumber(MXN(57), endingNumber_, nullptr, MXN(4), MXN(1));
        --barsToCount_;
    }
    if (!left && endingNumber_ >= 1) {
        if (barsToCount_ == 1) {
            WriteTagWithNumber(endingNumber_ == 1 ? MXN(58) : MXN(56), endingNumber_, nullptr, MXN(4), MXN(1));
            // Cleared so that later bar lines no longer count for this ending.
            endingNumber_ = 0;
        }
        --barsToCount_;
    }
    int answer = 0;
    const char* direction = RepeatDirectionName(kind);
    if (*direction) {
        WriteEmptyTagWithValue(MXN(119), direction[0] == 'f' ? MXN(60) : MXN(13));
        // Kind 4 needs a bar line on both sides, so the next measure is given kind 13 for its left
        // edge.
        if (kind == 4)
            answer = 13;
    }
    EndElement(MXN(14));
    return answer;
}

void CMXMLWriter::ScanEndings(const uint8_t* from, bool write)
{
    const uint8_t* data = StaveStreamTable.data[staff_];
    const int32_t length = StaveStreamTable.lengths[staff_];
    // The start must lie inside the staff's stream; one past its last item means there is nothing
    // to scan.
    if (!data || from < data || from >= data + length)
        return;
    bool pastStructural = false;
    for (StreamWalk w(data, length, int32_t(from - data), staff_); w.More(); w.Next()) {
        const uint8_t* item = w.Item();
        if (ItemClass(item) == 0) {
            // Structural items at the very start are skipped, and the next one after other items
            // ends the scan, so it covers a single bar.
            if (pastStructural)
                break;
            continue;
        }
        pastStructural = true;
        if (ItemClass(item) == 7 && TextKind(item) == 12) {
            int number = 1;
            uint8_t count = 0;
            ReadEndingItemText(item, number, count);
            endingNumber_ = number;
            endingBars_ = count;
            // The extra one marks an ending whose start is not written yet; WriteBarline tests for
            // it.
            barsToCount_ = count + 1;
            if (write)
                WriteBarline(0, MXN(69));
        }
    }
}

void CMXMLWriter::WriteNewSystem()
{
    WriteOpenTag(MXN(116), MXN(1));
    // Lifts the equality test in SetTime, so a time signature that repeats the last one is written
    // again in the new system.
    timeForced_ = true;
    std::fill(clefForced_.begin(), clefForced_.end(), true);
}

void CMXMLWriter::Clef(const uint8_t* item)
{
    const int t = (item[0] >> 3) & 15;
    const TCHAR* sign = ClefSigns[t];
    const int32_t line = ClefLines[t];
    const int32_t octave = OctaveChanges[item[1] & 7];
    // A clef that repeats the sign and line in force, as at the head of a system, is dropped.
    if (t <= 10 && clefSeen_ && std::u16string(sign) == passSign_ && line == passLine_)
        return;
    clefSeen_ = true;
    passSign_ = sign;
    passLine_ = line;
    passOctave_ = octave;
    SetClef(0, sign, line, octave);
}

// Attributes.

void CMXMLWriter::SetKey(int32_t fifths)
{
    // keyForced_ lets the first key through even when it equals the stored one, so that a key
    // without signs is written too.
    if (fifths == key_ && !keyForced_)
        return;
    OpenAttributes();
    key_ = fifths;
    keyChanged_ = true;
    keyForced_ = false;
}

void CMXMLWriter::SetTime(int32_t code, int32_t beats, bool symbol)
{
    // The symbol counts as part of the time: a change between 4/4 in figures and as a sign is
    // written.
    if (code == timeCode_ && beats == beats_ && symbol == timeSymbol_ && !timeForced_)
        return;
    OpenAttributes();
    timeCode_ = code;
    beats_ = beats;
    timeSymbol_ = symbol;
    timeChanged_ = true;
    timeForced_ = false;
}

void CMXMLWriter::SetClef(int staffIndex, const TCHAR* sign, int32_t line, int32_t octaveChange)
{
    // Clefs are stored by staff of the part, from 0; an index outside it is ignored.
    if (staffIndex < 0 || staffIndex >= staffCount_)
        return;
    const std::size_t i = std::size_t(staffIndex);
    if (std::u16string(sign) == clefSign_[i] && line == clefLine_[i] && octaveChange == clefOctave_[i] &&
        !clefForced_[i])
        return;
    OpenAttributes();
    clefSign_[i] = SignName(sign);
    clefLine_[i] = line;
    clefOctave_[i] = octaveChange;
    clefChanged_[i] = true;
    clefForced_[i] = false;
}

// The setters open the section before they mark a change. The values wait in the members until
// FlushAttributes writes the marked ones and closes it.
void CMXMLWriter::OpenAttributes()
{
    PushSection(attributes_);
    OpenPendingSections();
}

void CMXMLWriter::FlushAttributes()
{
    // Called before every note, rest, spanner and bar line, so it does nothing when no attributes
    // are open.
    if (InnermostSection() != &attributes_)
        return;
    WriteAttributes();
    PopSection();
    firstAttributes_ = true;
}

// MusicXML fixes the order of the children: divisions, key, time, clef, staff details, transpose.
// Each group is written only when marked or still due, and its flag is changed so that it is not
// repeated.
void CMXMLWriter::WriteAttributes()
{
    if (!divisionsWritten_) {
        WriteIntElement(MXN(44), divisions_);
        divisionsWritten_ = true;
    }
    if (keyChanged_) {
        BeginElement(MXN(68));
        WriteIntElement(MXN(59), key_);
        EndElement(MXN(68));
        keyChanged_ = false;
    }
    if (timeChanged_) {
        int32_t beats = beats_, code = timeCode_;
        // Only 4/4 and 2/2 have a sign; the flag on another time is ignored. The opening tag
        // differs, but all three close with the same name.
        const TCHAR* open = MXN(159);
        if (timeSymbol_ && beats == 4 && code == 5)
            open = MXN(161);
        else if (timeSymbol_ && beats == 2 && code == 6)
            open = MXN(162);
        BeginElement(open);
        WriteIntElement(MXN(19), beats);
        // Code 5 gives 128 >> 5 = 4, code 6 gives 2.
        WriteIntElement(MXN(20), 128 >> (code & 7));
        EndElement(MXN(159));
        timeChanged_ = false;
    }
    for (int i = 0; i < staffCount_; ++i) {
        if (!clefChanged_[std::size_t(i)])
            continue;
        BeginElementWithNumber(MXN(30), i + 1);
        WriteTextElement(MXN(133), clefSign_[std::size_t(i)]);
        if (clefLine_[std::size_t(i)])
            WriteIntElement(MXN(71), clefLine_[std::size_t(i)]);
        if (clefOctave_[std::size_t(i)])
            WriteIntElement(MXN(31), clefOctave_[std::size_t(i)]);
        EndElement(MXN(29));
        clefChanged_[std::size_t(i)] = false;
    }
    const int lines = StaffLineCount[staff_];
    const bool small = StaffIsSmall[staff_] != 0;
    // A full-size staff of five lines is what MusicXML assumes, so it gets no details.
    if (!staffDetailsWritten_ && (lines != 5 || small)) {
        BeginElement(MXN(142));
        if (small)
            WriteTextElement(MXN(146), MXN(50));
        if (lines != 5) {
            WriteIntElement(MXN(143), lines);
            if (StaffIsTab[staff_])
                WriteStaffTuning(lines);
        }
        EndElement(MXN(142));
        staffDetailsWritten_ = true;
    }
    if (!transposeWritten_ && transposition_ != 0) {
        BeginElement(MXN(164));
        WriteIntElement(MXN(28), transposition_);
        EndElement(MXN(164));
        transposeWritten_ = true;
    }
}

void CMXMLWriter::WriteStaffTuning(int lines)
{
    static const TCHAR six[6] = {u'E', u'A', u'D', u'G', u'B', u'E'};
    static const int32_t sixOctaves[6] = {2, 2, 3, 3, 3, 4};
    static const TCHAR four[4] = {u'E', u'A', u'D', u'G'};
    static const int32_t fourOctaves[4] = {1, 1, 2, 2};
    // Up to six lines are tuned; more lines than that have no tuning to give.
    for (int k = 1; k <= lines && k <= 6; ++k) {
        // Strings count from the lowest: six lines run from E2 to E4. Any other number of lines
        // takes the four-string table, from E1 to G2, and stops at its end.
        const bool isSix = lines == 6;
        if (!isSix && k > 4)
            break;
        BeginElementWithNumber(MXN(145), k);
        WriteCharElement(MXN(166), isSix ? six[k - 1] : four[k - 1]);
        WriteIntElement(MXN(165), isSix ? sixOctaves[k - 1] : fourOctaves[k - 1]);
        EndElement(MXN(144));
    }
}

// Voices.

void CMXMLWriter::MoveOutputTo(const CBeatCounter& time)
{
    // Voices are written one after another, so the time may have to go back. With 1/2 written and
    // the next note at 1/4, a backup of 1/4 comes first; equal times need no element.
    if (time < outputTime) {
        BeginElement(MXN(12));
        WriteDuration(outputTime - time);
        EndElement(MXN(12));
    } else if (time > outputTime) {
        BeginElement(MXN(60));
        WriteDuration(time - outputTime);
        EndElement(MXN(60));
    }
    outputTime = time;
}

void CMXMLWriter::WriteBackupOrForward(int voice, bool continues)
{
    // This moves only the clock. The backup or forward element itself comes from the MoveOutputTo
    // call that follows.
    clock_.PlaceInVoice(voice, continues);
}

void CMXMLWriter::WriteDuration(const CBeatCounter& length)
{
    // Every duration is a whole number of divisions (the divisions come from all of them).
    const int64_t units = 4 * int64_t(divisions_);
    // With 3 divisions a whole note has 12 units: 1/12 fits, 1/16 does not and fails the export
    // instead of being rounded.
    CheckOrThrowExportError(length.Denominator() > 0 && units % length.Denominator() == 0);
    WriteIntElement(MXN(48), length.NumeratorOver(divisions_));
}

bool CMXMLWriter::WholeBarRestAllowed(bool continues) const
{
    const CReaderTimeline& t = clock_.Timeline();
    const int last = t.lastVoice < 0 ? 0 : t.lastVoice;
    const CVoiceClock& v = t.voices[last];
    const CBeatCounter zero;
    // A rest that shares its start is allowed when the last entry of the voice began at the start
    // of the bar; any other needs a voice that is still empty.
    if (continues)
        return v.pending.IsNonZero() && v.start == zero;
    return v.End() == zero;
}

void CMXMLWriter::WriteRest(const uint8_t* item)
{
    const uint8_t b0 = item[0], b1 = item[1];
    // The top two bits give voices 0 to 3; the file counts them from 1.
    const int voice = b1 >> 6;
    const bool continues = (b0 & 0x80) != 0;
    const bool invisible = (b1 & 0x20) != 0;
    const CBeatCounter bar(clock_.Timeline().timeSig.Numerator(), clock_.Timeline().timeSig.Denominator());
    int32_t written = 0;
    int code = (b0 >> 4) & 7, dots = b1 & 3;
    bool sharesStart = continues;
    // This form is a rest of whole bars, its count spread over both bytes: 0x18 and 0x00 give 1.
    if (b0 & 8) {
        const int bars = ((b1 & 0x3f) << 4) | (b0 >> 4);
        const bool single = bars == 1 && WholeBarRestAllowed(true);
        if (!WholeBarRestAllowed(false) && !single)
            return;
        // The top bit of the first byte is part of the count here, so whether the rest shares its
        // start is worked out from the voice instead.
        sharesStart = single && !WholeBarRestAllowed(false);
        code = 7;
        dots = 0;
        // A quarter is 256 in these units, so a 3/4 bar gives 768.
        written = int32_t(bar.NumeratorOver(256));
    } else if (code == 7 && bar <= CBeatCounter(1, 1)) {
        // In a bar no longer than a whole note, a whole rest means the full bar, whatever its
        // length. In a longer bar it keeps its own value, through the last branch.
        if (!WholeBarRestAllowed(continues))
            return;
        written = int32_t(bar.NumeratorOver(256));
        dots = 0;
    } else {
        written = 8 << code;
        // Each dot adds half of the part before: code 5 is 256, with one dot 384, with two 448.
        for (int d = 0, add = written; d < dots; ++d) {
            add /= 2;
            written += add;
        }
    }
    // The clock has to be placed first, since MoveOutputTo takes its position as the target.
    WriteBackupOrForward(voice, sharesStart);
    const CBeatCounter length = TupletDuration(written, voice);
    MoveOutputTo(clock_.Timeline().position);
    // A hidden rest takes up its time without a note. Pending wedges and texts stay waiting for
    // the next one that is printed.
    if (invisible) {
        BeginElement(MXN(60));
        WriteDuration(length);
        EndElement(MXN(60));
    } else {
        // Wedges and texts are directions, which stand beside a note and not inside it, so they
        // come before the note opens. Inside it, MusicXML fixes the order from rest and duration
        // to notations and lyrics.
        FlushWedges();
        WriteRelativeTexts(item);
        BeginElement(MXN(96));
        WriteOpenTag(MXN(120), MXN(1));
        WriteDuration(length);
        WriteIntElement(MXN(172), voice + 1);
        WriteNoteType(code);
        for (int d = 0; d < dots; ++d)
            WriteOpenTag(MXN(46), MXN(1));
        WriteTimeModification(voice);
        WriteNotations(voice, written, -1, 0, 0, 0, true, false);
        WriteLyrics(item);
        EndElement(MXN(96));
    }
    // The written time moves by the same length as the voice's clock; otherwise the next
    // MoveOutputTo would write a false backup or forward.
    outputTime = outputTime + length;
    ornament_ = 0;
    clock_.RecordDuration(voice, length);
}

// Directions, wedges and texts.

void CMXMLWriter::ReadSegnoCoda(const uint8_t* from)
{
    const uint8_t* data = StaveStreamTable.data[staff_];
    const int32_t length = StaveStreamTable.lengths[staff_];
    bool first = true;
    for (StreamWalk w(data, length, int32_t(from - data), staff_); w.More(); w.Next()) {
        const uint8_t* item = w.Item();
        const int cls = ItemClass(item);
        // The start item may itself be a note or rest, so only a later one ends the search, as
        // does a bar line. If several marks are met, the last one is kept.
        if (!first && (cls == 4 || cls == 5 || cls == 0))
            break;
        first = false;
        if (cls == 7 && (TextKind(item) == 9 || TextKind(item) == 10)) {
            segnoCoda_ = TextKind(item) == 10 ? 1 : 2;
            TCHAR buffer[40];
            int type = 0;
            ReadItemText(item, type, buffer, 33);
            segnoText_ = buffer;
        }
    }
}

void CMXMLWriter::WriteDirection()
{
    if (!pedal_ && !segnoCoda_)
        return;
    // The sections are local objects, so each must be popped before its block ends.
    CXMLOptionalSection direction(*this, MXN(39));
    PushSection(direction);
    // One direction-type per mark: a pedal and a sign cannot share one.
    if (pedal_) {
        CXMLOptionalSection type(*this, MXN(41));
        PushSection(type);
        OpenPendingSections();
        WriteOpenTag(pedal_ == 1 ? MXN(224) : MXN(225), MXN(1));
        PopSection();
    }
    if (segnoCoda_) {
        CXMLOptionalSection type(*this, MXN(41));
        PushSection(type);
        OpenPendingSections();
        // A mark with words ("D.S. al Coda", "To Coda") is written as its words; a bare one as the sign.
        if (!segnoText_.empty())
            WriteTextElement(MXN(176), segnoText_.c_str());
        else
            WriteOpenTag(segnoCoda_ == 1 ? MXN(132) : MXN(32), MXN(1));
        PopSection();
    }
    PopSection();
    // Cleared so that the next note does not write the same marks again.
    pedal_ = segnoCoda_ = 0;
    segnoText_.clear();
}

void CMXMLWriter::SetPendingWedge(const uint8_t* item, int type)
{
    // One wedge waits at a time, and a second before the next note is dropped. An item with a text
    // field under 7 is too short to be read as a hairpin.
    if (wedgeStartPending_ || ItemTextLengthField(item) < 7)
        return;
    CNiffDescriptionHairpin h;
    ReadHairpinItem(h, item);
    // A length with a numerator of 256 or more either way is not taken as a wedge.
    if (h.length.Numerator() < 256 && h.length.Numerator() > -256) {
        h.kind = uint8_t(type == 1 ? 1 : 2);
        wedgeStart_ = h;
        wedgeStartPending_ = true;
    }
}

void CMXMLWriter::FlushWedges()
{
    // The stop goes first, so that one wedge is closed before another opens. A wedge started in
    // this call is ended by the next one, whatever its drawn length.
    if (wedgeStopPending_) {
        wedgeStop_.WriteWedge(*this, true);
        wedgeStopPending_ = false;
    }
    if (wedgeStartPending_) {
        wedgeStart_.WriteWedge(*this, false);
        wedgeStartPending_ = false;
        wedgeStop_ = wedgeStart_;
        wedgeStopPending_ = true;
    }
}

void CMXMLWriter::WriteRelativeTexts(const uint8_t* item)
{
    // Texts from before the note are written ahead of its own, to keep the order of the stream.
    // The list is then emptied, so that they go to one note only.
    for (const uint8_t* run : leadingTexts_) {
        CQXReaderRelativeText reader;
        reader.Reset({});
        reader.Start(run, staff_);
        reader.CollectTexts(*this, false);
    }
    leadingTexts_.clear();
    CQXReaderRelativeText reader;
    reader.Reset({});
    reader.Start(item, staff_);
    reader.CollectTexts(*this);
}

void CMXMLWriter::WriteLyrics(const uint8_t* item)
{
    // The lyrics are collected before any is written, because a later one that stands higher on
    // the page still moves the others down a verse.
    CMXMLLyricList list(*this);
    CQXReaderLyrics reader(list);
    reader.Reset({});
    reader.Start(item, staff_);
    reader.Run(1);
    list.OutputAll();
}
