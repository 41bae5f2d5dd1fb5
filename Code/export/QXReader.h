// The export's score reader: CQXReader walks one staff's item stream, decodes each item into a
// record, keeps musical time per voice (CReaderTimeline) and calls one virtual operation per item;
// the writers, look-ahead readers and the transposer are its subclasses. CNiffSymbolManager holds
// the spanning symbols that are open while a staff is read.
#pragma once

#include "export/BeatCounter.h"
#include "export/ExportError.h"
#include "export/ScoreStreamItems.h"
#include "export/SymbolStates.h"
#include "export/TextDescriptions.h"

#include <cstdint>
#include <deque>
#include <list>
#include <memory>

using CTimeSigQueue = std::deque<FileExporting::CTimeSig>;

struct CVoiceClock {
    CBeatCounter pending; // the last duration recorded in the voice and not yet added
    CBeatCounter start;   // the voice's time within the bar
    CBeatCounter End() const { return start + pending; }
};

struct CReaderTimeline {
    CBeatCounter barStart;
    FileExporting::CTimeSig timeSig; // the length of the current bar
    CBeatCounter position{-1, 1};    // -1/1: not yet set
    CVoiceClock voices[4];
    int32_t lastVoice = -1;
    int32_t barNumber = 1;
    CTimeSigQueue pendingTimeSigs; // one per coming bar, 0/1 unchanged

    bool PositionSet() const { return !(position.Numerator() == -1 && position.Denominator() == 1); }
    // Takes the next bar's entry of the queue (an entry 0/1 keeps the time signature).
    void PopTimeSig();
    // The time the current bar takes: its time signature, or more when its music runs past it
    // (an over-full bar keeps all its notes).
    CBeatCounter BarLength() const;
    // Bar start += bar length, bar number + 1, next time signature, clocks 0, position 0.
    void CloseBar();
};

class CNiffSymbolManager {
public:
    CNiffSymbolManager() = default;
    CNiffSymbolManager(const CNiffSymbolManager& other);
    CNiffSymbolManager& operator=(const CNiffSymbolManager& other);

    void Clear() { states_.clear(); }
    int32_t NextSerial(int kind) { return serials_[kind]++; }
    void Broadcast(const CNiffEvent& event);
    CNiffSymbolState* Find(int kind, int voice) const;
    CBeatCounter TupletRatio(int voice) const;
    int Count() const { return int(states_.size()); }

    CNiffSymbolState* StartBeam(int32_t voice, int chordCount);
    CNiffSymbolState* StartTie(int32_t voice, int position);
    CNiffSymbolState* StartSlur(const CSlurRecord& record);
    CNiffSymbolState* StartTuplet(const CTupletRecord& record, CNiffSymbolEventHandler* handler = nullptr);
    CNiffSymbolState* StartHairpin(const CNiffDescriptionHairpin& hairpin);

private:
    CNiffSymbolState* Append(CNiffSymbolState* state);
    std::list<std::unique_ptr<CNiffSymbolState>> states_;
    int32_t serials_[5] = {0, 0, 0, 0, 0};
};

class CQXReader {
public:
    CQXReader() = default;
    // A full copy with clones of the open symbol states; the copy is a plain reader.
    CQXReader(const CQXReader& other) = default;
    CQXReader& operator=(const CQXReader&) = delete;
    virtual ~CQXReader() = default;

    // Sets the start and current position; the staff must be one of the score's.
    void Start(const uint8_t* stream, int staff);
    void Run(int skipCount);
    void CopyStateFrom(const CQXReader& other);
    void SetState(const CReaderTimeline& timeline, bool barOverflow, bool itemSeen, bool barHasOutput, int staff);
    bool IsStopped() const { return stopped_; }
    void SetStopped(bool stopped) { stopped_ = stopped; }

    // The operations, in slot order.
    virtual void Reset(const CTimeSigQueue& queue);
    virtual void OnNewBlock();
    virtual void OnBarline(int kind);
    virtual void OutputBarline(int) {}
    virtual void OnEndOfStream() { stopped_ = true; }
    virtual void OnNotehead(const CChordRecord& chord, int index);
    virtual void OnTuplet(const CTupletRecord& tuplet) { TrackTuplet(tuplet); }
    virtual void OnSlur(const CSlurRecord&) {}
    virtual void OnTie() {}
    virtual void OnSymbolValueA(int) {}
    virtual void OnSymbolValueB(int) {}
    virtual void SetSymbolName(int32_t, const TCHAR*) {}
    virtual void OnSymbolValueC(int32_t) {}
    virtual void OnHairpin(const CNiffDescriptionHairpin&) {}
    virtual void OnClef(int shape, int step, int octave);
    virtual void OnKeySignature(int key);
    virtual void OnTimeSignature(const FileExporting::CTimeSig& time, bool flag);
    virtual void OnSystemStart() { stopped_ = true; }
    virtual void OnPageBreak() { stopped_ = true; }
    virtual void OnChord(const CChordRecord& chord);
    virtual void OnStem(const CChordRecord& chord);
    virtual void OnRest(const CRestRecord& rest);
    virtual void OnText(CNiffDescriptionText&) {}
    virtual void OnTextRecord(int32_t, int32_t) {}
    virtual void AdvancePosition(int voice, bool sync);
    virtual void OutputStem(const CChordRecord& chord);
    virtual void OutputRest(const CRestRecord& rest);
    virtual void OutputNotehead(const CChordRecord&, int) {}
    virtual void SetBeatPosition(const CBeatCounter& position) { timeline_.position = position; }
    virtual void FireEvent(const CNiffEvent& event);
    virtual void FireStemEvent(const CNiffEvent& event) { FireEvent(event); }
    virtual CNiffSymbolState* TrackTuplet(const CTupletRecord& tuplet);
    virtual CNiffSymbolState* TrackSlur(const CSlurRecord& slur);
    virtual bool WantsSymbolDetail() const { return false; }
    virtual int64_t TextPlacement(const uint8_t*) const { return 0; }
    virtual void ReadTuplet(const uint8_t* item);
    virtual void ReadSlur(const uint8_t* item);
    virtual void OnGuitarChord(const uint8_t* item);
    virtual void OnGuitarGrid(const uint8_t* item);
    virtual void CloseOpenBar() { OnBarline(0); }
    virtual bool KeepsOpenBars() const { return false; }

    CReaderTimeline& Timeline() { return timeline_; }
    const CReaderTimeline& Timeline() const { return timeline_; }
    CNiffSymbolManager& Symbols() { return symbols_; }
    const uint8_t* StartPosition() const { return startPosition_; }
    const uint8_t* CurrentItem() const { return current_; }
    // The first byte past the staff's stream.
    const uint8_t* StreamEnd() const { return streamEnd_; }
    int Staff() const { return staff_; }
    bool HasOutput() const { return hasOutput_; }
    // The current bar holds more music than its time signature (set at the first item past its end).
    bool BarOverflow() const { return barOverflow_; }
    bool ItemSeen() const { return itemSeen_; }
    bool PitchedClef() const { return pitchedClef_; }
    // The bar holds music: the position is set, an item was read and voice 0 or 1 has time in it.
    bool BarIsOpen() const;
    // Places a chord or rest in its voice (-1 for all).
    void PlaceInVoice(int voice, bool sharesStart);
    // Records a duration in its voice, scaled by the voice's tuplet.
    void RecordDuration(int voice, const CBeatCounter& duration);

protected:
    void DecodeChordWithDetail(const uint8_t* item, CChordRecord& chord);
    void DecodeSlurWithNextNote(const uint8_t* item, CSlurRecord& slur);
    // True when a chord or rest of this duration runs past the bar's end.
    bool Overflows(int voice, bool sharesStart, const CBeatCounter& duration) const;

    CReaderTimeline timeline_;
    const uint8_t* startPosition_ = nullptr;
    const uint8_t* current_ = nullptr;
    const uint8_t* streamEnd_ = nullptr;
    bool stopped_ = false;
    bool hasOutput_ = false;
    bool pitchedClef_ = false;
    CNiffSymbolManager symbols_;
    int32_t staff_ = 0;
    bool barOverflow_ = false;
    bool itemSeen_ = false;

private:
    void Dispatch(const uint8_t* item);
    void DispatchText(const uint8_t* item);
};

// The score's staff count, stream 0 included.
int ScoreStaffCount();
