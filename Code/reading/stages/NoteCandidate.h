// The note candidate record: one note head (or fret number) found on a stave of the page being
// read, with the marks attached to it. Every producer writes one array of these per page and every
// later stage reads and changes the same records.
#pragma once

#include <cstdint>
#include <cstring>

constexpr int32_t kNoteCandidateSlots = 4112;   // room per page
constexpr int32_t kMaxNoteCandidates = 4096;    // producers keep the count at most this
constexpr int32_t kMaxAttachedMarks = 10;
constexpr int16_t kLastCountingDoubt = 5;       // above: the record is rejected everywhere
constexpr int16_t kDoubtRemovalShift = 256;     // lowered by this: marked for removal
constexpr int16_t kRemovedDoubt = -129;         // at or below: dropped

// One mark attached to a note or a symbol (accidental, articulation, dots, links).
struct TAttachedMark {
    int16_t left, right;
    int16_t top, bottom;
    int16_t code;          // the symbol-code space of SymbolCodes.h
    int16_t doubt;
    int16_t staffNumber;
    int32_t work;          // the chord-diagram index, curve or text links; 0 when added
    int16_t certainty;     // 100 for marks from the engine's result score
};

// Head codes.
constexpr int32_t kHeadBreve = 8;
constexpr int32_t kHeadWhole = 7;
constexpr int32_t kHeadWhite = 6;
constexpr int32_t kHeadBlack = 5;       // 4-0: black heads of known value (5 less flags or beams)
constexpr int32_t kHeadFretNumber = 15;

// Sources.
constexpr int16_t kSourceEngine = 100;   // engine heads and handwritten notes
constexpr int16_t kSourceOwnScan = 6;    // the notehead stage's own scan and fret numbers

// Entry kinds.
constexpr uint8_t kEntryOrdinary = 0;
constexpr uint8_t kEntryHandwrittenGroup = 1;
constexpr uint8_t kEntryRestToMove = 4;
constexpr uint8_t kEntryTimeToHold = 5;   // becomes a certain invisible rest: a cross-staff note's time

struct TNoteCandidate {
    int16_t left, right;
    int16_t state;              // working word of the later stages (a fret number starts with 2)
    int16_t top, bottom;
    int16_t stageWord1, stageWord2;
    int16_t position;           // half staff spaces upwards: 12 bottom line, 20 top line of five
    int32_t headCode;
    int16_t dotCount;
    TAttachedMark marks[kMaxAttachedMarks];
    int16_t markCount;
    int16_t doubt;
    int16_t staffNumber;        // from 0
    int16_t outsideStave;
    int16_t confidence;
    int16_t source;
    uint8_t isHighest, isLowest;
    uint8_t stemDown, stemOnRight;
    uint8_t valueByBeams, valueBySecondCount;   // the two extra flag bytes after the stem bytes
    int16_t stemLength[4];      // up-left, up-right, down-left, down-right, in staff spaces
    int16_t stemOffset[4];      // low byte: pixels from the head's side; high byte: a second estimate
    int16_t topLineY;
    int16_t spaceHeight;
    int8_t staffOffset;
    uint8_t fretValue;
    uint8_t isSmallHead, wasSmallHead;
    uint8_t entryKind;
    int32_t stageLong;
    int16_t handGroup;
    // What the value, stem, appendage and interpretation stages keep besides.
    int16_t matchScore;         // the head matcher's score, 0-100
    int16_t headWidth;          // width of a head of this size
    uint8_t muted;              // a fret record read from the letter "x"
    uint8_t noteForm, noteFormFlag;
    int8_t staffSideHint;       // < 0: up stems not checked against the staff above; > 0: down stems below
    uint16_t flagBeamWord;      // 0x100 flags; 0x001 or 0x101 beams
    uint8_t downStemMark;
    int32_t sourceId;
    int16_t stemGroup;          // heads of one number share one stem; 0 none
};

inline bool Counts(const TNoteCandidate& c) { return c.doubt <= kLastCountingDoubt; }

// The doubt of an engine head or handwritten note: 5 up to confidence 90, then 95 less it.
int16_t DoubtFromConfidence(int32_t confidence);

// A zero-filled record at the end of an array of records, the count raised; null (nothing
// changed) once the count has reached limit.
template <class Record> Record* AppendClearedRecord(Record* records, int32_t* count, int32_t limit)
{
    if (*count < 0 || *count >= limit)
        return nullptr;
    Record* r = &records[*count];
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    ++*count;
    return r;
}

// A zero-filled record at the end of the array, the count raised; null (nothing changed) when the
// count has reached limit.
TNoteCandidate* AppendNoteCandidate(TNoteCandidate* notes, int32_t* count, int32_t limit = kMaxNoteCandidates);

// Appends the mark, its certainty and work as given; refuses (false, nothing changed) when the
// record already holds ten.
bool AddAttachedMark(TAttachedMark* marks, int16_t* markCount, const TAttachedMark& mark);
// Removes entry markIndex of note noteIndex, moving the later ones down; an index outside the
// used entries changes nothing.
void RemoveAttachedMark(TNoteCandidate* notes, int32_t noteIndex, int32_t markIndex);
// Whether the two records are one printed head two voices share: one staff and position, one box,
// their stems opposed.
inline bool SharesHeadWith(const TNoteCandidate& a, const TNoteCandidate& b)
{
    return b.staffNumber == a.staffNumber && b.stemDown != a.stemDown && b.left == a.left && b.right == a.right &&
           b.top == a.top && b.position == a.position;
}
