/*
 * Produces the NIFF content in two passes over the same page plan: the first gathers the texts
 * into a NiffStringList, the second writes the symbols. PlanNiffPages decides for both passes
 * which pages and base-staff texts take part, and that keeps the list's cursor in step with the
 * data. The setup section has to run between them, because it stores the strings and settles their
 * offsets. While WriteNiffScore runs, a SinkNodeOutput is the installed node output, and a failed
 * write or check leaves through an exception.
 */
#include "export/NiffExport.h"

#include "export/MusicXMLExport.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/ItemTests.h"
#include "score/PageData.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <vector>

namespace {

// Every chunk the writer, the symbol states and the text descriptions write goes into the sink;
// the first failed write ends the export.
class SinkNodeOutput : public NiffNodeOutput {
public:
    // The sink is only referred to and must outlive this object. The output installed before is
    // remembered here and put back by the destructor, also when an exception unwinds, so nested
    // objects must end in reverse order.
    explicit SinkNodeOutput(NiffSink& sink) : sink_(sink), previous_(InstalledNiffNodeOutput())
    {
        InstallNiffNodeOutput(this);
    }
    ~SinkNodeOutput() override { InstallNiffNodeOutput(previous_); }
    // A copy's destructor would put the previous output back while the original is still in use.
    SinkNodeOutput(const SinkNodeOutput&) = delete;
    SinkNodeOutput& operator=(const SinkNodeOutput&) = delete;
    void WriteChunk(const char code[5], std::initializer_list<int64_t> fields) override
    {
        CheckOrThrowExportError(sink_.Chunk(code, fields), NiffWriteFailed);
    }
    void WriteTag(int tag, std::initializer_list<int64_t> values) override
    {
        CheckOrThrowExportError(sink_.Tag(tag, values), NiffWriteFailed);
    }

private:
    NiffSink& sink_;
    NiffNodeOutput* previous_;
};

// Turns a false from the sink into the write-failure exception. The checks in this file that pass
// no NiffWriteFailed guard the consistency of the score data instead.
void Check(bool written) { CheckOrThrowExportError(written, NiffWriteFailed); }

// The systems of one page and where its base-staff texts start (null: none to read).
struct NiffPagePlan {
    int32_t firstSystem = 0;
    int32_t systemCount = 0;
    bool hasContent = false;
    const uint8_t* baseStart = nullptr;
};

// A missing record counts as empty, the same as a record of zero length. A true answer therefore
// also promises that FindSystem is not null for this pair.
bool StaffHasContent(const CQXReaderIndexer& indexer, int system, int staff)
{
    const CSystemRecord* r = indexer.FindSystem(system, staff);
    return r && r->Length().IsNonZero();
}

int FirstStaffWithContent(const CQXReaderIndexer& indexer, int system)
{
    // Staff 0 is the base stream and never a candidate, which leaves 0 free to mean that every
    // staff is empty.
    for (int s = 1; s < ScoreStaffCount(); ++s)
        if (StaffHasContent(indexer, system, s))
            return s;
    return 0;
}

// Both passes walk the pages the same way, so the texts meet in the same order. The page after
// the last page break is a page too; a page whose systems are all empty is not written, and its
// base-staff texts are not read.
std::vector<NiffPagePlan> PlanNiffPages(const CQXReaderIndexer& indexer)
{
    std::vector<NiffPagePlan> pages;
    for (int i = 0; i < indexer.SystemCount(); ++i) {
        // Staff 1 decides which page a system belongs to, so each system needs a record for it.
        const CSystemRecord* r = indexer.FindSystem(i, 1);
        CheckOrThrowExportError(r != nullptr && r->page >= 0);
        // Pages without systems get an entry too, so that the index equals the page number. If
        // only page 0 exists and a system lies on page 2, pages 1 and 2 are added, and page 1
        // stays without content.
        while (int(pages.size()) <= r->page) {
            NiffPagePlan p;
            p.firstSystem = i;
            pages.push_back(p);
        }
        NiffPagePlan& page = pages[std::size_t(r->page)];
        if (page.systemCount == 0)
            page.firstSystem = i;
        // The systems of a page must follow each other without a gap: a page that starts at system
        // 3 and has two so far accepts only system 5. Going back to an earlier page fails here.
        CheckOrThrowExportError(page.firstSystem + page.systemCount == i);
        ++page.systemCount;
        if (FirstStaffWithContent(indexer, i) != 0)
            page.hasContent = true;
    }
    const uint8_t* base = StaveStreamTable.data[0];
    const bool hasBase = base && StaveStreamTable.lengths[0] > 0;
    for (std::size_t p = 0; p < pages.size() && hasBase; ++p) {
        if (!pages[p].hasContent)
            continue;
        const uint8_t* start = indexer.PageStart(int(p));
        // The indexer answers the stream's start for a page it holds no start for.
        if (p == 0 || start != base)
            pages[p].baseStart = start;
    }
    return pages;
}

} // namespace

void CollectNiffStrings(CQXReaderIndexer& indexer, NiffStringList& list)
{
    indexer.Index();
    const int staves = ScoreStaffCount();
    // Two entries per staff, the name and then the short name; the setup section takes them back
    // in the same pairs.
    for (int s = 1; s < staves; ++s) {
        const TCHAR* name = OutputPageData.staffNames[s];
        list.Append(name);
        list.Append(MakeShortInstrumentName(name));
    }
    CQXReaderStrings reader(list);
    for (const NiffPagePlan& page : PlanNiffPages(indexer)) {
        if (!page.hasContent)
            continue;
        // The base-staff texts go ahead of the page's staves, because the data pass reads them
        // inside the first staff with content, before that staff's own symbols.
        if (page.baseStart) {
            reader.Reset({});
            reader.Start(page.baseStart, 0);
            reader.CollectStrings();
        }
        for (int i = page.firstSystem; i < page.firstSystem + page.systemCount; ++i)
            for (int s = 1; s < staves; ++s) {
                // The data pass does not read the symbols of an empty staff, so none of its texts
                // may enter the list.
                if (!StaffHasContent(indexer, i, s))
                    continue;
                PrepareNiffStaffRun(reader, *indexer.FindSystem(i, s), s);
                reader.CollectStrings();
            }
    }
}

void WriteNiffSetupSection(NiffSink& sink, NiffStringList& list)
{
    Check(sink.StartList("NIFF"));
    Check(sink.StartList("setp"));
    Check(sink.StoreDefaultChunkLengths());
    Check(sink.NiffInfo("6b", 2, 1, 100, -1));
    // The offsets are those of the encoded texts, known before any part points at them.
    const std::vector<std::string> texts = list.MakeNarrowArray();
    Check(sink.StartList("prts"));
    // The names were appended first, so the parts read from the front of the list.
    list.Rewind();
    // Parts are numbered from 0 and staves from 1. With a staff count of 3, parts 0 and 1 are
    // written for staves 1 and 2.
    for (int k = 0; k + 1 < ScoreStaffCount(); ++k) {
        const NiffStringEntry* name = list.Next();
        const NiffStringEntry* shortName = list.Next();
        CheckOrThrowExportError(name && shortName);
        const PartInstrumentInfo info = GetPartInstrumentInfo(k + 1, nullptr);
        Check(sink.Chunk("part", {k, name->offset, shortName->offset, 1, -1, -1, info.transposition}));
    }
    // Now just past the names, at the first text the data pass will ask for. The position is put
    // back after the offsets are taken over, so that pass starts there.
    const auto afterNames = list.Cursor();
    Check(sink.EndList());
    std::vector<int64_t> stored;
    Check(sink.StoreStrings(texts, stored));
    // The loop below takes one stored offset for each list entry, so the counts have to agree
    // first.
    Check(stored.size() == texts.size());
    // What the parts were written with must be where the texts went.
    std::size_t i = 0;
    // The part chunks are already written with the offsets worked out beforehand, so a difference
    // can no longer be corrected and ends the export.
    for (const NiffStringEntry& e : list.Entries())
        CheckOrThrowExportError(stored[i++] == e.offset, NiffWriteFailed);
    list.TakeStoredOffsets(stored);
    list.SetCursor(afterNames);
    Check(sink.EndList());
    Check(sink.StartList("data"));
}

void WriteNiffDataSection(NiffSink& sink, const CQXReaderIndexer& indexer, NiffStringList& list)
{
    // The writer is given pointers to the frame, the list and the sink, so all three have to live
    // as long as it reads the score.
    NiffLayoutFrame frame;
    frame.pageWidth = ScorePageWidth;
    frame.pageHeight = ScorePageHeight;
    frame.staffWidth = ScoreStaffWidth;
    frame.staffHeight = ScoreStaffHeight;
    CQXReaderWriter writer;
    writer.SetStringList(&list);
    writer.SetLayoutFrame(&frame);
    writer.SetSink(&sink);
    const int staves = ScoreStaffCount();
    for (const NiffPagePlan& page : PlanNiffPages(indexer)) {
        if (!page.hasContent)
            continue;
        writer.StartNiffPage();
        // Cleared at the first staff with content, so a page's base-staff texts are read once, in
        // the place where CollectNiffStrings listed them.
        bool baseUnread = page.baseStart != nullptr;
        // Position of the latest staff with content on this page, which an empty staff takes over;
        // it is 0, 0 until there is one.
        int64_t lastX = 0, lastY = 0;
        for (int i = page.firstSystem; i < page.firstSystem + page.systemCount; ++i) {
            const int first = FirstStaffWithContent(indexer, i);
            if (first == 0)
                continue;
            // The system is placed where its first staff with content stands. The record exists,
            // because that search has just found it.
            const CSystemRecord* lead = indexer.FindSystem(i, first);
            writer.StartNiffSystem(lead->values[0], lead->values[1]);
            for (int s = 1; s < staves; ++s) {
                const CSystemRecord* r = indexer.FindSystem(i, s);
                // Empty staves need a record as well, since it is handed to the writer for their
                // rests.
                CheckOrThrowExportError(r != nullptr);
                const bool small = StaffIsSmall[s] != 0;
                if (r->Length().IsNonZero()) {
                    lastX = r->values[0];
                    lastY = r->values[1];
                    writer.StartNiffStaff(lastX, lastY, s - 1, small);
                    if (baseUnread) {
                        writer.ReadNiffBaseStaffPage(page.baseStart, r->barTimeSigs);
                        baseUnread = false;
                    }
                    writer.ReadNiffStaffSystem(*r, s);
                } else {
                    // An empty staff keeps its place with a whole-bar rest in every bar.
                    writer.StartNiffStaff(lastX, lastY, s - 1, small);
                    // The empty staff has no bars of its own to count, so the number comes from
                    // the longest staff of the system.
                    int32_t bars = 0;
                    indexer.LongestStaffOfSystem(i, &bars);
                    writer.ReadNiffEmptyStaffSystem(*r, s, bars);
                }
                // Lyrics still waiting belong to this staff of this system.
                writer.FlushNiffLyrics();
                // Closes the staff; the two calls further down close the system and the page,
                // innermost first.
                writer.EndNiffList();
            }
            writer.EndNiffList();
        }
        writer.EndNiffList();
    }
    writer.FlushNiffLyrics();
    Check(sink.EndList());
    Check(sink.EndList());
}

void WriteNiffScore(NiffSink& sink)
{
    // Declared first and so destroyed last: chunks written outside the sink's own calls reach it
    // until the very end, and a throw still restores the earlier output.
    SinkNodeOutput output(sink);
    CQXReaderIndexer indexer;
    NiffStringList list;
    // This call also indexes the score, so the data section can use the indexer only after it.
    CollectNiffStrings(indexer, list);
    WriteNiffSetupSection(sink, list);
    WriteNiffDataSection(sink, indexer, list);
}
