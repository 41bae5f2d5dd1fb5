// The score indexer: one pass over every staff that records, per system and staff, where the
// system starts in the stream, its page, bars, per-bar time signatures and start time, made to
// agree across the staves; and where each page starts in the base staff's stream.
#pragma once

#include "export/QXReader.h"

#include <memory>
#include <vector>

struct CSystemRecord {
    int32_t page = 0;
    int32_t system = 0;
    int32_t staff = 0;
    FileExporting::CTimeSig startTimeSig;
    CBeatCounter start;
    CBeatCounter length;
    int64_t values[2] = {0, 0};
    int32_t firstBar = 1;
    int32_t barCount = 0;
    const uint8_t* position = nullptr;
    std::unique_ptr<CSystemRecord> next;
    CTimeSigQueue barTimeSigs;

    bool Matches(int s, int st, int p) const { return system == s && staff == st && (p == -1 || page == p); }
    FileExporting::CTimeSig BarTimeSig(int bar) const;
    const CBeatCounter& Length() const { return length; }
    int32_t BarCount() const { return barCount; }
    void SetBarTimeSigs(const CTimeSigQueue& q) { barTimeSigs = q; }
    void SetBars(int32_t count, const CBeatCounter& l)
    {
        barCount = count;
        length = l;
    }
    void SetStart(const FileExporting::CTimeSig& t, const CBeatCounter& s)
    {
        startTimeSig = t;
        start = s;
    }
    void Shift(const CBeatCounter& offset, int32_t bars)
    {
        start = start + offset;
        firstBar += bars;
    }
};

class CQXReaderIndexer : public CQXReader {
public:
    CQXReaderIndexer() = default;
    ~CQXReaderIndexer() override;

    void Index();
    CSystemRecord* FindSystem(int system, int staff, int page = -1) const;
    CBeatCounter SystemLength(int staff, int system) const;
    CSystemRecord* FirstNonEmptySystem(int system) const;
    int SystemsOnPage(int page) const;
    CBeatCounter LongestStaffOfSystem(int system, int32_t* barsOut) const;
    int32_t TotalBars() const { return totalBars_; }
    const uint8_t* PageStart(int page) const;
    int32_t SystemCount() const { return systemCounter_; }
    int32_t PageCount() const { return int32_t(pageStarts_.size()); }
    // The length of a pickup that opens the score: what the fullest staff holds in its first bar
    // when that is less than the bar's time signature; zero when the first bar is full or empty.
    const CBeatCounter& PickupLength() const { return pickup_; }

    void OnBarline(int kind) override;
    void OnTimeSignature(const FileExporting::CTimeSig& time, bool flag) override;
    void OnSystemStart() override;
    void OnPageBreak() override { ++pageCounter_; }
    void OnEndOfStream() override { stopped_ = true; }
    void OnTextRecord(int32_t a, int32_t b) override
    {
        values_[0] = a;
        values_[1] = b;
    }

private:
    void ComputeTotals();
    std::unique_ptr<CSystemRecord> head_;
    CSystemRecord* tail_ = nullptr;
    int32_t pageCounter_ = 0, systemCounter_ = 0;
    std::vector<const uint8_t*> pageStarts_;
    const uint8_t* systemPosition_ = nullptr;
    CBeatCounter systemStart_;
    FileExporting::CTimeSig startTimeSig_;
    FileExporting::CTimeSig barTimeSig_{0, 1};
    int32_t passStaff_ = 0;
    int32_t startBar_ = 1;
    int32_t totalBars_ = 0;
    int64_t values_[2] = {0, 0};
    CTimeSigQueue barTimeSigs_;
    CBeatCounter firstBarFill_, pickup_;
};

class CQXReaderIndexerBaseStaff : public CQXReader {
public:
    explicit CQXReaderIndexerBaseStaff(std::vector<const uint8_t*>& pageStarts) : pageStarts_(pageStarts) {}
    void Begin() { pageStart_ = startPosition_; }
    void OnPageBreak() override;
    void OnSystemStart() override {}
    void OnEndOfStream() override { stopped_ = true; }
    int32_t Recorded() const { return recorded_; }

private:
    std::vector<const uint8_t*>& pageStarts_;
    const uint8_t* pageStart_ = nullptr;
    int32_t recorded_ = 0;
};
