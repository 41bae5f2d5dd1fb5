// The track model: the program-wide table of parts (tracks), each with one or two staves of
// notation records in time order, the records' events and source boxes, and the operations that
// add, remove, move, clear and size tracks and note arrays; the tracks' side files in the score
// library; and the small queries other parts of the program ask of the model.
#pragma once

#include "platform/Colours.h"
#include "platform/TChar.h"

#include <cstdint>
#include <string>

// A bar of the handwriting score; its list belongs to the handwriting layer, which frees it.
struct CInkBar;

constexpr uint32_t kTrackTableSlots = 65;
constexpr uint32_t kMaxTracks = 64;
constexpr uint32_t kMaxValuePairs = 3072;
constexpr uint32_t kMaxLevelEntries = 512;
constexpr uint32_t kTrackNameUnits = 128;
constexpr uint32_t kMaxExtraEvents = 8;
constexpr uint32_t kMaxStaffNotes = 100000;   // what appending can gather on one staff
constexpr uint32_t kNoteArrayStep = 128;
constexpr int32_t kCurrentTrackIndex = 99999;  // elsewhere in the program: the current part
constexpr uint8_t kNoOwner = 0xFF;

// Track flags.
constexpr uint8_t kTrackAdded = 0x01;
constexpr uint8_t kTrackFromFile = 0x02;      // cleared when read from a file
constexpr uint8_t kTrackNoSideFiles = 0x04;
constexpr uint8_t kTrackContinuesAbove = 0x40;
constexpr uint8_t kTrackHidden = 0x80;

constexpr uint32_t kSmallNoteFlag = 0x10000;   // in CTrackNote::noteFlags

struct CTrackBox {
    int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    int32_t link = -1;
    int32_t anchorX = 0;
    int32_t spare = 0;
};

// One rhythmic event of a notation record: a note value or rest, split where it crosses bar lines.
// The item buffer and the box array belong to the event (malloc'd; freed by freeTrackNoteData).
struct CTrackEvent {
    uint8_t durationExponent;   // nominal length 8 << exponent in 1/1024 of a whole note
    uint8_t dots;
    int32_t barIndex;
    int32_t barCount;           // multi-bar rest: its bars; notes: the beam state in the low byte
    uint8_t stemByte;
    uint8_t tupletNormal, tupletActual;
    uint8_t tupletPosition;     // 0 first of a tuplet, 2 the one that completes it, 1 otherwise
    uint8_t tupletUnitExponent;
    uint8_t* items;             // stave-stream items
    uint32_t itemsLength;
    CTrackBox* boxes;
    uint32_t boxCount;
    uint8_t displayFlags;       // bit 0: drawn hidden
};

struct CTrackPitchEntry {
    float pitchTime;
    float pitch;                // MIDI note number
    int32_t pitchValue;
    void* runtime;              // never stored
};

// One notation record: a note, chord head or rest of one voice. Plain data, zero when new.
struct CTrackNote {
    float a0, a1, a2, a3, a4, a5;   // a0 start and a1 end time
    CTrackPitchEntry pitchEntry;
    uint8_t pitchEntryCount;        // 0 or 1
    int32_t noteValue;
    uint8_t noteByte;
    CTrackEvent mainEvents;
    int32_t mainEventCount;         // 0 or 1; -1 none
    CTrackEvent extraEvents[kMaxExtraEvents];
    int32_t extraEventCount;        // 0 .. 8; -1: a further head of a chord
    float b0, b1, b2, b3;           // b3: chord link, -1 none
    uint8_t c0, c1, c2, c3;
    uint32_t noteFlags;
    uint8_t staff;
    uint8_t voice;
    int32_t noteTailValue;
};

struct CTrackStaff {
    CTrackNote* notes = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    uint8_t staffValue = 0;
};

struct CTrackLevelEntry {
    uint16_t id;
    int16_t level;
    int32_t entryValue;
    TCHAR entryName[kTrackNameUnits];
    ColourTriple entryColour;
    int32_t entryKind;
    int32_t entryExtra;
};

struct CTrackValueList {
    int32_t key = 0;               // never 0
    int32_t* values = nullptr;     // valueCount of them, malloc'd
    uint32_t valueCount = 0;
    int32_t tail = 0;
    CTrackValueList* next = nullptr;
};

struct CTrack {
    CTrackStaff staves[2];
    uint8_t staffCount;
    uint32_t valuePairCount;
    float valuePairFloat[kMaxValuePairs];
    double valuePairDouble[kMaxValuePairs];
    float valuePairTail;
    TCHAR name[kTrackNameUnits];
    int16_t timeSigNumerator, timeSigDenominator;
    uint8_t nameSuffixByte;
    uint8_t timeSigSymbol;
    uint8_t flags;
    uint8_t ownerTrack;
    double carriedDouble;
    int32_t carriedInt1, carriedInt2;
    float carriedFloat1, carriedFloat2, carriedFloat3, carriedFloat4;
    int32_t carriedInt3;
    int16_t carriedShort1, carriedShort2;
    int32_t carriedInt4, carriedInt5;
    int16_t carriedShort3, carriedShort4, carriedShort5;
    CTrackLevelEntry levelEntries[kMaxLevelEntries];
    uint16_t levelEntryCount;
    int16_t trackShortValue;
    CTrackValueList* valueLists;
    CInkBar* firstBar;
    CInkBar* lastBar;
    CInkBar* currentBar;
    int32_t instrumentCode;
};

// The whole model. The program has one (TrackModel); the project reader fills one of its own and
// takes it in only when the file was read whole.
struct TrackTable {
    CTrack tracks[kTrackTableSlots];
    uint32_t trackCount;
    int32_t currentTrack;               // -1 none; always below trackCount otherwise
    TCHAR defaultTrackName[kTrackNameUnits];
    uint8_t sharedStaffArray;           // set: every staff index selects slot 0's array
};
extern TrackTable TrackModel;

// Zeroes the table (start-up and tests): no tracks, no current track, no default name.
void ResetTrackTableForTests(TrackTable& table);
// What the handwriting layer's start does: the table zeroed, the default name "Piano".
void StartTrackModel();
void setDefaultTrackName(const TCHAR* name);

// ---- Operations (on the program's model; the forms with a table act on that one) --------------
int32_t XHAddTrack(uint32_t position, uint8_t staffCount, bool insert, bool keepOwner, int32_t templateTrack);
int32_t XHAddTrack(TrackTable& table, uint32_t position, uint8_t staffCount, bool insert, bool keepOwner,
                   int32_t templateTrack, bool report = true);
void XHRemoveTrack(uint32_t track, bool close);
bool appendTrackNote(uint32_t track, uint32_t staff);
bool appendTrackNote(TrackTable& table, uint32_t track, uint32_t staff);
bool XHRemoveNote(uint32_t track, uint32_t staff);
bool XHSetNumNotes(uint32_t track, uint32_t staff, uint32_t count);
bool XHSetNumNotes(TrackTable& table, uint32_t track, uint32_t staff, uint32_t count, bool report = true);
void clearTrackNotes(CTrack& track);
void clearTrack(CTrack& track);
void freeTrackNoteData(CTrack& track, uint32_t staff, uint32_t note);
void freeTrackValueLists(CTrack& track);
void ResetAllTracks(bool keepSideFilesA, bool keepSideFilesB);
void ResetAllTracks(TrackTable& table, bool keepSideFiles);
void moveTrack(int32_t from, int32_t to);
void deleteTrackSideFiles(uint32_t track);
// "%04x.<suffix>" of the track index (ffff above 0xFFFF).
std::u16string trackSideFileName(uint32_t track, const TCHAR* suffix);
// The staff slot an index selects (slot 0 under the shared-array switch), or null.
CTrackStaff* trackStaffSlot(TrackTable& table, uint32_t track, uint32_t staff);

// ---- Queries ------------------------------------------------------------------------------------
uint8_t trackNotePitchByte(uint32_t track, uint32_t note);
uint8_t currentTrackNotePitchByte(uint32_t note);
uint32_t trackStaffNoteCount(uint32_t track);
uint32_t currentTrackStaffNoteCount();
void setCurrentTimeSignature(int16_t numerator, int16_t denominator);
int32_t longestValuePairTrack();
// The rounded pitch of a record: trunc(pitch + 0.5) taken modulo 256.
uint8_t notePitchByte(const CTrackNote& note);

// ---- Note comparisons ---------------------------------------------------------------------------
struct NoteMatch {
    int32_t tightMatches = 0;
    int32_t looseMatches = 0;
    float total = 0;
};
void compareNoteToPoint(NoteMatch& result, uint32_t track, const float thresholds[2], const float point[2],
                        uint32_t note);
void compareTwoNotes(NoteMatch& result, uint32_t track, const float thresholds[2], uint32_t noteA, uint32_t noteB);
bool isBetterMatch(const NoteMatch& a, const NoteMatch& b);

// ---- Analysis objects (nothing makes them here; their freeing is part of the model) -----------
struct AnalysisSubObject {
    void* arrays[3] = {};
};
struct AnalysisObject {
    void* arrays[3] = {};
    uint8_t count = 0;
    AnalysisSubObject* subObjects[256] = {};
    void* furtherArrays[4] = {};
};
void freeAnalysisArrays(AnalysisObject& object);
void freeAnalysisObject(AnalysisObject& object);
void freeAnalysisSubObject(AnalysisObject& object, uint32_t index);
void removeAnalysisSubObject(AnalysisObject& object, uint32_t index);
void clearAnalysisObject(AnalysisObject& object);
