/*
 * Each reader here rides on the stream walk of the base reader: a public question method sets up
 * its fields, calls Run, and the overridden handlers record what they need on the way. The
 * look-aheads raise stopped_ as soon as the answer is settled, while the divisions and drum scans
 * let the run go on to its end. The overrides call the base handler first or last, so that its own
 * tracking of the stream stays in step. Answers are left in members, so what a run doesn't find
 * shows as the starting value.
 */
#include "export/LookAheadReaders.h"

#include "export/MXMLOutput.h"
#include "score/InstrumentDictionary.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"

#include <numeric>

// On a new reader the answer is 0/1 when the run ends without meeting a chord.
CBeatCounter CQXReaderNextNote::NextChordDuration()
{
    Run(0);
    return found;
}

// The first chord of any voice settles it, grace chords included; foundVoice tells the caller
// whose it was.
void CQXReaderNextNote::OnStem(const CChordRecord& chord)
{
    CQXReader::OnStem(chord);
    found = chord.EffectiveDuration();
    foundVoice = chord.voice;
    stopped_ = true;
}

int CQXReaderNextBeam::BeamsOfNextChord(int voice)
{
    voice_ = voice;
    // This 0 is also the answer when a bar line stops the run first.
    answer_ = 0;
    Run(1);
    return answer_;
}

void CQXReaderNextBeam::OnStem(const CChordRecord& chord)
{
    CQXReader::OnStem(chord);
    // A grace chord is drawn with beams of its own and a chord without heads is not drawn: neither
    // breaks nor joins the voice's group.
    if (chord.voice != voice_ || chord.grace || chord.headCount == 0)
        return;
    answer_ = chord.startsBeam ? 0 : chord.beams;
    stopped_ = true;
}

uint8_t CQXReaderBeam::CountBeamChords(int voice)
{
    voice_ = voice;
    count_ = 0;
    Run(0);
    // The count is capped at 255 because the answer is a single byte.
    return uint8_t(count_ > 255 ? 255 : count_);
}

void CQXReaderBeam::OnStem(const CChordRecord& chord)
{
    CQXReader::OnStem(chord);
    // A chord without a voice (negative) counts as voice 0.
    const int voice = chord.voice < 0 ? 0 : chord.voice;
    if (chord.grace || voice != voice_)
        return;
    // A group's own first chord also has startsBeam set, so that flag ends the run only once
    // something is counted. Chords flagged start, inside, inside, start give 3.
    if (!chord.inBeam || (chord.startsBeam && count_ != 0))
        stopped_ = true;
    else
        ++count_;
}

void CQXReaderBeam::OnBarline(int kind)
{
    CQXReader::OnBarline(kind);
    stopped_ = true;
}

bool CQXReaderTie::FollowTie()
{
    firstChordSeen_ = 0;
    Run(0);
    return true;
}

// Only firstChordSeen_ is reset here. The tie state keeps its count from construction, so every
// new question takes a new reader.
bool CQXReaderTie::TieReachesNextChord()
{
    firstChordSeen_ = 0;
    Run(0);
    return tie_.NodesCounted() >= 2;
}

void CQXReaderTie::Deliver(const CNiffEvent& event)
{
    // The tie state answers false when it has no more use for events, and that ends the run.
    if (!event.SendTo(tie_))
        stopped_ = true;
}

void CQXReaderTie::OnNewBlock()
{
    CQXReader::OnNewBlock();
    Deliver(CNiffEventPreReadNewBlock());
}

void CQXReaderTie::OnStem(const CChordRecord& chord)
{
    CQXReader::OnStem(chord);
    // The chord that carries the tie is not one the tie goes to.
    if (!firstChordSeen_) {
        // Only the stem event of the first chord is held back; its heads still reach the tie state
        // through OnNotehead.
        firstChordSeen_ = 1;
        return;
    }
    Deliver(CNiffEventOnReadStem(chord.voice < 0 ? 0 : chord.voice, chord.inBeam, chord.startsBeam,
                                 chord.beamChordCount, chord.EffectiveDuration(), chord.grace));
}

void CQXReaderTie::OnNotehead(const CChordRecord& chord, int index)
{
    CQXReader::OnNotehead(chord, index);
    const CNoteheadEntry& head = chord.heads[std::size_t(index)];
    Deliver(CNiffEventOnReadNotehead(chord.voice < 0 ? 0 : chord.voice, head.step, head.ShownPosition(),
                                     chord.byte3Flag, chord.grace));
}

void CQXReaderTie::OnRest(const CRestRecord& rest)
{
    CQXReader::OnRest(rest);
    // A rest of the voice ends the tie; the rests that fill a bar short of its time (a pickup, or
    // a bar the reading left short) stand in no voice, and a tie over the bar line goes past them.
    if (!padding_)
        Deliver(CNiffEventOnReadRest(rest.voice < 0 ? 0 : rest.voice, rest.duration));
}

void CQXReaderTie::OnBarline(int kind)
{
    // The base handler reads the rests that fill a short bar, so the flag must be up for just that
    // call for OnRest to tell them from real rests.
    padding_ = true;
    CQXReader::OnBarline(kind);
    padding_ = false;
}

// The states report to a handler of this reader: they go before the handler does.
CQXReaderReadAhead::~CQXReaderReadAhead() { symbols_.Clear(); }

void CQXReaderReadAhead::FireEvent(const CNiffEvent& event)
{
    // The states must see the event first, as it may be the one that ends the tested state.
    CQXReader::FireEvent(event);
    if (attached_ && Tester()->ended)
        stopped_ = true;
}

void CQXReaderReadAhead::AttachTester(CNiffSymbolState* state)
{
    // Only the first state gets the tester, so a later tuplet or slur can't disturb the answer. A
    // null state leaves the place open for the next one.
    if (attached_ || !state)
        return;
    attached_ = 1;
    state->SetHandler(Tester());
}

int CQXReaderTuplet::CountTupletNotes()
{
    Run(0);
    return counter_.count;
}

CNiffSymbolState* CQXReaderTuplet::TrackTuplet(const CTupletRecord& tuplet)
{
    CNiffSymbolState* state = CQXReader::TrackTuplet(tuplet);
    AttachTester(state);
    return state;
}

CBeatCounter CQXReaderSlur::MeasureSlur()
{
    Run(0);
    return measure_.measured;
}

CNiffSymbolState* CQXReaderSlur::TrackSlur(const CSlurRecord& slur)
{
    CNiffSymbolState* state = CQXReader::TrackSlur(slur);
    AttachTester(state);
    return state;
}

void CQXReaderSlur::ReadSlur(const uint8_t* item)
{
    // Only the next-chord look-ahead: slur measurements do not nest.
    CSlurRecord slur;
    DecodeSlurWithNextNote(item, slur);
    OnSlur(slur);
}

void CQXReaderSpecificText::OnBarline(int kind)
{
    CQXReader::OnBarline(kind);
    stopped_ = true;
}

void CQXReaderSpecificText::OnClef(int shape, int step, int octave)
{
    CQXReader::OnClef(shape, step, octave);
    stopped_ = true;
}

void CQXReaderSpecificText::OnKeySignature(int key)
{
    CQXReader::OnKeySignature(key);
    stopped_ = true;
}

void CQXReaderSpecificText::OnTimeSignature(const FileExporting::CTimeSig& time, bool flag)
{
    CQXReader::OnTimeSignature(time, flag);
    stopped_ = true;
}

void CQXReaderSpecificText::OnStem(const CChordRecord& chord)
{
    CQXReader::OnStem(chord);
    stopped_ = true;
}

void CQXReaderSpecificText::OnRest(const CRestRecord& rest)
{
    CQXReader::OnRest(rest);
    stopped_ = true;
}

void CQXLyricList::Add(const CNiffDescriptionTextLyric& lyric)
{
    // Lines count from the top: a lyric below others goes on a later line.
    int line = 0;
    for (const auto& l : lyrics_)
        if (l.y > lyric.y)
            ++line;
    for (auto& l : lyrics_)
        if (l.verse >= line)
            ++l.verse;
    lyrics_.push_back(lyric);
    lyrics_.back().verse = uint8_t(line);
}

void CQXLyricList::OutputAll()
{
    // The list is in order of arrival, so each line is searched for by its number.
    const int count = Count();
    for (int line = 0; line < count; ++line)
        for (const auto& l : lyrics_)
            if (l.verse == line)
                OutputLyric(l);
}

void CMXMLLyricList::OutputLyric(const CNiffDescriptionTextLyric& lyric) { lyric.WriteDirection(xml_); }

void CQXReaderLyrics::OnText(CNiffDescriptionText& text)
{
    if (const CNiffDescriptionTextLyric* lyric = text.AsLyric())
        list_.Add(*lyric);
}

bool IsPercussionStaff(int staff, int* programOut)
{
    const bool valid = staff >= 0 && staff < PageStaffEntries;
    const int program = valid ? LookupInstrument(OutputPageData.staffNames[staff], nullptr, staff, nullptr,
                                                 nullptr, nullptr)
                              : 1;
    // The program is handed out even when the answer is false; a staff out of range gives 1.
    if (programOut)
        *programOut = program;
    if (!valid || StaffIsTab[staff])
        return false;
    return program >= 1000 || StaffLineCount[staff] < 4;
}

void CQXReaderDrumSoundEnumerator::EnumerateDrumSounds(uint8_t used[32], int32_t map[32])
{
    CheckOrThrowExportError(IsPercussionStaff(staff_));
    used_ = used;
    map_ = map;
    next_ = 1;
    for (int k = 0; k < 32; ++k) {
        used[k] = 0;
        map[k] = -1;
    }
    Run(0);
    int number = 1;
    // The run numbers positions as they are met; this pass renumbers them by index. Steps 3 and
    // then -2 get 1 and 2 at first, but end with index 10 as 1 and index 15 as 2.
    for (int k = 0; k < 32; ++k)
        map[k] = used[k] ? number++ : -1;
}

void CQXReaderDrumSoundEnumerator::OnNotehead(const CChordRecord& chord, int index)
{
    CQXReader::OnNotehead(chord, index);
    const int k = chord.heads[std::size_t(index)].step + 12;
    // Steps from -12 to 19 fit the tables; a head outside them fails the export.
    CheckOrThrowExportError(k >= 0 && k < 32);
    if (!used_[k]) {
        used_[k] = 1;
        map_[k] = next_++;
    }
}

int32_t CQXReaderDivisionsCalculator::CalculateDivisions()
{
    lcm_ = 1;
    Run(0);
    // lcm / gcd(lcm, 4): every duration, half-note triplets included, is a whole number of divisions.
    const int64_t divisions = lcm_ / std::gcd(lcm_, int64_t(4));
    // A lowest multiple of 12, from eighth-note triplets, gives 12 / 4 = 3 divisions; one of 2
    // gives 1.
    return int32_t(divisions < 1 ? 1 : divisions);
}

void CQXReaderDivisionsCalculator::Take(int voice, const CBeatCounter& duration)
{
    // The tuplet ratio comes first: a triplet eighth is 2/3 of 1/8, so its denominator is 12 and
    // not 8.
    const CBeatCounter scaled = symbols_.TupletRatio(voice) * duration;
    const int64_t d = scaled.Denominator();
    if (d > 0)
        lcm_ = std::lcm(lcm_, d);
    // Tuplets of unlike numbers could make the multiple grow without bound.
    CheckOrThrowExportError(lcm_ < (int64_t(1) << 28));
}

void CQXReaderDivisionsCalculator::OutputStem(const CChordRecord& chord)
{
    // Grace chords take no time in the bar, so they must not raise the divisions.
    if (!chord.grace)
        Take(chord.voice, chord.duration);
    CQXReader::OutputStem(chord);
}

void CQXReaderDivisionsCalculator::OutputRest(const CRestRecord& rest)
{
    Take(rest.voice, rest.duration);
    CQXReader::OutputRest(rest);
}
