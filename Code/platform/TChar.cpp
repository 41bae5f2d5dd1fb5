// Holders and 8-bit conversions of TCHAR strings, over ICU converters.
#include "TChar.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kDefaultHolderCapacity = 2048;

// Writes a wide text back into a TCHAR buffer: at most capacity units, up to and including the
// terminator. Characters above U+FFFF become surrogate pairs; a pair that does not fit ends the
// text with a terminator instead of leaving half a character.
void WriteBack(const wchar_t* wide, TCHAR* buffer, int32_t capacity)
{
    // A holder built over a null buffer comes here from its destructor with one or both pointers
    // null; there is nothing to write then.
    if (!wide || !buffer)
        return;
    int32_t out = 0;
    for (int32_t in = 0; in < capacity && out < capacity; ++in) {
        uint32_t c = static_cast<uint32_t>(wide[in]);
        if (c > 0xFFFF && c <= 0x10FFFF) {
            if (out + 2 > capacity) {
                buffer[out] = 0;
                return;
            }
            // Example: U+1D11E leaves 0xD11E here; its upper bits 0x34 give 0xD834 and its low ten
            // bits 0x11E give 0xDD1E.
            c -= 0x10000;
            buffer[out++] = static_cast<TCHAR>(0xD800 + (c >> 10));
            buffer[out++] = static_cast<TCHAR>(0xDC00 + (c & 0x3FF));
            continue;
        }
        // Values beyond Unicode become U+FFFD. Where wchar_t is signed, the cast to unsigned sends
        // negative values here too.
        if (c > 0x10FFFF)
            c = 0xFFFD;
        buffer[out++] = static_cast<TCHAR>(c);
        if (c == 0)
            return;
    }
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// Null means that ICU could not open the converter; FromUnicode and ToUnicode then report false
// and leave their output as it was.
Converter OpenConverter(const char* name)
{
    UErrorCode status = U_ZERO_ERROR;
    Converter c(ucnv_open(name, &status));
    if (U_FAILURE(status))
        return nullptr;
    // Lets the converter use the one-way fallback mappings of its table before it resorts to the
    // substitute.
    ucnv_setFallback(c.get(), true);
    return c;
}

constexpr const char* kSystemEncoding = "UTF-8";
constexpr const char* kWindowsLatin1 = "windows-1252";
constexpr const char* kMacRoman = "macintosh";

// From UTF-16 into an 8-bit encoding; false when there is no converter. Characters without an
// equivalent become the converter's substitute; whatever was converted stands.
bool FromUnicode(const char* encoding, const TCHAR* text, std::size_t length, std::string& out)
{
    Converter conv = OpenConverter(encoding);
    if (!conv)
        return false;
    // Up to 3 bytes per unit in UTF-8 (a pair gives 4 bytes for 2 units); the substitute of an
    // unpaired surrogate is 3 bytes too.
    int32_t capacity = static_cast<int32_t>(length * 3 + 4);
    // ICU writes straight into the string's storage, so the string is first grown to full capacity
    // and cut to the real length afterwards. Two units, for example, get 2 * 3 + 4 = 10 bytes.
    out.assign(static_cast<std::size_t>(capacity), '\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_fromUChars(conv.get(), out.data(), capacity, text,
                                static_cast<int32_t>(length), &status);
    if (n < 0)
        n = 0;
    // ICU answers the length the whole result needs, even when that is more than the capacity; the
    // smaller of the two keeps the string within what was written.
    out.resize(static_cast<std::size_t>(std::min(n, capacity)));
    return true;
}

// Works like FromUnicode in the other direction. The length is passed on explicitly, so a zero
// byte inside the text is converted like the others and does not end it.
bool ToUnicode(const char* encoding, const char* text, std::size_t length, std::u16string& out)
{
    Converter conv = OpenConverter(encoding);
    if (!conv)
        return false;
    // One byte never gives more than one unit in these encodings.
    int32_t capacity = static_cast<int32_t>(length + 2);
    out.assign(static_cast<std::size_t>(capacity), u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(conv.get(), out.data(), capacity, text,
                              static_cast<int32_t>(length), &status);
    if (n < 0)
        n = 0;
    out.resize(static_cast<std::size_t>(std::min(n, capacity)));
    return true;
}

// A whole text converted; empty for a null text or when there is no converter.
std::string Encoded(const char* encoding, const TCHAR* text)
{
    std::string s;
    if (text)
        FromUnicode(encoding, text, TCharLength(text), s);
    return s;
}

// The caller gives the length because the text need not be terminated; a null text gives an empty
// string whatever the length.
std::u16string Decoded(const char* encoding, const char* text, std::size_t length)
{
    std::u16string s;
    if (text)
        ToUnicode(encoding, text, length, s);
    return s;
}

// A heap result: an 8-bit or TCHAR string with its terminator, owned by its slot.
std::unique_ptr<char[]> NarrowBlock(const TCHAR* text, bool* converted)
{
    std::string s;
    *converted = text && FromUnicode(kSystemEncoding, text, TCharLength(text), s);
    // A failed conversion still yields a block holding an empty string. The converted flag is what
    // tells this apart from a text that really is empty.
    if (!*converted)
        s.clear();
    // The trailing () fills the block with zeros, which supplies the terminator after the copy. A
    // block has at least 8 bytes: a text of 3 bytes gets 8, one of 20 gets 21.
    std::unique_ptr<char[]> block(new char[std::max<std::size_t>(s.size() + 1, 8)]());
    std::memcpy(block.get(), s.data(), s.size());
    return block;
}

// Counterpart of NarrowBlock with the same rules: a zero-filled block of at least 8 units, and an
// empty string with converted false on failure.
std::unique_ptr<TCHAR[]> WideBlock(const char* text, bool windowsLatin1, bool* converted)
{
    std::u16string s;
    *converted = text && ToUnicode(windowsLatin1 ? kWindowsLatin1 : kSystemEncoding, text,
                                   std::strlen(text), s);
    if (!*converted)
        s.clear();
    std::unique_ptr<TCHAR[]> block(new TCHAR[std::max<std::size_t>(s.size() + 1, 8)]());
    std::copy(s.begin(), s.end(), block.get());
    return block;
}

// Results belong to the thread that asked for them, so no thread can free another's live result
// and no table needs a lock.
struct ThreadResults {
    // Two slots let a thread keep two results of the same kind alive at once, one in each.
    std::unique_ptr<char[]> narrow[2];
    std::unique_ptr<TCHAR[]> wide[2];
    std::unique_ptr<char[]> narrowStatic;
    std::unique_ptr<char[]> narrowScratch;
    std::unique_ptr<TCHAR[]> wideStatic;
    TCHAR cfBuffer[512] = {};
    TCHAR pascalBuffer[256] = {};
};

ThreadResults& Results()
{
    // Built at the thread's first conversion and destroyed when the thread ends, so a pointer into
    // it must not outlive the thread that got it.
    thread_local ThreadResults results;
    return results;
}

// Anything but 1 means slot 0, which keeps the index inside the two-element arrays.
int ClampSlot(int slot) { return slot == 1 ? 1 : 0; }

} // namespace

// ---- Holders ----------------------------------------------------------------------------------

TCharToWChar::TCharToWChar(const TCHAR* text, int count)
{
    // A null text still gives a usable buffer: one zero unit without a count, or count zero units
    // with one. An explicit count does not look for a terminator, so the text must have that many
    // readable units, and none is added after them.
    std::size_t n = count < 1 ? TCharLength(text) + 1 : static_cast<std::size_t>(count);
    wide_ = new wchar_t[n]();
    if (text)
        for (std::size_t i = 0; i < n; ++i)
            wide_[i] = static_cast<wchar_t>(text[i]);
}

TCharToWChar::~TCharToWChar() { delete[] wide_; }

TCharWCharInOut::TCharWCharInOut(TCHAR* buffer, int capacity) : buffer_(buffer)
{
    // Without a capacity the wide buffer exists even for a null TCHAR buffer, so Get() can be
    // passed on; with an explicit capacity and a null buffer, Get() is null.
    if (capacity < 1) {
        capacity_ = kDefaultHolderCapacity;
        wide_ = new wchar_t[capacity_]();
        std::size_t n = std::min<std::size_t>(TCharLength(buffer) + 1, kDefaultHolderCapacity);
        if (buffer)
            for (std::size_t i = 0; i < n; ++i)
                wide_[i] = static_cast<wchar_t>(buffer[i]);
        return;
    }
    capacity_ = capacity;
    if (!buffer)
        return;
    // All capacity units are copied, including those after the terminator, so the whole buffer
    // must be readable.
    wide_ = new wchar_t[capacity_]();
    for (int32_t i = 0; i < capacity_; ++i)
        wide_[i] = static_cast<wchar_t>(buffer[i]);
}

TCharWCharInOut::~TCharWCharInOut()
{
    // Runs even if the library call changed nothing. Surrogate halves were widened one by one and
    // lie below 0x10000, so they return unchanged. The TCHAR buffer must still exist at this
    // point.
    WriteBack(wide_, buffer_, capacity_);
    delete[] wide_;
}

WCharToTChar::WCharToTChar(TCHAR* destination, int capacity)
    : buffer_(destination), capacity_(capacity < 1 ? kDefaultHolderCapacity : capacity)
{
    if (!destination)
        return;
    // The zeros matter: if the library call writes nothing, the destination receives an empty
    // string and not leftover memory.
    wide_ = new wchar_t[capacity_]();
}

WCharToTChar::~WCharToTChar()
{
    WriteBack(wide_, buffer_, capacity_);
    delete[] wide_;
}

// ---- Conversions ------------------------------------------------------------------------------

const char* WideToNarrow(const TCHAR* text, int slot)
{
    // The flag is not used here: a null text or a missing converter gives an empty string, never
    // null. The Static and Scratch variants answer null in those cases.
    bool converted = false;
    auto& held = Results().narrow[ClampSlot(slot)];
    held.reset();
    held = NarrowBlock(text, &converted);
    return held.get();
}

const TCHAR* NarrowToWide(const char* text, int sourceIsWindowsLatin1, int slot)
{
    bool converted = false;
    auto& held = Results().wide[ClampSlot(slot)];
    held.reset();
    held = WideBlock(text, sourceIsWindowsLatin1 != 0, &converted);
    return held.get();
}

// The old result is freed first and a new one is kept only after a conversion, so a failure leaves
// the holder empty and the answer null. An empty text does convert and gives a pointer to an empty
// string.
static const char* NarrowInto(std::unique_ptr<char[]>& held, const TCHAR* text)
{
    held.reset();
    bool converted = false;
    auto block = NarrowBlock(text, &converted);
    if (converted)
        held = std::move(block);
    return held.get();
}

const char* WideToNarrowStatic(const TCHAR* text) { return NarrowInto(Results().narrowStatic, text); }

const char* WideToNarrowScratch(const TCHAR* text)
{
    return NarrowInto(Results().narrowScratch, text);
}

const TCHAR* NarrowToWideStatic(const char* text)
{
    auto& held = Results().wideStatic;
    held.reset();
    bool converted = false;
    auto block = WideBlock(text, false, &converted);
    if (converted)
        held = std::move(block);
    return held.get();
}

std::u16string WideToCFString(const TCHAR* text)
{
    return text ? std::u16string(text, TCharLength(text)) : std::u16string();
}

const TCHAR* CFStringToWide(const std::u16string& text)
{
    TCHAR* buffer = Results().cfBuffer;
    // The last of the 512 units is left for the terminator: a text of 600 units keeps its first
    // 511.
    std::size_t n = std::min<std::size_t>(text.size(), 511);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
    return buffer;
}

const TCHAR* PascalToWide(const unsigned char* pascal)
{
    TCHAR* buffer = Results().pascalBuffer;
    buffer[0] = 0;
    if (!pascal)
        return buffer;
    // The length byte is at most 255, so the text and its terminator fit. The bytes 3, 'a', 'b',
    // 'c' become "abc".
    char narrow[256];
    std::size_t n = pascal[0];
    std::memcpy(narrow, pascal + 1, n);
    narrow[n] = 0;
    // This goes through wide slot 0 and so replaces the thread's earlier NarrowToWide result in
    // that slot. NarrowToWide measures with strlen, so a zero byte inside the text ends it.
    const TCHAR* wide = NarrowToWide(narrow, 0, 0);
    std::size_t m = std::min<std::size_t>(TCharLength(wide), 255);
    std::copy_n(wide, m, buffer);
    buffer[m] = 0;
    return buffer;
}

std::string WideToMacRoman(const TCHAR* text) { return Encoded(kMacRoman, text); }

std::u16string MacRomanToWide(const char* text, std::size_t length) { return Decoded(kMacRoman, text, length); }

std::string WideToWindowsLatin1(const TCHAR* text) { return Encoded(kWindowsLatin1, text); }

std::u16string WindowsLatin1ToWide(const char* text, std::size_t length) { return Decoded(kWindowsLatin1, text, length); }

std::string WideToUtf8(const TCHAR* text) { return Encoded(kSystemEncoding, text); }

std::u16string Utf8ToWide(const char* text) { return Decoded(kSystemEncoding, text, text ? std::strlen(text) : 0); }

void MapHighCharacters(unsigned char* buffer, int length)
{
    static const unsigned char kLatin1ToMacRoman[64] = {
        203, 231, 229, 204, 128, 129, 174, 130, 233, 131, 230, 232, 237, 234, 235, 236,
        68,  132, 241, 238, 239, 205, 133, 120, 175, 244, 242, 243, 134, 89,  80,  167,
        136, 135, 137, 139, 138, 140, 190, 141, 143, 142, 144, 145, 147, 146, 148, 149,
        56,  150, 152, 151, 153, 155, 154, 47,  191, 157, 156, 158, 159, 121, 112, 216};
    if (!buffer)
        return;
    // Bytes from 192 up index the table by their distance from 192, so its 64 entries reach
    // exactly to 255; other bytes stay, except 145. Run it once per buffer: 192 becomes 203, and a
    // second run would turn that 203 into 232.
    for (int i = 0; i < length; ++i) {
        if (buffer[i] == 145)
            buffer[i] = 39;
        else if (buffer[i] >= 192)
            buffer[i] = kLatin1ToMacRoman[buffer[i] - 192];
    }
}

void WidenFormatStrings(TCHAR* format, int capacity)
{
    if (!format)
        return;
    std::size_t length = TCharLength(format);
    for (std::size_t i = 0; i < length; ++i) {
        // Setting bit 0x10 turns 'c' (0x63) into 's' (0x73) and leaves 's' alone, so one
        // comparison catches both. Reading i + 1 is within the text, as it is the terminator at
        // the furthest.
        if (format[i] != u'%' || (format[i + 1] | 0x10) != u's')
            continue;
        // With capacity 10, a text of 7 units may still grow to 8, but one of 8 may not.
        // Conversions after that point keep their short form.
        if (static_cast<int>(length) + 1 >= capacity - 1)
            return;
        // Move the rest (terminator included) up by one and put the "l" after the "%".
        std::memmove(format + i + 2, format + i + 1, (length - i) * sizeof(TCHAR));
        format[i + 1] = u'l';
        ++length;
        // Together with the loop's own step this passes the "%", the "l" and the letter.
        i += 2;
    }
}
