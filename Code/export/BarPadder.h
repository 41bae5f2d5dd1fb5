// Bar padding: the rests that fill a bar up to its time signature, from the smallest upward and
// never longer than one beat; CBarPadderNiff feeds them back into a reader as rest records.
#pragma once

#include "export/BeatCounter.h"

class CQXReader;
struct CReaderTimeline;

class CBarPadder {
public:
    virtual ~CBarPadder() = default;
    virtual void PadWithRest(CReaderTimeline& timeline, const CBeatCounter& duration, int voice) = 0;
    virtual void PadWithBarRest(CReaderTimeline& timeline, const CBeatCounter& duration, int voice) = 0;
    // Fills the timeline's current bar; gaps below the larger of 1/64 and minimumUnit stay open.
    void Pad(CReaderTimeline& timeline, const CBeatCounter& minimumUnit);
    // Fills it up to `length` only (a pickup's), with rests of the beat and less, never a bar rest.
    void PadTo(CReaderTimeline& timeline, const CBeatCounter& length, const CBeatCounter& minimumUnit);

private:
    void Fill(CReaderTimeline& timeline, const CBeatCounter& missing, const CBeatCounter& unit,
              const CBeatCounter& floor);
};

class CBarPadderNiff : public CBarPadder {
public:
    explicit CBarPadderNiff(CQXReader& reader) : reader_(reader) {}
    void PadWithRest(CReaderTimeline& timeline, const CBeatCounter& duration, int voice) override;
    void PadWithBarRest(CReaderTimeline& timeline, const CBeatCounter& duration, int voice) override;

private:
    CQXReader& reader_;
};
