// Message lookup and reports for the platform services, and their UTF-8 conversions.
#include "platform/ServicesText.h"

#include <atomic>
#include <cstdio>

namespace {
// Atomic, so the sink can be exchanged while another thread reports. Null sends reports to stderr.
std::atomic<ServicesReportSink> reportSink{nullptr};
}

void ServicesLookup(const char* key, TCHAR* buffer, int capacity)
{
    if (!buffer || capacity < 1)
        return;
    // A key without a text is shown as the key itself.
    int n = 0;
    // Stops one unit early for the terminator: "abcd" with a capacity of 4 gives "abc". The
    // unsigned cast keeps bytes above 0x7F from being sign-extended.
    if (key)
        for (; key[n] && n < capacity - 1; ++n)
            buffer[n] = static_cast<TCHAR>(static_cast<unsigned char>(key[n]));
    buffer[n] = 0;
}

void ServicesReportError(const TCHAR* text)
{
    // Loaded once, so a sink reset between the test and the call cannot turn it null.
    if (ServicesReportSink sink = reportSink.load()) {
        sink(text);
        return;
    }
    std::fprintf(stderr, "%s\n", ServicesToUtf8(text).c_str());
}

void ServicesReportMessage(const char* key)
{
    TCHAR text[512];
    ServicesLookup(key, text, 512);
    ServicesReportError(text);
}

void ServicesSetReportSink(ServicesReportSink sink)
{
    reportSink.store(sink);
}

std::string ServicesToUtf8(const TCHAR* text)
{
    std::string out;
    if (!text)
        return out;
    for (size_t i = 0; text[i]; ++i) {
        uint32_t c = text[i];
        // Looking one unit ahead stays inside the text, because at worst it reads the terminator.
        if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string ServicesFromUtf8(const char* text)
{
    std::u16string out;
    if (!text)
        return out;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    while (*s) {
        uint32_t c = *s;
        // The lead byte tells how many continuation bytes follow; -1 marks a byte that cannot
        // start a character.
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0) {
            out += u'\uFFFD';
            ++s;
            continue;
        }
        // Keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three further bytes.
        c &= extra == 0 ? 0x7F : (0x3F >> extra);
        int k = 1;
        for (; k <= extra; ++k) {
            // The terminator fails this test too, so a sequence cut short never reads past the
            // end.
            if ((s[k] & 0xC0) != 0x80)
                break;
            c = (c << 6) | (s[k] & 0x3F);
        }
        if (k <= extra || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += u'\uFFFD';
            // k stands at the byte that broke the sequence, so that byte is examined again as a
            // possible start.
            s += k;
            continue;
        }
        s += k;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}
