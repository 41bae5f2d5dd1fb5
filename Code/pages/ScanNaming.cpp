/*
 * Proposes names for scanned pages from the names already in use, and reads raw scan files into
 * padded pixel rows. Naming finds the highest number behind a stem and answers one more, building
 * the stem itself when the caller passes the default marker. The raw reader checks the header
 * against the file's length before it takes memory; the conversion then changes the rows in place,
 * going by the depth the reader stored.
 */
#include "pages/ScanNaming.h"

#include "pages/SmallHelpers.h"

#include <cstdio>
#include <fstream>

const char16_t* const ScanDefaultStem = u"!*Use*Default*!";

namespace {

bool StartsWith(const std::u16string& text, const std::u16string& prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::u16string Decimal(int64_t value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// Digits as a number that stops growing at a billion, so a long run of digits cannot overflow.
int64_t DigitsValue(const std::u16string& text, size_t from, size_t count)
{
    int64_t value = 0;
    for (size_t i = from; i < from + count; ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > 1000000000)
            value = 1000000000;
    }
    return value;
}

} // namespace

std::u16string MakeScoreNumberStem(const std::vector<std::u16string>& names, const ScanNameTexts& texts)
{
    int64_t largest = 0;
    for (const std::u16string& name : names) {
        if (!StartsWith(name, texts.scoreStem))
            continue;
        size_t digits = 0;
        const size_t from = texts.scoreStem.size();
        // At most eight digits count, so a name with a longer run is valued by its first eight.
        // Names numbered 3 and 7 give 8; with no numbered name the result is 1.
        while (digits < 8 && from + digits < name.size() && IsDigitChar(name[from + digits]))
            ++digits;
        if (digits > 0 && DigitsValue(name, from, digits) > largest)
            largest = DigitsValue(name, from, digits);
    }
    std::u16string stem = texts.scoreStem + Decimal(largest + 1) + texts.comma + texts.page;
    if (stem.size() > 39)
        stem.resize(39);
    return stem;
}

std::u16string MakeDefaultScanName(const std::vector<std::u16string>& names, std::u16string stem,
                                   const ScanNameTexts& texts, int nameUnits)
{
    // The marker is replaced before the search, since the names are matched against the final
    // stem.
    if (stem == ScanDefaultStem)
        stem = MakeScoreNumberStem(names, texts);
    int64_t highest = 0;
    size_t keptBlanks = 0;
    bool numbered = false, bare = false;
    for (const std::u16string& name : names) {
        if (!StartsWith(name, stem))
            continue;
        size_t at = stem.size(), blanks = 0;
        while (at < name.size() && IsSpaceChar(name[at])) {
            ++at;
            ++blanks;
        }
        // The stem alone, or followed by nothing but blanks, is noted as bare and has no number to
        // compare.
        if (at == name.size()) {
            bare = true;
            continue;
        }
        size_t end = at;
        while (end < name.size() && IsDigitChar(name[end]))
            ++end;
        // Text after the digits means another naming pattern, so the name does not count.
        if (end != name.size())
            continue;
        const int64_t value = DigitsValue(name, at, end - at);
        // With >= a number of 0 still counts as numbered, and among equal numbers the last name
        // decides how many blanks are copied.
        if (value >= highest) {
            highest = value;
            keptBlanks = blanks;
            numbered = true;
        }
    }
    if (highest > 999)
        highest = 999;
    // A bare name stands for number 1, so the next page gets one blank and 2. With no match at all
    // the tail is a plain 1 without a blank.
    if (bare && !numbered && !stem.empty()) {
        highest = 1;
        keptBlanks = 1;
    }
    std::u16string tail;
    for (size_t i = 0; i < keptBlanks; ++i)
        tail += texts.space;
    tail += Decimal(highest + 1);
    // The page name field holds nameUnits units with its terminator: the stem gives way.
    const size_t room = nameUnits > 0 ? size_t(nameUnits - 1) : 0;
    // With 40 units the room is 39: a 39-unit stem and a 3-unit tail cut the stem to 36, keeping
    // the number whole.
    if (stem.size() + tail.size() > room)
        stem.resize(tail.size() < room ? room - tail.size() : 0);
    std::u16string name = stem + tail;
    if (name.size() > room)
        name.resize(room);
    return name;
}

std::u16string CleanScannedName(std::u16string answer)
{
    for (char16_t& c : answer)
        if (c == u'"' || c == u'\'' || c == u'/' || c == u':' || c == u'\\')
            c = u'_';
    return answer;
}

int32_t ScanRowBytes(int32_t width, int32_t bits)
{
    int64_t bytes = 0;
    switch (bits) {
    case 1: bytes = (int64_t(width) + 7) / 8; break;
    // Four-bit rows are counted in groups of eight pixels, four bytes each: 10 pixels take 8
    // bytes.
    case 4: bytes = ((int64_t(width) + 7) / 8) * 4; break;
    case 8: bytes = width; break;
    case 24: bytes = 3 * int64_t(width); break;
    default: return 0;
    }
    // Rows are padded to a multiple of 4 bytes, so 10 pixels at 1 bit go from 2 bytes to 4. A
    // width too large for the result gives 0, as an unknown depth does.
    bytes = (bytes + 3) & ~int64_t(3);
    return bytes > INT32_MAX ? 0 : int32_t(bytes);
}

RawScanResult ReadRawScanFile(const std::string& path, RawScan& out)
{
    out = RawScan{};
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return RawScanResult::Missing;
    const int64_t length = int64_t(file.tellg());
    file.seekg(0);
    uint8_t header[20];
    if (length < 20 || !file.read(reinterpret_cast<char*>(header), 20))
        return RawScanResult::BadSize;
    int32_t values[5];
    // The header is five little-endian 32-bit values, put together byte by byte so the host's byte
    // order does not matter. The fifth is not used.
    for (int i = 0; i < 5; ++i)
        values[i] = int32_t(uint32_t(header[4 * i]) | uint32_t(header[4 * i + 1]) << 8 |
                            uint32_t(header[4 * i + 2]) << 16 | uint32_t(header[4 * i + 3]) << 24);
    out.bits = values[0];
    out.width = values[1];
    out.height = values[2];
    out.dpi = values[3];
    if (out.bits != 1 && out.bits != 4 && out.bits != 8)
        return RawScanResult::BadDepth;
    if (out.width <= 0 || out.height <= 0 || out.dpi <= 0)
        return RawScanResult::BadSize;
    out.rowBytes = ScanRowBytes(out.width, out.bits);
    // The product is taken in 64 bits and held against the bytes after the header, so a false size
    // cannot cause a huge allocation. Extra bytes at the end are accepted.
    if (out.rowBytes <= 0 || int64_t(out.rowBytes) * out.height > length - 20)
        return RawScanResult::BadSize;
    out.rows.resize(size_t(out.rowBytes) * size_t(out.height));
    if (!file.read(reinterpret_cast<char*>(out.rows.data()), std::streamsize(out.rows.size())))
        return RawScanResult::BadSize;
    return RawScanResult::Ok;
}

// Inverts 8-bit samples (0 becomes 255) and mirrors the bit order of 1-bit bytes (0x03 becomes
// 0xC0); 4-bit rows stay as they are. Padding bytes change too. A second call would undo the
// first, so run it once per scan.
void ConvertRawScanRows(RawScan& scan)
{
    for (uint8_t& byte : scan.rows) {
        if (scan.bits == 8) {
            byte = uint8_t(~byte);
        } else if (scan.bits == 1) {
            uint8_t reversed = 0;
            for (int b = 0; b < 8; ++b)
                if (byte & (1u << b))
                    reversed |= uint8_t(0x80u >> b);
            byte = reversed;
        }
    }
}
