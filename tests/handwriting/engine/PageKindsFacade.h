// Typeset pages read through the facade by kind: the truth's accidentals, key signatures, clefs,
// slurs and ties, hairpins and articulation marks against the records the getters hand back, as
// the share of each kind the records give right. Shared by the page tests and the benchmark.
#pragma once
#include "ScannedPage.h"

#include "engine/EngineFacade.h"
#include "engine/ResultRecords.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace pagekinds {

// The options the reading task hands the engine with a page.
inline constexpr uint64_t kTaskOptions = 2046;

// The page handed to the facade as the reading task hands it over, up to the parse: its staves
// found, their lines taken out of `work` (which the engine reads, so it must outlive the parse),
// the parse prepared; false when a step failed.
inline bool PrepareWithoutStaveLines(const scanned::PageRows& page, TStaveRecord* records, int32_t& count,
                                     scanned::PageRows& work)
{
    const bool found = scanned::FindStaves(page, records, count);
    work = scanned::WithoutStaveLines(page, records, count);
    THNPParameterBlock block;
    block.options = kTaskOptions;
    const auto* shapes = reinterpret_cast<const TStaffLineShapes*>(&OutputPageData.lineShapes[0]);
    return found && HNPCreate() && HNPSetup(work.bytes.data(), nullptr, page.width, page.height, block) &&
           HNPPrepareParse(records, shapes, count);
}

// A truth box: its staff and its columns and rows (right and bottom inclusive, as the truth gives them).
struct Mark
{
    int staff = 0, left = 0, top = 0, right = 0, bottom = 0;
    int value = 0;     // accidental: the sign's glyph code; key: its sign count; hairpin: 1 a crescendo
    std::string name;  // clef glyph, mark kind
    int order = 0;     // key: its place among its staff's keys from the left
};

struct Truth
{
    std::vector<Mark> accidentals, keys, clefs, arcs, hairpins, marks;
    int32_t gap = 0;
};

inline Truth ReadTruth(const std::string& path)
{
    Truth t;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream f(line);
        std::string kind;
        Mark m;
        if (!(f >> kind >> m.staff >> m.left >> m.top >> m.right >> m.bottom)) continue;
        if (kind == "staff")
        {
            // staff index system left right top bottom
            if (!t.gap) t.gap = (m.bottom - m.top) / 4;
            continue;
        }
        std::string word;
        if (kind == "accidental" && f >> m.value) t.accidentals.push_back(m);
        else if (kind == "key" && f >> m.value) t.keys.push_back(m);
        else if (kind == "clef" && f >> m.name)
        {
            // The clef at the staff's start, not a change within it.
            bool first = true;
            for (const Mark& o : t.clefs) first = first && o.staff != m.staff;
            if (first) t.clefs.push_back(m);
        }
        else if (kind == "slur" || kind == "tie") m.name = kind, t.arcs.push_back(m);
        else if (kind == "hairpin" && f >> word) m.value = word == "cresc", t.hairpins.push_back(m);
        else if (kind == "mark" && f >> m.name) t.marks.push_back(m);
    }
    for (Mark& k : t.keys)
        for (const Mark& o : t.keys) k.order += o.staff == k.staff && o.left < k.left;
    return t;
}

// Everything the getters give for the page's staves (chords also under the group staff -1).
struct Records
{
    std::vector<std::vector<THNPKeySig>> keys;
    std::vector<std::vector<THNPClef>> clefs;
    std::vector<std::vector<THNPArc>> arcs;
    std::vector<std::vector<THNPHairpin>> hairpins;
    std::vector<THNPChord> chords;
};

template <typename Record>
std::vector<std::vector<Record>> Collect(THNPResultKind kind, int32_t staves)
{
    std::vector<std::vector<Record>> out(size_t(std::max(staves, 0)));
    auto r = std::make_unique<Record>();
    for (int16_t s = 0; s < staves; ++s)
        for (int16_t n = 0; HNPGetResult(kind, s, n, r.get()); ++n) out[size_t(s)].push_back(*r);
    return out;
}

inline Records CollectRecords(int32_t staves)
{
    Records r;
    r.keys = Collect<THNPKeySig>(kHNPKeySigs, staves);
    r.clefs = Collect<THNPClef>(kHNPClefs, staves);
    r.arcs = Collect<THNPArc>(kHNPArcs, staves);
    r.hairpins = Collect<THNPHairpin>(kHNPHairpins, staves);
    auto chord = std::make_unique<THNPChord>();
    for (int16_t s = -1; s < staves; ++s)
        for (int16_t n = 0; HNPGetResult(kHNPChords, s, n, chord.get()); ++n) r.chords.push_back(*chord);
    return r;
}

struct Share
{
    int right = 0, found = 0, all = 0;
    double Percent() const { return all ? 100.0 * right / all : 0.0; }
};

struct Shares
{
    Share accidentals, keys, clefs, arcs, hairpins, marks;
    void Print(const std::string& page) const
    {
        auto line = [&](const char* kind, const Share& s) {
            if (s.all)
                std::printf("%s %-12s %3d of %3d right (%5.1f %%), %3d found\n", page.c_str(), kind, s.right, s.all,
                            s.Percent(), s.found);
        };
        line("accidentals", accidentals), line("keys", keys), line("clefs", clefs), line("arcs", arcs),
            line("hairpins", hairpins), line("marks", marks);
    }
};

// Columns of two spans meeting by at least half the narrower one.
inline bool Overlap(int a0, int a1, int b0, int b1)
{
    const int lo = std::max(std::min(a0, a1), std::min(b0, b1)), hi = std::min(std::max(a0, a1), std::max(b0, b1));
    return hi - lo >= std::min(std::abs(a1 - a0), std::abs(b1 - b0)) / 2;
}

// A record rectangle (its rows in words 0 and 2, either order, its columns in 1 and 3) over a box,
// widened by `slack` pixels.
inline bool Meets(const int32_t* rect, const Mark& m, int slack)
{
    const int top = std::min(rect[0], rect[2]), bottom = std::max(rect[0], rect[2]);
    return rect[1] <= m.right + slack && rect[3] >= m.left - slack && top <= m.bottom + slack && bottom >= m.top - slack;
}

// The engine's accidental code for a truth glyph: 1 natural, 2 sharp, 3 flat, 4 double sharp, 5
// double flat; a natural before a single sign (a reduced double) is taken as that sign.
inline int AccidentalCode(int glyph)
{
    switch (glyph)
    {
    case 128: return 1;
    case 129: case 133: return 2;
    case 130: case 134: return 3;
    case 131: return 4;
    case 132: return 5;
    default: return 0;
    }
}

// A C clef on the fourth line, which the truth's glyph names do not tell from one on the middle line.
inline const char* const kTenorClef = "clefs.C.tenor";

inline uint8_t ClefCode(const std::string& glyph)
{
    if (glyph == kTenorClef) return 5;
    return glyph == "clefs.G" ? 1 : glyph == "clefs.F" ? 7 : glyph == "clefs.C" ? 4 : 0;
}

// The attachment a mark kind gives, where the mark classes name it: the first attachment's value
// (a staccato dot 5, a short stroke 6) or the second's (an accent 1, a thin stroke 4); 0 for kinds
// that are only counted as attached.
struct MarkCode
{
    int first = 0, second = 0;
};
inline MarkCode MarkCodeOf(const std::string& kind)
{
    if (kind == "staccato") return {5, 0};
    if (kind == "staccatissimo") return {6, 0};
    if (kind == "accent") return {0, 1};
    if (kind == "tenuto") return {0, 4};
    return {};
}

// `sharpKey(key)`: whether the truth's key holds sharps (the truth counts the signs only).
inline Shares Measure(const Truth& truth, const Records& read, const std::function<bool(const Mark&)>& sharpKey,
                      bool verbose)
{
    Shares s;
    const int gap = std::max(truth.gap, 1);
    const auto staves = int(read.keys.size());
    for (const Mark& t : truth.accidentals)
    {
        ++s.accidentals.all;
        int code = -1;
        for (const THNPChord& c : read.chords)
            for (int h = 0; h < c.headCount && h < 32; ++h)
                if (Meets(c.heads[h].rect, t, 2)) code = std::max<int>(code, c.heads[h].accidental.code);
        s.accidentals.found += code >= 0;
        s.accidentals.right += code == AccidentalCode(t.value);
        if (verbose && code != AccidentalCode(t.value))
        {
            std::printf("  accidental %d on staff %d x %d: read %d\n", t.value, t.staff, t.left, code);
            // The head records near a missed head (within two spaces): which sign, if any, the
            // reading put on them, and whether a sign of the page was read as a head of its own.
            std::printf("    truth head x %d-%d, rows %d-%d; records near it:\n", t.left, t.right, t.top, t.bottom);
            for (const THNPChord& c : read.chords)
                for (int h = 0; h < c.headCount && h < 32; ++h)
                    if (Meets(c.heads[h].rect, t, 2 * gap))
                        std::printf("      head x %d-%d, rows %d-%d: sign %d\n", c.heads[h].rect[1], c.heads[h].rect[3],
                                    std::min(c.heads[h].rect[0], c.heads[h].rect[2]),
                                    std::max(c.heads[h].rect[0], c.heads[h].rect[2]), c.heads[h].accidental.code);
        }
    }
    for (const Mark& t : truth.keys)
    {
        if (t.staff >= staves) continue;
        ++s.keys.all;
        const THNPKeySig* match = nullptr;
        for (const THNPKeySig& k : read.keys[size_t(t.staff)])
            if (k.tail.count && Overlap(k.centres[1], k.centres[3], t.left, t.right)) match = &k;
        const int type = sharpKey(t) ? 1 : 2;
        s.keys.found += match != nullptr;
        const bool right = match && match->type == type && match->tail.count == t.value;
        s.keys.right += right;
        if (verbose && !right)
            std::printf("  key of %d %s on staff %d x %d: %s type %d, %d members\n", t.value, type == 1 ? "sharps" : "flats",
                        t.staff, t.left, match ? "read" : "no record;", match ? match->type : 0, match ? match->tail.count : 0);
    }
    for (const Mark& t : truth.clefs)
    {
        if (t.staff >= staves) continue;
        ++s.clefs.all;
        int code = -1;
        for (const THNPClef& c : read.clefs[size_t(t.staff)])
            if (c.rect[1] <= t.right + gap && c.rect[3] >= t.left - gap) code = c.code;
        s.clefs.found += code >= 0;
        s.clefs.right += code == ClefCode(t.name);
        if (verbose && code != ClefCode(t.name))
            std::printf("  clef %s on staff %d: read %d\n", t.name.c_str(), t.staff, code);
    }
    for (const Mark& t : truth.arcs)
    {
        if (t.staff >= staves) continue;
        ++s.arcs.all;
        bool found = false;
        for (const THNPArc& a : read.arcs[size_t(t.staff)]) found = found || Overlap(a.startX, a.endX, t.left, t.right);
        s.arcs.found += found, s.arcs.right += found;
        if (verbose && !found) std::printf("  %s on staff %d x %d-%d: no arc\n", t.name.c_str(), t.staff, t.left, t.right);
    }
    for (const Mark& t : truth.hairpins)
    {
        if (t.staff >= staves) continue;
        ++s.hairpins.all;
        const THNPHairpin* match = nullptr;
        for (const THNPHairpin& h : read.hairpins[size_t(t.staff)])
        {
            const int lo = std::min({h.points[0][1], h.points[1][1], h.points[2][1], h.points[3][1]});
            const int hi = std::max({h.points[0][1], h.points[1][1], h.points[2][1], h.points[3][1]});
            if (Overlap(lo, hi, t.left, t.right)) match = &h;
        }
        // Opening 0 widens to the right (a crescendo), 1 to the left.
        const bool right = match && match->opening == (t.value ? 0 : 1);
        s.hairpins.found += match != nullptr, s.hairpins.right += right;
        if (verbose && !right)
            std::printf("  %s on staff %d x %d-%d: %s %d\n", t.value ? "crescendo" : "diminuendo", t.staff, t.left, t.right,
                        match ? "opening" : "no hairpin", match ? match->opening : -1);
    }
    for (const Mark& t : truth.marks)
    {
        ++s.marks.all;
        int first = 0, second = 0;
        for (const THNPChord& c : read.chords)
        {
            if (c.attachmentA.value && Meets(c.attachmentA.rect, t, gap / 4)) first = c.attachmentA.value;
            if (c.hasAttachmentB && Meets(c.attachmentB.rect, t, gap / 4)) second = c.attachmentB.value;
        }
        const MarkCode want = MarkCodeOf(t.name);
        const bool found = first || second;
        const bool right = want.first ? first == want.first : want.second ? second == want.second : found;
        s.marks.found += found, s.marks.right += right;
        if (verbose && !right)
            std::printf("  %s on staff %d x %d: attachments %d / %d\n", t.name.c_str(), t.staff, t.left, first, second);
    }
    return s;
}

}  // namespace pagekinds
