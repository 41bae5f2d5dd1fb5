// A recognised main score written into an empty handwriting score: the staff walker goes through
// each staff's stream page by page, making one handwriting part per instrument and one bar per bar,
// writing clefs, key and time signatures, barlines and texts as symbol strokes and notes, rests,
// slurs, ties and hairpins as synthetic ink, each placed where the main score's page put it. The
// same walker re-writes one part's bars for the typesetting of recognised bars.
#pragma once

#include "handwriting/InkSynthesis.h"

#include <cstdint>
#include <string>
#include <vector>

struct PageData;

// What the command asks of the window: its progress text, the question of the Overlaid layout and
// the view steps after writing. Empty entries do nothing; the question then goes to the program's
// question box.
struct MainScoreWriterServices {
    void (*showProgress)(const char16_t* text) = nullptr;
    void (*endProgress)() = nullptr;
    bool (*askYesNo)(const char16_t* question) = nullptr;
    void (*clearTypesetView)() = nullptr;
    void (*showFirstPart)() = nullptr;
};
MainScoreWriterServices& WriterServices();

// The handwriting score's title, composer and copyright texts.
struct ScoreHeaderTexts {
    std::u16string title, composer, copyright;
};
ScoreHeaderTexts& HandwritingHeaderTexts();

// True when the handwriting score has no parts and the main score has pages.
bool canWriteNotationFromMainScore();
// The command: true when it ran.
bool writeNotationFromMainScore();
// Notes > Create Handwriting Score: a new handwriting score named after the main score's document,
// written from it.
bool createHandwritingScoreFromMainScore();

// The walker. Without a context each staff gets its own (staff 0 only gives the page texts).
bool writeStaffStreams(PageData* page, InkWriterContext* given, bool notesOnly, bool keysToo, bool noTimes,
                       bool keepBarlines);
InkWriterContext* newStaffWriter(int32_t staff, const PageData* page, CInkBar* bar);
void releaseWriter(InkWriterContext* c);

// Which item each rectangle of a page's item-rectangle table belongs to, in table order. The
// table runs in drawing order, system by system and staff by staff within a system, so one staff's
// items are not consecutive in it; the walker takes an item's rectangle from here when the page
// has such a list (the output page from its drawn items, a typeset page from its glyph boxes) and
// counts on from the last item found otherwise.
struct PageItemOrigin {
    int32_t staff = 0;
    int32_t offset = 0;
};
// The output page's list, from the items its drawing recorded (system breaks take no rectangle).
std::vector<PageItemOrigin> outputPageItemOrigins();
// Set for the writes that follow on that page, until set again (an empty list counts on alone).
void setPageItemOrigins(const PageData* page, std::vector<PageItemOrigin> origins);

// Page coordinates to handwriting coordinates through the item-rectangle table (position -1: the
// context's position index). False when the index lies outside the table.
bool pageToInkPoint(const InkWriterContext* c, InkPoint* out, const PageData* page, int32_t entry);
bool pageToInkRect(const InkWriterContext* c, InkRect* out, const PageData* page, int32_t position, int32_t entry);

// The tempo symbol's text of a tempo marking: "=" and its trailing digits, or the whole text.
std::u16string tempoSymbolText(const std::u16string& text);
