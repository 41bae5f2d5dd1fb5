// The Standard MIDI File writer: header, conductor track, one track per staff (or per voice),
// channels and programs. The file is built in memory, its chunk lengths patched, and written
// through a temporary file that replaces the target only when every write succeeded.
#include "export/MidiFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "export/ExportWriteFailure.h"
#include "export/MidiTimeMap.h"
#include "export/MidiWriterState.h"
#include "platform/FileLayer.h"
#include "platform/Messages.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/BuiltInTexts.h"
#include "score/InstrumentDictionary.h"
#include "score/ItemTests.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"

// Builds a format 1 MIDI file in one byte vector and saves it in a single write. writeMidiFile
// fills a RunContext with streams and ranges, picks the staves that get tracks, then gathers
// initial state, jump marks and tempo records before anything is written. The header and conductor
// track come next, then the staff tracks, whose channels are all assigned before the first one is
// written. MidiOptions and the installed services are globals read during the run, so they must be
// set beforehand.
MidiWriterOptions MidiOptions;

namespace {
MidiWriterServices g_services;
}

// The velocity contour and the random seed live outside MidiOptions, so assigning the defaults
// alone would leave them as the last run left them.
void ResetMidiOptions() {
  MidiOptions = MidiWriterOptions();
  midi::ResetVelocityContour();
  SetMidiRandomSeed(1);
}

void InstallMidiWriterServices(const MidiWriterServices& services) { g_services = services; }
MidiWriterServices CurrentMidiWriterServices() { return g_services; }

namespace midi {

// Splits the value into 7-bit groups, lowest first, then emits them highest first with the top bit
// set on all but the last. 200 gives the groups 0x48 and 0x01 and is written as 81 48.
void PutVarLen(std::vector<uint8_t>& out, uint32_t value) {
  // Four groups hold 28 bits, so a larger value loses its high bits here.
  value &= 0x0FFFFFFF;
  uint8_t groups[4];
  int n = 0;
  do {
    groups[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value && n < 4);
  while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
  out.push_back(groups[0]);
}

void PutBE(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutChannelSetup(std::vector<uint8_t>& out, uint32_t delta, int32_t channel, int32_t program) {
  const uint8_t control = static_cast<uint8_t>(0xB0 | ((channel - 1) & 15));
  // The delta belongs to whichever event comes first, reverb or pan. Each later event is preceded
  // by the 0x00 that ends the one before it.
  PutVarLen(out, delta);
  if (MidiOptions.reverbOn) out.insert(out.end(), {control, 0x5B, static_cast<uint8_t>(std::clamp(MidiOptions.reverbDepth, 0, 127)), 0x00});
  // Both bank select controllers precede the program change, because a bank only takes effect with
  // the next program change.
  out.insert(out.end(), {control, 0x0A, 0x3D, 0x00, control, 0x00, 0x00, 0x00, control, 0x20, 0x00, 0x00,
                         static_cast<uint8_t>(0xC0 | ((channel - 1) & 15)), static_cast<uint8_t>(std::clamp(program, 0, 127))});
}

void PutMeta(std::vector<uint8_t>& out, uint32_t delta, uint8_t type, const std::string& bytes) {
  PutVarLen(out, delta);
  out.push_back(0xFF);
  out.push_back(type);
  PutVarLen(out, static_cast<uint32_t>(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

namespace {

std::u16string Normalised(const std::u16string& text) {
  std::u16string r;
  for (char16_t c : text)
    if (!(c < 32 || (c >= 127 && c <= 159))) r.push_back(c);
  return r;
}

}  // namespace

std::u16string ReadStreamText(const uint8_t* item, bool normalise) {
  std::u16string raw = TextOfTextItem(item, FileFormatVersion);
  // The limit applies before the built-in texts are expanded, so the result can be longer than 255
  // characters.
  if (raw.size() > 255) raw.resize(255);
  std::u16string text;
  for (char16_t c : raw) {
    // Codes 1 to 7 stand for built-in texts 1294 to 1300. They must be expanded before Normalised
    // runs, which would drop them as control characters.
    if (c >= 1 && c <= 7) {
      TCHAR word[64] = {};
      GetBuiltInText(word, 1293 + c);
      text += word;
    } else {
      text.push_back(c);
    }
  }
  return normalise ? Normalised(text) : text;
}

std::u16string ReadPageText(const uint8_t* item) {
  std::u16string raw = TextOfTextItem(item, FileFormatVersion);
  if (raw.size() > 255) raw.resize(255);
  return Normalised(raw);
}

std::string MidiText(const std::u16string& text) {
  // Character by character, so that one outside windows-1252 becomes '?' rather than a control.
  std::string out;
  for (char16_t c : text) {
    // A surrogate pair becomes a single '?': the high half writes it and the low half is skipped.
    if (c >= 0xD800 && c <= 0xDFFF) {
      if (c < 0xDC00) out.push_back('?');
      continue;
    }
    const TCHAR one[2] = {c, 0};
    const std::string b = WideToWindowsLatin1(one);
    out += (b.size() == 1 && !(b[0] == 0x1A && c != 0x1A)) ? b : std::string("?");
  }
  return out;
}

}  // namespace midi

namespace {

using midi::RunContext;
using midi::TrackSetup;

// Steps from item to item, so a non-negative start must lie on an item boundary. An item without a
// valid length ends the search as if no note had been found.
bool HasNoteBetween(const uint8_t* d, int32_t length, int32_t from, int32_t to) {
  for (int32_t at = std::max(from, 0); at < std::min(to, length);) {
    const int n = StreamItemLengthWithin(d, length, at);
    if (n <= 0) return false;
    if ((d[at] & 7) == 4) return true;
    at += n;
  }
  return false;
}

// Leaves four zero bytes for the chunk length and hands back their index rather than a pointer,
// since the vector may reallocate as it grows.
void BeginTrack(std::vector<uint8_t>& out, size_t& lengthAt) {
  out.insert(out.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
  lengthAt = out.size() - 4;
}

// Must follow the end-of-track event. The length counts neither the tag nor the length field
// itself.
void EndTrack(std::vector<uint8_t>& out, size_t lengthAt) {
  const uint32_t n = static_cast<uint32_t>(out.size() - lengthAt - 4);
  for (int i = 0; i < 4; ++i) out[lengthAt + i] = static_cast<uint8_t>(n >> (24 - 8 * i));
}

void WriteConductorTrack(RunContext& run, std::vector<uint8_t>& out) {
  size_t lengthAt = 0;
  BeginTrack(out, lengthAt);
  // Three system exclusive messages at delta 0: General MIDI on, master volume at full, and master
  // balance at centre. The byte after each F0 counts what follows it, including the closing F7.
  const uint8_t sysex[] = {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,
                           0x00, 0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x01, 0x7F, 0x7F, 0xF7,
                           0x00, 0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x02, 0x00, 0x40, 0xF7};
  out.insert(out.end(), std::begin(sysex), std::end(sysex));
  TCHAR copyright[256] = {};
  lookupMessage(0, "MGS_prodbyzqx", copyright, 256);
  midi::PutMeta(out, 0, 0x02, midi::MidiText(copyright));
  if (!(run.startTs == midi::TimeSignature())) midi::PutTimeSignature(out, 0, run.startTs);
  // The page texts of stream 0.
  if (run.streamCount > 0 && run.streams[0]) {
    const uint8_t* d = run.streams[0];
    const int32_t n = run.lengths[0];
    for (int32_t at = std::clamp(run.start[0], 0, n); at < std::clamp(run.end[0], 0, n);) {
      const int len = StreamItemLengthWithin(d, n, at);
      if (len <= 0) break;
      if ((d[at] & 7) == 7) {
        const int kind = d[at] >> 3;
        const uint8_t type = kind == 5 ? 0x03 : kind == 8 ? 0x02 : (kind == 6 || kind == 7 || kind == 17 || kind == 25) ? 0x01 : 0;
        if (type) {
          const std::u16string text = midi::ReadPageText(d + at);
          if (!text.empty()) midi::PutMeta(out, 0, type, midi::MidiText(text));
        }
      }
      at += len;
    }
  }
  midi::WriteConductorEvents(run, out);
  out.insert(out.end(), {0x00, 0xFF, 0x2F, 0x00});
  EndTrack(out, lengthAt);
}

void WriteStaffTrack(RunContext& run, const TrackSetup& t, const TCHAR* name, std::vector<uint8_t>& out) {
  size_t lengthAt = 0;
  BeginTrack(out, lengthAt);
  midi::PutMeta(out, 0, 0x03, midi::MidiText(name ? std::u16string(name) : std::u16string()));
  midi::PutChannelSetup(out, 0, t.channel, t.program - 1);
  const midi::StaffInitialState& init = run.initial[t.staff];
  // The format counts sharps as positive and flats as negative, so three flats give -3, stored as
  // 0xFD.
  const int8_t sf = static_cast<int8_t>(init.sharps ? init.keyCount : -init.keyCount);
  midi::PutMeta(out, 0, 0x59, std::string{static_cast<char>(sf), 0});
  midi::WriteStaffTrackEvents(run, t, out);
  out.insert(out.end(), {0x01, 0xFF, 0x2F, 0x00});
  EndTrack(out, lengthAt);
}

}  // namespace

bool writeMidiFile(const TCHAR* path, const int32_t* startPositions, const int32_t* endPositions,
                   uint8_t* staffSelection, int forPlayback, PageData* score) {
  if (!path) return false;
  if (!forPlayback && g_services.findRhythmErrorBars && !g_services.findRhythmErrorBars()) return false;

  const bool mainScore = score == nullptr;
  if (!score) score = &OutputPageData;
  RunContext run;
  run.score = score;
  run.streams = score->streamData ? score->streamData : StaveStreamTable.data;
  run.lengths = score->streamLengths ? score->streamLengths : StaveStreamTable.lengths;
  run.streamCount = std::clamp(score->staffCount, 0, midi::MaxStaves);
  run.forPlayback = forPlayback != 0;
  run.ignoreRepeats = MidiOptions.playbackIgnoresRepeats;
  // With repeats ignored, playback never unrolls, but an export still does when it is optimised
  // for playback.
  run.unroll = !MidiOptions.playbackIgnoresRepeats || (!forPlayback && MidiOptions.optimiseForPlayback);
  run.expressive = MidiOptions.optimiseForPlayback || forPlayback;
  run.start.assign(static_cast<size_t>(std::max(run.streamCount, 1)), 0);
  run.end.assign(static_cast<size_t>(std::max(run.streamCount, 1)), 0);
  for (int32_t s = 0; s < run.streamCount; ++s) {
    const int32_t n = run.streams[s] ? std::max(run.lengths[s], 0) : 0;
    run.start[s] = startPositions ? std::clamp(startPositions[s], 0, n) : 0;
    run.end[s] = endPositions ? std::clamp(endPositions[s], 0, n) : n;
  }
  ResetMidiTimeMap(mainScore ? ScorePageCount : 1);
  midi::RestartVelocityRandom();

  // Tracks: one per staff with notes, or one per voice with one voice per track in an export.
  const bool perVoice = !forPlayback && MidiOptions.oneVoicePerTrack;
  std::vector<int32_t> staves;
  // Starts at 1 for the conductor track, which the header's count includes.
  int32_t trackCount = 1;
  std::vector<uint8_t> masks(static_cast<size_t>(std::max(run.streamCount, 1)), 0);
  for (int32_t s = 1; s < run.streamCount; ++s) {
    uint8_t* selected = staffSelection ? &staffSelection[s] : nullptr;
    if (selected && !*selected) continue;
    // Playback stops taking staves once 16 tracks are counted, conductor included, so at most 15
    // staves sound. Selected staves after that have their byte cleared even if they hold notes.
    const bool examined = !forPlayback || trackCount < 16;
    if (!examined || !run.streams[s] || !HasNoteBetween(run.streams[s], run.lengths[s], run.start[s], run.end[s])) {
      if (selected) *selected = 0;
      continue;
    }
    masks[s] = static_cast<uint8_t>(GetStaffVoiceMask(run.streams, run.lengths, s));
    int32_t tracks = 1;
    if (perVoice) tracks = std::max(1, __builtin_popcount(masks[s]));
    staves.push_back(s);
    trackCount += tracks;
  }

  // CollectJumpMarks walks the staves from the initial state and time signature in the run, so
  // these have to be read first.
  midi::ReadInitialMidiState(run);
  if (run.unroll) midi::CollectJumpMarks(run);
  midi::GatherTempoRecords(run);

  std::vector<uint8_t> file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
  midi::PutBE(file, static_cast<uint32_t>(trackCount), 2);
  midi::PutBE(file, midi::TicksPerQuarter, 2);
  WriteConductorTrack(run, file);

  // Every track's channel first, so that the channels no track takes are known.
  auto staffName = [&](int32_t s) -> const TCHAR* { return s < PageStaffEntries ? score->staffNames[s] : u""; };
  std::vector<TrackSetup> setups;
  int32_t nextChannel = 1, melodicTracks = 0;
  for (int32_t s : staves) {
    const TCHAR* name = staffName(s);
    // Must match the count made when the staves were chosen, because the header already holds the
    // total.
    const int32_t tracks = perVoice ? std::max(1, __builtin_popcount(masks[s])) : 1;
    for (int32_t k = 0; k < tracks; ++k) {
      TrackSetup t;
      t.staff = s;
      t.firstTrack = setups.empty();
      if (perVoice) {
        t.voiceMask = 0;
        // Finds the k-th voice present. With mask 1010 and k = 1, bit 1 raises seen to 1 and bit 3
        // then matches, giving voiceMask 8.
        for (int32_t v = 0, seen = 0; v < 4; ++v)
          if (masks[s] & (1 << v) && seen++ == k) t.voiceMask = static_cast<uint8_t>(1 << v);
      }
      for (int32_t i = 0; i < 32; ++i) t.drumMap[i] = 0;
      t.program = LookupInstrument(name, &t.transposition, s, t.drumMap, nullptr, nullptr);
      t.tab = s < 72 && StaffIsTab[s] != 0;
      const int32_t lines = s < 68 ? StaffLineCount[s] : 5;
      // Such a staff goes to the percussion channel, unless it is tablature, which stays melodic
      // with a default program.
      if (t.program >= 1000 || lines < 4) {
        if (!t.tab) {
          t.percussion = true;
          t.channel = 10;
          t.program = 1;
        } else {
          t.program = DefaultProgram(s);
        }
      }
      if (!t.percussion) {
        t.transposition = t.tab ? 0 : t.transposition;
        ++melodicTracks;
        // Channel 10 is skipped, so the tenth melodic track gets 11. The fifteenth and all later
        // ones share 16.
        t.channel = melodicTracks >= 15 ? 16 : nextChannel;
        if (++nextChannel == 10) ++nextChannel;
        t.program = std::clamp(t.program, 1, 128);
      }
      setups.push_back(t);
    }
  }
  // A key struck again while it still sounds on its channel would be released by the first of the
  // two note-offs, so such a strike goes to a second channel of its track. Those come from the
  // channels no track takes, one for each melodic track in track order while any are left.
  bool taken[17] = {};
  // Reserved even when no track is percussion, so that no melodic strike lands on the drum
  // channel.
  taken[10] = true;
  for (const TrackSetup& t : setups) taken[t.channel] = true;
  int32_t unused = 1;
  for (TrackSetup& t : setups) {
    if (t.percussion) continue;
    while (unused <= 16 && taken[unused]) ++unused;
    // The remaining tracks keep the default secondChannel. With melodic tracks on 1 and 2 only,
    // the second channels are 3 and 4.
    if (unused > 16) break;
    t.secondChannel = unused++;
  }
  for (const TrackSetup& t : setups) WriteStaffTrack(run, t, staffName(t.staff), file);

  FileSave save;
  // Cleared so that a stale error is not reported. If opening fails without setting errno, EIO is
  // used.
  errno = 0;
  std::FILE* stream = File_BeginSave(&save, path, false, 0);
  if (!stream) {
    ReportWriteFailure(path, errno ? errno : EIO);
    return false;
  }
  if (const FileErrorBlock* e = File_WriteBytes(stream, file.data(), static_cast<int32_t>(file.size()))) {
    // Copied before the cancel, so the number reported is that of the failed write whatever
    // cancelling does to the block.
    const int number = e->number;
    File_CancelSave(&save);
    ReportWriteFailure(path, number);
    return false;
  }
  if (const FileErrorBlock* e = File_FinishSave(&save)) {
    ReportWriteFailure(path, e->number ? e->number : EIO);
    return false;
  }
  SetFileType(path, kFileTypeMidi);
  // Every failure returns earlier, so the time map is sorted and merged only when the result is
  // true.
  SortAndMergeTimeMap();
  return true;
}
