// The output layer of the MusicXML writer: tags, attributes, text content, indentation and line
// ends into an in-memory document, optional sections that appear only when something is written
// into them, and the escaping that keeps the file plain ASCII.
#pragma once

#include "export/MXMLNames.h"
#include "platform/TChar.h"

#include <cstdint>
#include <string>

class CMXMLOutput;

class CXMLOptionalSection {
public:
    CXMLOptionalSection(CMXMLOutput& out, const TCHAR* name) : out_(out), name_(name) {}
    virtual ~CXMLOptionalSection() = default;
    virtual void Open();
    virtual void Close();
    bool IsOpen() const { return open_; }
    CXMLOptionalSection* parent = nullptr;

private:
    CMXMLOutput& out_;
    const TCHAR* name_;
    bool open_ = false;
};

class CMXMLOutput {
public:
    CMXMLOutput() = default;
    CMXMLOutput(const CMXMLOutput&) = delete;
    CMXMLOutput& operator=(const CMXMLOutput&) = delete;
    virtual ~CMXMLOutput() = default;

    void WriteOpenTag(const TCHAR* name, const TCHAR* suffix);
    void BeginElement(const TCHAR* name);
    void WriteEmptyTag(const TCHAR* name);
    void WriteTagWithValue(const TCHAR* name, const TCHAR* value, const TCHAR* prefix, const TCHAR* suffix,
                           const TCHAR* tail);
    void WriteTagWithNumber(const TCHAR* name, int64_t number, const TCHAR* prefix, const TCHAR* suffix,
                            const TCHAR* tail);
    void BeginElementWithValue(const TCHAR* name, const TCHAR* value, const TCHAR* prefix = nullptr,
                               const TCHAR* suffix = nullptr);
    void BeginElementWithNumber(const TCHAR* name, int64_t number, const TCHAR* prefix = nullptr,
                                const TCHAR* suffix = nullptr);
    void WriteEmptyTagWithValue(const TCHAR* name, const TCHAR* value, const TCHAR* prefix = nullptr,
                                const TCHAR* suffix = nullptr);
    void WriteEmptyTagWithNumber(const TCHAR* name, int64_t number, const TCHAR* prefix = nullptr,
                                 const TCHAR* suffix = nullptr);
    void WriteCloseTag(const TCHAR* name, bool withoutIndent = false);
    void EndElement(const TCHAR* name);
    // A null text writes an empty element; closeName null closes with the name itself.
    void WriteTextElement(const TCHAR* name, const TCHAR* text, const TCHAR* closeName = nullptr);
    void WriteCharElement(const TCHAR* name, TCHAR character, const TCHAR* closeName = nullptr);
    void WriteIntElement(const TCHAR* name, int64_t number, const TCHAR* closeName = nullptr);
    void WriteRaw(const TCHAR* first, const TCHAR* second = nullptr);

    // Optional sections.
    void PushSection(CXMLOptionalSection& section);
    void OpenPendingSections();
    void PopSection();
    CXMLOptionalSection* InnermostSection() const { return innermost_; }

    // relative-y="..." relative-x="..." of a position in layout units.
    std::u16string FormatRelativePosition(int32_t x, int32_t y) const;

    // Plain ASCII: letters, digits and a few marks as they stand, the rest as references.
    static std::u16string EscapeText(const TCHAR* text);

    int32_t indent = 0;
    double tenthsPerUnit = 1.0;
    // The syllabic state of the last lyric of verses 0-3.
    uint8_t lyricStates[4] = {0, 0, 0, 0};
    // The last tempo a tempo description wrote.
    int64_t lastTempo = 80;

    const std::string& Document() const { return document_; }
    void ClearDocument() { document_.clear(); }

protected:
    void Put(const TCHAR* text);
    void PutAscii(const char* text);
    void PutIndent();

private:
    // <name="prefix value"suffix, the tag left open for its end.
    void PutTagWithValue(const TCHAR* name, const TCHAR* value, const TCHAR* prefix, const TCHAR* suffix);
    // <name>content</closeName or name> on a line of its own; content is written as it stands.
    void PutElement(const TCHAR* name, const TCHAR* content, const TCHAR* closeName);

    std::string document_;
    CXMLOptionalSection* innermost_ = nullptr;
};
