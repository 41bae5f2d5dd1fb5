// Names of scanned pages (the default name that continues the numbering of earlier scans, the
// user's answer made safe for a file name), the row length of a scan and the checked reading of
// a raw scan file dropped into the score library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The stem that means "make a score-number stem" (start-up, score discarded).
extern const char16_t* const ScanDefaultStem;

// The texts that the default name takes from the message tables.
struct ScanNameTexts {
    std::u16string space;      // "MGS_space"
    std::u16string scoreStem;  // "MGS_SCORE_"
    std::u16string comma;      // "MGS_comma"
    std::u16string page;       // "MGS_PAGE_"
};

// The score-number stem: the score text, one more than the largest number after it in any name,
// then comma and page texts (at most 39 characters).
std::u16string MakeScoreNumberStem(const std::vector<std::u16string>& names, const ScanNameTexts& texts);
// The default name for the next scanned page: the stem, the kept blanks (as the space text) and
// the next number. A stem that would push the name past the page name field is cut.
std::u16string MakeDefaultScanName(const std::vector<std::u16string>& names, std::u16string stem,
                                   const ScanNameTexts& texts, int nameUnits = 256);
// The user's answer with every double quote, apostrophe, slash, colon and backslash an underscore.
std::u16string CleanScannedName(std::u16string answer);

// Bytes in one row of a scan, rounded up to a multiple of 4 (0 for an unknown depth).
int32_t ScanRowBytes(int32_t width, int32_t bits);

// A raw scan file: five 32-bit little-endian values, then height rows of ScanRowBytes each.
struct RawScan {
    int32_t bits = 0, width = 0, height = 0, dpi = 0;
    int32_t rowBytes = 0;
    std::vector<uint8_t> rows;   // height * rowBytes, as stored in the file
};
enum class RawScanResult { Ok, Missing, BadDepth, BadSize };
// Reads and checks the file: the depth must be 1, 4 or 8 and the header's size must be covered by
// the file's length before anything is allocated.
RawScanResult ReadRawScanFile(const std::string& path, RawScan& out);
// The rows made ready for a page image: 8-bit rows inverted, 1-bit rows with the bit order of
// every byte reversed, 4-bit rows as they are.
void ConvertRawScanRows(RawScan& scan);
