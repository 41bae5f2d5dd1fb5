// The playback tables of the MIDI writer and the General MIDI program names.
#include "export/MidiTimeMap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/Messages.h"

// Holds two global tables filled during a MIDI export, and answers lookups from time or page
// position to a played note's record. A reset empties both tables and sets the note table's
// capacity, records are then appended, and the sort and merge pass leaves one record per distinct
// time. The lookups scan the whole table, so they do not depend on its order. The rest writes the
// table out as text and finds a General MIDI program name by reading a resource file line by line.
std::vector<MidiTimeMapRecord> MidiTimeMap;
// Zero until the first reset, so records added before it are dropped.
int32_t MidiTimeMapCapacity = 0;
std::vector<PlaybackBarRecord> PlaybackBarTable;

void ResetMidiTimeMap(int32_t pages) {
  MidiTimeMap.clear();
  // The clamp keeps room for at least 4096 records and at most 400 * 4096 = 1638400, whatever page
  // count is passed.
  MidiTimeMapCapacity = TimeMapRecordsPerPage * std::clamp(pages, 1, 400);
  PlaybackBarTable.clear();
}

void AddTimeMapRecord(int32_t left, int32_t right, int32_t top, int32_t bottom, uint16_t page, uint16_t staff, float time) {
  // A full table drops further records silently; the caller gets no sign of it.
  if (static_cast<int32_t>(MidiTimeMap.size()) >= MidiTimeMapCapacity) return;
  MidiTimeMap.push_back(MidiTimeMapRecord{left, right, top, bottom, page, staff, time});
}

void AddPlaybackBar(double endTime, int32_t bar, int32_t system, int32_t page) {
  if (static_cast<int32_t>(PlaybackBarTable.size()) >= MaxPlaybackBars) return;
  PlaybackBarTable.push_back(PlaybackBarRecord{endTime, bar, system, page});
}

void SortAndMergeTimeMap() {
  std::stable_sort(MidiTimeMap.begin(), MidiTimeMap.end(),
                   [](const MidiTimeMapRecord& a, const MidiTimeMapRecord& b) { return a.time < b.time; });
  // Writing the bound as i + 1 keeps an empty table from wrapping the unsigned size.
  for (size_t i = 0; i + 1 < MidiTimeMap.size();) {
    MidiTimeMapRecord& a = MidiTimeMap[i];
    MidiTimeMapRecord& b = MidiTimeMap[i + 1];
    if (a.time != b.time) {
      ++i;
      continue;
    }
    b.left = std::min(a.left, b.left);
    b.right = std::min(a.right, b.right);
    b.top = std::min(a.top, b.top);
    b.bottom = std::max(a.bottom, b.bottom);
    // The later record survives with its own page and staff. i stays put, so a run such as times
    // 1, 1, 1, 2 collapses to 1, 2.
    MidiTimeMap.erase(MidiTimeMap.begin() + static_cast<long>(i));
  }
}

bool FindTimeMapRecordAtTime(double seconds, MidiTimeMapRecord& out) {
  const MidiTimeMapRecord* best = nullptr;
  for (const auto& r : MidiTimeMap) {
    // Stored times are floats: 0.1 is held as slightly more than 0.1, and without the tolerance a
    // query for 0.1 would miss it.
    if (r.time > seconds + 0.001) continue;
    if (!best || r.time > best->time || (r.time == best->time && r.left < best->left)) best = &r;
  }
  if (!best) {
    out = MidiTimeMapRecord();
    return false;
  }
  out = *best;
  return true;
}

bool FindTimeMapRecordNearPosition(int32_t x, int32_t y, int32_t page, MidiTimeMapRecord& out, uint32_t& timeBits,
                                   bool anyHeight, int32_t lowStaff, int32_t highStaff) {
  const MidiTimeMapRecord* left = nullptr;
  const MidiTimeMapRecord* right = nullptr;
  for (const auto& r : MidiTimeMap) {
    if (r.page != page) continue;
    if (!anyHeight && !(r.top <= y && y < r.bottom)) continue;
    // A high staff of -1 asks for the low staff alone; a negative low staff turns the staff filter
    // off.
    if (lowStaff >= 0 && highStaff == -1 && r.staff != lowStaff) continue;
    if (lowStaff >= 0 && highStaff >= 0 && (r.staff < lowStaff || r.staff > highStaff)) continue;
    const int32_t distance = std::abs(r.left - x);
    // With anyHeight both sides compete here on distance alone. Otherwise a record at or left of x
    // wins even when one on the right is closer: for x = 100, left 40 beats left 105.
    if (r.left <= x || anyHeight) {
      if (!left || distance < std::abs(left->left - x)) left = &r;
    } else if (!right || distance < std::abs(right->left - x)) {
      right = &r;
    }
  }
  const MidiTimeMapRecord* best = left ? left : right;
  if (!best) {
    out = MidiTimeMapRecord();
    timeBits = 0;
    return false;
  }
  out = *best;
  // Copies the float's bit pattern, not a rounded number, so the exact stored time can be
  // recovered.
  std::memcpy(&timeBits, &best->time, sizeof timeBits);
  return true;
}

// Returns the number of records written; 0 means a failure or an empty table.
int32_t DumpTimeMap(const TCHAR* path) {
  FileSave save;
  std::FILE* f = File_BeginSave(&save, path, true, 0);
  if (!f) return 0;
  for (const auto& r : MidiTimeMap) {
    char line[128];
    const int n = std::snprintf(line, sizeof line, "%.2f, %d, %d, %d, %d\n", static_cast<double>(r.time), r.page, r.left,
                                r.top, r.bottom);
    if (File_WriteBytes(f, line, n)) {
      File_CancelSave(&save);
      return 0;
    }
  }
  if (File_FinishSave(&save)) return 0;
  return static_cast<int32_t>(MidiTimeMap.size());
}

bool getLine(std::FILE* file, char* buffer) {
  int32_t n = 0;
  for (;;) {
    const int c = std::fgetc(file);
    if (c == EOF) break;
    if (c == '\n') break;
    if (c == '\r') {
      std::fgetc(file);
      break;
    }
    if (n == 1023) {
      reportMessage(nullptr, "ER_midilinelong");
      break;  // the 1024th byte is dropped; the rest is the next line
    }
    buffer[n++] = static_cast<char>(c);
  }
  buffer[n] = 0;
  // Peeks one byte so that true comes back together with the last line's text; callers must use
  // the buffer before acting on the result.
  const int next = std::fgetc(file);
  if (next == EOF) return true;
  std::ungetc(next, file);
  return false;
}

const TCHAR* GeneralMidiProgramName(int32_t program) {
  static TCHAR name[128];
  static const TCHAR Unknown[] = u"Unknown";
  std::memcpy(name, Unknown, sizeof Unknown);
  // Only the low byte counts, so 257 is looked up as program 1.
  const int32_t wanted = program & 0xFF;
  if (wanted < 1 || wanted > 128) return name;
  TCHAR path[kFilePathUnits];
  GetResourcePath(path, u"GeneralMIDI.txt");
  std::FILE* f = File_Open(path, kFileOpenRead, false, 0);
  if (!f) return name;
  char line[1024];
  bool atEnd = false;
  while (!atEnd) {
    atEnd = getLine(f, line);
    size_t run = 0;
    while (line[run] && static_cast<unsigned char>(line[run]) > 0x20 && static_cast<unsigned char>(line[run]) < 0x80) ++run;
    char number[256];
    const size_t used = std::min<size_t>(run, 255);
    std::memcpy(number, line, used);
    number[used] = 0;
    // A line that is empty or starts with a blank has no number and is skipped.
    if (run == 0 || std::atoi(number) != wanted) continue;
    const char* quote = std::strchr(line + run, '"');
    if (quote) {
      int32_t k = 0;
      // The unsigned cast keeps bytes above 0x7F from being sign-extended when widened; the limit
      // of 127 leaves room for the terminator.
      for (const char* p = quote + 1; *p && *p != '"' && k < 127; ++p) name[k++] = static_cast<unsigned char>(*p);
      name[k] = 0;
    }
    // The first line with the number ends the search, even if it has no quoted name and "Unknown"
    // stays.
    break;
  }
  File_Close(f);
  return name;
}
