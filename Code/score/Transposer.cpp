// The transposer over the export's score reader.
#include "score/Transposer.h"

#include "export/ExportError.h"
#include "score/StaveStreams.h"
#include "score/TransposeItems.h"

CTransposer::CTransposer(const CInterval& requested)
    : sourceKey_(0, 0, 0), targetKey_(0, 0, 0), effective_(requested), requested_(requested)
{
    OnClef(1, 2, 0);   // treble clef until the staff says otherwise
    chordOnly_ = false;
}

void CTransposer::Transpose(bool chordOnly)
{
    chordOnly_ = chordOnly;
    Start(StartPosition(), Staff());
    Run(0);
}

uint8_t* CTransposer::CurrentItemToRewrite() const
{
    uint8_t* data = StaveStreamTable.data[Staff()];
    CheckOrThrowExportError(data && CurrentItem() >= data && CurrentItem() < StreamEnd());
    return data + (CurrentItem() - data);
}

bool CTransposer::ForceAccidentals() const
{
    return sourceKey_.SameSpelling(targetKey_) && effective_.Semitones() != 0;
}

void CTransposer::OnNewBlock() { CQXReader::OnNewBlock(); }

void CTransposer::OnClef(int kind, int linePosition, int octaveCode)
{
    clefOffset_ = TransposerClefOffset(kind, linePosition, octaveCode);
}

void CTransposer::OnKeySignature(int)
{
    if (!PitchedClef() || chordOnly_)
        return;
    uint8_t* item = CurrentItemToRewrite();
    effective_ = TransposeKeySignatureByte(item[0], requested_, sourceKey_, targetKey_);
}

void CTransposer::OnChord(const CChordRecord&)
{
    if (!PitchedClef())
        return;
    uint8_t* item = CurrentItemToRewrite();
    const int staff = Staff();
    if (StaffIsTab[staff]) {
        const int32_t before = StaveStreamTable.lengths[staff];
        RefingerTabChord(item, staff, effective_.Semitones());
        // A chord that lost notes shrank the stream. The reader steps on by the length the item
        // had when it was read, so its position moves back by as much, and so does its end.
        const int32_t shrunk = before - StaveStreamTable.lengths[staff];
        current_ -= shrunk;
        streamEnd_ -= shrunk;
    } else if (!chordOnly_) {
        TransposeNoteheads(item, clefOffset_, effective_, ForceAccidentals());
    }
}

void CTransposer::OnGuitarChord(const uint8_t*)
{
    if (PitchedClef())
        TransposeChordSymbol(CurrentItemToRewrite(), effective_, ForceAccidentals());
}

void CTransposer::OnGuitarGrid(const uint8_t*)
{
    if (PitchedClef())
        RefingerChordDiagram(CurrentItemToRewrite(), effective_.Semitones());
}
