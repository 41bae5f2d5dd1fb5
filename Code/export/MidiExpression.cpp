// Dynamics and articulation of the MIDI writer: the velocity contour along the melody, the random
// variation (from a seeded generator, so that a run can be repeated), accents and note lengths.
#include <algorithm>

#include "export/MidiFileWriter.h"
#include "export/MidiWriterState.h"

namespace midi {

namespace {

// Shared by all tracks of a run and kept between runs.
int32_t g_previousPitch = 0;
uint8_t g_factor = 115;
uint32_t g_random = 1;
uint32_t g_seed = 1;  // where every file's variation starts

}  // namespace

void ResetVelocityContour() {
  g_previousPitch = 0;
  g_factor = 115;
}

int32_t ContourVelocityFactor(int32_t pitch, int32_t level) {
  if (pitch == -1) {
    g_previousPitch = 0;
    return g_factor;
  }
  if (g_previousPitch == 0) {
    g_factor = 115;
  } else {
    static constexpr int32_t T[13] = {0, 6, 8, 11, 14, 17, 20, 23, 25, 28, 30, 33, 35};
    const int32_t f = (2 * level + 2) * (static_cast<int32_t>(g_factor) - 128) / 32 + 128;
    const int32_t d = std::clamp(pitch - g_previousPitch, -12, 12);
    const int32_t e = d >= 0 ? T[d] : -T[-d];
    int32_t factor = f;
    if (level == 3) factor = f + 2 * e;
    else if (level == 2) factor = f + e;
    else if (level == 1) factor = f + e / 2;
    g_factor = static_cast<uint8_t>(std::clamp(factor, 91, 179));
  }
  g_previousPitch = pitch;
  return g_factor;
}

int32_t ArticulationShortening(int32_t d, const uint8_t flags[10]) {
  int32_t cut = 0;
  if (flags[1]) cut = d - static_cast<int32_t>(d * 0.5);
  if (flags[2]) cut = d - static_cast<int32_t>(d / 3.6);
  if (flags[6]) cut = d - static_cast<int32_t>(d / 1.23);
  return cut;
}

int32_t SoundingLength(int32_t d, const uint8_t flags[10], bool expressive, bool inSlur, int32_t percent) {
  int32_t cut = ArticulationShortening(d, flags);
  if (cut == 0 && expressive) cut = std::min(inSlur ? d / 128 : d / 10, 50);
  int32_t length = d - cut;
  if (expressive) length = static_cast<int32_t>(static_cast<int64_t>(length) * percent / 100);
  return std::max(length, 1);
}

int32_t ArticulationAccent(const uint8_t flags[10]) {
  int32_t offset = 0;
  if (flags[3]) offset += 25;
  if (flags[4]) offset += 44;
  if (flags[5]) offset += 6;
  if (flags[7]) offset += 12;
  if (flags[8]) offset -= 6;
  if (flags[9]) offset += 6;
  return offset;
}

int32_t NextVelocityRandom() {
  // A small linear congruential generator of our own: the same seed gives the same file.
  g_random = g_random * 1103515245u + 12345u;
  return static_cast<int32_t>((g_random >> 16) % 8) + 1;
}

void SeedVelocityRandom(uint32_t seed) { g_random = g_seed = seed; }
void RestartVelocityRandom() { g_random = g_seed; }

}  // namespace midi

void SetMidiRandomSeed(uint32_t seed) { midi::SeedVelocityRandom(seed); }
