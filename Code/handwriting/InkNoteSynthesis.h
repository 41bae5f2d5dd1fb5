// Notation written as synthetic ink, one element at a time: note groups (heads, ledger lines,
// accidentals, dots, ties, stems, flags or beam stubs, articulations and chord marks), rests with
// their dots and marks, slurs and hairpins, each stroke with the items recognition would have
// given it. Beams are drawn afterwards for the whole bar from the beam bits the stems carry.
#pragma once

#include "handwriting/InkSynthesis.h"

#include <cstdint>

// A group is staff entry x 4 + voice. False when a staff entry has no bar, the group is empty or a
// stroke or item cannot be made; the group's pending chords are gone either way.
bool writeNoteGroupInk(InkWriterContext* c, int32_t group);
bool flushNoteGroupsInk(InkWriterContext* c);

bool writeChordInk(InkWriterContext* c, int32_t group, int32_t k, int32_t firstId, int32_t nextId);
bool writeStemsAndFlags(InkWriterContext* c, int32_t group, int32_t firstId, int32_t nextId);
bool writeChordArticulations(InkWriterContext* c, int32_t group, int32_t k, int32_t firstId);
bool writeAccidentalInk(InkWriterContext* c, int32_t group, int32_t k, int32_t note, int32_t anchor, int32_t headX,
                        int32_t y);

// A rest at the voice's position, or at a point mapped from the main score's page; a value longer
// than the bar becomes a whole-bar rest of duration / bar length bars (bars 0), else bars counts.
// mark: a fermata or other chord mark above the rest (0 none).
bool writeRestInk(InkWriterContext* c, int32_t entry, int32_t voice, int32_t valueCode, int32_t duration,
                  int32_t dots, int32_t bars, uint8_t mark, const InkPoint* point);
// Fermata 1, staccato dot 5, wedge 6 (any other type writes nothing and succeeds). The in-staff
// slot (-1 none) and the running position outside the staff move outwards as marks are written.
bool writeChordMark(InkWriterContext* c, int32_t entry, int32_t voice, int32_t type, const InkRect& rect,
                    int32_t parentId, int32_t position, int32_t x, int32_t xOffset, int32_t* slot, int32_t* running,
                    bool above);
// The slur of the staff entry's voice and slot, over the main score's rectangle when given.
bool writeSlurInk(InkWriterContext* c, int32_t entry, int32_t voice, int32_t slot, const InkRect* rect);
bool writeHairpinInk(InkWriterContext* c, const InkRect* rect);

// The y of a staff position below the staff top: top line T, bottom line B, spacing s inside the
// staff, a and b (compressed) above and below it, g spacings added.
int32_t staffPositionY(int32_t p, int32_t top, int32_t bottom, double s, double a, double b, double g);
bool isArticulationAbove(const InkChord& chord, int32_t group, int32_t type);
bool isChordMarkAbove(const InkChord& chord, int32_t group, int32_t type);
