// Text descriptions: what every text item (titles, lyrics, dynamics, rehearsal marks, technique
// words, metronome marks, labels) and every hairpin becomes for the exporters, and how each is
// read from its item and written into NIFF and MusicXML.
#pragma once

#include "export/BeatCounter.h"
#include "export/OwnedTexts.h"
#include "platform/TChar.h"

#include <cstdint>
#include <memory>
#include <string>

class CMXMLOutput;
class CNiffDescriptionTextLyric;
class CNiffDescriptionTextDynamic;

// A description's text as a string (empty for none), and replacing it.
std::u16string TextOf(const NiffStringEntry& entry);
void SetEntryText(NiffStringEntry& entry, const std::u16string& text);

struct CNiffDescription {};

class CNiffDescriptionHairpin : public CNiffDescription {
public:
    virtual ~CNiffDescriptionHairpin() = default;
    // Writes the wedge's start (stop false) or its stop.
    virtual void WriteWedge(CMXMLOutput& xml, bool stop) const;
    CBeatCounter length{1, 1};
    uint8_t kind = 2; // 2 crescendo, 1 diminuendo
    int32_t startX = 0, startY = 0, endX = 0, endY = 0;
    int32_t spread = 0;
};
void ReadHairpinItem(CNiffDescriptionHairpin& hairpin, const uint8_t* item);

class CNiffDescriptionText : public CNiffDescription {
public:
    CNiffDescriptionText() = default;
    CNiffDescriptionText(const CNiffDescriptionText&) = default;
    virtual ~CNiffDescriptionText() = default;
    virtual void ReadItem(const uint8_t* item, int64_t offset, bool filter);
    virtual void ReadText(const uint8_t* item, bool filter);
    virtual bool UsesStringTable() const { return true; }
    virtual void WriteNiff() const { WriteNiffChunk(); }
    virtual void WriteNiffChunk() const;
    virtual void WriteMusicXML(CMXMLOutput&) const {}
    virtual const CNiffDescriptionTextLyric* AsLyric() const { return nullptr; }
    virtual const CNiffDescriptionTextDynamic* AsDynamic() const { return nullptr; }
    virtual const uint8_t* ItemTextStart(const uint8_t* item) const = 0;
    virtual int ItemTextLength(const uint8_t* item) const = 0;

    std::u16string Text() const { return TextOf(text); }
    NiffStringEntry text; // the owned text and its offset in the NIFF string table
    int32_t x = 0, y = 0;
};

class CNiffDescriptionTextAbsolute : public CNiffDescriptionText {
public:
    void ReadItem(const uint8_t* item, int64_t offset, bool filter) override;
    void WriteNiff() const override;
    const uint8_t* ItemTextStart(const uint8_t* item) const override;
    int ItemTextLength(const uint8_t* item) const override;
    virtual void ReadItemWithPosition(const uint8_t* item, int64_t offset);
};
class CNiffDescriptionTextTitle : public CNiffDescriptionTextAbsolute {};
class CNiffDescriptionTextSubtitle : public CNiffDescriptionTextAbsolute {};
class CNiffDescriptionTextComposer : public CNiffDescriptionTextAbsolute {};
class CNiffDescriptionTextLyricist : public CNiffDescriptionTextAbsolute {};
class CNiffDescriptionTextPageNumber : public CNiffDescriptionTextAbsolute {};
class CNiffDescriptionTextGeneral : public CNiffDescriptionTextAbsolute {};
// A copyright line is a page text: its item holds a page position, as a title's does.
class CNiffDescriptionTextCopyright : public CNiffDescriptionTextAbsolute {};

// The bar count of a multi-bar rest.
class CNiffDescriptionTextLabel : public CNiffDescriptionText {
public:
    const uint8_t* ItemTextStart(const uint8_t*) const override { return nullptr; }
    int ItemTextLength(const uint8_t*) const override { return 0; }
    void ReadText(const uint8_t*, bool) override {}
    virtual void ReadItemWithPosition(const uint8_t*, int64_t) {}
    void SetText(const TCHAR* t, int64_t stringOffset);
    void SetNumber(int n, int64_t stringOffset);
};

class CNiffDescriptionTextRelative : public CNiffDescriptionText {
public:
    void ReadItem(const uint8_t* item, int64_t offset, bool filter) override;
    void WriteNiff() const override;
    void WriteMusicXML(CMXMLOutput& xml) const override { WriteDirection(xml); }
    const uint8_t* ItemTextStart(const uint8_t* item) const override;
    int ItemTextLength(const uint8_t* item) const override;
    virtual void WriteDirection(CMXMLOutput& xml) const;
    virtual void WriteDirectionType(CMXMLOutput& xml) const;
    virtual void WriteDirectionExtras(CMXMLOutput& xml) const;
};
class CNiffDescriptionTextMisc : public CNiffDescriptionTextRelative {};
class CNiffDescriptionTextRehearsal : public CNiffDescriptionTextRelative {};
class CNiffDescriptionTextTechnique : public CNiffDescriptionTextRelative {};

class CNiffDescriptionTextTempo : public CNiffDescriptionTextRelative {
public:
    void WriteDirectionExtras(CMXMLOutput& xml) const override;
    int64_t tempo = 0;
};

// Dynamic codes 1-18 by name ("pppp" ... "dim"), 0 for any other text.
int DynamicCode(const std::u16string& text);
inline int DynamicCode(const NiffStringEntry& text) { return DynamicCode(TextOf(text)); }

class CNiffDescriptionTextDynamic : public CNiffDescriptionTextRelative {
public:
    bool UsesStringTable() const override { return DynamicCode(text) == 0; }
    void WriteNiffChunk() const override;
    const CNiffDescriptionTextDynamic* AsDynamic() const override { return this; }
    void WriteDirection(CMXMLOutput& xml) const override;
    void WriteDirectionType(CMXMLOutput& xml) const override;
    void WriteDirectionExtras(CMXMLOutput& xml) const override;
};

struct CQXLyricListDebugger {};

class CNiffDescriptionTextLyric : public CNiffDescriptionTextRelative, public CQXLyricListDebugger {
public:
    void WriteNiffChunk() const override;
    void WriteMusicXML(CMXMLOutput&) const override {}
    const CNiffDescriptionTextLyric* AsLyric() const override { return this; }
    // The lyric element (the lyric list calls it).
    void WriteDirection(CMXMLOutput& xml) const override;
    uint8_t verse = 0;
};

class CNiffDescriptionMetronome : public CNiffDescriptionTextRelative {
public:
    void ReadItem(const uint8_t* item, int64_t offset, bool filter) override;
    void WriteDirection(CMXMLOutput& xml) const override;
    virtual void WriteMetronome(CMXMLOutput& xml) const;
    uint8_t beatUnit = 0;
    int64_t perMinute = 0;
};
class CNiffDescriptionTextMetronome : public CNiffDescriptionMetronome {};

// The description the reader makes for a text item of `kind`, or null for kinds without one.
std::unique_ptr<CNiffDescriptionText> MakeTextDescription(int kind);
