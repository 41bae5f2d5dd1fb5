// CQXReaderCheckKeySig: the reader that finds where a key signature belongs at the start of a
// system (before a time signature that precedes the first note, else after the first clef).
#pragma once

#include "export/QXReader.h"

class CQXReaderCheckKeySig : public CQXReader {
public:
    // Runs from the start position; true when a key signature comes before the first note.
    bool Find();
    // Where a key signature belongs: the position found, or the start position.
    virtual const uint8_t* KeySigPosition() const;

    bool KeepsOpenBars() const override { return true; }

protected:
    void OnChord(const CChordRecord& chord) override;
    void OnRest(const CRestRecord& rest) override;
    void OnKeySignature(int key) override;
    void OnTimeSignature(const FileExporting::CTimeSig& time, bool flag) override;
    void OnClef(int shape, int step, int octave) override;

private:
    bool keyFound_ = false;
    const uint8_t* keyPosition_ = nullptr;
};
