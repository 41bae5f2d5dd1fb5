// Where and when each played note sounds (MidiTimeMap) and when each played bar ends
// (PlaybackBarTable), filled by the MIDI writer for playback; the General MIDI program names.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/TChar.h"

struct MidiTimeMapRecord {
  int32_t left = 0, right = 0, top = 0, bottom = 0;
  uint16_t page = 0;
  uint16_t staff = 0;  // the page stave the item is drawn on
  float time = 0;      // seconds from the start of the file
};

struct PlaybackBarRecord {
  double endTime = 0;
  int32_t bar = 0, system = 0, page = 0;
};

constexpr int32_t TimeMapRecordsPerPage = 4096;
constexpr int32_t MaxPlaybackBars = 65536;

extern std::vector<MidiTimeMapRecord> MidiTimeMap;
extern int32_t MidiTimeMapCapacity;
extern std::vector<PlaybackBarRecord> PlaybackBarTable;

// A new, empty map with room for `pages` pages; the bar table emptied.
void ResetMidiTimeMap(int32_t pages);
void AddTimeMapRecord(int32_t left, int32_t right, int32_t top, int32_t bottom, uint16_t page, uint16_t staff, float time);
void AddPlaybackBar(double endTime, int32_t bar, int32_t system, int32_t page);
// Sorts by time and merges neighbours of equal time into one rectangle.
void SortAndMergeTimeMap();

// The record with the latest time not after seconds + 0.001 (smaller left first among equal
// times); false when none qualifies.
bool FindTimeMapRecordAtTime(double seconds, MidiTimeMapRecord& out);
// The record of the page nearest to x (at or left of x preferred); staff bounds are page staves.
bool FindTimeMapRecordNearPosition(int32_t x, int32_t y, int32_t page, MidiTimeMapRecord& out, uint32_t& timeBits,
                                   bool anyHeight, int32_t lowStaff, int32_t highStaff);
int32_t DumpTimeMap(const TCHAR* path);

// The name of General MIDI program 1-128 from "GeneralMIDI.txt", or "Unknown". The text stays
// valid until the next call.
const TCHAR* GeneralMidiProgramName(int32_t program);
// Reads one line (at most 1023 bytes) into a buffer of 1024; true at the end of the file.
bool getLine(std::FILE* file, char* buffer);
