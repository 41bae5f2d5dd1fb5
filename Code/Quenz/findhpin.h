// The hairpin finder: crescendo and diminuendo wedges among the page's connected components, kept
// with their boxes and the side they open to for the result score's dynamics.
#pragma once
#include <cstdint>

namespace quenz {

struct ComponentRecord;

struct HairpinRecord {
  uint8_t crescendo;  // 1 opens to the right, 0 to the left
  int32_t top;
  int32_t bottom;  // top plus height
  int32_t left;
  int32_t right;  // left plus width
};

void FindHairpins();
// +1 a wedge opening to the right, -1 one opening to the left, 0 no hairpin.
int32_t IsHairpinComponent(const ComponentRecord* record);
int32_t GetHairpinCount();
int32_t GetHairpinTop(int32_t i);
int32_t GetHairpinBottom(int32_t i);
int32_t GetHairpinLeft(int32_t i);
int32_t GetHairpinRight(int32_t i);
int32_t IsHairpinCrescendo(int32_t i);
void ReleaseHairpins();

}  // namespace quenz
