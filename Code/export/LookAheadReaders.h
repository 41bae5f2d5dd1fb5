// Small readers that answer one question about a staff's stream from a given item: the look-aheads
// of the decoders (tie, beam, tuplet, slur, next chord, next beam), the text collectors (texts
// before the next symbol, lyrics) and the whole-staff scans (divisions, drum sounds).
#pragma once

#include "export/QXReader.h"

#include <list>

class CMXMLOutput;

class CQXReaderNextNote : public CQXReader {
public:
    CBeatCounter NextChordDuration();
    void OnStem(const CChordRecord& chord) override;
    CBeatCounter found{0, 1};
    int32_t foundVoice = -1;
};

class CQXReaderNextBeam : public CQXReader {
public:
    // The beams of the voice's next chord when that chord goes on with the beam group of the one
    // the reader starts at; 0 when it begins a group of its own, joins none, or a bar line, the
    // system's or the page's end comes first. The voice's grace chords and chords without heads are
    // passed over.
    int BeamsOfNextChord(int voice);
    void OnStem(const CChordRecord& chord) override;
    void OnBarline(int) override { stopped_ = true; }

private:
    int32_t voice_ = 0;
    int answer_ = 0;
};

class CQXReaderBeam : public CQXReader {
public:
    uint8_t CountBeamChords(int voice);
    void OnStem(const CChordRecord& chord) override;
    void OnBarline(int kind) override;

private:
    int32_t count_ = 0;
    int32_t voice_ = 0;
};

class CQXReaderTie : public CQXReader {
public:
    CQXReaderTie(int32_t voice, int position) : tie_(0, voice, position) {}
    // Always true (the decoders' detail mode marks every head).
    bool FollowTie();
    // Whether the next chord of the voice has the tied position: the tie reaches its second note.
    bool TieReachesNextChord();
    void OnNewBlock() override;
    void OnStem(const CChordRecord& chord) override;
    void OnNotehead(const CChordRecord& chord, int index) override;
    void OnRest(const CRestRecord& rest) override;
    void OnBarline(int kind) override;
    void OnSystemStart() override { stopped_ = true; }

private:
    void Deliver(const CNiffEvent& event);
    CNiffSymbolStateTie tie_;
    uint8_t firstChordSeen_ = 0;
    bool padding_ = false;  // the rests that fill a short bar are being read
};

// A look-ahead that follows one state through a handler of its own and stops once it has ended.
class CQXReaderReadAhead : public CQXReader {
public:
    ~CQXReaderReadAhead() override;
    void FireEvent(const CNiffEvent& event) override;
    virtual void AttachTester(CNiffSymbolState* state);
    virtual CNiffSymbolEventHandler* Tester() = 0;

private:
    uint8_t attached_ = 0;
};

class CQXReaderTuplet : public CQXReaderReadAhead {
public:
    int CountTupletNotes();
    CNiffSymbolState* TrackTuplet(const CTupletRecord& tuplet) override;
    CNiffSymbolEventHandler* Tester() override { return &counter_; }

private:
    CNiffNodeCounter counter_;
};

class CQXReaderSlur : public CQXReaderReadAhead {
public:
    CBeatCounter MeasureSlur();
    void OnSlur(const CSlurRecord& slur) override { TrackSlur(slur); }
    CNiffSymbolState* TrackSlur(const CSlurRecord& slur) override;
    void ReadSlur(const uint8_t* item) override;
    CNiffSymbolEventHandler* Tester() override { return &measure_; }

private:
    CNiffSymbolMeasure measure_;
};

// Reads the texts between its start and the next symbol.
class CQXReaderSpecificText : public CQXReader {
public:
    void OnBarline(int kind) override;
    void OnClef(int shape, int step, int octave) override;
    void OnKeySignature(int key) override;
    void OnTimeSignature(const FileExporting::CTimeSig& time, bool flag) override;
    void OnStem(const CChordRecord& chord) override;
    void OnRest(const CRestRecord& rest) override;
};

class CQXLyricList {
public:
    CQXLyricList() = default;
    CQXLyricList(const CQXLyricList&) = delete;
    CQXLyricList& operator=(const CQXLyricList&) = delete;
    virtual ~CQXLyricList() = default;
    virtual void OutputLyric(const CNiffDescriptionTextLyric&) {}
    void Add(const CNiffDescriptionTextLyric& lyric);
    void OutputAll();
    void Clear() { lyrics_.clear(); }
    int Count() const { return int(lyrics_.size()); }
    const std::list<CNiffDescriptionTextLyric>& Lyrics() const { return lyrics_; }

private:
    std::list<CNiffDescriptionTextLyric> lyrics_;
};

class CMXMLLyricList : public CQXLyricList {
public:
    explicit CMXMLLyricList(CMXMLOutput& xml) : xml_(xml) {}
    void OutputLyric(const CNiffDescriptionTextLyric& lyric) override;

private:
    CMXMLOutput& xml_;
};

class CQXReaderLyrics : public CQXReaderSpecificText {
public:
    explicit CQXReaderLyrics(CQXLyricList& list) : list_(list) {}
    void OnText(CNiffDescriptionText& text) override;

private:
    CQXLyricList& list_;
};

class CQXReaderDrumSoundEnumerator : public CQXReader {
public:
    // Numbers the staff positions (index step + 12) that carry noteheads from 1 upward; -1 for
    // the others. The staff must be a percussion staff.
    void EnumerateDrumSounds(uint8_t used[32], int32_t map[32]);
    void OnNotehead(const CChordRecord& chord, int index) override;
    void OnSystemStart() override {}
    void OnPageBreak() override {}

private:
    uint8_t* used_ = nullptr;
    int32_t* map_ = nullptr;
    int32_t next_ = 1;
};

class CQXReaderDivisionsCalculator : public CQXReader {
public:
    // Divisions per quarter that make every duration of the staff a whole number.
    int32_t CalculateDivisions();
    void OutputStem(const CChordRecord& chord) override;
    void OutputRest(const CRestRecord& rest) override;
    void OnSystemStart() override {}
    void OnPageBreak() override {}

private:
    void Take(int voice, const CBeatCounter& duration);
    int64_t lcm_ = 1;
};

// A staff is percussion when its instrument is a drum kit or it has fewer than 4 lines, and it
// is not a TAB staff.
bool IsPercussionStaff(int staff, int* programOut = nullptr);
