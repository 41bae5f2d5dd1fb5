// The tuplet-bracket finder: long thin horizontal strokes with a short hook at one or both ends,
// found among the connected components, for the chords under them to take their tuplet number.
#pragma once
#include <cstdint>

namespace quenz {

struct ComponentRecord;

struct BracketRecord {
  int32_t leftRow;
  int32_t leftColumn;
  int32_t rightRow;
  int32_t rightColumn;  // first column after the component
  uint8_t hooksUp;      // 1: the straight edge is the bottom one and the hooks rise from it
  uint8_t leftHook;
  uint8_t rightHook;
  uint8_t spare;
};
static_assert(sizeof(BracketRecord) == 20);

constexpr int32_t kMaxBrackets = 200;

void FindBrackets();
// Whether the component is a bracket; fills the record when it is.
bool TestBracketComponent(const ComponentRecord* component, BracketRecord* out);
int32_t GetBracketCount();
void GetBracket(BracketRecord* out, int32_t i);
void ReleaseBrackets();

}  // namespace quenz
