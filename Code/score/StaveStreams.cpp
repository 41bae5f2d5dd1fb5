/*
 * Holds the per-staff tables and the page index, and steps through a stream item by item without
 * going past its end. StreamWalk measures an item on arriving at it, and More, Next and After all
 * rest on that length. BuildPageIndex uses such walks to fill PageStartTable, so the stave streams
 * must be loaded first.
 */
#include "score/StaveStreams.h"

#include "platform/Messages.h"

#include <cstring>

uint16_t StaffSpareA[72], StaffSpareB[72], StaffSpareC[72];
int32_t StaffLineCount[68];
uint16_t StaffIsSmall[72];
uint16_t StaffIsTextStaff[72];
uint16_t StaffIsTab[72];
int32_t PageStartTable[MaxScorePages][PageStartColumns];
int32_t ScorePageCount = 0;
int32_t CurrentScorePage = 0;

void ResetScoreStreamState()
{
    std::memset(StaffSpareA, 0, sizeof StaffSpareA);
    std::memset(StaffSpareB, 0, sizeof StaffSpareB);
    std::memset(StaffSpareC, 0, sizeof StaffSpareC);
    std::memset(StaffLineCount, 0, sizeof StaffLineCount);
    std::memset(StaffIsSmall, 0, sizeof StaffIsSmall);
    std::memset(StaffIsTextStaff, 0, sizeof StaffIsTextStaff);
    std::memset(StaffIsTab, 0, sizeof StaffIsTab);
    std::memset(PageStartTable, 0, sizeof PageStartTable);
    ScorePageCount = 0;
    CurrentScorePage = 0;
}

StreamWalk::StreamWalk(const uint8_t* data, int32_t length, int32_t from, int slot, int version)
    : data_(data), length_(data ? length : 0), offset_(from < 0 ? 0 : from), slot_(slot), version_(version)
{
    Measure();
}

// A length of 0 stands for both the end and a damaged item, so More() is false in either case;
// damaged_ tells them apart.
void StreamWalk::Measure()
{
    itemLength_ = 0;
    if (offset_ >= length_)
        return;
    itemLength_ = StreamItemLengthWithinForVersion(data_, length_, offset_,
                                                   version_ < 0 ? int(FileFormatVersion) : version_);
    if (itemLength_ == 0) {
        damaged_ = true;
        NoteStreamDamage(slot_, offset_);
    }
}

void StreamWalk::Next()
{
    // After the end or damage the walk stays where it is, so Offset() still gives the stopping
    // point.
    if (itemLength_ <= 0)
        return;
    offset_ += itemLength_;
    Measure();
}

int StreamWalk::After() const
{
    const int32_t next = offset_ + itemLength_;
    return next < length_ ? data_[next] : -1;
}

bool BuildPageIndex()
{
    // Rows of an earlier, longer score must not outlive it.
    std::memset(PageStartTable, 0, sizeof PageStartTable);
    ScorePageCount = 1;
    bool intact = true;
    for (int s = 0; s < UsedStreamSlots; ++s) {
        PageStartTable[0][s] = 0;
        const int32_t length = StaveStreamTable.lengths[s];
        if (length <= 0)
            continue;
        int page = 1;
        StreamWalk w(StaveStreamTable.data[s], length, 0, s);
        for (; w.More(); w.Next()) {
            // A page break right before the end item opens no page: breaks at 40 and 90 with the
            // end item at 91 give starts 0 and 41, so two pages.
            if (w.First() != PageBreakItem || w.After() == EndOfStreamItem)
                continue;
            if (page >= MaxScorePages) {
                reportMessage(nullptr, "ER_pgovld");
                return false;
            }
            PageStartTable[page][s] = w.Offset() + 1;
            // The stream with the most pages sets the score's page count.
            if (ScorePageCount < page + 1)
                ScorePageCount = page + 1;
            ++page;
        }
        if (w.Damaged())
            intact = false;
    }
    return intact;
}
