// What the interpretation reads of the handwriting engine's results for a stave: the tallies of a
// bar and its items. The handwriting layer, a library above this one, installs its accessors; with
// none installed there is nothing to read.
#pragma once

#include "reading/interpretation/EngineRecords.h"

#include <cstdint>

constexpr int32_t kHandGroupHeads = 32;
constexpr int32_t kHandGroupMarkItems = 16;

struct HandHead {
    HandBox box;
    uint8_t position = 0;       // step byte: 16 more than the candidate's position
    int8_t staveOffset = 0;
    uint8_t side = 0;           // side-of-stem byte: 3 the stem at the head's right, 2 at its left
    uint8_t accidental = 0;     // 1-7
    HandBox accidentalBox;
};

struct HandNoteGroup {
    int32_t headCount = 0;
    HandHead heads[kHandGroupHeads];
    int32_t kind = 0;           // 16-20 small notes; 3 and 19 of their own entry kind
    int32_t valueCode = 0;
    int32_t dotCount = 0;
    uint8_t stemDirection = 0;
    uint8_t beam = 0, flag = 0;
    int32_t confidence = 0;
    int32_t leftX = 0;
    HandBox box;
    uint8_t marksKind = 0;
    int32_t markItemCount = 0;
    uint8_t markItems[kHandGroupMarkItems] = {};   // their kind bytes
};

struct HandRest {
    HandBox box;
    int32_t confidence = 0;
    uint8_t type = 0;           // 1 multi-bar rest
    uint8_t kind = 0;           // 0-8
    int32_t value = 0;
    uint8_t markKind = 0;
};

struct HandClef {
    uint8_t kind = 0, value = 0;
    HandBox box;
    int32_t confidence = 0;
};

struct HandKeySignature {
    uint8_t type = 0;           // 1 sharps, 2 flats
    uint8_t subKinds[8] = {};
    uint8_t count = 0;
    HandBox box;
    int32_t confidence = 0;
};

struct HandBarline {
    uint8_t type = 0, style = 0, third = 0;
    HandBox box;
    int32_t confidence = 0;
};

struct HandTimeSignature {
    uint8_t form = 0;           // 1 common, 2 cut time
    int16_t numerator = 0, denominator = 0;
    HandBox box;
    int32_t confidence = 0;
};

struct HandCurve {
    int32_t kind = 0;
    int32_t x1 = 0, y1 = 0, apexX = 0, apexY = 0, x2 = 0, y2 = 0;
};

struct HandLine {
    int32_t y1 = 0, x1 = 0, y2 = 0, x2 = 0;
};

struct HandHairpin {
    uint8_t kind = 0;           // 0 the lines meet at the left end, 1 at the right
    HandLine a, b;
};

// A number the handwriting engine read over a group of notes (a tuplet number or a fingering).
struct HandTupletNumber {
    uint8_t number = 0;
    HandBox box;
};

struct HandBarCounts {
    int32_t noteGroups = 0, rests = 0, clefs = 0, keySignatures = 0, barlines = 0, timeSignatures = 0;
    int32_t tupletNumbers = 0, curves = 0, hairpins = 0;
};

// bar -1 = the bar being recognised; each item accessor answers false when i is out of range or the
// record cannot be read.
struct HandwritingTallies {
    bool (*getBarSymbolCounts)(int32_t bar, int32_t stave, HandBarCounts* counts) = nullptr;
    bool (*getNoteGroup)(int32_t bar, int32_t stave, int32_t i, HandNoteGroup* out) = nullptr;
    bool (*getRest)(int32_t bar, int32_t stave, int32_t i, HandRest* out) = nullptr;
    bool (*getClef)(int32_t bar, int32_t stave, int32_t i, HandClef* out) = nullptr;
    bool (*getKeySignature)(int32_t bar, int32_t stave, int32_t i, HandKeySignature* out) = nullptr;
    bool (*getBarline)(int32_t bar, int32_t stave, int32_t i, HandBarline* out) = nullptr;
    bool (*getTimeSignature)(int32_t bar, int32_t stave, int32_t i, HandTimeSignature* out) = nullptr;
    bool (*getCurve)(int32_t bar, int32_t stave, int32_t i, HandCurve* out) = nullptr;
    bool (*getHairpin)(int32_t bar, int32_t stave, int32_t i, HandHairpin* out) = nullptr;
    bool (*getTupletNumber)(int32_t bar, int32_t stave, int32_t i, HandTupletNumber* out) = nullptr;
};

const HandwritingTallies& HandwritingResults();
void InstallHandwritingTallies(const HandwritingTallies& tallies);
void ResetHandwritingTallies();
