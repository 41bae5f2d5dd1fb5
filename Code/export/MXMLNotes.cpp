// The note writer of CMXMLWriter: one chord item as "note" elements, with pitches from the clef,
// the accidentals in force, ties, beams, tuplets, slurs and the other notations.
#include "export/MXMLWriter.h"

#include "export/LookAheadReaders.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/StaveStreams.h"

#include <algorithm>

namespace {
// The letters start at C because octave numbers change there, so a diatonic step n splits into
// letter n mod 7 and octave n / 7.
const TCHAR Letters[8] = u"CDEFGAB";
// Indexed by the chord item's duration code, shortest first: code 0 is the 128th, 5 the quarter, 8
// the breve. The order matches the length 8 << code that WriteChord computes.
const int TypeEntries[9] = {189, 188, 187, 186, 185, 184, 183, 182, 181};
// Both accidental tables share one index, so they must change together: number 5 is a double sharp
// with alter 2, number 6 a natural-flat with alter -1. Number 0 means no accidental.
const int AccidentalEntries[8] = {0, 195, 193, 191, 192, 194, 197, 196};
const int AccidentalAlters[8] = {0, -2, -1, 0, 1, 2, -1, 1};

// The name of accidental number 1-7. The MusicXML 2.0 schema spells the double flat "flat-flat".
const TCHAR* AccidentalName(int number)
{
    return number == 1 ? u"flat-flat" : MXN(AccidentalEntries[number]);
}

// The type name of a note value 1/n, or null.
const TCHAR* TypeOfDenominator(int64_t n)
{
    switch (n) {
    case 1: return MXN(182);
    case 2: return MXN(183);
    case 4: return MXN(184);
    case 8: return MXN(185);
    case 16: return MXN(186);
    case 32: return MXN(187);
    case 64: return MXN(188);
    case 128: return MXN(189);
    default: return nullptr;
    }
}

// Rounds down for a positive b, where plain division would round toward zero. The step below C of
// octave 0 is -1, and FloorDiv(-1, 7) gives -1 instead of 0.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
} // namespace

const TCHAR* MXMLNoteTypeOfDenominator(int64_t n) { return TypeOfDenominator(n); }

// Pitch of staff place P under the pass's clef.
void CMXMLWriter::Pitch(int place, TCHAR& step, int32_t& octave)
{
    const bool tab = StaffIsTab[staff_] != 0;
    const std::u16string sign = passSign_;
    int k = 0, low = 0, high = 48, offset = 0;
    if (tab || sign == u"F") {
        const int e = tab ? 0 : 2 * passLine_ - 8;
        k = place - e + 7;
        offset = -1;
    } else if (sign == u"C") {
        k = place + 6 - 2 * passLine_ + 7;
        offset = 5;
    } else {
        const int g = passLine_ ? 4 - 2 * passLine_ : 0;
        const int lines = StaffLineCount[staff_];
        if (lines == 1)
            k = place + g + 3;
        else if (lines == 2)
            k = (place - 1 + g - 12) / 2 + 19;
        else if (lines == 3)
            k = (place + 2 + g - 12) / 2 + 19;
        else
            k = place + g + 7;
        high = 49;
        offset = 11;
    }
    if (k < low || k > high) {
        // Outside the tables: the previous head's letter and octave.
        step = lastStep_ == u' ' ? u'C' : lastStep_;
        // WriteChord stores this octave without passOctave_ and adds the shift after the call, so
        // the shift is not counted twice here.
        octave = lastOctave_;
        return;
    }
    const int n = k + offset;
    // The second modulo keeps the index within 0 to 6 when n is negative: n = -1 gives 6, the
    // letter B.
    step = Letters[((n % 7) + 7) % 7];
    octave = FloorDiv(n, 7);
}

// The key's sign picks the list and its size says how many letters are altered: 2 gives 1 for F
// and C, -3 gives -1 for B, E and A. In each case the other loop does not run at all.
int32_t CMXMLWriter::KeyAlter(TCHAR step) const
{
    static const char16_t sharps[] = u"FCGDAEB";
    static const char16_t flats[] = u"BEADGCF";
    for (int i = 0; i < accidentalKey_ && i < 7; ++i)
        if (sharps[i] == step)
            return 1;
    for (int i = 0; i < -accidentalKey_ && i < 7; ++i)
        if (flats[i] == step)
            return -1;
    return 0;
}

// Returns a reference into the map, so callers change the remembered state directly. An entry is
// never created here: a step and octave that the map lacks is an export error.
MXMLAccidentalState& CMXMLWriter::AccidentalEntry(TCHAR step, int32_t octave)
{
    auto it = accidentals_.find({step, octave});
    CheckOrThrowExportError(it != accidentals_.end());
    return it->second;
}

void CMXMLWriter::SetAccidentalKey(int32_t fifths)
{
    // The check comes before the assignment, so a rejected key leaves both the old key and the
    // accidentals as they were.
    CheckOrThrowExportError(fifths >= -7 && fifths <= 7);
    accidentalKey_ = fifths;
    ResetAccidentals(false);
}

// With keepTied, a pitch that is tied over keeps its alter past the barline and is only marked
// stale; WriteChord puts it back to the key once the tie has ended. The others return to the key's
// alter at once.
void CMXMLWriter::ResetAccidentals(bool keepTied)
{
    for (auto& [key, state] : accidentals_) {
        if (keepTied && state.tiedOver) {
            state.stale = true;
            continue;
        }
        state = MXMLAccidentalState{KeyAlter(key.step), false, false};
    }
}

void CMXMLWriter::AccidentalsAtBarline() { ResetAccidentals(true); }

// An open tuplet of the voice wins. While one is pending, its start mark not yet written, the
// voice's own stored tuplet comes next, and failing that the pending voice's, so a chord in
// another voice also gets the ratio. The result is null when none applies.
const CMXMLWriter::TupletState* CMXMLWriter::ActiveTuplet(int voice) const
{
    if (voice >= 0 && voice < 4 && tuplets_[voice].open)
        return &tuplets_[voice];
    if (tupletPending_) {
        if (voice >= 0 && voice < 4 && tuplets_[voice].stored)
            return &tuplets_[voice];
        return &tuplets_[tupletPendingVoice_];
    }
    return nullptr;
}

CBeatCounter CMXMLWriter::TupletDuration(int32_t written, int voice) const
{
    // Written lengths count 1/1024 of a whole note, so a quarter is 256.
    CBeatCounter length(written, 1024);
    if (const TupletState* t = ActiveTuplet(voice))
        length = length * t->record.Ratio();
    return length;
}

void CMXMLWriter::WriteTimeModification(int voice)
{
    const TupletState* t = ActiveTuplet(voice);
    if (!t)
        return;
    const CTupletRecord& r = t->record;
    // The finer of the two denominators becomes the unit both counts refer to. For 3/8 in the span
    // of 1/4, n is 8 and the normal count 1 * (8 / 4) = 2: three eighths in the time of two. Where
    // n, after the cap, is no multiple of the span's denominator, the span's numerator is used
    // unscaled.
    int64_t n = std::max(r.notated.Denominator(), r.span.Denominator());
    n = std::min(n, 4 * int64_t(divisions_));
    CBeatCounter span = r.span;
    int64_t normal = span.Numerator();
    if (n % span.Denominator() == 0)
        normal = span.Numerator() * (n / span.Denominator());
    BeginElement(MXN(160));
    WriteIntElement(MXN(8), r.notated.Numerator());
    WriteIntElement(MXN(92), normal);
    const TCHAR* type = TypeOfDenominator(n);
    WriteTextElement(MXN(93), type ? type : MXN(0));
    EndElement(MXN(160));
}

// Only stores the tuplet and marks it pending. WriteNotations writes the start mark at the next
// chord that is not a grace chord, and counts the tuplet down from there.
void CMXMLWriter::StartTuplet(const uint8_t* item)
{
    CTupletRecord record;
    try {
        DecodeTupletRecord(item, record);
        CQXReaderTuplet counter;
        // The counting runs on a separate reader that starts from a copy of the clock's state,
        // leaving the writer's own clock where it is.
        counter.CopyStateFrom(clock_);
        counter.SetState(clock_.Timeline(), false, true, true, staff_);
        counter.Start(item, staff_);
        record.noteCount = uint8_t(std::min(counter.CountTupletNotes(), 255));
    } catch (const CNiffWriterError& e) {
        // Sub-code 4 drops just this tuplet and the export goes on; other errors end it.
        if (e.subCode == 4)
            return;
        throw;
    }
    const int voice = record.voice;
    // Total written length in 1/1024 of a whole note: item[4] = 2 and item[3] = 16 give 3 * 16 * 8
    // = 384, three eighths.
    const int32_t written = (item[4] + 1) * (item[3] & 0x7f) * 8;
    if (record.noteCount == 0 || tuplets_[voice].open || !record.span.IsNonZero() || written == 0)
        return;
    tupletPending_ = true;
    tupletPendingVoice_ = voice;
    TupletState& t = tuplets_[voice];
    t.remaining = written;
    t.notesLeft = record.noteCount;
    t.record = record;
    t.stored = true;
}

// The low 14 bits of the two bytes are the length in units of 8/1024, the top two bits the voice:
// bytes 64 and 0x40 give 512, a half note, in voice 1. With every slot open the slur is dropped.
void CMXMLWriter::StartSlur(const uint8_t* item)
{
    const int32_t length = (item[1] | (item[2] & 0x3f) << 8) * 8;
    for (SlurSlot& s : slurs_)
        if (!s.open) {
            s.remaining = length;
            s.voice = item[2] >> 6;
            slurPending_ = true;
            return;
        }
}

void CMXMLWriter::WriteNoteType(int code)
{
    // Code 15, which WriteChord also accepts, has no type name and so writes no element.
    if (code >= 0 && code <= 8)
        WriteTextElement(MXN(169), MXN(TypeEntries[code]));
}

// The result is a bit set: 2 when a tie ends at this head, 1 when one starts, 3 for a head in the
// middle of a chain. On TAB staves place is the string number.
int CMXMLWriter::WriteTies(int place, int voice, bool grace, const uint8_t* item, int position)
{
    CheckOrThrowExportError(voice >= 0 && voice < 4 && place >= 0 && place < 32);
    int result = 0;
    // The stop is handled before the start because both use the same flag: clearing it afterwards
    // would lose the tie just begun for the next chord.
    if (tieStops_[voice][place]) {
        WriteOpenTag(MXN(158), MXN(1));
        tieStops_[voice][place] = 0;
        result = 2;
    }
    if (tieSeen_ && !grace) {
        CQXReaderTie tie(voice, position);
        tie.SetState(clock_.Timeline(), false, true, true, staff_);
        tie.Start(item, staff_);
        if (tie.TieReachesNextChord()) {
            WriteOpenTag(MXN(157), MXN(1));
            tieStops_[voice][place] = 1;
            result |= 1;
        }
    }
    return result;
}

void CMXMLWriter::WriteNotations(int voice, int32_t written, int string, int fret, uint32_t flags, int tieResult,
                                 bool first, bool grace)
{
    // The sections nest, and each mark calls OpenPendingSections before it is written. A new kind
    // of mark needs the same call, and each PushSection its PopSection.
    CXMLOptionalSection notations(*this, MXN(94));
    PushSection(notations);
    {
        CXMLOptionalSection ornaments(*this, MXN(218));
        PushSection(ornaments);
        const int entry = ornament_ == 1 ? 221 : ornament_ == 2 ? 220 : ornament_ == 5 ? 222 : ornament_ == 6 ? 223
                                                                                  : ornament_ == 7 ? 219 : 0;
        if (entry) {
            OpenPendingSections();
            WriteOpenTag(MXN(entry), MXN(1));
        }
        PopSection();
    }
    {
        CXMLOptionalSection articulations(*this, MXN(10));
        PushSection(articulations);
        static const std::pair<int, int> marks[5] = {{0, 212}, {1, 208}, {2, 213}, {3, 211}, {11, 210}};
        for (const auto& [bit, entry] : marks)
            if (flags & (1u << bit)) {
                OpenPendingSections();
                WriteOpenTag(MXN(entry), MXN(1));
            }
        PopSection();
    }
    {
        CXMLOptionalSection technical(*this, MXN(152));
        PushSection(technical);
        static const std::pair<int, int> marks[4] = {{4, 209}, {5, 214}, {6, 217}, {10, 216}};
        for (const auto& [bit, entry] : marks)
            if (flags & (1u << bit)) {
                OpenPendingSections();
                WriteOpenTag(MXN(entry), MXN(1));
            }
        if (StaffIsTab[staff_] && string >= 0) {
            OpenPendingSections();
            // Strings are counted from the other end in MusicXML, where 1 is the highest: on six
            // lines, string 0 becomes 6 and string 5 becomes 1.
            WriteIntElement(MXN(150), StaffLineCount[staff_] - string);
            WriteIntElement(MXN(61), fret);
        }
        PopSection();
    }
    if (flags & (1u << 7)) {
        OpenPendingSections();
        WriteOpenTag(MXN(215), MXN(1));
    }
    if (!grace) {
        // Slurs and tuplets are counted once per chord, on its first head; counting each head
        // would use up their length too early.
        if (first) {
            for (int slot = 0; slot < 10; ++slot) {
                SlurSlot& s = slurs_[slot];
                if (s.voice != voice)
                    continue;
                if (s.open) {
                    // The chord that opens a slur does not count its own length. With 512
                    // remaining, the next quarter leaves 256 and the one after it gets the stop.
                    const bool ends = written >= s.remaining;
                    s.remaining -= written;
                    if (ends) {
                        OpenPendingSections();
                        WriteTagWithNumber(MXN(136), slot + 1, nullptr, MXN(4), MXN(1));
                        s.open = false;
                    }
                } else if (slurPending_) {
                    OpenPendingSections();
                    WriteTagWithNumber(MXN(135), slot + 1, nullptr, MXN(4), MXN(1));
                    s.open = true;
                    slurPending_ = false;
                }
            }
        }
        if (tieResult & 2) {
            OpenPendingSections();
            WriteOpenTag(MXN(156), MXN(1));
        }
        if (tieResult & 1) {
            OpenPendingSections();
            WriteOpenTag(MXN(155), MXN(1));
        }
        if (first && voice >= 0 && voice < 4) {
            TupletState& t = tuplets_[voice];
            if (tupletPending_) {
                OpenPendingSections();
                WriteTagWithNumber(MXN(167), voice + 1, nullptr, MXN(4), MXN(1));
                // A voice without a stored tuplet of its own takes a copy of the pending one, and
                // so has its own counters.
                if (!t.stored)
                    t = tuplets_[tupletPendingVoice_];
                t.open = true;
                tupletPending_ = false;
            }
            if (t.open) {
                // Unlike a slur, a tuplet counts its opening chord too. Three eighths start at 384
                // and 3 notes, and the third chord brings both to 0. Whichever counter runs out
                // first ends the tuplet.
                t.remaining -= written;
                if (t.notesLeft > 0)
                    --t.notesLeft;
                if (t.notesLeft == 0 || t.remaining <= 0) {
                    OpenPendingSections();
                    WriteTagWithNumber(MXN(168), voice + 1, nullptr, MXN(4), MXN(1));
                    t = TupletState();
                }
            }
        }
    }
    PopSection();
}

// The beam values of a chord, level 1 first. Each level is tied to the voice's chord before and after
// it in the group only while that chord has the level too: a level that only this chord has is a
// hook, toward the next chord at the group's start, else toward the one before. A chord that no
// neighbour joins is written without beams, whatever its item says, so that every level a file
// begins it also ends.
std::vector<const TCHAR*> CMXMLWriter::BeamLevels(const uint8_t* item, int voice)
{
    const int own = ChordItemBeamCount(item);
    const bool startsGroup = item[4] & 0x80;
    if ((item[4] & 0x04) || (item[0] >> 3) == 0)
        return {};   // a grace chord, or one without heads, leaves the voice's group as it is
    // Must run once per chord and in order, since beamsGoingOn_ carries the previous chord's beam
    // count to this one, and only if that chord was joined onward.
    const int before = own && !startsGroup ? beamsGoingOn_[voice] : 0;
    int after = 0;
    if (own) {
        CQXReaderNextBeam next;
        next.SetState(clock_.Timeline(), false, true, true, staff_);
        next.Start(item, staff_);
        after = next.BeamsOfNextChord(voice);
    }
    beamsGoingOn_[voice] = after ? own : 0;
    std::vector<const TCHAR*> levels;
    if (!before && !after)
        return levels;
    // An eighth followed by a 16th gives "begin" on the first chord, then "end" on level 1 and
    // "backward hook" on level 2 of the second. In the reverse order the 16th gets "begin" and
    // "forward hook".
    for (int k = 1; k <= own; ++k) {
        const bool left = k <= before, right = k <= after;
        levels.push_back(left && right ? MXN(33)
                         : right       ? MXN(23)
                         : left        ? MXN(55)
                         : before      ? MXN(336)
                                       : MXN(335));
    }
    return levels;
}

// The item's head count, value, dots, voice and flags sit in its first five bytes, followed by one
// byte per head: the place in the low five bits, the accidental code in the top three.
void CMXMLWriter::WriteChord(const uint8_t* item)
{
    const int n = item[0] >> 3;
    const bool continues = item[1] & 1;
    const int code = (item[1] >> 2) & 15;
    const int dots = item[1] >> 6;
    const bool small = item[3] & 0x80;
    const int kind = item[4] & 3;
    const bool grace = item[4] & 4;
    const int voice = (item[4] >> 3) & 3;
    const bool stemDown = item[4] & 0x20;
    const bool tab = StaffIsTab[staff_] != 0;
    CheckOrThrowExportError(code <= 8 || code == 15);
    CheckOrThrowExportError(kind != 3);
    // Each dot adds half of the previous addition: a double-dotted quarter is 256 + 128 + 64 =
    // 448. Code 15 has no length of its own.
    int32_t written = code <= 8 ? 8 << code : 0;
    for (int d = 0, add = written; d < dots; ++d) {
        add /= 2;
        written += add;
    }
    WriteBackupOrForward(voice, continues);
    // Taken once before the loop, because WriteNotations may close the tuplet on the first head
    // while all heads must share one duration. Grace chords take no time.
    const CBeatCounter length = grace ? CBeatCounter() : TupletDuration(written, voice);
    // A chord past the bar's end is written all the same: the measure is longer than its time
    // signature, as the score is.
    MoveOutputTo(clock_.Timeline().position);
    const uint32_t flags = DecodeArticulationMask(item);
    const std::vector<const TCHAR*> beams = BeamLevels(item, voice);
    for (int i = 0; i < n; ++i) {
        const uint8_t head = item[5 + i];
        int place = head & 31, string = -1, fret = 0, accidental = AccidentalNumberOfCode(head >> 5);
        int position = place - 12;
        int tabAlter = 0;
        if (tab) {
            CNoteheadEntry e;
            DecodeTabNotehead(head, StaffLineCount[staff_], true, e);
            string = e.tabString;
            fret = e.tabFret;
            place = e.step + 12;
            position = string;
            // A TAB note sounds as its string and fret spell it: no accidental is shown.
            accidental = 0;
            // Accidental numbers 1 to 5 run from double flat to double sharp, so subtracting 3
            // gives the alter directly.
            tabAlter = e.accidental[0] - 3;
        }
        TCHAR step = u'C';
        int32_t octave = 0;
        Pitch(place, step, octave);
        octave += passOctave_;
        lastStep_ = step;
        lastOctave_ = octave - passOctave_;
        // Wedges and texts have to come out before the note element opens, and once per chord.
        if (i == 0) {
            FlushWedges();
            WriteRelativeTexts(item);
        }
        // MusicXML fixes the order of a note's children, so the writes below must keep their
        // sequence, from grace or cue through pitch, duration and ties to notations and lyrics.
        BeginElement(MXN(96));
        if (grace)
            WriteOpenTag(MXN(62), MXN(1));
        else if (small)
            WriteOpenTag(MXN(37), MXN(1));
        if (i > 0)
            WriteOpenTag(MXN(27), MXN(1));
        const bool pitched = kind == 0 && std::u16string(passSign_) != u"percussion";
        MXMLAccidentalState& memory = AccidentalEntry(step, octave);
        int32_t alter = tab ? tabAlter : memory.alter;
        // A shown accidental is remembered for its step and octave: after an F sharp in C major,
        // later F's of that octave get alter 1 until the next reset.
        if (!tab && accidental >= 1 && accidental <= 7) {
            alter = AccidentalAlters[accidental];
            memory.alter = alter;
            memory.stale = false;
        }
        if (pitched) {
            BeginElement(MXN(114));
            WriteCharElement(MXN(149), step);
            if (alter)
                WriteIntElement(MXN(9), alter);
            WriteIntElement(MXN(97), octave);
            EndElement(MXN(114));
        } else {
            BeginElement(MXN(170));
            WriteCharElement(MXN(43), step);
            WriteIntElement(MXN(42), octave);
            EndElement(MXN(170));
        }
        if (!grace)
            WriteDuration(length);
        const int tiePlace = tab ? string : (head & 31);
        int tieResult = 0;
        // A cue note carries no tie element; its tied marks still show.
        if (!small || grace)
            tieResult = WriteTies(tiePlace, voice, grace, item, position);
        else if (tieStops_[voice][tiePlace])
            tieStops_[voice][tiePlace] = 0, tieResult = 2;
        // This follows the pitch output, so a note tied over a barline is still written with the
        // old alter; only when its tie ends does a stale entry return to the key. A result of 3
        // keeps tiedOver set for the next barline.
        if (!tab) {
            if (tieResult & 1)
                memory.tiedOver = true;
            else if (tieResult == 2) {
                memory.tiedOver = false;
                if (memory.stale) {
                    memory.alter = KeyAlter(step);
                    memory.stale = false;
                }
            }
        }
        if (percussion_ && (head & 31) < 32 && drumMap_[head & 31] > 0) {
            std::string id = "P" + std::to_string(staff_) + "-I";
            WriteTagWithNumber(MXN(66), drumMap_[head & 31], std::u16string(id.begin(), id.end()).c_str(), MXN(4),
                               MXN(1));
        }
        WriteIntElement(MXN(172), voice + 1);
        WriteNoteType(code);
        for (int d = 0; d < dots; ++d)
            WriteOpenTag(MXN(46), MXN(1));
        if (pitched && accidental >= 1 && accidental <= 7)
            WriteTextElement(MXN(7), AccidentalName(accidental));
        if (!grace)
            WriteTimeModification(voice);
        WriteTextElement(MXN(148), stemDown ? MXN(47) : MXN(171));
        if (kind == 1)
            WriteTextElement(MXN(95), MXN(190));
        for (std::size_t k = 0; k < beams.size(); ++k) {
            WriteTagWithNumber(MXN(18), int64_t(k + 1), nullptr, nullptr, nullptr);
            WriteRaw(beams[k], nullptr);
            WriteCloseTag(MXN(17), true);
        }
        WriteNotations(voice, written, string, fret, i == 0 ? flags : 0, tieResult, i == 0, grace);
        if (i == 0)
            WriteLyrics(item);
        EndElement(MXN(96));
    }
    // Cleared only after the last head, since WriteTies reads tieSeen_ for each one.
    tieSeen_ = false;
    ornament_ = 0;
    outputTime = outputTime + length;
    clock_.RecordDuration(voice, length);
}
