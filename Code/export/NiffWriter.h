// CQXReaderWriter: the reader that turns one staff's items into NIFF chunks while the reader
// framework walks them (time slices, bar lines and repeats, clefs, keys and times, stems, heads,
// rests, marks, texts and lyrics; ties, slurs, beams, tuplets and hairpins through their states).
// Every chunk goes through the installed NIFF node output. The export opens the page, system and
// staff lists around it through a NiffSink.
#pragma once

#include "export/LookAheadReaders.h"
#include "export/NiffStrings.h"
#include "export/ScoreIndexer.h"

#include <cstdint>
#include <initializer_list>

// Where the NIFF export writes: lists (the form for type "NIFF", else a LIST), chunks with their
// fixed parts, tags, and the setup section's stores. Every call answers false when the write
// failed; the export stops there.
class NiffSink {
public:
    virtual ~NiffSink() = default;
    virtual bool StartList(const char type[5]) = 0;
    virtual bool EndList() = 0;
    virtual bool Chunk(const char code[5], std::initializer_list<int64_t> fields) = 0;
    virtual bool Tag(int tag, std::initializer_list<int64_t> values) = 0;
    virtual bool NiffInfo(const char* version, int programType, int standardUnits, int absoluteUnits,
                          int midiClocksPerQuarter) = 0;
    virtual bool StoreDefaultChunkLengths() = 0;
    // Starts the string table chunk and stores the texts; `offsets` receives where each was
    // stored. False unless every text was stored.
    virtual bool StoreStrings(const std::vector<std::string>& texts, std::vector<int64_t>& offsets) = 0;
};

// The page geometry of the data pass.
struct NiffLayoutFrame {
    int64_t pageWidth = 0, pageHeight = 0;
    int64_t staffWidth = 0, staffHeight = 0;
    int64_t systemX = 0, systemY = 0;
    int64_t staffOffsetX = 0, staffOffsetY = 0;
};

// The lyrics of the current chord, written verse by verse.
class CNiffLyricList : public CQXLyricList {
public:
    void OutputLyric(const CNiffDescriptionTextLyric& lyric) override { lyric.WriteNiff(); }
};

// The chunks of single symbols (no state of their own).
struct NiffEmitter {
    void WriteBarlineGroup(int kind, const CBeatCounter& barStart) const;
    void WriteClef(int shape, int step, int octave) const;
    void WriteKeySignature(int value) const;
    void WriteTimeSignature(const FileExporting::CTimeSig& sig, bool flag) const;
    void WriteStem(const CChordRecord& chord) const;
    void WriteNotehead(const CChordRecord& chord, int index) const;
    void WriteRest(const CRestRecord& rest) const;
    void WriteArticulations(uint32_t flags) const;
    void WriteEventTimeSlice(const CBeatCounter& position) const;
};

class CQXReaderWriter : public CQXReader {
public:
    CQXReaderWriter() = default;
    CQXReaderWriter(const CQXReaderWriter&) = delete;
    ~CQXReaderWriter() override = default;

    void SetStringList(NiffStringList* list) { strings_ = list; }
    void SetLayoutFrame(NiffLayoutFrame* frame) { frame_ = frame; }
    void SetSink(NiffSink* sink) { sink_ = sink; }

    // The page, system and staff lists with their headers.
    void StartNiffPage();
    void StartNiffSystem(int64_t x, int64_t y);
    void StartNiffStaff(int64_t x, int64_t y, int partNumber, bool small);
    void EndNiffList();
    // Writes the lyrics still waiting (the end of a run or of the export).
    void FlushNiffLyrics();
    // The runs of the data pass: a page's base-staff texts, one staff of one system, and an
    // empty staff of a system (a whole-bar rest in each of its bars; its items are not read).
    void ReadNiffBaseStaffPage(const uint8_t* pageStart, const CTimeSigQueue& queue);
    void ReadNiffStaffSystem(const CSystemRecord& record, int staff);
    void ReadNiffEmptyStaffSystem(const CSystemRecord& record, int staff, int32_t bars);

    void Reset(const CTimeSigQueue& queue) override;
    void OnBarline(int kind) override;
    void OutputBarline(int kind) override;
    void OnNotehead(const CChordRecord& chord, int index) override;
    void OnSlur(const CSlurRecord& slur) override { TrackSlur(slur); }
    void OnTie() override { tiePending_ = 1; }
    void OnSymbolValueA(int v) override { valueA_ = v; }
    void OnSymbolValueB(int v) override { valueB_ = v; }
    void SetSymbolName(int32_t value, const TCHAR* name) override;
    void OnSymbolValueC(int32_t v) override { valueC_ = v; }
    void OnHairpin(const CNiffDescriptionHairpin& hairpin) override { symbols_.StartHairpin(hairpin); }
    void OnClef(int shape, int step, int octave) override;
    void OnKeySignature(int key) override;
    void OnTimeSignature(const FileExporting::CTimeSig& time, bool flag) override;
    void OnChord(const CChordRecord& chord) override;
    void OnStem(const CChordRecord& chord) override;
    void OnRest(const CRestRecord& rest) override;
    void OnText(CNiffDescriptionText& text) override;
    void OutputStem(const CChordRecord& chord) override;
    void OutputRest(const CRestRecord& rest) override;
    void OutputNotehead(const CChordRecord& chord, int index) override;
    void SetBeatPosition(const CBeatCounter& position) override;
    void FireStemEvent(const CNiffEvent& event) override;
    bool WantsSymbolDetail() const override { return true; }
    int64_t TextPlacement(const uint8_t*) const override { return strings_ ? strings_->CurrentOffset() : 0; }
    // Moves one voice on without bringing the others along.
    void AdvanceVoice(int voice) { AdvancePosition(voice, false); }

    int PendingLyrics() const { return lyrics_.Count(); }

private:
    void ClearStoredValues();
    void Check(bool written) const;

    NiffEmitter emitter_;
    uint8_t tiePending_ = 0;
    int32_t valueA_ = 0, valueB_ = 0, valueC_ = 0, nameValue_ = 0;
    TCHAR name_[33] = {};
    NiffStringList* strings_ = nullptr;
    NiffLayoutFrame* frame_ = nullptr;
    NiffSink* sink_ = nullptr;
    CNiffLyricList lyrics_;
    uint8_t timeSigWritten_ = 0;
};

// Sets a reader up for one staff of one system; both NIFF passes read a staff this way, so they
// meet the same texts.
void PrepareNiffStaffRun(CQXReader& reader, const CSystemRecord& record, int staff);

// The error a failed write ends the export with.
inline const CNiffWriterError NiffWriteFailed{2, 0};
