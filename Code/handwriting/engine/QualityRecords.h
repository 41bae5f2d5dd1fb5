// Quality records: one rule that merges ratings of 0 to 100 (50 neutral: below pulls down, above
// pushes up), pairwise and over a collection, and the quality of a set of the construct map's
// candidates given as a bit mask.
#pragma once
#include <cstdint>
#include <vector>

class TConstructMap;
struct TConstructMapEntry;

class TQMRecord
{
public:
    TQMRecord() = default;
    TQMRecord(int q) : m_quality(int16_t(q)) {}
    TQMRecord(const TQMRecord&) = default;
    TQMRecord& operator=(const TQMRecord&) = default;
    virtual ~TQMRecord() = default;
    int16_t Get() const { return m_quality; }

private:
    int16_t m_quality = 0x7fff;
};

TQMRecord TQMCombine(const TQMRecord& a, const TQMRecord& b);

class TQMAggregate : public std::vector<TQMRecord>
{
public:
    virtual ~TQMAggregate() = default;
    void Add(int quality) { emplace_back(quality); }
    // Highest first, folded pairwise; reorders the records. Unset (0x7fff) when empty.
    TQMRecord GetCombined();
};

int16_t TQMQualityOfMask(TConstructMap& map, uint32_t mask);
int16_t TQMQualityOfMaskWith(TConstructMap& map, TConstructMapEntry& e, uint32_t m2, uint32_t m);
