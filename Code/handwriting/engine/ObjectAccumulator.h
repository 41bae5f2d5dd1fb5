// The object accumulator: every construct the construct map accepts becomes fixed-size result
// records (chords with their heads, dots, accidentals, tails and beams; rests, clefs, key signatures,
// bar lines, arcs, tuplets, hairpins), kept per kind in accumulation order and read staff by staff
// by the facade's getters. A construct a later pass gives up takes its record back out.
#pragma once
#include "engine/ResultRecords.h"
#include "engine/ValueTypes.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

class TConstruct;
class TStemConstruct;
class TBeamGroupConstruct;
class TRestConstruct;
class TKeySignatureConstruct;
class TClefConstruct;
class TBarlineConstruct;
class TArcConstruct;
class THairpinConstruct;
class TAccidentalConstruct;
class THeadConstruct;
class TParseDispatcher;

enum : uint8_t
{
    kRecordLabelsRefreshed = 1,  // chords: the tails' labels are copied in
    kRecordDropped = 2,          // chords: the linked-stem pass drops it
    kRecordWithdrawn = 4,        // taken back by its construct
};

template <typename T> struct THNPStoredRecord
{
    int16_t staffKey = 0;
    int32_t serial = 0;
    TConstruct* construct = nullptr;
    uint8_t state = 0;
    T block;

    THNPStoredRecord() { std::memset(&block, 0, sizeof block); }
    bool IsLive() const { return (state & (kRecordWithdrawn | kRecordDropped)) == 0; }
};

// Records in accumulation order. A deque keeps every record in place as records are added, so the
// pointers stems and heads keep into their chord stay valid; taking a record back only marks it.
template <typename T> class HNPSymbolVector : public THNPObject
{
public:
    THNPStoredRecord<T>& Append(int16_t staffKey, TConstruct* c, int32_t serial)
    {
        auto& r = m_items.emplace_back();
        r.staffKey = staffKey, r.construct = c, r.serial = serial;
        return r;
    }
    // The n-th live record of staff K, or null.
    THNPStoredRecord<T>* Find(int16_t staffKey, int32_t n)
    {
        for (auto& r : m_items)
            if (r.IsLive() && r.staffKey == staffKey && n-- == 0) return &r;
        return nullptr;
    }
    THNPStoredRecord<T>* FindSerial(int32_t serial)
    {
        for (auto& r : m_items)
            if (r.IsLive() && r.serial == serial) return &r;
        return nullptr;
    }
    int32_t Count(int16_t staffKey) const
    {
        int32_t n = 0;
        for (const auto& r : m_items) n += r.IsLive() && r.staffKey == staffKey;
        return n;
    }
    std::deque<THNPStoredRecord<T>>& Items() { return m_items; }
    void clear() { m_items.clear(); }
    size_t size() const { return m_items.size(); }

private:
    std::deque<THNPStoredRecord<T>> m_items;
};

class THNPChordVector : public HNPSymbolVector<THNPChord>
{
};

class TObjectAccumulator : public THNPObject
{
public:
    // `rows` is the bitmap's row count H of the output coordinates.
    TObjectAccumulator(TParseDispatcher* dispatcher, int32_t rows);

    // The answer: -1 for beam groups and accidentals, the serial id of the record's construct for
    // the kinds with records, 0 for deleted constructs, kinds without records of their own and a
    // stem read again from a note a live chord already records.
    int32_t Accumulate(TConstruct* c);
    void Clear();
    THNPChord* AccumulateStem(TStemConstruct* stem, uint8_t headBit);
    void AccumulateBeamGroup(TBeamGroupConstruct* group);
    void WriteAccidental(const TAccidentalConstruct* a, THNPAccidentalEntry& entry);
    // After the last pass: the accidentals to the heads of the live chords (TAccidentalAttachment),
    // written into the heads' entries.
    bool AttachAccidentals();
    // After the last pass, pen input only: the two stems of a chord drawn with a stem on each side
    // are linked and share its heads out; both chord records are written again (LinkedStems.cpp).
    bool LinkStems();

    bool FindChord(const TConstruct* c, THNPChord** out);
    bool WithdrawChord(TConstruct* c);
    bool MarkChordWithdrawn(TConstruct* c);
    bool WithdrawRest(TConstruct* c);
    bool WithdrawGroupChords(TBeamGroupConstruct* group);
    int32_t RemoveFlaggedChords();

    bool GetSymbolCounts(int16_t staffKey, int32_t out[9]);
    bool GetClef(int16_t k, int32_t n, void* destination);
    bool GetKeySig(int16_t k, int32_t n, void* destination);
    bool GetBarline(int16_t k, int32_t n, void* destination);
    bool GetRest(int16_t k, int32_t n, void* destination);
    bool GetChord(int16_t k, int32_t n, void* destination);
    bool GetArc(int16_t k, int32_t n, void* destination);
    bool GetTuplet(int16_t k, int32_t n, void* destination);
    bool GetHairpin(int16_t k, int32_t n, void* destination);
    bool GetResult(int32_t kind, int16_t k, int32_t n, void* destination);

    // Before the region map goes: every record takes its labels from its regions once more; from
    // then on reads touch no region.
    void RefreshAllLabels();
    void FreezeLabels() { m_frozen = true; }

    int32_t LastBarlineX(int16_t k);
    int32_t CountBarlinesIn(int16_t k, int32_t from, int32_t to);

    // The record lists, for the construct map's report to the caller and for tests.
    HNPSymbolVector<THNPClef>& Clefs() { return m_clefs; }
    HNPSymbolVector<THNPKeySig>& KeySigs() { return m_keySigs; }
    HNPSymbolVector<THNPBarline>& Barlines() { return m_barlines; }
    HNPSymbolVector<THNPRest>& Rests() { return m_rests; }
    THNPChordVector& Chords() { return m_chords; }
    HNPSymbolVector<THNPArc>& Arcs() { return m_arcs; }
    HNPSymbolVector<THNPTuplet>& Tuplets() { return m_tuplets; }
    HNPSymbolVector<THNPHairpin>& Hairpins() { return m_hairpins; }
    int32_t GetRows() const { return m_rows; }

    // Output forms of map values (H the row count).
    // The records are packed: their words are written bytewise, never through an aligned pointer.
    void OutputRect(const TSRect& r, void* out) const;
    void FlippedPoint(const TSPoint& p, void* out) const;

private:
    void WriteRest(TRestConstruct* rest);
    void WriteKeySig(TKeySignatureConstruct* key);
    void WriteClef(TClefConstruct* clef);
    void WriteBarline(TBarlineConstruct* bar);
    void WriteArc(TArcConstruct* arc);
    void WriteTuplet(TConstruct* envelope, int32_t code);
    void WriteHairpin(THairpinConstruct* hairpin);
    void WriteHeads(TStemConstruct* stem, THNPStoredRecord<THNPChord>& record);
    bool StemsOfBeam(const TBeamGroupConstruct* group, const TConstruct* beam, size_t* first, size_t* second) const;
    void RefreshChord(THNPStoredRecord<THNPChord>& r);
    int32_t RegionLabel(const TConstruct* c) const;
    static int16_t ChordStaffKey(const TStemConstruct& stem);
    // A stem read again from a note whose chord is already recorded (pen input).
    bool HoldsChordOf(const TStemConstruct& stem);
    // A stem of the same way a little off a recorded chord's column holding some of its heads.
    static bool IsPartOfHeldVoice(const TStemConstruct& stem, const TStemConstruct& held, const THNPChord& chord);
    // A short line of a recorded head's own ink read as a stem of that head, either way up.
    static bool IsInkOfHeldHead(const TStemConstruct& stem, const TStemConstruct& held, const THNPChord& chord);
    template <typename T> bool CopyRefreshed(HNPSymbolVector<T>& list, int16_t k, int32_t n, void* d);

    TParseDispatcher* m_dispatcher;
    HNPSymbolVector<THNPClef> m_clefs;
    HNPSymbolVector<THNPKeySig> m_keySigs;
    HNPSymbolVector<THNPTimeSig> m_timeSigs;
    HNPSymbolVector<THNPBarline> m_barlines;
    HNPSymbolVector<THNPRest> m_rests;
    THNPChordVector m_chords;
    HNPSymbolVector<THNPArc> m_arcs;
    HNPSymbolVector<THNPTuplet> m_tuplets;
    HNPSymbolVector<THNPHairpin> m_hairpins;
    int32_t m_rows;
    bool m_frozen = false;
};
