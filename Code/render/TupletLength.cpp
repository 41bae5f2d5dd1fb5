#include "TupletLength.h"

int SpannerLengthOf(const std::uint8_t* item) { return item[1] | ((item[2] & 0x3F) << 8); }
int TupletLengthOf(const std::uint8_t* item) { return SpannerLengthOf(item) * 8; }
int TupletNumberOf(const std::uint8_t* item) { return item[3] & 0x7F; }
bool TupletHasBracket(const std::uint8_t* item) { return item[3] & 0x80; }
int TupletWrittenLengthOf(const std::uint8_t* item) { return TupletNumberOf(item) * 8 * (item[4] + 1); }

int TupletRealLength(int n, int written)
{
    if (n < 2) return written;
    if ((n & (n - 1)) == 0 && n <= 256) return written * 3 / 2;
    int power = 1;
    for (int k = 0; k < 7 && power * 2 < n; ++k) power *= 2;
    return written * power / n;
}
