#include "score/PageData.h"

#include "reading/interpretation/StaveStreamTable.h"

PageData OutputPageData;
PageData ReadingPageData;

namespace {
// The page records read their streams through these tables from the start of the process.
struct AttachAtStart {
    AttachAtStart() { AttachPageStreamTables(); }
} attachAtStart;
} // namespace

void AttachPageStreamTables()
{
    OutputPageData.streamData = StaveStreamTable.data;
    OutputPageData.streamLengths = StaveStreamTable.lengths;
    ReadingPageData.streamData = ReadingStreamTable.data;
    ReadingPageData.streamLengths = ReadingStreamTable.lengths;
}
