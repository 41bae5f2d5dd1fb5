// The handwriting score as a page of the page list: where a page's score file lies (Dir%04x of
// id/32, VLMX%04x of the id, in the score library), and the page document (".qxi") that carries
// one scanned page between libraries: a version byte, the page record as the store holds it, then
// the Scan, Data and HNPI files, each a 32-bit little-endian length and its bytes.
#pragma once

#include "platform/Folders.h"
#include "platform/TChar.h"

#include <cstdint>
#include <string>

constexpr int kHandwritingPathUnits = 1024;

// The page's score file; with a name buffer, also "<page name>.vlm". The result is a shared
// buffer the next call overwrites; null for no such page.
const TCHAR* getHandwritingScorePath(int32_t page, TCHAR* nameOut);

// Appends the page a document carries with its files (the smallest free id, a new page key).
// Refused, leaving the page list and the library as they were: a full list ("ER_maxpges"), a
// handwritten page, a record whose texts run past their fields or whose score path lies outside
// the library, an unknown read state, or a length beyond the bytes the file still holds.
bool importPageDocument(const TCHAR* path);
// Writes a scanned page's document (a missing part as length 0) and a plain copy of its HNPI part
// beside it ("<path>.vlp"). Handwritten pages are refused.
bool exportPageDocument(const TCHAR* path, int32_t page);

// ---- The open handwriting score --------------------------------------------------------------------
// What the documents ask of the windows and the main score. installHandwritingDocuments fills them;
// an empty entry does nothing and answers as noted.
struct HandwritingDocumentServices {
    bool (*discardMainScore)() = nullptr;                  // ask before an unsaved score goes; true
    void (*dismissScannedAndOutput)() = nullptr;           // and no page shown in the scanned window
    void (*setWindowTitle)(const TCHAR* title) = nullptr;
    void (*redrawPageManager)() = nullptr;
    bool (*readingRunActive)() = nullptr;                  // no
    void (*showScannedPage)(int32_t page) = nullptr;
    // The handwriting score converted and written as a score file; false when empty.
    bool (*writeScoreFromHandwriting)(const TCHAR* path) = nullptr;
    bool (*readScoreFile)(const TCHAR* path) = nullptr;    // false
    // The output window made when it does not exist yet and brought forward, before the fit
    // below is measured in it.
    void (*showOutputWindow)() = nullptr;
    double (*fitPageZoom)() = nullptr;                     // 1
    // The score just read shown: its zoom set (redrawn), fitted to the page, laid out again.
    void (*showMainScore)(double zoom) = nullptr;
};
HandwritingDocumentServices& DocumentServices();

// The saved-score list (one entry per handwritten page, in page order) and its current entry.
constexpr int kMaxSavedScores = 1024;
int32_t savedScoreCount();
// The open score's entry, null when none is open.
const TrackDocumentHead* currentHandwritingScore();
void forgetHandwritingScoreName();
// The open score's file: the current handwritten page's score file; false when no score is open.
bool currentHandwritingScoreFile(TCHAR* out);

// Replaces the handwriting score by the current page's file (after the worker is idle and the main
// score may go); a missing file leaves an empty score. The title follows either way.
bool loadPageHandwritingScore();
// Writes the score as the current handwritten page's file: to a temporary file first, renamed over
// the old one only when written whole.
bool savePageHandwritingScore();
// "Quiverel", and with an open score " - " and its name; the open handwritten page takes the name.
void refreshHandwritingTitle();
// An entry of the list in display order; null outside it.
const TrackDocumentHead* savedScoreAt(int32_t index);
// The open score's entry flags (changed 0x04, needs saving 0x80); null when none is open.
uint32_t* currentHandwritingScoreFlags();
// Rebuilds the saved-score list and makes the entry of that name current (none when no entry has
// it, or for an empty name).
bool selectHandwritingScoreByName(const TCHAR* name);
// Rebuilds the saved-score list; a handwritten page's entry becomes current. The entry count.
int32_t selectPageScoreName(int32_t page);
// Makes a handwritten page current and opens its score (the page list's and the scanned window's
// road to it).
bool openHandwrittenPage(int32_t page);
// A handwriting score file from outside the library (".vlm", from the command line or a drop)
// opened as a new saved score named after it: copied into its page's file and read from there.
// False, with no new entry left behind, when the file is missing, cannot be copied or does not read.
bool openHandwritingScoreFile(const TCHAR* path);
// Reads the open score's file again (after its backup was put back).
bool reopenCurrentHandwritingScore();
// The handwriting score as the main score: written as "<score name>.opt" in the library and read
// back, the zoom fitted to the page within 0.1 .. 8. Refused while a reading run goes on, when the
// main score may not go, or when the file cannot be written or read.
bool makeMainScoreFromHandwriting();
// No reading run, or the page being read allows a handwriting score beside it (flag bit 0).
bool canBeginHandwritingScore();
// The ".opt" leaf of a score name: no folder separators, no leading dot, at most 200 characters.
std::u16string safeScoreFileLeaf(const TCHAR* scoreName);

// ---- The My Scores list ---------------------------------------------------------------------------
// Entry flags beside the changed and needs-saving ones of QuiverelState.h.
constexpr uint32_t kScoreEntryListed = 0x001;
constexpr uint32_t kScoreEntryDeleted = 0x100;   // marked; purgeDeletedScores removes it
constexpr uint32_t kScoreEntryDefaultName = 0x400;

// An entry's flags; null outside the list.
uint32_t* savedScoreFlagsAt(int32_t index);
// The first of the first n entries (-1: all) of that name, ignoring case; a ".vlm" or ".zxh"
// ending is cut off the text first. -1 when none.
int32_t findScoreEntry(TCHAR* text, int32_t n);
// A new saved score named after `path`'s file (counted on from its number) or the default base
// (`base`, or "Quiverel Score ") counted from 1; its handwritten page becomes current. An empty
// score under a default name keeps its page and takes the new name. False when the list or the
// page list is full.
bool createScoreEntry(const TCHAR* path, const TCHAR* base);
// The entry, its page, its score file and its exports go; the open score is cleared when it was
// this one (giving its default number back when it had no parts).
bool deleteScore(int32_t index);
// Deletes every entry marked for deletion; the open entry stays current unless it went.
void purgeDeletedScores();
// A new name that passes isValidScoreName and no other entry has; the exports follow it, refused
// when a file of the new name is in the way.
bool renameScore(int32_t index, const TCHAR* name);

// Fills the open queue's entry for ".qxi" files, the page list's and the scanned window's roads to
// handwritten pages, and the services above.
void installHandwritingDocuments();
