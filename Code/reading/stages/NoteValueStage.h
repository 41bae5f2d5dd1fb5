// The note-value stage of a stave group: what leaves each head's possible stems is measured on the
// page image, checked between neighbouring stems, cleared of heads and symbols that lie on beams,
// and turned into each head's stem and duration.
#pragma once

#include "reading/stages/RecognisedSymbol.h"
#include "reading/task/StaveRecord.h"
#include "reading/stages/NoteCandidate.h"
#include "text/BitImage.h"

#include <cstdint>

// True when finished or skipped (handwritten pages); false on a cancel or a memory shortage (the lists keep their
// counts, the values undecided). image has the staves' lines erased; page, when given, is the image before.
bool FindNoteValues(const BitImage& image, const TStaveRecord* staves, int32_t staveCount, TNoteCandidate* candidates,
                    int32_t* candidateCount, TRecognisedSymbol* symbols, int32_t* symbolCount, int32_t groupStave,
                    const BitImage* page = nullptr);

// Installs the stage as the stave-group pass's step; false when the pass has no step of its name.
bool InstallNoteValueStage();
