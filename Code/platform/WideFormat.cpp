// The formatter's engine: walks the format, appends plain runs and the output of each directive.
#include "platform/WideFormat.h"

#include "platform/Messages.h"

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <locale.h>
#include <string>

namespace {

constexpr int kCapLimit = 511;

bool IsLetter(TCHAR c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// The text collected so far, never longer than limit characters.
struct Output {
    std::u16string text;
    std::size_t limit;
    bool cut = false;

    void Append(const TCHAR* s, std::size_t n)
    {
        std::size_t room = limit - text.size();
        if (n > room) {
            cut = true;
            n = room;
            // Half a surrogate pair is no character: leave it out.
            if (n > 0 && s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF)
                --n;
        }
        text.append(s, n);
    }
    void AppendCode(uint32_t c)
    {
        if (c > 0xFFFF && c <= 0x10FFFF) {
            c -= 0x10000;
            const TCHAR pair[2] = {static_cast<TCHAR>(0xD800 + (c >> 10)),
                                   static_cast<TCHAR>(0xDC00 + (c & 0x3FF))};
            Append(pair, 2);
        } else {
            const TCHAR unit = static_cast<TCHAR>(c > 0x10FFFF ? 0xFFFD : c);
            Append(&unit, 1);
        }
    }
    void AppendAscii(const char* s)
    {
        for (; *s; ++s) {
            const TCHAR unit = static_cast<unsigned char>(*s);
            Append(&unit, 1);
        }
    }
};

enum class Modifier { None, hh, h, l, ll, L, j, z, t };

// Reads a length modifier at format[i]; advances i past it.
Modifier ReadModifier(const TCHAR* format, std::size_t& i)
{
    switch (format[i]) {
    case u'h':
        ++i;
        if (format[i] == u'h') {
            ++i;
            return Modifier::hh;
        }
        return Modifier::h;
    case u'l':
        ++i;
        if (format[i] == u'l') {
            ++i;
            return Modifier::ll;
        }
        return Modifier::l;
    case u'L': ++i; return Modifier::L;
    case u'j': ++i; return Modifier::j;
    case u'z': ++i; return Modifier::z;
    case u't': ++i; return Modifier::t;
    default: return Modifier::None;
    }
}

// Numbers are printed with the "C" locale of this thread, so that the decimal point never
// follows the user's settings.
locale_t CLocale()
{
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

template <typename T>
void PrintNumber(Output& out, const std::string& spec, T value)
{
    locale_t previous = uselocale(CLocale());
    char buffer[1024];
    int needed = std::snprintf(buffer, sizeof buffer, spec.c_str(), value);
    uselocale(previous);
    if (needed < 0 || needed >= static_cast<int>(sizeof buffer))
        out.cut = true;
    out.AppendAscii(buffer);
}

void SkipIntegerArgument(va_list& args, Modifier m)
{
    switch (m) {
    case Modifier::l: (void)va_arg(args, long); break;
    case Modifier::ll: (void)va_arg(args, long long); break;
    case Modifier::L: (void)va_arg(args, long double); break;
    case Modifier::j: (void)va_arg(args, intmax_t); break;
    case Modifier::z: (void)va_arg(args, size_t); break;
    case Modifier::t: (void)va_arg(args, ptrdiff_t); break;
    default: (void)va_arg(args, int); break;
    }
}

// The C library's text of the directive: flags, width, precision and the modifier as ASCII.
// Anything else between "%" and the letter (a "*" above all: it would read an argument nobody
// passed) makes the directive unsupported.
bool DirectiveSpec(const TCHAR* begin, const TCHAR* end, std::string& spec)
{
    spec = "%";
    for (const TCHAR* p = begin; p < end; ++p) {
        TCHAR c = *p;
        bool ok = (c >= u'0' && c <= u'9') || c == u'-' || c == u'+' || c == u' ' || c == u'#' ||
                  c == u'.' || c == u'\'';
        if (!ok)
            return false;
        spec += static_cast<char>(c);
    }
    return true;
}

// Formats one directive whose flags run from flagsBegin to flagsEnd; false when unsupported
// (its argument is consumed all the same, so the following directives keep their arguments).
bool FormatDirective(Output& out, const TCHAR* flagsBegin, const TCHAR* flagsEnd, Modifier m,
                     TCHAR letter, va_list& args)
{
    std::string spec;
    bool specOk = DirectiveSpec(flagsBegin, flagsEnd, spec);
    switch (letter) {
    case u'd':
    case u'i':
    case u'o':
    case u'u':
    case u'x':
    case u'X': {
        if (m == Modifier::L) {
            (void)va_arg(args, long double);
            return false;
        }
        bool isSigned = letter == u'd' || letter == u'i';
        if (!specOk) {
            SkipIntegerArgument(args, m);
            return false;
        }
        const char* mod = m == Modifier::hh ? "hh" : m == Modifier::h ? "h" : m == Modifier::l ? "l"
                        : m == Modifier::ll ? "ll" : m == Modifier::j ? "j" : m == Modifier::z ? "z"
                        : m == Modifier::t ? "t" : "";
        spec += mod;
        spec += static_cast<char>(letter);
        switch (m) {
        case Modifier::l:
            isSigned ? PrintNumber(out, spec, va_arg(args, long)) : PrintNumber(out, spec, va_arg(args, unsigned long));
            break;
        case Modifier::ll:
            isSigned ? PrintNumber(out, spec, va_arg(args, long long))
                     : PrintNumber(out, spec, va_arg(args, unsigned long long));
            break;
        case Modifier::j:
            isSigned ? PrintNumber(out, spec, va_arg(args, intmax_t)) : PrintNumber(out, spec, va_arg(args, uintmax_t));
            break;
        case Modifier::z:
            isSigned ? PrintNumber(out, spec, va_arg(args, ptrdiff_t)) : PrintNumber(out, spec, va_arg(args, size_t));
            break;
        case Modifier::t:
            isSigned ? PrintNumber(out, spec, va_arg(args, ptrdiff_t)) : PrintNumber(out, spec, va_arg(args, size_t));
            break;
        default: // hh and h values arrive promoted to int
            isSigned ? PrintNumber(out, spec, va_arg(args, int)) : PrintNumber(out, spec, va_arg(args, unsigned));
            break;
        }
        return true;
    }
    case u'e':
    case u'f':
    case u'g':
    case u'E':
    case u'F':
    case u'G': {
        bool isLong = m == Modifier::L;
        if (!specOk || (m != Modifier::None && m != Modifier::l && !isLong)) {
            isLong ? (void)va_arg(args, long double) : (void)va_arg(args, double);
            return false;
        }
        if (isLong) {
            spec += 'L';
            spec += static_cast<char>(letter);
            PrintNumber(out, spec, va_arg(args, long double));
        } else {
            spec += static_cast<char>(letter);
            PrintNumber(out, spec, va_arg(args, double));
        }
        return true;
    }
    case u'p': {
        void* p = va_arg(args, void*);
        if (!specOk || m != Modifier::None)
            return false;
        PrintNumber(out, spec + "p", p);
        return true;
    }
    case u'c': {
        // A character code; flags and width do not apply. One above U+FFFF becomes a pair.
        uint32_t code = m == Modifier::l ? static_cast<uint32_t>(va_arg(args, wint_t))
                                         : static_cast<uint32_t>(va_arg(args, int));
        out.AppendCode(code);
        return true;
    }
    case u's': {
        // Always a TCHAR string; flags, width and precision do not apply.
        const TCHAR* s = va_arg(args, const TCHAR*);
        if (s)
            out.Append(s, TCharLength(s));
        return true;
    }
    case u'n':
        // Counts nothing and never writes through an argument.
        SkipIntegerArgument(args, m);
        return true;
    default:
        SkipIntegerArgument(args, m);
        return false;
    }
}

// Formats into out; answers false when a directive was unsupported. A format that ends inside
// a directive sets unfinished (not worth a message, but no path either).
bool FormatInto(Output& out, const TCHAR* format, va_list& args, bool& unfinished)
{
    bool allKnown = true;
    unfinished = false;
    if (!format)
        return true;
    std::size_t pending = 0; // start of the plain run not yet appended
    std::size_t i = 0;
    while (true) {
        while (format[i] && format[i] != u'%')
            ++i;
        if (!format[i]) {
            out.Append(format + pending, i - pending);
            return allKnown;
        }
        std::size_t percent = i++;
        while (format[i] && !IsLetter(format[i]) && format[i] != u'%')
            ++i;
        if (!format[i]) {
            // The format ends inside a directive: keep its text as it stands.
            out.Append(format + pending, i - pending);
            unfinished = true;
            return allKnown;
        }
        if (format[i] == u'%') {
            out.Append(format + pending, percent - pending);
            out.Append(u"%", 1);
            pending = ++i;
            continue;
        }
        std::size_t flagsEnd = i;
        Modifier m = ReadModifier(format, i);
        TCHAR letter = format[i];
        if (m != Modifier::None && !IsLetter(letter)) {
            // A modifier with no conversion after it: unsupported, its text stays.
            SkipIntegerArgument(args, m);
            allKnown = false;
            continue;
        }
        std::size_t textLength = out.text.size();
        std::u16string before(format + pending, percent - pending);
        out.Append(before.data(), before.size());
        if (FormatDirective(out, format + percent + 1, format + flagsEnd, m, letter, args)) {
            pending = i + 1;
        } else {
            // The unsupported directive's own text is copied later with the plain run.
            out.text.resize(textLength);
            allKnown = false;
        }
        ++i;
    }
}

// Shown as it stands, never formatted: the report of a bad format must not run the formatter.
void ReportUnsupported()
{
    TCHAR text[256];
    getMessage("ER_badtextformat", text, 256);
    reportErrorText(nullptr, text, 0);
}

void CopyOut(const Output& out, TCHAR* output)
{
    std::memcpy(output, out.text.data(), out.text.size() * sizeof(TCHAR));
    output[out.text.size()] = 0;
}

} // namespace

int formatWideArgs(TCHAR* output, int capacity, const TCHAR* format, va_list arguments)
{
    if (!output || capacity < 1)
        return 0;
    int effective = capacity < kCapLimit ? capacity : kCapLimit;
    Output out{{}, static_cast<std::size_t>(effective - 1)};
    va_list args;
    va_copy(args, arguments);
    bool unfinished = false;
    bool allKnown = FormatInto(out, format, args, unfinished);
    va_end(args);
    CopyOut(out, output);
    if (!allKnown)
        ReportUnsupported();
    return 0;
}

int formatWideList(TCHAR* output, int capacity, const TCHAR* format, va_list arguments)
{
    return formatWideArgs(output, capacity, format, arguments);
}

int formatWide(TCHAR* output, int capacity, const TCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    formatWideArgs(output, capacity, format, args);
    va_end(args);
    return 0;
}

int formatWideAlt(TCHAR* output, int capacity, const TCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    formatWideArgs(output, capacity, format, args);
    va_end(args);
    return 0;
}

bool formatWideBoundedList(TCHAR* output, int capacity, const TCHAR* format, va_list arguments)
{
    if (!output || capacity < 1)
        return false;
    Output out{{}, static_cast<std::size_t>(capacity - 1)};
    va_list args;
    va_copy(args, arguments);
    bool unfinished = false;
    bool allKnown = FormatInto(out, format, args, unfinished);
    va_end(args);
    if (!allKnown)
        ReportUnsupported();
    if (!allKnown || unfinished || out.cut) {
        output[0] = 0;
        return false;
    }
    CopyOut(out, output);
    return true;
}

bool formatWideBounded(TCHAR* output, int capacity, const TCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    bool ok = formatWideBoundedList(output, capacity, format, args);
    va_end(args);
    return ok;
}
