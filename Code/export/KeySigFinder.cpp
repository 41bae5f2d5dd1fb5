// The key-signature finder stops at the first note or rest of the system.
#include "export/KeySigFinder.h"

bool CQXReaderCheckKeySig::Find()
{
    keyPosition_ = nullptr;
    keyFound_ = false;
    Run(0);
    return keyFound_;
}

const uint8_t* CQXReaderCheckKeySig::KeySigPosition() const
{
    return keyPosition_ ? keyPosition_ : startPosition_;
}

void CQXReaderCheckKeySig::OnChord(const CChordRecord&) { stopped_ = true; }

void CQXReaderCheckKeySig::OnRest(const CRestRecord&) { stopped_ = true; }

void CQXReaderCheckKeySig::OnKeySignature(int key)
{
    keyFound_ = true;
    CQXReader::OnKeySignature(key);
}

void CQXReaderCheckKeySig::OnTimeSignature(const FileExporting::CTimeSig& time, bool flag)
{
    keyPosition_ = current_;
    CQXReader::OnTimeSignature(time, flag);
}

void CQXReaderCheckKeySig::OnClef(int shape, int step, int octave)
{
    // A clef item is two bytes: the key goes after it.
    if (!keyPosition_ && current_)
        keyPosition_ = current_ + 2;
    CQXReader::OnClef(shape, step, octave);
}
