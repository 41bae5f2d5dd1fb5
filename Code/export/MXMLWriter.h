// The MusicXML writer: CMXMLWriter turns one staff's item stream into the measures of its part
// (bar lines, repeats, endings, attributes, voices, rests, directions, texts and lyrics) and its
// chords into notes with pitches, ties, beams, tuplets, slurs and other notations.
#pragma once

#include "export/MXMLOutput.h"
#include "export/QXReader.h"

#include <map>
#include <string>
#include <vector>

class CQXReaderIndexer;

struct MXMLNoteKey {
    TCHAR step;     // 'A' to 'G'
    int32_t octave;
    bool operator<(const MXMLNoteKey& o) const { return octave != o.octave ? octave < o.octave : step < o.step; }
};

struct MXMLAccidentalState {
    int32_t alter = 0;
    bool tiedOver = false;
    bool stale = false;
};

// Octaves a note may be written in.
constexpr int MXMLLowestOctave = 0;
constexpr int MXMLHighestOctave = 9;

class CMXMLWriter : public CMXMLOutput {
public:
    CMXMLWriter();

    // Part state.
    void ResetForPart();
    void SetPartInfo(int32_t divisions, int32_t staff, int32_t staffCount, int32_t transposition);
    void SetDrumTable(const int32_t map[32], bool percussion);
    // Writes the measures of the part's staff.
    void WriteStaff(const CQXReaderIndexer& indexer);

    // Measures.
    void BeginMeasure(int32_t number);
    void CloseMeasure(int kind);
    int WriteBarline(int kind, const TCHAR* location);
    void ScanEndings(const uint8_t* from, bool write);
    void WriteNewSystem();

    // Attributes.
    void SetKey(int32_t fifths);
    void SetTime(int32_t code, int32_t beats, bool symbol);
    void SetClef(int staffIndex, const TCHAR* sign, int32_t line, int32_t octaveChange);
    void OpenAttributes();
    void FlushAttributes();
    void WriteAttributes();
    void WriteStaffTuning(int lines);

    void WriteBackupOrForward(int voice, bool continues);
    void ReadSegnoCoda(const uint8_t* from);
    void WriteDirection();
    void SetPendingWedge(const uint8_t* item, int type);
    void FlushWedges();
    // The texts after the item, and before it those that follow the last bar line, clef, key or
    // time (a dynamic placed before its note belongs to the note).
    void WriteRelativeTexts(const uint8_t* item);
    void WriteLyrics(const uint8_t* item);

    // Notes.
    void WriteChord(const uint8_t* item);
    void WriteRest(const uint8_t* item);
    void StartTuplet(const uint8_t* item);
    void StartSlur(const uint8_t* item);
    void SetAccidentalKey(int32_t fifths);
    void AccidentalsAtBarline();
    void ResetAccidentals(bool keepTied);
    CBeatCounter TupletDuration(int32_t written, int voice) const;
    void WriteTimeModification(int voice);
    void WriteNotations(int voice, int32_t written, int string, int fret, uint32_t flags, int tieResult, bool first,
                        bool grace);
    int WriteTies(int place, int voice, bool grace, const uint8_t* item, int position);
    void WriteNoteType(int code);
    void WriteDuration(const CBeatCounter& length);

    int32_t Divisions() const { return divisions_; }
    int32_t Staff() const { return staff_; }
    int32_t BarNumber() const { return barNumber_; }
    CReaderTimeline& Timeline() { return clock_.Timeline(); }
    CQXReader& Clock() { return clock_; }

    // Output time within the bar (what the written notes, backups and forwards add up to).
    CBeatCounter outputTime;

private:
    struct TupletState {
        bool open = false;
        int32_t remaining = 0;
        uint8_t notesLeft = 0;
        CTupletRecord record;
        bool stored = false;
    };
    struct SlurSlot {
        bool open = false;
        int32_t remaining = 0;
        int32_t voice = 0;
    };

    void MoveOutputTo(const CBeatCounter& time);
    void Pitch(int place, TCHAR& step, int32_t& octave);
    MXMLAccidentalState& AccidentalEntry(TCHAR step, int32_t octave);
    int32_t KeyAlter(TCHAR step) const;
    const TupletState* ActiveTuplet(int voice) const;
    std::vector<const TCHAR*> BeamLevels(const uint8_t* item, int voice);
    void Structural(const uint8_t* item, int kind);
    void Clef(const uint8_t* item);
    void SystemStart(const uint8_t* item);
    // The bar holds music: the timeline has a position, an item was read and voice 0 or 1 has time.
    bool BarOpen() const;
    bool WholeBarRestAllowed(bool continues) const;

    CXMLOptionalSection attributes_;
    // Beams: per voice, the beams of the last chord when the next chord of the voice goes on with
    // its group, else 0.
    int beamsGoingOn_[4] = {};
    // Ties.
    bool tieSeen_ = false;
    uint8_t tieStops_[4][32] = {};
    // Marks waiting for the next chord or rest.
    int16_t ornament_ = 0, pedal_ = 0, segnoCoda_ = 0;
    std::u16string segnoText_;
    // Endings.
    int32_t endingNumber_ = 0, barsToCount_ = 0, endingBars_ = 0;
    // Tuplets and slurs.
    bool tupletPending_ = false;
    int tupletPendingVoice_ = 0;
    TupletState tuplets_[4];
    bool slurPending_ = false;
    SlurSlot slurs_[10];
    // Wedges.
    bool wedgeStartPending_ = false, wedgeStopPending_ = false;
    CNiffDescriptionHairpin wedgeStart_, wedgeStop_;
    // Accidentals.
    std::map<MXMLNoteKey, MXMLAccidentalState> accidentals_;
    int32_t accidentalKey_ = 0;
    // Attributes.
    bool divisionsWritten_ = false, staffDetailsWritten_ = false, transposeWritten_ = false;
    bool keyChanged_ = false, timeChanged_ = false, keyForced_ = true, timeForced_ = true;
    bool firstAttributes_ = false;
    int32_t key_ = 0;
    std::vector<bool> clefChanged_, clefForced_;
    std::vector<const TCHAR*> clefSign_;
    std::vector<int32_t> clefLine_, clefOctave_;
    int32_t timeCode_ = 5, beats_ = 4;
    bool timeSymbol_ = false;
    // Part.
    int32_t divisions_ = 1, staff_ = 1, staffCount_ = 1, transposition_ = 0;
    int32_t drumMap_[32];
    bool percussion_ = false;
    // The staff pass.
    CQXReader clock_;
    const CQXReaderIndexer* indexer_ = nullptr;
    int32_t barNumber_ = 1, systemIndex_ = 0, systemStartBar_ = 1, totalBars_ = 0;
    bool itemSeen_ = false, measureWritten_ = false, timeTaken_ = false;
    // Texts that stand before the next chord or rest with no chord or rest before them: the start
    // of each run of them (a clef, key or time between two texts starts a new run).
    std::vector<const uint8_t*> leadingTexts_;
    bool textsLead_ = true, leadingRunOpen_ = false;
    bool streamEnded_ = false;
    const TCHAR* passSign_ = u"";
    int32_t passLine_ = 0, passOctave_ = 0;
    bool clefSeen_ = false;
    TCHAR lastStep_ = u' ';
    int32_t lastOctave_ = 0;
    int32_t lastBeats_ = 4, lastBeatCode_ = 5;
    int32_t partIndent_ = 0;
};
