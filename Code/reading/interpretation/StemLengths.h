// How long a stem leaves each notehead candidate in the four stem places (up or down at its left or
// right edge) and where it stands, walked on the page image a staff space at a time.
#pragma once

#include "reading/stages/NoteCandidate.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/task/StaveRecord.h"

#include <cstdint>

// Measures the candidates from index first to the end.
void MeasureStemLengths(const BitImageView& image, TNoteCandidate* candidates, int32_t count, int32_t firstStave,
                        const TStaveRecord* staves, float halfSpace, int32_t staveCount, int32_t first);
// One direction of one head: side 0 left / 1 right, direction 0 up / 1 down.
void MeasureStem(const BitImageView& image, int32_t bandLeft, int32_t startY, int32_t bandWidth, int32_t space,
                 int16_t* length, int16_t* offsetWord, const TNoteCandidate* candidates, int32_t count,
                 const TStaveRecord* staves, int32_t staveCount, int32_t firstStave, int32_t index, bool neighbour,
                 int32_t side, int32_t direction);
// 2 (wide black), 1 (thin stem), 0 (none) or -1 (ended), the chosen column offset in column. With
// brokenStems, white inside a column between its ink may reach four tenths of the rows.
int32_t ScanStemColumns(const BitImageView& image, int32_t bandLeft, int32_t rowTop, int32_t bandWidth,
                        int32_t rows, int32_t* column, int32_t expected, int32_t side, bool neighbour,
                        bool firstSegment, bool brokenStems = false);
// Rows from fromY (walking up for direction 0, down for 1) to the far edge of a beam that column x
// reaches through a worn, dotted stem; 0 when no such stem leads to a beam within seven spaces.
int32_t FollowDottedStemToBeam(const BitImageView& image, int32_t x, int32_t fromY, int32_t direction,
                               int32_t space);
// A black head without a stem measured the other way takes such a dotted stem up at its right edge
// or down at its left where it reaches further than the walk found.
void FollowDottedStemsToBeams(const BitImageView& image, TNoteCandidate& c, int32_t space, int32_t half,
                              int32_t unit);
// Rows from fromY (up for direction 0, down for 1) to the last of a hairline stem's own dashes in
// column x, a worn copy's white between them, when they reach two spaces, or past the last of the
// stave lines it crosses in a row, when two at least show its pixel beside them; 0 otherwise.
int32_t FollowHairlineStem(const BitImageView& image, int32_t x, int32_t fromY, int32_t direction, int32_t space);
// A black or open head with no stem in any place takes such a stem up at its right edge or down at
// its left, the longer; for staves whose lines are a tenth of a space thick or thinner.
void FollowHairlineStems(const BitImageView& image, TNoteCandidate& c, int32_t space, int32_t half);
// Clears each stem of candidate i that ends within half a space of the far edge of the heads of its
// column that way (their ink, not a stem); for hairline staves.
void DropStemsOverOwnChord(TNoteCandidate* candidates, int32_t count, int32_t i, int32_t space, int32_t half);
// A stemless black head of a hairline stave (from index first) whose neighbour in its column has
// a stem down at the left or up at the right towards it, edges in line and at most three quarters
// of a space of white between them, stands on that stem (its length grown by the steps between).
void StandHairlineChordHeadsOnTheirStem(TNoteCandidate* candidates, int32_t count, int32_t firstStave,
                                        const TStaveRecord* staves, int32_t staveCount, int32_t first, int32_t space);
// The smallest head kind of the live normal-size candidates (other than exclude) in the box, or -1.
int32_t NoteHeadsInBox(const TNoteCandidate* candidates, int32_t count, const TStaveRecord* staves,
                       int32_t staveCount, int32_t firstStave, int32_t left, int32_t right, int32_t top,
                       int32_t bottom, int32_t exclude, int32_t* maxStem, int32_t* chordSize);
