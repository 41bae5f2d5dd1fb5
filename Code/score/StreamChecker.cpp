/*
 * Compares the staves' streams with one another and, on request, with the page index, and returns
 * one line of text per finding, or an empty string. Walk reduces a stream to its breaks, page
 * starts and end state. CheckStreams takes the first usable skeleton as reference and holds the
 * later ones against it, with Shape putting differences into words. The streams and the index are
 * only read, and the shared damage record is restored at the end.
 */
#include "score/StreamChecker.h"

#include "score/StaveStreams.h"

#include <cstdio>
#include <vector>

namespace {

struct Skeleton {
    std::vector<uint8_t> breaks;       // the system and page breaks in order
    std::vector<int32_t> pageStarts;   // offsets of pages 2, 3, ...
    bool damaged = false;
    int32_t damageOffset = 0;
    bool endsWithEnd = false;
};

// A negative version stands for the current FileFormatVersion in the end test below.
Skeleton Walk(const uint8_t* data, int32_t length, int slot, int version)
{
    Skeleton k;
    StreamWalk w(data, length, 0, slot, version);
    for (; w.More(); w.Next()) {
        const uint8_t b = w.First();
        if (b == SystemBreakItem || b == PageBreakItem)
            k.breaks.push_back(b);
        // A page break directly before the end item opens no further page. The break is one byte
        // long, so the next page starts at offset + 1.
        if (b == PageBreakItem && w.After() != EndOfStreamItem)
            k.pageStarts.push_back(w.Offset() + 1);
    }
    k.damaged = w.Damaged();
    k.damageOffset = w.Offset();
    // The last byte must also be measured as a one-byte item, not merely have the right value.
    k.endsWithEnd = !k.damaged && length > 0 && data[length - 1] == EndOfStreamItem &&
                    StreamItemLengthWithinForVersion(data, length, length - 1,
                                                     version < 0 ? int(FileFormatVersion) : version) == 1;
    return k;
}

std::string Shape(const Skeleton& k)
{
    // e.g. "2 pages, systems 3,1"
    std::string s;
    // Counting from 1 and printing systems - 1 gives the number of system breaks per page. Three
    // system breaks, a page break, one system break and a page break give "2 pages, systems 3,1".
    int systems = 1, pages = 0;
    std::string counts;
    for (uint8_t b : k.breaks) {
        if (b == SystemBreakItem) {
            ++systems;
        } else {
            counts += (counts.empty() ? "" : ",") + std::to_string(systems - 1);
            systems = 1;
            ++pages;
        }
    }
    // System breaks behind the last page break belong to a page not yet closed, marked with a
    // plus: "3,1+".
    if (systems > 1)
        counts += (counts.empty() ? "" : ",") + std::to_string(systems - 1) + "+";
    return std::to_string(pages) + " pages, systems " + (counts.empty() ? "-" : counts);
}

bool HasSystemBreaks(const Skeleton& k)
{
    for (uint8_t b : k.breaks)
        if (b == SystemBreakItem)
            return true;
    return false;
}

// Counts page breaks, including one just before the end, so it can differ from the number of page
// starts.
int PageCount(const Skeleton& k)
{
    int pages = 0;
    for (uint8_t b : k.breaks)
        pages += b == PageBreakItem;
    return pages;
}

void Add(std::string& out, const std::string& line) { out += line + "\n"; }

} // namespace

std::string CheckStreams(uint8_t* const* data, const int32_t* lengths, int first, int last, bool checkIndex,
                         int version)
{
    std::string out;
    const StreamDamageRecord savedDamage = LastStreamDamage;
    int reference = -1;
    Skeleton ref;
    int largestPages = 1;
    int textPages = -1;
    for (int s = first; s <= last; ++s) {
        if (lengths[s] <= 0)
            continue;
        if (!data[s]) {
            Add(out, "slot " + std::to_string(s) + ": length " + std::to_string(lengths[s]) + " without data");
            continue;
        }
        const Skeleton k = Walk(data[s], lengths[s], s, version);
        // A damaged stream gets this one line and is left out of the comparisons, since its
        // skeleton stops at the damage. The offset is printed in hexadecimal: 300 appears as 012C.
        if (k.damaged) {
            char at[16];
            std::snprintf(at, sizeof at, "%04X", unsigned(k.damageOffset));
            Add(out, "slot " + std::to_string(s) + ": item at " + at + " runs past the end");
            continue;
        }
        if (!k.endsWithEnd)
            Add(out, "slot " + std::to_string(s) + ": does not end with 0x90");
        // Slot 0 with system breaks is treated like a staff and may even become the reference.
        if (s == 0 && !HasSystemBreaks(k)) {
            // The page-text stream as the reading writes it has no systems: only its pages count.
            textPages = PageCount(k);
        } else if (reference < 0) {
            reference = s;
            ref = k;
        } else if (k.breaks != ref.breaks) {
            Add(out, "slot " + std::to_string(s) + ": " + Shape(k) + ", slot " + std::to_string(reference) + ": " +
                         Shape(ref));
        }
        const int pages = int(k.pageStarts.size()) + 1;
        if (pages > largestPages)
            largestPages = pages;
        if (!checkIndex)
            continue;
        if (PageStartTable[0][s] != 0)
            Add(out, "slot " + std::to_string(s) + ": page 1 starts at 0, index says " +
                         std::to_string(PageStartTable[0][s]));
        // Page 1 has no entry in pageStarts, so table row p is compared with element p - 1: row 1,
        // which is page 2, with the first element.
        for (int p = 1; p < pages && p < MaxScorePages; ++p)
            if (PageStartTable[p][s] != k.pageStarts[p - 1])
                Add(out, "slot " + std::to_string(s) + ": page " + std::to_string(p + 1) + " starts at " +
                             std::to_string(k.pageStarts[p - 1]) + ", index says " +
                             std::to_string(PageStartTable[p][s]));
    }
    // Done after the loop because slot 0 comes before the stream that serves as reference.
    if (textPages >= 0 && reference >= 0 && textPages != PageCount(ref))
        Add(out, "slot 0: " + std::to_string(textPages) + " pages, slot " + std::to_string(reference) + ": " +
                     Shape(ref));
    if (checkIndex && reference >= 0 && ScorePageCount != largestPages)
        Add(out, "page count " + std::to_string(largestPages) + ", index says " + std::to_string(ScorePageCount));
    // Checking is not walking for real: leave the damage record as the last real walk left it.
    LastStreamDamage = savedDamage;
    return out;
}

std::string CheckScoreStreams()
{
    return CheckStreams(StaveStreamTable.data, StaveStreamTable.lengths, 0, UsedStreamSlots - 1, true);
}
