// The placing click of the output view: a plain click while a record made by a creation command,
// a pasted clipboard or the keypad's insertion waits to be put into the score places it on empty
// staff space, on the chord or rest under the pointer, or over an item it may replace.
#pragma once

struct MouseBlock;

// The press (view pixels, y negated) with the click handler's earlier steps done; outside: the
// press lies beyond the ends of the staff under the pointer. The click's result.
bool PlaceWaitingRecord(const MouseBlock& press, bool outside);
