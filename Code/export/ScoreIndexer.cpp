/*
 * Reads each stave's stream in turn and chains up one record per system and stave, so that later
 * code can look up where a system starts, how long it is and which bars it holds. While a stave is
 * read, the barline and time signature handlers gather values, and the system handler turns them
 * into a record and starts the next one. Once every stave has been read, the records are made to
 * agree with each other, and stream 0 is read for the page starts. The lookups walk the chain, so
 * they need Index() to have run.
 */
#include "export/ScoreIndexer.h"

#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"

namespace {
// 0/1 stands for a bar that brings no time signature of its own; a real one has a numerator above
// zero.
bool IsNone(const FileExporting::CTimeSig& t) { return t.Numerator() == 0 && t.Denominator() == 1; }
} // namespace

// A bar outside the stored range gives the same 0/1 as a bar without a change, so callers need no
// bounds check.
FileExporting::CTimeSig CSystemRecord::BarTimeSig(int bar) const
{
    if (bar >= 0 && bar < int(barTimeSigs.size()))
        return barTimeSigs[std::size_t(bar)];
    return FileExporting::CTimeSig(0, 1);
}

// The records form a chain; unlinking them one by one keeps a long score from a deep recursion.
CQXReaderIndexer::~CQXReaderIndexer()
{
    // The move empties next before the old record is deleted, so each deletion frees a single
    // record.
    while (head_)
        head_ = std::move(head_->next);
}

void CQXReaderIndexer::Index()
{
    const int staves = ScoreStaffCount();
    // Cleared once and not per stave, because the fill of bar 1 is the greatest over all staves.
    firstBarFill_ = pickup_ = CBeatCounter();
    for (int staff = 1; staff < staves; ++staff) {
        Reset({});
        Start(StaveStreamTable.data[staff], staff);
        passStaff_ = staff;
        // Both counters restart for each stave so that the same system gets the same number on
        // every stave; after the loop they hold the last stave's counts.
        pageCounter_ = systemCounter_ = 0;
        systemPosition_ = startPosition_;
        systemStart_ = CBeatCounter();
        startBar_ = 1;
        startTimeSig_ = FileExporting::CTimeSig(4, 4);
        barTimeSig_ = FileExporting::CTimeSig(0, 1);
        barTimeSigs_.clear();
        values_[0] = values_[1] = 0;
        Run(0);
    }
    // Needs the records of all staves, as it compares them system by system.
    ComputeTotals();
    pageStarts_.assign(std::size_t(pageCounter_), nullptr);
    if (staves > 0 && StaveStreamTable.data[0] && StaveStreamTable.lengths[0] > 0) {
        CQXReaderIndexerBaseStaff base(pageStarts_);
        base.Reset({});
        base.Start(StaveStreamTable.data[0], 0);
        // Must follow Start(), since it copies the start position as the start of page 0.
        base.Begin();
        base.Run(0);
    }
}

void CQXReaderIndexer::OnBarline(int kind)
{
    // Only bar 1 is measured, at the furthest point that the position or any voice has reached.
    if (timeline_.barNumber == 1) {
        CBeatCounter reached = timeline_.PositionSet() ? timeline_.position : CBeatCounter();
        for (const CVoiceClock& v : timeline_.voices)
            if (v.End() > reached)
                reached = v.End();
        if (reached > firstBarFill_)
            firstBarFill_ = reached;
    }
    // Queues one entry per finished bar, 0/1 if no signature came, so the index in the queue is
    // the bar's index within its system.
    barTimeSigs_.push_back(barTimeSig_);
    barTimeSig_ = FileExporting::CTimeSig(0, 1);
    CQXReader::OnBarline(kind);
}

void CQXReaderIndexer::OnTimeSignature(const FileExporting::CTimeSig& time, bool)
{
    barTimeSig_ = time;
    AdvancePosition(-1, false);
}

// Stores the system that has just ended, from values kept since the previous call, then sets those
// values up for the next. With startBar_ 5 and bar number 9 the record gets 4 bars.
void CQXReaderIndexer::OnSystemStart()
{
    auto record = std::make_unique<CSystemRecord>();
    record->page = pageCounter_;
    record->system = systemCounter_;
    record->staff = passStaff_;
    record->startTimeSig = startTimeSig_;
    record->start = systemStart_;
    record->firstBar = startBar_;
    record->length = timeline_.barStart - systemStart_;
    record->barCount = timeline_.barNumber - startBar_;
    record->values[0] = values_[0];
    record->values[1] = values_[1];
    record->position = systemPosition_;
    record->barTimeSigs = barTimeSigs_;
    CSystemRecord* added = record.get();
    if (tail_)
        tail_->next = std::move(record);
    else
        head_ = std::move(record);
    tail_ = added;

    systemStart_ = timeline_.barStart;
    startBar_ = timeline_.barNumber;
    ++systemCounter_;
    // The next system begins after the current item and after a page break that directly follows
    // it.
    const uint8_t* after = current_ + GetStreamItemLength(current_);
    if (after < streamEnd_ && after[0] == PageBreakItem)
        after += 1;
    systemPosition_ = after;
    startTimeSig_ = timeline_.timeSig;
    barTimeSigs_.clear();
}

CSystemRecord* CQXReaderIndexer::FindSystem(int system, int staff, int page) const
{
    for (CSystemRecord* r = head_.get(); r; r = r->next.get())
        if (r->Matches(system, staff, page))
            return r;
    return nullptr;
}

// A missing record raises an export error, so a zero result means a stave that is empty in this
// system.
CBeatCounter CQXReaderIndexer::SystemLength(int staff, int system) const
{
    const CSystemRecord* r = FindSystem(system, staff);
    CheckOrThrowExportError(r != nullptr);
    return r->length;
}

CSystemRecord* CQXReaderIndexer::FirstNonEmptySystem(int system) const
{
    for (int staff = 1; staff < ScoreStaffCount(); ++staff) {
        if (SystemLength(staff, system).IsNonZero())
            return FindSystem(system, staff);
    }
    return nullptr;
}

// Counts by stave 1 alone, which stands for all staves.
int CQXReaderIndexer::SystemsOnPage(int page) const
{
    int n = 0;
    for (int s = 0; s < systemCounter_; ++s)
        if (FindSystem(s, 1, page))
            ++n;
    return n;
}

// The longest stave must also have at least as many bars as the longest one before it, otherwise
// an export error is raised. On equal lengths the earlier stave is kept.
CBeatCounter CQXReaderIndexer::LongestStaffOfSystem(int system, int32_t* barsOut) const
{
    CBeatCounter greatest;
    int32_t bars = 0;
    bool first = true;
    for (int staff = 1; staff < ScoreStaffCount(); ++staff) {
        const CSystemRecord* r = FindSystem(system, staff);
        CheckOrThrowExportError(r != nullptr);
        if (first || r->length > greatest) {
            CheckOrThrowExportError(first || r->barCount >= bars);
            greatest = r->length;
            bars = r->barCount;
            first = false;
        }
    }
    if (barsOut)
        *barsOut = bars;
    return greatest;
}

void CQXReaderIndexer::ComputeTotals()
{
    const int staves = ScoreStaffCount();
    totalBars_ = 0;
    for (int s = 0; s < systemCounter_; ++s) {
        int32_t bars = 0;
        LongestStaffOfSystem(s, &bars);
        totalBars_ += bars;
    }
    // The staves agree on the bars' time signatures; a later staff wins.
    for (int s = 0; s < systemCounter_; ++s) {
        // The longest queue sets the size, so staves with fewer bars are filled up to it.
        std::size_t m = 0;
        for (int staff = 1; staff < staves; ++staff)
            if (const CSystemRecord* r = FindSystem(s, staff))
                m = std::max(m, r->barTimeSigs.size());
        CTimeSigQueue agreed(m, FileExporting::CTimeSig(0, 1));
        for (int staff = 1; staff < staves; ++staff)
            if (const CSystemRecord* r = FindSystem(s, staff))
                for (std::size_t k = 0; k < r->barTimeSigs.size(); ++k)
                    if (!IsNone(r->barTimeSigs[k]))
                        agreed[k] = r->barTimeSigs[k];
        for (int staff = 1; staff < staves; ++staff)
            if (CSystemRecord* r = FindSystem(s, staff))
                r->barTimeSigs = agreed;
    }
    // Carried from system to system: with 4/4 in force, the queue {0/1, 3/4, 0/1} gives 4/4 + 3/4
    // + 3/4 = 10/4.
    FileExporting::CTimeSig inForce(4, 4);
    CBeatCounter start;
    for (int s = 0; s < systemCounter_; ++s) {
        const CSystemRecord* first = FindSystem(s, 1);
        if (!first)
            continue;
        FileExporting::CTimeSig starting = inForce;
        if (!first->barTimeSigs.empty() && !IsNone(first->barTimeSigs.front()))
            starting = first->barTimeSigs.front();
        CBeatCounter length;
        for (const FileExporting::CTimeSig& t : first->barTimeSigs) {
            if (!IsNone(t))
                inForce = t;
            length = length + inForce;
        }
        const int32_t bars = int32_t(first->barTimeSigs.size());
        for (int staff = 1; staff < staves; ++staff)
            if (CSystemRecord* r = FindSystem(s, staff)) {
                // Empty staves keep their zero length, which FirstNonEmptySystem() relies on, but
                // still get the common start.
                if (r->length.IsNonZero())
                    r->SetBars(bars, length);
                r->SetStart(starting, start);
            }
        start = start + length;
    }
    // Bar 1 short on every staff is a pickup, written as long as the staves hold, not padded to a
    // full bar of rests.
    if (const CSystemRecord* first = FindSystem(0, 1)) {
        // Read after SetStart(), so a signature in bar 1 itself counts. In 4/4, a fullest stave
        // holding 1/4 gives a pickup of 1/4.
        const CBeatCounter bar(first->startTimeSig.Numerator(), first->startTimeSig.Denominator());
        if (firstBarFill_.IsNonZero() && firstBarFill_ < bar && totalBars_ > 1)
            pickup_ = firstBarFill_;
    }
}

// A page without a recorded start falls back to the beginning of stream 0.
const uint8_t* CQXReaderIndexer::PageStart(int page) const
{
    if (page >= 0 && page < int(pageStarts_.size()) && pageStarts_[std::size_t(page)])
        return pageStarts_[std::size_t(page)];
    return StaveStreamTable.data[0];
}

// A break closes a page, so the start stored here is that of the page now ending; the next page
// begins after the break item.
void CQXReaderIndexerBaseStaff::OnPageBreak()
{
    // More page breaks on the base staff than on the staves have no slot and are not kept.
    if (recorded_ < int32_t(pageStarts_.size()))
        pageStarts_[std::size_t(recorded_)] = pageStart_;
    ++recorded_;
    pageStart_ = current_ + GetStreamItemLength(current_);
}
