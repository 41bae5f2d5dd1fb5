/*
 * Works out what a bar still lacks and hands it out as rests through the two virtual PadWith
 * methods. Pad gives an untouched bar one bar rest and sends any other gap to PadTo, which sets
 * the shortest rest allowed and starts the recursion in Fill. CBarPadderNiff makes a record of
 * each rest, passes it to the reader and then signals a new block.
 */
#include "export/BarPadder.h"

#include "export/QXReader.h"

void CBarPadder::Pad(CReaderTimeline& timeline, const CBeatCounter& minimumUnit)
{
    const CBeatCounter bar(timeline.timeSig.Numerator(), timeline.timeSig.Denominator());
    const CBeatCounter missing = bar - timeline.position;
    // A bar of no length (a 0/n time signature) or one already full takes nothing.
    if (!(missing > CBeatCounter()))
        return;
    if (missing >= bar) {
        PadWithBarRest(timeline, missing, timeline.lastVoice);
        return;
    }
    PadTo(timeline, bar, minimumUnit);
}

void CBarPadder::PadTo(CReaderTimeline& timeline, const CBeatCounter& length, const CBeatCounter& minimumUnit)
{
    const CBeatCounter missing = length - timeline.position;
    if (!(missing > CBeatCounter()))
        return;
    const CBeatCounter sixtyFourth(1, 64);
    const CBeatCounter floor = minimumUnit > sixtyFourth ? minimumUnit : sixtyFourth;
    Fill(timeline, missing, CBeatCounter(1, timeline.timeSig.Denominator()), floor);
}

// The recursion runs before the rest is emitted, so the smallest rest comes out first. At position
// 3/8 of a 4/4 bar 5/8 is missing: 1/4, 1/4 and 1/8 are split off in that order and emitted as
// 1/8, 1/4, 1/4.
void CBarPadder::Fill(CReaderTimeline& timeline, const CBeatCounter& missing, const CBeatCounter& unit,
                      const CBeatCounter& floor)
{
    if (missing < floor)
        return;
    CBeatCounter d = unit;
    while (d > missing && d >= floor)
        d = d / 2;
    if (d >= floor) {
        Fill(timeline, missing - d, d, floor);
        PadWithRest(timeline, d, timeline.lastVoice);
    }
}

namespace {
// Fill passes only 1/n rests, so the denominator alone decides; one outside the list, such as 12,
// gets 9.
uint8_t RestCodeOfDenominator(int64_t denominator)
{
    switch (denominator) {
    case 1: return 2;
    case 2: return 3;
    case 4: return 4;
    case 8: return 5;
    case 16: return 6;
    case 32: return 7;
    case 64: return 8;
    default: return 9;
    }
}
} // namespace

void CBarPadderNiff::PadWithRest(CReaderTimeline&, const CBeatCounter& duration, int voice)
{
    if (reader_.IsStopped())
        return;
    CRestRecord rest;
    rest.duration = duration;
    rest.voice = voice;
    rest.code = RestCodeOfDenominator(duration.Denominator());
    reader_.OnRest(rest);
    reader_.OnNewBlock();
}

void CBarPadderNiff::PadWithBarRest(CReaderTimeline&, const CBeatCounter& duration, int voice)
{
    if (reader_.IsStopped())
        return;
    CRestRecord rest;
    rest.duration = duration;
    rest.voice = voice;
    // The code is the same for a bar of any length, 3/4 included.
    rest.code = 2;
    rest.multiBar = 1;
    reader_.OnRest(rest);
    reader_.OnNewBlock();
}
