// TCHAR: the core's 16-bit text unit (one UTF-16 code unit); strings end at the first 0 unit.
// Holders that lend a wide (32-bit) copy to C library calls, 8-bit conversions, comparisons,
// character tests, search, number lists and the digit look-alike repair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

typedef char16_t TCHAR;

// Length in units up to the terminator; a null string has length 0.
inline std::size_t TCharLength(const TCHAR* s)
{
    std::size_t n = 0;
    if (s)
        while (s[n])
            ++n;
    return n;
}

// ---- Holders: each lives on the stack around one C library call. -----------------------------

// Read-only wide copy. A count below 1 copies the string and its terminator; an explicit count
// copies exactly that many units. Units are zero-extended; surrogate pairs are not combined.
class TCharToWChar
{
public:
    TCharToWChar(const TCHAR* text, int count = 0);
    ~TCharToWChar();
    TCharToWChar(const TCharToWChar&) = delete;
    TCharToWChar& operator=(const TCharToWChar&) = delete;
    wchar_t* Get() const { return wide_; }

private:
    wchar_t* wide_ = nullptr;
};

// In/out wide copy of a TCHAR buffer; written back on destruction (see WCharToTChar).
// A capacity below 1 means 2048 units and copies the current string.
class TCharWCharInOut
{
public:
    TCharWCharInOut(TCHAR* buffer, int capacity = 0);
    ~TCharWCharInOut();
    TCharWCharInOut(const TCharWCharInOut&) = delete;
    TCharWCharInOut& operator=(const TCharWCharInOut&) = delete;
    wchar_t* Get() const { return wide_; }

private:
    wchar_t* wide_ = nullptr;
    TCHAR* buffer_ = nullptr;
    int32_t capacity_ = 0;
};

// Empty wide buffer for a C library call to fill. On destruction the text is written back into the
// TCHAR destination, at most capacity units, up to and including the terminator; a character above
// U+FFFF becomes a surrogate pair (when the pair does not fit, the text ends there).
class WCharToTChar
{
public:
    WCharToTChar(TCHAR* destination, int capacity = 0);
    ~WCharToTChar();
    WCharToTChar(const WCharToTChar&) = delete;
    WCharToTChar& operator=(const WCharToTChar&) = delete;
    wchar_t* Get() const { return wide_; }

private:
    wchar_t* wide_ = nullptr;
    TCHAR* buffer_ = nullptr;
    int32_t capacity_ = 0;
};

// ---- Conversions ------------------------------------------------------------------------------
// The system 8-bit encoding is UTF-8. Characters without an equivalent become the converter's
// substitute. Slot results belong to the calling thread: valid until the same thread converts into
// the same slot again (slot 0 or 1).

const char* WideToNarrow(const TCHAR* text, int slot = 0);
// sourceIsWindowsLatin1: 0 for the system encoding, nonzero for windows-1252.
const TCHAR* NarrowToWide(const char* text, int sourceIsWindowsLatin1 = 0, int slot = 0);

// One result buffer each per thread, replaced on the next call; null for a null input.
const char* WideToNarrowStatic(const TCHAR* text);
const char* WideToNarrowScratch(const TCHAR* text);
const TCHAR* NarrowToWideStatic(const char* text);

// The platform string: the units up to the terminator.
std::u16string WideToCFString(const TCHAR* text);
// Its first 511 units in a per-thread 512-unit buffer, terminated.
const TCHAR* CFStringToWide(const std::u16string& text);
// A length-prefixed 8-bit string (system encoding) in a per-thread 256-unit buffer.
const TCHAR* PascalToWide(const unsigned char* pascal);

// Explicit conversions for the 8-bit texts of our file formats (Mac Roman) and of Windows
// Latin-1 sources. Unmappable characters become the encoding's substitute.
std::string WideToMacRoman(const TCHAR* text);
std::u16string MacRomanToWide(const char* text, std::size_t length);
std::string WideToWindowsLatin1(const TCHAR* text);
std::u16string WindowsLatin1ToWide(const char* text, std::size_t length);
// UTF-8 towards the operating system, as owned strings.
std::string WideToUtf8(const TCHAR* text);
std::u16string Utf8ToWide(const char* text);

// Maps Windows Latin-1 letters of an 8-bit buffer to Mac Roman in place (imported text tables).
void MapHighCharacters(unsigned char* buffer, int length);
// Inserts "l" after the "%" of each "%s" and "%c" while the text stays below capacity - 1 units.
void WidenFormatStrings(TCHAR* format, int capacity);

// ---- Comparisons (fixed root collation, so results never depend on the user's locale) ----------
// 0 when equivalent, negative when the first sorts before the second.

int CompareText(const TCHAR* a, const TCHAR* b);
int CompareTextNoCase(const TCHAR* a, const TCHAR* b);
int CompareTextNoCaseAlt(const TCHAR* a, const TCHAR* b);
int CompareTextN(const TCHAR* a, const TCHAR* b, int n);
int CompareTextNoCaseN(const TCHAR* a, const TCHAR* b, int n);
int CompareNarrowNoCase(const char* a, const char* b);
int CompareNarrowNoCaseN(const char* a, const char* b, int n);

// ---- Character tests --------------------------------------------------------------------------

bool IsEastAsianBlock(TCHAR c);
bool IsCJKChar(TCHAR c);
bool ContainsCJKChar(const TCHAR* text);
bool IsLower(uint32_t c);
bool IsUpper(uint32_t c);
bool IsAlpha(uint32_t c);
bool IsAlnum(uint32_t c);
int IsAlphaCode(uint32_t c);
int IsAlnumCode(uint32_t c);
bool IsVowel(TCHAR c);
// 1 when the character has any of the classes of mask (0x100 letter, 0x400 digit, 0x1000 lower,
// 0x4000 white space, 0x8000 upper), else 0; fixed tables, independent of the locale.
int CharHasType(uint32_t c, uint32_t mask);

// ---- Search and small repairs -----------------------------------------------------------------

// True and *start = index of the first match at or after *start (0 when start is null).
bool FindTextInString(const TCHAR* text, const TCHAR* pattern, bool matchCase, bool wholeWord,
                      int* start = nullptr);
// Reads the runs of digits of text (at most 15 digits each) into numbers; answers the count.
int ParseNumberList(const TCHAR* text, int32_t* numbers, int maximum);
// B->8, O/o->0, S/s->5, Z/z->2, q->9 in place.
void ReplaceDigitLookalikes(TCHAR* text);
// Applied where texts enter or leave the score's stream items; leaves the text as it is.
void AdjustStoredText(TCHAR* text, int length);
