// Linked stems of pen input: a chord drawn with a stem on each side (two voices, or a second stem
// from the same heads) gives two stems of opposite roles that share heads. After the last pass
// their twin heads share link numbers and dots, the two stems are linked, and the heads are shared
// out between them.
#pragma once
#include "engine/ConstructKinds.h"

#include <vector>

class THeadConstruct;
class TStemConstruct;

// Head shape flags of the pass: shared with the linked stem, and to be dropped.
inline constexpr uint32_t kHeadSharedWithLinked = 0x40000, kHeadToDrop = 0x200;
// Head flag of a head the stem stage doubts.
inline constexpr uint32_t kHeadDoubtful = 0x20;

struct TLinkedStemChain
{
    TStemConstruct* stem;  // heads the chain; its next-linked pointer names the second stem
    int type;              // 2: two linked stems
};

// Pairs the twin heads of the stems of the accumulated chords (in the chords' order) and links
// their stems; the chains it made.
std::vector<TLinkedStemChain> PairLinkedHeads(const std::vector<TStemConstruct*>& chordStems);
// Shares the heads of a linked pair out between them (A has the heads-at-the-upper-end role).
void MergeLinkedHeads(TStemConstruct& a, TStemConstruct& b);
// Both steps; the pairs merged, A first, whose chord records are to be written again.
std::vector<std::pair<TStemConstruct*, TStemConstruct*>> LinkStemHeads(const std::vector<TStemConstruct*>& chordStems);
// Takes the head at that place out of the stem: no parent, and its region forgets it.
void DetachHead(std::vector<THeadConstruct*>& heads, size_t position);
