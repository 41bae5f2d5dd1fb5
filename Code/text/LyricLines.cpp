#include "text/LyricLines.h"

#include <algorithm>
#include <vector>

namespace {

struct Span {
    bool hasChars = false;
    int32_t left = 0, right = 0;
};

}  // namespace

void MarkOcrLyricLines(const OcrCharRecord* chars, TextLine* lines, int32_t lineCount, const StaffEntry* staves,
                       int32_t staveCount, int32_t dpi, bool readLyrics)
{
    for (int32_t l = 0; l < lineCount; ++l)
        lines[l].flags &= ~kLyricLineFlag;
    if (!readLyrics)
        return;
    std::vector<Span> spans(size_t(std::max(lineCount, 0)));
    for (int32_t l = 0, first = 0; l < lineCount; ++l) {
        const int32_t end = std::clamp(int32_t(lines[l].end), first, kOcrCharCapacity);
        if (end > first)
            spans[size_t(l)] = Span{true, chars[first].left, chars[end - 1].right};
        first = end;
    }
    const auto underSpan = [&](int32_t l, const StaffEntry& s) {
        return s.left < spans[size_t(l)].left && spans[size_t(l)].right < s.right;
    };
    for (int32_t j = 0; j < lineCount; ++j) {
        if (!spans[size_t(j)].hasChars)
            continue;
        const int32_t A = lines[j].baselineRow, B = lines[j].topRow;
        const StaffEntry* stave = nullptr;
        for (int32_t i = 0; i < staveCount && !stave; ++i)
            if (underSpan(j, staves[i]) && B >= staves[i].bottom && A < staves[i].bottom + dpi / 2)
                stave = &staves[i];
        if (!stave)
            continue;
        const auto beside = [&](int32_t l) {
            if (l == j || !spans[size_t(l)].hasChars || !underSpan(l, *stave))
                return false;
            const int32_t Al = lines[l].baselineRow, Bl = lines[l].topRow;
            if (!(Bl < A && Al > B))
                return false;
            // A line without height has no ratio to compare: it is no neighbour.
            if (Al - Bl <= 0)
                return false;
            const double ratio = double(A - B) / double(Al - Bl);
            return ratio > 0.55 && ratio < 1.8;
        };
        int32_t count = 1;
        for (int32_t l = 0; l < lineCount; ++l)
            count += beside(l);
        if (count < 3)
            continue;
        lines[j].flags |= kLyricLineFlag;
        for (int32_t l = 0; l < lineCount; ++l)
            if (beside(l))
                lines[l].flags |= kLyricLineFlag;
    }
}
