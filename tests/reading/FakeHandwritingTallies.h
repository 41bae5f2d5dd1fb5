// Handwriting results made by a test, per stave of the bar being recognised, installed through the
// same accessors the handwriting layer installs; a record can be made unreadable.
#pragma once

#include "reading/interpretation/HandwritingTallies.h"

#include <map>
#include <vector>

struct FakeHandStave {
    std::vector<HandNoteGroup> groups;
    std::vector<HandRest> rests;
    std::vector<HandClef> clefs;
    std::vector<HandKeySignature> keys;
    std::vector<HandBarline> barlines;
    std::vector<HandTimeSignature> times;
    std::vector<HandCurve> curves;
    std::vector<HandHairpin> hairpins;
    std::vector<HandTupletNumber> numbers;
    // The counts still include the record, so a reader meets a failure in the middle of its loop.
    // With 1, the second note group, the second rest and so on all fail together; -1 matches no
    // index.
    int32_t unreadable = -1;   // index of a record that cannot be read, in every list
};

struct FakeHandwritingTallies {
    // The accessors capture nothing and reach the staves through this static map, which all
    // instances therefore share.
    static std::map<int32_t, FakeHandStave>& Staves()
    {
        static std::map<int32_t, FakeHandStave> staves;
        return staves;
    }
    FakeHandwritingTallies()
    {
        Staves().clear();
        HandwritingTallies t;
        // The first argument is ignored here and in the accessors below; only the stave number n
        // selects the results. A stave the test never filled is created empty by the lookup, so
        // its counts are all 0 and the call still succeeds.
        t.getBarSymbolCounts = [](int32_t, int32_t n, HandBarCounts* c) {
            const FakeHandStave& s = Staves()[n];
            c->noteGroups = int32_t(s.groups.size()), c->rests = int32_t(s.rests.size());
            c->clefs = int32_t(s.clefs.size()), c->keySignatures = int32_t(s.keys.size());
            c->barlines = int32_t(s.barlines.size()), c->timeSignatures = int32_t(s.times.size());
            c->curves = int32_t(s.curves.size()), c->hairpins = int32_t(s.hairpins.size());
            c->tupletNumbers = int32_t(s.numbers.size());
            return true;
        };
        // The stave number goes to Get() beside the list because the unreadable index is kept with
        // the stave, not with the list.
        t.getNoteGroup = [](int32_t, int32_t n, int32_t i, HandNoteGroup* o) { return Get(Staves()[n].groups, n, i, o); };
        t.getRest = [](int32_t, int32_t n, int32_t i, HandRest* o) { return Get(Staves()[n].rests, n, i, o); };
        t.getClef = [](int32_t, int32_t n, int32_t i, HandClef* o) { return Get(Staves()[n].clefs, n, i, o); };
        t.getKeySignature = [](int32_t, int32_t n, int32_t i, HandKeySignature* o) { return Get(Staves()[n].keys, n, i, o); };
        t.getBarline = [](int32_t, int32_t n, int32_t i, HandBarline* o) { return Get(Staves()[n].barlines, n, i, o); };
        t.getTimeSignature = [](int32_t, int32_t n, int32_t i, HandTimeSignature* o) { return Get(Staves()[n].times, n, i, o); };
        t.getCurve = [](int32_t, int32_t n, int32_t i, HandCurve* o) { return Get(Staves()[n].curves, n, i, o); };
        t.getHairpin = [](int32_t, int32_t n, int32_t i, HandHairpin* o) { return Get(Staves()[n].hairpins, n, i, o); };
        t.getTupletNumber = [](int32_t, int32_t n, int32_t i, HandTupletNumber* o) { return Get(Staves()[n].numbers, n, i, o); };
        InstallHandwritingTallies(t);
    }
    ~FakeHandwritingTallies()
    {
        // The accessors are taken out as well as the staves emptied, so the next test inherits
        // neither.
        ResetHandwritingTallies();
        Staves().clear();
    }
    FakeHandStave& operator[](int32_t n) { return Staves()[n]; }

private:
    // Fails for an index outside the list and for the unreadable one, and then leaves the output
    // untouched. Looking up the stave again is harmless to the list passed in, since a std::map
    // keeps its elements in place when it grows.
    template <class T> static bool Get(const std::vector<T>& v, int32_t n, int32_t i, T* out)
    {
        if (i < 0 || size_t(i) >= v.size() || i == Staves()[n].unreadable)
            return false;
        *out = v[size_t(i)];
        return true;
    }
};
