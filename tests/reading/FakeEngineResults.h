// A result score made by a test: systems of staves of bars, objects with boxes and confidences, and
// evenly spaced engine staves, read through the same view as the engine's own.
#pragma once

#include "reading/interpretation/EngineResultView.h"

#include <map>
#include <vector>

struct FakeBar {
    std::vector<EngineChord> chords;
    std::vector<EngineClef> clefs;
    std::vector<EngineKeySignature> keys;
    EngineTimeSignature time;
    EngineBarline barline;
};
struct FakeStave {
    std::vector<FakeBar> bars;
    std::vector<EngineHairpin> hairpins;
    std::vector<EngineBox> dynamics, lyrics, flows, floating;
};
struct FakeSystem {
    std::vector<FakeStave> staves;
    std::vector<EngineSlur> slurs;
};
struct FakeEngineStave {
    int32_t top = 0;          // row of the top line
    int32_t gap = 20;         // line gap in pixels
    int32_t lines = 5;
};

class FakeEngineResults final : public EngineResultView {
public:
    // A test fills this directly or through Bar(). The indices of the view's methods are positions
    // in these nested vectors.
    std::vector<FakeSystem> systems;
    std::vector<FakeEngineStave> engineStaves;
    struct Object { EngineBox box; int32_t confidence = 100; };
    // Looked up by key alone, with no tie to the systems above: a chord or clef finds its box here
    // only if the test stores a key from Add() in it.
    std::map<EngineKey, Object> objects;

    // The destructor installs null, not the view that was there before, so keep one fake alive at
    // a time.
    FakeEngineResults() { InstallEngineResults(this); }
    ~FakeEngineResults() override { InstallEngineResults(nullptr); }

    // A new object key with its box and confidence.
    EngineKey Add(EngineBox box, int32_t confidence = 100)
    {
        // The upper half counts the objects from 1 and the lower half is 2, so the first key is
        // 0x100000002 and the second 0x200000002. Keys stay distinct as long as nothing is erased
        // from the map.
        EngineKey key = EngineKey(objects.size() + 1) << 32 | 2;
        objects[key] = Object{box, confidence};
        return key;
    }
    // Makes the system, stave and bar on demand along with those before them: Bar(1, 0, 2) on an
    // empty score gives two systems, the first without staves, the second with one stave of three
    // bars. Indices must not be negative. A later call that adds bars to the same stave can move
    // them, so do not keep the reference across it.
    FakeBar& Bar(int32_t s, int32_t k, int32_t b)
    {
        if (systems.size() <= size_t(s))
            systems.resize(size_t(s) + 1);
        auto& staves = systems[size_t(s)].staves;
        if (staves.size() <= size_t(k))
            staves.resize(size_t(k) + 1);
        auto& bars = staves[size_t(k)].bars;
        if (bars.size() <= size_t(b))
            bars.resize(size_t(b) + 1);
        return bars[size_t(b)];
    }

    int32_t SystemCount() const override { return int32_t(systems.size()); }
    int32_t StaveCount(int32_t s) const override { return HasSystem(s) ? int32_t(systems[size_t(s)].staves.size()) : 0; }
    int32_t BarCount(int32_t s, int32_t k) const override
    {
        // StaveCount() is 0 for a system that does not exist, so this one test guards both indices
        // before StaveAt() uses them.
        return k >= 0 && k < StaveCount(s) ? int32_t(StaveAt(s, k).bars.size()) : 0;
    }
    int32_t BarChords(int32_t s, int32_t k, int32_t b, EngineChord* out, int32_t max) const override
    {
        // Unlike the counts, the bar readers check no index: the caller stays within
        // SystemCount(), StaveCount() and BarCount().
        return Copy(BarAt(s, k, b).chords, out, max);
    }
    int32_t BarClefs(int32_t s, int32_t k, int32_t b, EngineClef* out, int32_t max) const override
    {
        return Copy(BarAt(s, k, b).clefs, out, max);
    }
    int32_t BarKeySignatures(int32_t s, int32_t k, int32_t b, EngineKeySignature* out, int32_t max) const override
    {
        return Copy(BarAt(s, k, b).keys, out, max);
    }
    EngineTimeSignature BarTimeSignature(int32_t s, int32_t k, int32_t b) const override { return BarAt(s, k, b).time; }
    EngineBarline BarBarline(int32_t s, int32_t k, int32_t b) const override { return BarAt(s, k, b).barline; }
    int32_t ObjectCount(int32_t s, int32_t k, EngineStaveObjects f) const override
    {
        return int32_t(Family(s, k, f).size());
    }
    EngineBox ObjectBoxAt(int32_t s, int32_t k, EngineStaveObjects f, int32_t i) const override
    {
        return Family(s, k, f)[size_t(i)];
    }
    int32_t SlurCount(int32_t s) const override { return HasSystem(s) ? int32_t(systems[size_t(s)].slurs.size()) : 0; }
    EngineSlur Slur(int32_t s, int32_t i) const override { return systems[size_t(s)].slurs[size_t(i)]; }
    int32_t HairpinCount(int32_t s, int32_t k) const override
    {
        return k >= 0 && k < StaveCount(s) ? int32_t(StaveAt(s, k).hairpins.size()) : 0;
    }
    EngineHairpin Hairpin(int32_t s, int32_t k, int32_t i) const override { return StaveAt(s, k).hairpins[size_t(i)]; }
    EngineBox ObjectBox(EngineKey key) const override
    {
        auto it = objects.find(key);
        // An unknown key gives a default box here and confidence 0 below, whereas an object added
        // without a confidence has 100.
        return it == objects.end() ? EngineBox{} : it->second.box;
    }
    int32_t ObjectConfidence(EngineKey key) const override
    {
        auto it = objects.find(key);
        return it == objects.end() ? 0 : it->second.confidence;
    }
    int32_t StaveLineY(int32_t stave, int32_t line, int32_t) const override
    {
        const FakeEngineStave& e = EngineStave(stave);
        return e.top + line * e.gap;
    }
    // The interline is handed out in 1024ths of a pixel: a gap of 20 gives 20480.
    int32_t StaveInterline(int32_t stave) const override { return EngineStave(stave).gap * 1024; }
    int32_t StaveLineCount(int32_t stave) const override { return EngineStave(stave).lines; }

private:
    bool HasSystem(int32_t s) const { return s >= 0 && size_t(s) < systems.size(); }
    const FakeStave& StaveAt(int32_t s, int32_t k) const { return systems[size_t(s)].staves[size_t(k)]; }
    const FakeBar& BarAt(int32_t s, int32_t k, int32_t b) const { return StaveAt(s, k).bars[size_t(b)]; }
    // Engine staves have their own list, counted through the page and not by system. An index
    // outside it gets the default stave (top 0, gap 20, five lines), so a test that sets none
    // still has usable geometry.
    const FakeEngineStave& EngineStave(int32_t stave) const
    {
        static const FakeEngineStave none;
        return stave >= 0 && size_t(stave) < engineStaves.size() ? engineStaves[size_t(stave)] : none;
    }
    const std::vector<EngineBox>& Family(int32_t s, int32_t k, EngineStaveObjects f) const
    {
        const FakeStave& st = StaveAt(s, k);
        switch (f) {
        case EngineStaveObjects::Dynamics: return st.dynamics;
        case EngineStaveObjects::LyricElements: return st.lyrics;
        case EngineStaveObjects::FlowControls: return st.flows;
        case EngineStaveObjects::FloatingSymbols: return st.floating;
        }
        // Reached only by a value outside the four families; a reference has to be returned all
        // the same.
        return st.dynamics;
    }
    // Returns how many were written, not how many there are: five elements with max 3 write three
    // and return 3. A negative max would put the end before the beginning, so max must be 0 or
    // more.
    template <class T> static int32_t Copy(const std::vector<T>& v, T* out, int32_t max)
    {
        int32_t n = std::min<int32_t>(int32_t(v.size()), max);
        std::copy(v.begin(), v.begin() + n, out);
        return n;
    }
};
