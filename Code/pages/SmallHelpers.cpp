// Small shared helpers of page input.
#include "pages/SmallHelpers.h"

#include "platform/Clocks.h"
#include "platform/Keys.h"
#include "platform/MemoryBlocks.h"
#include "platform/Messages.h"
#include "platform/WideFormat.h"

#include <cstdarg>
#include <cstring>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

std::atomic<bool> ReadStopFlag{false};
std::atomic<bool> ReadingActive{false};
std::atomic<bool> InputSuspended{false};
int32_t NextPollTime = 0;

namespace {

TCHAR NameBuffer[NameBufferUnits];

void CopyIntoNameBuffer(const TCHAR* text)
{
    std::size_t n = 0;
    if (text)
        for (; n < NameBufferUnits - 1 && text[n]; ++n)
            NameBuffer[n] = text[n];
    NameBuffer[n] = 0;
}

bool EndsWithNoCase(const TCHAR* text, std::size_t length, const TCHAR* ending)
{
    std::size_t e = TCharLength(ending);
    if (e == 0 || length < e + 2)
        return false;
    return CompareTextNoCase(text + length - e, ending) == 0;
}

} // namespace

void ReportLibraryWriteFailure(const char* key, const TCHAR* path, int number, const TCHAR* cause)
{
    std::u16string because = number > 0 ? Utf8ToWide(std::strerror(number)) : std::u16string(cause ? cause : u"");
    if (because.empty()) {
        TCHAR unknown[128];
        getMessage("MGS_nocause", unknown, 128);
        because = unknown;
    }
    reportMessage(nullptr, key, because.c_str(), path ? path : u"");
}

int AskQuestionF(const char* key, ...)
{
    TCHAR format[384];
    lookupMessage(0, key, format, 383);
    TCHAR text[385];
    va_list arguments;
    va_start(arguments, key);
    formatWideList(text, 384, format, arguments);
    va_end(arguments);
    return askErrorQuestion(text) == 1 ? 1 : 2;
}

int AskQuestion(const char* key)
{
    return AskQuestionF(key);
}

bool AllocOrReport(void*& anchor, int32_t size, const char* key, int mode)
{
    if (size >= 0 && Block_Alloc(anchor, size))
        return true;
    if (!key)
        return false;
    TCHAR text[256 + 16 + 256];
    getMessage(key, text, 255);
    if (mode == 1) {
        std::size_t n = TCharLength(text);
        getMessage("MGS_spacedhyphen", text + n, 15);
        n = TCharLength(text);
        getMessage("MGS_quit", text + n, 255);
    }
    reportErrorText(nullptr, text);
    return false;
}

void FormatDecimalWide(TCHAR* buffer, int32_t value)
{
    // Negative values keep their sign; no caller passes one.
    int64_t v = value;
    std::size_t at = 0;
    if (v < 0) {
        buffer[at++] = u'-';
        v = -v;
    }
    TCHAR digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<TCHAR>(u'0' + v % 10);
        v /= 10;
    } while (v);
    while (n)
        buffer[at++] = digits[--n];
    buffer[at] = 0;
}

bool CharHasTypeLatin1(uint32_t code, uint32_t mask)
{
    return code <= 255 && CharHasType(code, mask);
}

bool IsAsciiCode(uint32_t code) { return code < 128; }
bool IsSpaceChar(uint32_t code) { return CharHasType(code, 0x4000) != 0; }
bool IsDigitChar(uint32_t code) { return CharHasTypeLatin1(code, 0x400); }
uint16_t SwapBytes16(uint16_t value) { return static_cast<uint16_t>((value >> 8) | (value << 8)); }

int PollReadCancel(int poll)
{
    if (ReadStopFlag)
        return 0;
    if (poll == 0) {
        InputSuspended = false;
        return 1;
    }
    int32_t now = CentisecondClock();
    if (now - NextPollTime >= 0) {
        NextPollTime = now + 1;
        if (!ReadingActive && EscapeRequested()) {
            ReadStopFlag = true;
            return 0;
        }
    }
    return 1;
}

bool ReadCancelPending() { return ReadingActive.load() && ReadStopFlag.load(); }

const TCHAR* MakeNameStem(const TCHAR* name)
{
    CopyIntoNameBuffer(name);
    std::size_t n = TCharLength(NameBuffer);
    while (n > 0 && (IsSpaceChar(NameBuffer[n - 1]) || IsDigitChar(NameBuffer[n - 1])))
        NameBuffer[--n] = 0;
    for (std::size_t i = 0; i < n; ++i) {
        TCHAR c = NameBuffer[i];
        if (c == u'"' || c == u'\'' || c == u'/' || c == u':' || c == u'\\')
            NameBuffer[i] = u'_';
    }
    return NameBuffer;
}

const TCHAR* MakeScoreTitleFromPageName(const TCHAR* pageName)
{
    CopyIntoNameBuffer(pageName);
    std::size_t n = TCharLength(NameBuffer);
    for (std::size_t i = 0; i + 1 < n; ++i)
        if (NameBuffer[i] == u'.') {
            n = i;
            NameBuffer[n] = 0;
            break;
        }
    auto trim = [&](auto isTrailing) {
        while (n >= 2 && isTrailing(NameBuffer[n - 1]))
            NameBuffer[--n] = 0;
    };
    trim([](TCHAR c) { return IsSpaceChar(c) || IsDigitChar(c) || c == u'_'; });
    TCHAR full[64], abbreviation[32];
    getMessage("MGS_pagefull", full, 63);
    getMessage("MGS_pageabbr", abbreviation, 31);
    if (EndsWithNoCase(NameBuffer, n, full)) {
        n -= TCharLength(full);
        NameBuffer[n] = 0;
    } else if (EndsWithNoCase(NameBuffer, n, abbreviation)) {
        n -= TCharLength(abbreviation);
        NameBuffer[n] = 0;
    }
    trim([](TCHAR c) { return IsSpaceChar(c) || c == u',' || c == u'.' || c == u':' || c == u'_'; });
    return NameBuffer;
}

void PageListHook() {}

void GiveBackFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void MapLargeBlocksApart()
{
#if defined(__GLIBC__)
    // A threshold that is set stays: the allocator no longer raises it to the largest block freed.
    // Blocks of 1 to 4 MB (a page's run tables, bitmaps and work lists, taken and freed stage after
    // stage) come from the heap, where the next stage's blocks reuse their pages instead of faulting
    // fresh ones in (a dense page 29,500 faults -> 26,800, a tall one 56,300 -> 50,600; a page's
    // peak unchanged, ten pages' 1.7 MB more). Grey page images and larger tables are still mapped
    // apart.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    // Nor the heap's trim threshold, which would stay at 128 KB: the stave search's and the
    // recognition's work lists, freed and taken again stage after stage, had their pages given back
    // and faulted in anew at every turn (about 2,000 faults a dense page).
    mallopt(M_TRIM_THRESHOLD, 2 << 20);
#endif
}
