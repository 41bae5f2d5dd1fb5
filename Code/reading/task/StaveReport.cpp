/*
 * Decides whether staves on a page are drawn too small to read well and, when a text buffer is
 * given, writes a sentence that names them and recommends a scanning resolution. Stave heights
 * come from the caller's records or from the stave table of OutputPageData, the small ones are
 * collected by number, and the smallest height sets the advice. ReportText then joins message
 * pieces and numbers in the order the sentence needs, so the order of the calls is the wording.
 */
#include "reading/task/StaveReport.h"

#include "pages/PageStore.h"
#include "pages/SmallHelpers.h"
#include "platform/Messages.h"
#include "score/PageData.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int32_t kSmallStaveHeight = 19;
constexpr int32_t kHighestAdvice = 400;

struct StaveHeight {
    int32_t lines, height;
};

// Pieces are appended while there is room; the text always ends.
class ReportText {
public:
    // The caller keeps the buffer, which must hold kStaveReportUnits units.
    explicit ReportText(TCHAR* buffer) : buffer_(buffer) { buffer_[0] = 0; }
    void Append(const TCHAR* piece)
    {
        // Stopping one unit short of the buffer leaves room for the ending zero; a piece that does
        // not fit is cut.
        for (; *piece && length_ < kStaveReportUnits - 1; ++piece)
            buffer_[length_++] = *piece;
        buffer_[length_] = 0;
    }
    void Message(const char* key, int capacity = 256)
    {
        // Zeroed, so a lookup that writes nothing appends nothing.
        TCHAR piece[256] = {};
        if (capacity == 256)
            getMessage(key, piece, capacity);
        else
            lookupMessage(MessageTableReference, key, piece, capacity);
        Append(piece);
    }
    void Number(int32_t n)
    {
        // Room for the longest int32_t: a sign, ten digits and the ending zero.
        TCHAR digits[12] = {};
        FormatDecimalWide(digits, n);
        Append(digits);
    }

private:
    TCHAR* buffer_;
    int32_t length_ = 0;
};

constexpr int kShortPiece = 8, kSpacedHyphen = 16;

// Scales the resolution so that the smallest stave would be about 20 rows high, rounded to the
// nearest hundred. At 200 dpi a height of 15 gives 266, so 300; a height of 19 gives 210, which
// rounds to 200 and is raised to 300 because advice must exceed the present value.
int32_t AdvisedResolution(int32_t dpi, int32_t smallest)
{
    int32_t t = dpi * 20 / smallest;
    t = (t + 50) / 100 * 100;
    if (t <= dpi)
        t = dpi + 100;
    return std::min(t, kHighestAdvice);
}

}  // namespace

bool StaveReport(TCHAR* text, const TStaveRecord* records, int32_t count, int32_t resolution)
{
    std::vector<StaveHeight> staves;
    if (records) {
        for (int32_t i = 0; i < count; ++i)
            staves.push_back({records[i].lineCount, records[i].bottom - records[i].top});
    } else {
        // The count is clamped to the table's size before it is used as a bound.
        const int32_t n = std::clamp(OutputPageData.staffTableCount, 0, int32_t(PageStaffEntries));
        for (int32_t i = 0; i < n; ++i)
            staves.push_back({OutputPageData.staves[i].lineCount,
                              OutputPageData.staves[i].bottom - OutputPageData.staves[i].top});
    }
    std::vector<int32_t> small;
    int32_t smallest = kSmallStaveHeight;
    for (size_t i = 0; i < staves.size(); ++i)
        if (staves[i].lines >= 4 && staves[i].height <= kSmallStaveHeight) {
            small.push_back(int32_t(i) + 1);
            smallest = std::min(smallest, staves[i].height);
        }
    // A report is due only when it can recommend a resolution, so that no box shows a bare name.
    if (small.empty())
        return true;
    const int32_t dpi = resolution >= 0 ? resolution : OutputPageData.resolution;
    // A height of zero or less would otherwise be a divisor. At 400 dpi the cap makes the advice
    // equal to dpi, and the test below ends without a report.
    const int32_t advised = AdvisedResolution(dpi, std::max(1, smallest));
    if (dpi >= advised)
        return true;
    if (!text)
        return false;

    ReportText out(text);
    // A scanned page's path is the name it was given, not a file the user could look for.
    if (!ScanOrigin && CurrentImagePath[0]) {
        const TCHAR* leaf = CurrentImagePath;
        for (const TCHAR* c = CurrentImagePath; *c; ++c)
            if (*c == u'/')
                leaf = c + 1;
        out.Append(leaf);
        out.Message("MGS_spacedhyphen", kSpacedHyphen);
    }

    const bool one = small.size() == 1;
    if (small.size() == staves.size()) {
        out.Message("MGS_stalln");
        out.Message("MGS_space", kShortPiece);
    } else {
        out.Message(one ? "MGS_stave" : "MGS_staves");
        out.Message("MGS_space", kShortPiece);
        out.Number(small[0]);
        // Numbers inside a run are skipped and its last one follows a hyphen: 1, 2, 3, 5 comes out
        // as 1, hyphen, 3, comma, 5.
        for (size_t k = 1; k < small.size(); ++k) {
            const int32_t n = small[k], p = small[k - 1];
            const bool runGoesOn = k + 1 < small.size() && small[k + 1] == n + 1;
            if (n == p + 1 && runGoesOn)
                continue;
            out.Message(n == p + 1 ? "MGS_hyphen" : "MGS_commaspace", kShortPiece);
            out.Number(n);
        }
        out.Message("MGS_space", kShortPiece);
        out.Message(one ? "MGS_stisn" : "MGS_staren");
        out.Message("MGS_space", kShortPiece);
    }
    switch (advised) {
    case 400: out.Message("MGS_stres4"); break;
    case 300: out.Message("MGS_stres3"); break;
    case 200: out.Message("MGS_stres2"); break;
    default:
        out.Message("MGS_sttrsc");
        out.Number(advised);
        break;
    }
    out.Message("MGS_space", kShortPiece);
    out.Message(advised == 400 || advised == 300 || advised == 200 ? "MGS_stdarke2" : "MGS_stdarker");
    return false;
}
