// The transposer: a score reader that walks one staff's stream and rewrites its chord symbols,
// chord diagrams and TAB chords and, in full mode, the noteheads and key signatures of a pitched
// staff, by an interval spelled in the target key. Failed checks throw CNiffWriterError; items
// rewritten before the failure stay rewritten.
#pragma once

#include "export/NoteDef.h"
#include "export/QXReader.h"

class CTransposer : public CQXReader {
public:
    explicit CTransposer(const CInterval& requested);

    // Reads the staff the reader was started on (CQXReader::Start) from its first item to its end;
    // `chordOnly` leaves the noteheads and key signatures of pitched staves alone.
    void Transpose(bool chordOnly);

    void OnNewBlock() override;
    void OnClef(int kind, int linePosition, int octaveCode) override;
    void OnKeySignature(int key) override;
    void OnSystemStart() override {}
    void OnPageBreak() override {}
    void OnChord(const CChordRecord& chord) override;
    void OnGuitarChord(const uint8_t* item) override;
    void OnGuitarGrid(const uint8_t* item) override;
    bool KeepsOpenBars() const override { return true; }

    const CNoteDef& SourceKey() const { return sourceKey_; }
    const CNoteDef& TargetKey() const { return targetKey_; }
    const CInterval& EffectiveInterval() const { return effective_; }
    int ClefOffset() const { return clefOffset_; }

private:
    // The item under the reader, in the staff's stream (which the reader sees read-only).
    uint8_t* CurrentItemToRewrite() const;
    // Whether an accidental that a note ends with is shown: only when no key signature is in
    // force (source and target keys equal) and the interval moves at all.
    bool ForceAccidentals() const;

    CNoteDef sourceKey_;
    CNoteDef targetKey_;
    CInterval effective_;
    CInterval requested_;
    int clefOffset_ = -10;
    bool chordOnly_ = false;
};
