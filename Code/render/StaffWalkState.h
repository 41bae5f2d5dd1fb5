// What the staff walk carries from item to item, shared by the walk and the item drawing of its
// classes (notes and chords, their articulations and beams): the staff's geometry, the cursor, the
// colours of the item and the row, the beam queues and the previous note's column.
#pragma once

#include "render/BeamDrawing.h"
#include "render/StaffWalk.h"

#include <cstdint>

struct PageData;
struct ScoreTextState;

struct StaffGeometry {
    int s = 6;            // distance between two staff lines
    double h = 3;         // one step of pitch
    int lines = 5;
    int lineSpacing = 6;  // s, or the wider spacing of a TAB staff
    int height = 24;      // (lines − 1) × spacing, doubled below four lines
    bool tab = false;
};
StaffGeometry StaffGeometryOf(int staff);

// What the walk carries across staves: the clef, the key of every staff and the time signature in
// force.
struct WalkMusicState {
    int clef = 1;
    std::int8_t keyCount[StaffRowTableSize];   // -1: no key yet
    bool keySharps[StaffRowTableSize];
    int timeNumerator = -1, timeDenominatorCode = -1;
};

// Open spanning symbols of the walk: four voices of eight slots (slurs, ties, pedal and ornament
// lines; hairpins take any free slot) and one open tuplet per voice.
struct PendingSpanner {
    int kind = -1;   // -1: free; 274/275 hairpins
    int length = 0, elapsed = 0;
    int first = 0, second = 0;   // the item's two parameters
    int colour = 7;
    std::int32_t itemIndex = 0, entry = 0;
    double startX = 0, startY = 0;
    bool started = false;
    std::int32_t startOffset = -1;
    double hairpinX = 0, hairpinLength = 0, hairpinStartY = 0, hairpinEndY = 0, hairpinHalf = 0;
    int hairpinStaff = -1, hairpinRow = -1;   // the staff row that opened the hairpin
};
struct TupletTracker {
    int number = 0;
    int remaining = -1;   // -1: none
    int total = 0, span = 0;
    std::int32_t entry = 0, itemIndex = 0;
    int colour = 7;
    double startX = -100;
};
struct SpannerState {
    PendingSpanner slots[4][8];
    TupletTracker tuplets[4];
};

struct StaffWalkState {
    const StaffWalkCall* call = nullptr;
    PageData* page = nullptr;
    int staff = 0;
    StaffGeometry g;
    int top = 60;                // T of the current staff
    double cursor = 0;
    int row = -1;                // staff row of the page, -1 when the rows are full
    int boxStaff = 0;            // staff number of the items' boxes, -1 on a hidden staff
    bool editedRow = false;      // the row is the edited one (or every row counts as edited)
    int rowShade = 7;
    int itemColour = 3;          // 56 when the item is selected
    int currentColour = 7;       // the colour the item is drawn in
    bool selected = false;
    bool dimmed = false;
    std::int32_t itemIndex = 0;  // index into the placement table
    const std::uint8_t* previousItem = nullptr;
    // The stream being walked, for looking ahead.
    const std::uint8_t* stream = nullptr;
    std::int32_t streamEnd = 0;
    // The last note item's column and its position range.
    bool havePreviousNote = false;
    double previousNoteX = 0;
    int previousLow = 0, previousHigh = 0;
    BeamQueue* beams = nullptr;
    WalkMusicState* music = nullptr;
    SpannerState* spanners = nullptr;
    bool drawItems = true;          // the items of this segment reach the drawing layer
    int staffLeft = 60;             // left x of the staff lines
    double staffLength = 0;
    int system = 0;
    double lastBarX = 60;           // x of the last bar line (the staff's left x at its start)
    double lastBarNaturalX = 0;     // the same before a justified system's last bar line met its end
    double lyricRight = -1e9;       // right end of the last lyric on the staff, for the next note
    int lastBarKind = 0;
    std::int32_t column = 0;        // column counter of the bar-line alignment
    // The time from the bar's start at which the current note column starts and the shortest
    // value in it (a crotchet 256), for lining up the notes of the system's staves that sound
    // together; not known after a tuplet until the next bar line. Their x is kept from the bar
    // line that opens the bar (0 before the system's first bar line), so that a bar line still
    // moving does not move its bar's columns a pass later.
    std::int32_t beatOnset = 0, beatLength = 0;
    bool beatKnown = true;
    double beatOrigin = 0;
    double beatPrevious = 0;   // the staff's last aligned column in the bar, from the origin
    std::int32_t beatPreviousOnset = -1;   // and its time (-1: the bar line)
    bool noteBeforeRest = false;    // the previous item was a note (rests in its column move clear)
    double textColumn = 68;         // x of the last note or rest (texts attach to it)
    ScoreTextState* texts = nullptr;   // ending brackets and fingerings left open
    // The selected item is a note of which only some heads are selected: the selected heads take
    // the selection colour of their voice.
    bool headsPartlySelected = false;
};

// The item's x: the placement table's column on a page laid out like its scan, else x; moves the
// placement index on.
double PlaceItemColumn(StaffWalkState& w, const std::uint8_t* item, double x);
// The colour of a note or rest of a voice: selection, voice colours, placement status -1.
int VoiceColourOf(const StaffWalkState& w, int voice, int item);

// On a page laid out here, for a note or rest that opens a new column: moves x right to where the
// system's other staves put what starts at the same time in the bar, or widens that column to x.
// headOffset is how far right of x the head (or the rest) begins, so heads line up whichever way
// their stems point. Grace notes and multi-bar rests keep their x.
double AlignWithSimultaneous(StaffWalkState& w, const std::uint8_t* item, double x, double headOffset);
// A note or rest that joins the previous column (another voice): the column ends with the
// shortest of its values.
void JoinSimultaneous(StaffWalkState& w, const std::uint8_t* item);

// A time value 2^code with each dot adding half, a quarter and an eighth of it in turn.
int DottedTimeValue(int code, int dots);

// What a note tells the open spanning symbols.
struct NoteAnchor {
    int voice = 0, value = 32, d = 5;
    bool grace = false, stemDown = false;
    double column = 0;            // the note's column as drawn
    double headsLeft = 0;         // the left edge of its leftmost head (the column when it has none)
    double boxLeft = 0, boxRight = 0;
    double firstHeadY = 0, lastHeadY = 0;   // page-down
    int headCount = 1;
    const std::uint8_t* item = nullptr;
    std::int32_t offset = 0;
};
// A spanning item (class 6): opens a slot or the voice's tuplet.
void OpenSpannerItem(StaffWalkState& w, const std::uint8_t* item, std::int32_t offset);
// A hairpin text item (kinds 18 and 19), payload after the length field.
void OpenHairpin(StaffWalkState& w, int kind, const std::uint8_t* payload, int payloadLength, std::int32_t offset);
void AdvanceSpannersAtNote(StaffWalkState& w, const NoteAnchor& note);
void AdvanceSpannersAtRest(StaffWalkState& w, int voice, int value, double x, double y);
// At every class-0 item: open tuplets are drawn with their end flag.
void CloseOpenTuplets(StaffWalkState& w);
// At a system break: started ties still open end at the cursor − 16.
void DrawHangingTies(StaffWalkState& w);
// The tuplet number (or ratio) of a voice, with its bracket, from its first note to xEnd.
void DrawTupletNumber(StaffWalkState& w, int voice, double xEnd, bool atEnd);

// Clefs, key and time signatures, rests and multi-bar rests; each answers false when the item adds
// no screen box (clef codes 11-15).
bool DrawClefItem(StaffWalkState& w, const std::uint8_t* item, std::int32_t offset);
void DrawKeySignatureItem(StaffWalkState& w, const std::uint8_t* item, std::int32_t offset);
void DrawTimeSignatureItem(StaffWalkState& w, const std::uint8_t* item, std::int32_t offset);
void DrawRestItem(StaffWalkState& w, const std::uint8_t* item, std::int32_t offset);
// A bar line (first byte below 0x80); answers its x. Page breaks and ends of stream draw nothing.
double DrawBarline(StaffWalkState& w, const std::uint8_t* item, std::int32_t offset, bool nextIsSystemBreak);
// How far before the staff's end a bar line of a kind stands when it closes the system.
double BarlineEndInset(int kind);
// The right end the staves of a justified system run to; 0 outside a justifying layout.
double JustifiedStaffEnd(const StaffWalkState& w);
// The left offset (from the note's column) and the width of the lyric that follows the note item
// at the offset; false when none follows before the next note, rest or bar line.
bool FollowingLyricExtent(const StaffWalkState& w, std::int32_t noteOffset, double& left, double& width);

// Pitch grid of the selected note, for the editor: head x per staff position, the y of every
// position and three x values of the note's column.
struct SelectedNotePitchGridRecord {
    bool valid = false;
    double headX[32] = {};
    double positionY[32] = {};   // positions 20 down to −11
    double columnX[3] = {};
};
extern SelectedNotePitchGridRecord SelectedNotePitchGrid;

// Draws a note or chord item at the walk's cursor, boxes it and moves the cursor on.
void DrawNoteItem(StaffWalkState& w, const std::uint8_t* item, std::int32_t offset);
// Draws and empties every voice slot's beamed group (at bar lines and at the end of a staff's part).
void FlushAllBeams(StaffWalkState& w);

bool NextItemSharesColumn(const std::uint8_t* stream, std::int32_t end, std::int32_t position);
bool IsItemDimmed(int dimKey, const PageData* page, int itemIndex);
