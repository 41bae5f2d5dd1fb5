/*
 * Builds an XML document in memory by appending tags, attributes and text to one byte string. The
 * Begin calls write an opening line and then raise the shared indent, and EndElement lowers it and
 * writes the closing line, so callers must pair them and pass matching names. Numbers become
 * decimal text and then take the string route. Optional sections form a stack linked by parent
 * pointers: a pushed section writes nothing until OpenPendingSections, and PopSection closes it
 * only if it was opened.
 */
#include "export/MXMLOutput.h"

#include "export/ExportError.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
const TCHAR* const LineEnd = u"\r\n";

// The longest int64_t takes 20 characters with its sign, so 32 bytes leave room for the
// terminator. Callers pass c_str() of the temporary result straight into a call, where it lives
// until that call returns.
std::u16string Number(int64_t n)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(n));
    return std::u16string(buffer, buffer + std::strlen(buffer));
}

// Surrogates pass this test, so EscapeText has to deal with them separately.
bool Allowed(TCHAR c)
{
    // XML 1.0 forbids most control characters and the non-characters FFFE and FFFF.
    if (c < 0x20)
        return c == 0x09 || c == 0x0A || c == 0x0D;
    return c != 0xFFFE && c != 0xFFFF;
}
} // namespace

// Opens the unopened parents first, so that outer tags precede inner ones: with B pushed inside A
// and both pending, opening B writes A's tag, then B's one level deeper. There is no test of the
// section's own flag, and a second call would write the tag again; OpenPendingSections makes that
// test.
void CXMLOptionalSection::Open()
{
    if (parent && !parent->IsOpen())
        parent->Open();
    out_.BeginElement(name_);
    open_ = true;
}

void CXMLOptionalSection::Close()
{
    out_.EndElement(name_);
    open_ = false;
}

// The document is ASCII by construction (escaped content, ASCII names); any other character a name
// or value might carry is written as a reference rather than cut.
void CMXMLOutput::Put(const TCHAR* text)
{
    // Null stands for an optional prefix, suffix or tail that was left out. Markup characters go
    // through unchanged here, so content must be escaped before it arrives.
    if (!text)
        return;
    for (const TCHAR* p = text; *p; ++p) {
        if (*p < 0x80) {
            document_.push_back(char(*p));
        } else {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "&#x%04x;", unsigned(*p));
            document_ += buffer;
        }
    }
}

void CMXMLOutput::PutAscii(const char* text) { document_ += text; }

void CMXMLOutput::PutIndent()
{
    // One space per level. The test also keeps a negative indent from turning into a huge unsigned
    // count.
    if (indent > 0)
        document_.append(std::size_t(indent), ' ');
}

// Leaves indent alone, unlike BeginElement, so the matching end is WriteCloseTag and not
// EndElement.
void CMXMLOutput::WriteOpenTag(const TCHAR* name, const TCHAR* suffix)
{
    PutIndent();
    PutAscii("<");
    Put(name);
    PutAscii(">");
    Put(suffix);
}

void CMXMLOutput::BeginElement(const TCHAR* name)
{
    WriteOpenTag(name, LineEnd);
    // Raised only after the tag is out, so the tag stands at the outer level and its content one
    // deeper.
    ++indent;
}

void CMXMLOutput::WriteEmptyTag(const TCHAR* name)
{
    PutIndent();
    PutAscii("<");
    Put(name);
    PutAscii(" />");
    Put(LineEnd);
}

// The name carries both the element and the attribute: "measure number" with value "3" gives
// <measure number="3". The suffix follows the closing quote directly, so further attributes in it
// must begin with their own space.
void CMXMLOutput::PutTagWithValue(const TCHAR* name, const TCHAR* value, const TCHAR* prefix, const TCHAR* suffix)
{
    PutIndent();
    PutAscii("<");
    Put(name);
    PutAscii("=\"");
    Put(prefix);
    Put(value);
    PutAscii("\"");
    Put(suffix);
}

void CMXMLOutput::WriteTagWithValue(const TCHAR* name, const TCHAR* value, const TCHAR* prefix,
                                    const TCHAR* suffix, const TCHAR* tail)
{
    PutTagWithValue(name, value, prefix, suffix);
    PutAscii(">");
    Put(tail);
}

void CMXMLOutput::WriteTagWithNumber(const TCHAR* name, int64_t number, const TCHAR* prefix, const TCHAR* suffix,
                                     const TCHAR* tail)
{
    WriteTagWithValue(name, Number(number).c_str(), prefix, suffix, tail);
}

void CMXMLOutput::BeginElementWithValue(const TCHAR* name, const TCHAR* value, const TCHAR* prefix,
                                        const TCHAR* suffix)
{
    WriteTagWithValue(name, value, prefix, suffix, LineEnd);
    ++indent;
}

void CMXMLOutput::BeginElementWithNumber(const TCHAR* name, int64_t number, const TCHAR* prefix,
                                         const TCHAR* suffix)
{
    BeginElementWithValue(name, Number(number).c_str(), prefix, suffix);
}

void CMXMLOutput::WriteEmptyTagWithValue(const TCHAR* name, const TCHAR* value, const TCHAR* prefix,
                                         const TCHAR* suffix)
{
    PutTagWithValue(name, value, prefix, suffix);
    PutAscii(" />");
    Put(LineEnd);
}

void CMXMLOutput::WriteEmptyTagWithNumber(const TCHAR* name, int64_t number, const TCHAR* prefix,
                                          const TCHAR* suffix)
{
    WriteEmptyTagWithValue(name, Number(number).c_str(), prefix, suffix);
}

// withoutIndent suits a closing tag that follows content on the same line, where spaces would
// become part of the content.
void CMXMLOutput::WriteCloseTag(const TCHAR* name, bool withoutIndent)
{
    if (!withoutIndent)
        PutIndent();
    PutAscii("</");
    Put(name);
    PutAscii(">");
    Put(LineEnd);
}

void CMXMLOutput::EndElement(const TCHAR* name)
{
    // Lowered before writing, so the closing tag lines up with its opening tag.
    --indent;
    WriteCloseTag(name);
}

void CMXMLOutput::WriteTextElement(const TCHAR* name, const TCHAR* text, const TCHAR* closeName)
{
    if (!text) {
        WriteEmptyTag(name);
        return;
    }
    PutElement(name, EscapeText(text).c_str(), closeName);
}

void CMXMLOutput::WriteCharElement(const TCHAR* name, TCHAR character, const TCHAR* closeName)
{
    // The second element is the terminator Put stops at. The character skips EscapeText, so it
    // must be one that can stand in markup as it is, such as a pitch letter.
    const TCHAR text[2] = {character, 0};
    PutElement(name, text, closeName);
}

void CMXMLOutput::WriteIntElement(const TCHAR* name, int64_t number, const TCHAR* closeName)
{
    PutElement(name, Number(number).c_str(), closeName);
}

void CMXMLOutput::PutElement(const TCHAR* name, const TCHAR* content, const TCHAR* closeName)
{
    PutIndent();
    PutAscii("<");
    Put(name);
    PutAscii(">");
    Put(content);
    PutAscii("</");
    // A separate closing name is needed when the opening name carries attributes, which may not be
    // repeated in the end tag.
    Put(closeName ? closeName : name);
    PutAscii(">");
    Put(LineEnd);
}

void CMXMLOutput::WriteRaw(const TCHAR* first, const TCHAR* second)
{
    Put(first);
    Put(second);
}

void CMXMLOutput::PushSection(CXMLOptionalSection& section)
{
    // Pushing the innermost section again must do nothing: it would become its own parent, and
    // Open would recurse without end. For the same reason a section lying deeper in the stack must
    // not be pushed. Only a pointer is kept, so the section has to outlive its stay here.
    if (innermost_ == &section)
        return;
    section.parent = innermost_;
    innermost_ = &section;
}

// To be called before writing content that belongs in the innermost section; it needs at least one
// pushed section.
void CMXMLOutput::OpenPendingSections()
{
    CheckOrThrowExportError(innermost_ != nullptr);
    if (!innermost_->IsOpen())
        innermost_->Open();
}

void CMXMLOutput::PopSection()
{
    CheckOrThrowExportError(innermost_ != nullptr);
    CXMLOptionalSection* parent = innermost_->parent;
    // A section that was never opened leaves no trace in the document.
    if (innermost_->IsOpen())
        innermost_->Close();
    innermost_ = parent;
}

std::u16string CMXMLOutput::FormatRelativePosition(int32_t x, int32_t y) const
{
    // The 20 is taken off after scaling, and the result is cut toward zero: with tenthsPerUnit
    // 0.5, y = 100 gives 30, while y = 25 gives -7.5 and so -7.
    const int64_t ry = int64_t(std::trunc(y * tenthsPerUnit - 20));
    const int64_t rx = int64_t(std::trunc(x * tenthsPerUnit));
    return u"relative-y=\"" + Number(ry) + u"\" relative-x=\"" + Number(rx) + u"\"";
}

std::u16string CMXMLOutput::EscapeText(const TCHAR* text)
{
    std::u16string out;
    if (!text)
        return out;
    // This name table entry serves as the set of marks that pass unescaped. It is tested before
    // the named entities below, so it must not contain & or <.
    static const char16_t* const plain = MXMLElementNames[5];
    for (const TCHAR* p = text; *p; ++p) {
        const TCHAR c = *p;
        if (c >= 32 && c <= 127 && c != 127) {
            const bool alnum = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
            bool mark = false;
            for (const char16_t* q = plain; *q; ++q)
                if (*q == c)
                    mark = true;
            if (alnum || mark) {
                out.push_back(c);
                continue;
            }
        }
        if (c == u'"') { out += u"&quot;"; continue; }
        if (c == u'&') { out += u"&amp;"; continue; }
        if (c == u'<') { out += u"&lt;"; continue; }
        if (c == u'>') { out += u"&gt;"; continue; }
        uint32_t code = c;
        // A surrogate pair is one character: one reference for both halves.
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            // For example D834 DD1E gives 0x10000 + 0xD000 + 0x11E = 0x1D11E, written as
            // &#x1d11e;. Reading p[1] stays in bounds, since at worst it is the terminator.
            code = 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(p[1]) - 0xDC00);
            ++p;
        } else if ((c >= 0xD800 && c <= 0xDFFF) || !Allowed(c)) {
            continue; // a lone surrogate or a character XML 1.0 forbids
        }
        // The longest reference, &#x10ffff;, takes 10 characters and the terminator.
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "&#x%04x;", code);
        for (const char* b = buffer; *b; ++b)
            out.push_back(char16_t(*b));
    }
    return out;
}
