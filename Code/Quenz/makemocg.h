// Building the object graph: nodes for words and for the finders' objects, joint and conflict
// edges found through the end-point registry, the fixed-size symbols' joints, and runs of sharps
// or flats merged into key signatures.
#pragma once
#include <cstdint>

#include "Geometry.h"
#include "Mocgkey.h"
#include "joints.h"

namespace quenz {

constexpr int32_t kMaxLiveNodesForEdges = 6000;

void AddWordNodes();
void BuildObjectGraph();
void JoinFixedSizeSymbols();
void MergeKeySignatures();

void EdgeFromJoint(MocgKey a, MocgKey b, JointWord joint);
using JointByNumber = JointWord (*)(int32_t first, int32_t second);
// Boxes are two corners packed with the row in the high half, the first inclusive.
void JoinEndsInBox(int32_t endKind, Box box, JointByNumber joint, MocgKey key);
void AddConflict(MocgKey key, int32_t kind, int32_t number);
void AddSegmentCrossings(MocgKey key, int32_t row, int32_t left, int32_t right, bool skipStems);
int32_t MakeKeySignature(const int32_t* accidentals, int32_t count, bool sharps);

}  // namespace quenz
