// A system's reconciliation and its multi-bar rests on typeset pages: the records of each page's
// source (its score truth, with the kinds of bar lines and keys its page truth names) reconciled
// system by system, then written into the reading streams. The clefs, keys, time signatures, bar
// lines and rests left, and those the streams hold, are matched in order against the source's;
// the shares are printed and kept as test properties.
#include "reading/interpretation/MultiBarRests.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/StaveGroupEmission.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "reading/stages/SymbolCodes.h"
#include "reading/interpretation/SystemReconciliation.h"

#include "PageTruth.h"
#include "TruthPageReading.h"
#include "TruthWords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The first folder holds the page truths and the second the score truths, both read by page name.
// The third is handed to the loader for pages made beforehand, and a page missing there skips its
// test instead of failing it.
const std::string kPages = std::string(VT_FIXTURES_DIR) + "/reading/pages/";
const std::string kSources = std::string(VT_FIXTURES_DIR) + "/reading/truth/";
const std::string kMadePages = std::string(VT_RESOURCE_DIR) + "/../testdata/reading/";

// One line of a score truth: its kind, staff, box and the words after the box.
struct SourceObject {
    std::string kind;
    int32_t staff = 0, left = 0, top = 0, right = 0, bottom = 0;
    std::vector<std::string> rest;
};

// Reads a score truth line by line into objects, in file order. A file that does not open gives an
// empty list, which the test's check for a positive symbol count turns into a failure.
std::vector<SourceObject> SourceObjects(const std::string& path)
{
    std::vector<SourceObject> objects;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        SourceObject o;
        // Blank lines, comment lines and the lines that describe a staff itself are passed over,
        // so the result holds symbols alone.
        if (line.empty() || line[0] == '#' || !(f >> o.kind) || o.kind == "staff")
            continue;
        // A line cut short leaves the missing numbers at 0 and no words in rest, so a later
        // rest.at(0) throws instead of reading a wrong value.
        f >> o.staff >> o.left >> o.top >> o.right >> o.bottom;
        for (std::string w; f >> w;)
            o.rest.push_back(w);
        objects.push_back(o);
    }
    return objects;
}

// A record or stream item as one word: c<clef>, k<code>:<count>, t<num>/<den>, b<bar code>,
// m<bars> for a multi-bar rest, r<code> for another rest; empty for what is not compared.
std::string RecordWord(const TRecognisedSymbol& r)
{
    if (SymbolCode::IsClef(r.code))
        return "c" + std::to_string(r.code);
    if (SymbolCode::IsKeySignature(r.code))
        return "k" + std::to_string(r.code) + ":" + std::to_string(r.value);
    // The sign is spelt as its fraction because a stream item gives numerator and denominator.
    // Both sides then use the same word.
    if (r.code == SymbolCode::CommonTime)
        return "t4/4";
    if (r.code == SymbolCode::CutTime)
        return "t2/2";
    if (SymbolCode::IsBarLine(r.code))
        return "b" + std::to_string(r.code);
    // Asked before IsRest, so a multi-bar rest is spelt with its bar count even if IsRest accepts
    // its code too.
    if (r.code == SymbolCode::MultiBarRest)
        return "m" + std::to_string(r.value);
    if (SymbolCode::IsRest(r.code))
        return "r" + std::to_string(r.code);
    return "";
}

// Decodes a stave stream into the words RecordWord uses, so that records and streams can be
// matched against one list. A change to the spelling in one of the two functions must be made in
// the other.
std::vector<std::string> StreamItemWords(const uint8_t* s, int32_t length)
{
    std::vector<std::string> words;
    // The walk goes from item to item by length and ends at the first length that is zero or less,
    // so nothing is decoded past the given length.
    for (int32_t off = 0, step; (step = StreamItemLengthWithin(s, length, off)) > 0; off += step) {
        // A one-byte item gets 0 for its second byte, so the byte of the following item is not
        // taken for its own.
        const uint8_t b0 = s[off], b1 = step > 1 ? s[off + 1] : 0;
        switch (StreamItemClassOf(b0)) {
        case ItemClassBarLine:
            // The class alone does not make an item a bar line, hence the second question. The
            // bits from 3 up are the distance from BarSingle: 2 there gives BarSingle + 2.
            if (IsBarLineItem(b0))
                words.push_back("b" + std::to_string(SymbolCode::BarSingle + (b0 >> 3)));
            break;
        // The bits from 3 up hold the clef code less one, so 0 there reads as c1.
        case ItemClassClef: words.push_back("c" + std::to_string((b0 >> 3) + 1)); break;
        case ItemClassKeySignature:
            // Bit 3 chooses between codes 17 and 16 and the high four bits are the count: bit 3
            // set with 3 above it gives k17:3.
            words.push_back(std::string("k") + ((b0 & 8) ? "17" : "16") + ":" + std::to_string(b0 >> 4));
            break;
        case ItemClassTimeSignature:
            // Items with the top bit of the second byte set give no word. The low three bits hold
            // the denominator as a power counted down from 7: 5 gives 1 << 2 = 4, 6 gives 2. With
            // 4 in the upper bits of the first byte, 5 here reads t4/4.
            if (!(b1 & 0x80))
                words.push_back("t" + std::to_string(b0 >> 3) + "/" + std::to_string(1 << (7 - (b1 & 7))));
            break;
        case ItemClassRest:
            // The low four bits being 13 marks a multi-bar rest, whose count is split: four low
            // bits in the first byte, six high bits in the second. Twenty bars are 4 in the first
            // and 1 in the second, 4 | (1 << 4) = 20. Other rests keep their distance from
            // RestFirst in the high four bits.
            if ((b0 & 15) == 13)
                words.push_back("m" + std::to_string((b0 >> 4) | ((b1 & 63) << 4)));
            else
                words.push_back("r" + std::to_string(SymbolCode::RestFirst + (b0 >> 4)));
            break;
        default: break;
        }
    }
    return words;
}

// Runs once for each page name. The streams and ReadingPageData are global, so the fixture clears
// them afterwards and one page's result cannot run into the next.
class ReconciledPages : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { StartTracedTruthPageReading(); }
    void TearDown() override
    {
        ResetStreamTable(ReadingStreamTable);
        ReadingPageData.staffCount = 0;
        ReadingPageData.rectangleCount = 0;
        StopTracedTruthPageReading();
    }

    // The step (GetStaffStepY) nearest a row on stave n.
    int32_t StepAt(int32_t n, int32_t x, int32_t y) const
    {
        // Tries the steps from -8 to 20 and keeps the nearest. The comparison is strict, so a tie
        // stays with the step found earlier, and a row far outside the stave ends at one of the
        // two limits.
        int32_t best = 0;
        for (int32_t step = -8; step <= 20; ++step)
            if (std::abs(GetStaffStepY(staves, count, n, x, step) - y) <
                std::abs(GetStaffStepY(staves, count, n, x, best) - y))
                best = step;
        return best;
    }

    PageTruth page;
    PagePixels pixels;
    BitImageView view;
    TStaveRecord staves[kStaveRecordSlots];
    int32_t count = 0;
};

// Works in three passes: source objects become records stave by stave, the records are reconciled
// and written system by system, and both results are compared per staff across the systems. The
// second pass needs the stave numbering done first.
TEST_P(ReconciledPages, TheReconciledSymbolsAndTheirStreamsHoldTheSourceSymbols)
{
    const std::string name = GetParam();
    if (!LoadTracedTruthPage(kPages, kMadePages, name, page, pixels, view, staves, count))
        GTEST_SKIP() << name << " was not made (lilypond or ImageMagick missing)";
    // The score truth's staff numbers are used directly as indices into staves, so a stave too
    // many or too few would shift every later comparison.
    ASSERT_EQ(count, int32_t(page.lines.size()));
    // Gives each stave its system, counted from 0, and its place in it, counted from 1. System
    // sizes of 2 and 2 give the systems 0, 0, 1, 1 and the places 1, 2, 1, 2.
    for (int32_t i = 0, system = 0, k = 0; i < count; ++i) {
        staves[i].system = int16_t(system);
        staves[i].systemIndex = int16_t(++k);
        if (size_t(system) < page.systemSizes.size() && k == page.systemSizes[size_t(system)])
            ++system, k = 0;
    }
    const std::vector<SourceObject> source = SourceObjects(kSources + name + ".truth");
    const auto barKinds = TruthLists(kPages + name + ".txt", "bars", static_cast<size_t>(count));
    const auto keyKinds = TruthLists(kPages + name + ".txt", "keys", static_cast<size_t>(count));

    // The source's records stave by stave, left to right, and the words they are to leave.
    std::vector<std::vector<TRecognisedSymbol>> staveSymbols(static_cast<size_t>(count));
    std::vector<std::vector<TNoteCandidate>> staveNotes(static_cast<size_t>(count));
    std::vector<std::vector<std::string>> wanted(static_cast<size_t>(count));
    for (int32_t n = 0; n < count; ++n) {
        std::vector<SourceObject> mine;
        for (const SourceObject& o : source)
            if (o.staff == n)
                mine.push_back(o);
        // Order from left to right matters twice below: the page truth's kinds are taken one by
        // one in that order, and neighbouring bar lines are joined. Equal left edges keep their
        // file order.
        std::stable_sort(mine.begin(), mine.end(), [](const SourceObject& a, const SourceObject& b) { return a.left < b.left; });
        const double sp = GetStaffSpaceHeight(staves, count, n);
        // Count the kinds already taken from this stave's lists in the page truth.
        size_t bar = 0, key = 0;
        for (size_t i = 0; i < mine.size(); ++i) {
            // A copy, since joining bar lines widens its box.
            SourceObject o = mine[i];
            TRecognisedSymbol r{};
            r.code = 0;
            if (o.kind == "head") {
                // Heads go to the reconciliation as note candidates and leave no wanted word, as
                // notes are not compared here. The truth's right and bottom edges lie one past the
                // symbol, hence the subtraction.
                TNoteCandidate c{};
                c.left = int16_t(o.left), c.right = int16_t(o.right - 1);
                c.top = int16_t(o.top), c.bottom = int16_t(o.bottom - 1);
                c.position = int16_t(std::stoi(o.rest.at(0)));
                c.staffNumber = int16_t(staves[n].systemIndex - 1);
                c.headCode = 4, c.doubt = -5, c.confidence = 6;
                staveNotes[size_t(n)].push_back(c);
                continue;
            }
            // Whatever clef is not named clefs.F becomes a treble clef.
            if (o.kind == "clef")
                r.code = o.rest.at(0) == "clefs.F" ? SymbolCode::ClefBass : SymbolCode::ClefTreble;
            else if (o.kind == "time" && o.rest.at(0) == "4/4" && o.rest.at(1) == "sign")
                r.code = SymbolCode::CommonTime;
            else if (o.kind == "key") {
                const std::vector<std::string>& kinds = keyKinds[size_t(n)];
                ASSERT_LT(key, kinds.size()) << "stave " << n << ": a key the page truth does not name";
                // The text before the colon is the key's code, so an entry 17:3 gives 17. The
                // count comes from the score truth, not from this entry.
                r.code = uint16_t(std::stoi(kinds[key].substr(0, kinds[key].find(':'))));
                r.value = std::stoi(o.rest.at(0));
                ++key;
            } else if (o.kind == "barline") {
                // The lines of one double, final or repeat bar stand closer than two spaces.
                while (i + 1 < mine.size() && mine[i + 1].kind == "barline" && mine[i + 1].left - o.right < 2 * sp) {
                    // Takes the next line into this one and moves the right edge, so the following
                    // gap is measured from the line just joined. With a staff space of 20, a line
                    // starting 7 after the last one's right edge is joined, while one 40 after it
                    // begins a new bar line.
                    o.right = mine[++i].right;
                    o.top = std::min(o.top, mine[i].top), o.bottom = std::max(o.bottom, mine[i].bottom);
                }
                // Without the page truth's kinds every bar line is a single one.
                const std::vector<std::string>& kinds = barKinds[size_t(n)];
                if (kinds.empty())
                    r.code = SymbolCode::BarSingle;
                else {
                    ASSERT_LT(bar, kinds.size()) << "stave " << n << ": a bar line the page truth does not name";
                    r.code = uint16_t(std::stoi(kinds[bar]));
                }
                ++bar;
            } else if (o.kind == "rest" && std::stoi(o.rest.at(1)) > 1) {
                r.code = SymbolCode::MultiBarRest;   // 4/4 throughout: a length in wholes is a count of bars
                r.value = std::stoi(o.rest.at(1));
            }
            // Code 0 marks what takes no part: one-bar rests, times other than the 4/4 sign, and
            // kinds not handled above.
            if (r.code == 0)
                continue;
            r.xLeft = int16_t(o.left), r.xRight = int16_t(o.right - 1);
            // Both steps are measured at the symbol's left column, so that a sloping stave does
            // not give its top and bottom different reference points.
            r.topStep = int16_t(StepAt(n, o.left, o.top));
            r.bottomStep = int16_t(StepAt(n, o.left, o.bottom - 1));
            r.staffNumber = int16_t(staves[n].systemIndex - 1);
            // The same scores for all records, so a loss cannot come from one symbol having been
            // recognised worse than another.
            r.doubt = -10, r.similarity = 100, r.prior = 7;
            r.gap = int16_t(std::lround(sp));
            r.refY = staves[n].top;
            staveSymbols[size_t(n)].push_back(r);
            // The word is taken from the finished record by the function that later spells the
            // reconciled ones, so an untouched record is sure to match.
            wanted[size_t(n)].push_back(RecordWord(r));
        }
        if (!barKinds[size_t(n)].empty()) {
            EXPECT_EQ(bar, barKinds[size_t(n)].size()) << "stave " << n;
        }
        // The assertion above catches a key the page truth lacks. This catches the opposite, a
        // named key that the score truth did not bring.
        EXPECT_EQ(key, keyKinds[size_t(n)].size()) << "stave " << n;
    }

    // System by system: reconciled, the multi-bar rests settled, then written.
    const uint8_t* bytes = pixels.data;
    std::vector<std::vector<std::string>> kept(static_cast<size_t>(count));
    int32_t slots = 0, placeholders = 0;
    for (int32_t n = 0; n < count; ++n)
        slots = std::max<int32_t>(slots, staves[n].systemIndex);
    // Cleared once before the loop and not within it, because the systems of a page follow one
    // another in the same streams.
    ResetStreamTable(ReadingStreamTable);
    ReadingPageData.staffCount = slots + 1;   // as the reading task sets it: the page texts' slot and the base staves
    ReadingPageData.rectangleCount = 0;
    for (int32_t first = 0; first < count;) {
        int32_t end = first;
        while (end < count && staves[end].system == staves[first].system)
            ++end;
        // Sized to the full number of slots and not to the records at hand, since the steps below
        // get the count by pointer and may change it.
        std::vector<TRecognisedSymbol> symbols(static_cast<size_t>(kSymbolRecordSlots));
        std::vector<TNoteCandidate> notes(static_cast<size_t>(kNoteCandidateSlots));
        int32_t symbolCount = 0, noteCount = 0;
        for (int32_t n = first; n < end; ++n) {
            for (const TRecognisedSymbol& r : staveSymbols[size_t(n)])
                symbols[size_t(symbolCount++)] = r;
            for (const TNoteCandidate& c : staveNotes[size_t(n)])
                notes[size_t(noteCount++)] = c;
        }
        SetStaffScaleMetrics(staves, first);
        // The order matters: the multi-bar rests are merged on the reconciled records, and the
        // count left by the second step is the one compared and written.
        ReconcileSystemSymbols(bytes, int64_t(pixels.rowBytes), symbols.data(), &symbolCount, staves, first, count,
                               notes.data(), &noteCount);
        MergeMultiBarRests(staves, first, count, symbols.data(), &symbolCount, notes.data(), noteCount);
        // Pointers are sorted and not the records, so the streams are written from the array in
        // the order the two steps left it. The sort is needed because the records came in stave by
        // stave.
        std::vector<const TRecognisedSymbol*> left;
        for (int32_t i = 0; i < symbolCount; ++i)
            left.push_back(&symbols[size_t(i)]);
        std::stable_sort(left.begin(), left.end(), [](const TRecognisedSymbol* a, const TRecognisedSymbol* b) {
            return a->xLeft < b->xLeft;
        });
        for (const TRecognisedSymbol* r : left) {
            // Turns the record's staff within the system into the stave's index on the page. A
            // record whose staff is not found there is left out of the comparison, so it shows up
            // as a lost symbol.
            const int32_t n = FindStaffInSystem(staves, count, first, r->staffNumber);
            const std::string w = RecordWord(*r);
            // A key placeholder (value 8) says the key stays as it was: no symbol of the source.
            if (SymbolCode::IsKeySignature(r->code) && r->value == 8)
                ++placeholders;
            else if (n >= 0 && !w.empty())
                kept[size_t(n)].push_back(w);
        }
        // The group borrows the two local vectors and the staves, so it is good for this one call
        // within the loop.
        StaveGroupRecords g;
        g.symbols = symbols.data(), g.symbolCount = symbolCount;
        g.notes = notes.data(), g.noteCount = noteCount;
        g.staves = staves, g.staveCount = count, g.firstStave = first;
        EXPECT_TRUE(EmitStaveGroupStreams(g)) << "system from stave " << first;
        // The inner loop always takes in at least the first stave, so this moves forward.
        first = end;
    }

    // Per staff of a system, the systems one after another: the records left and the stream.
    int32_t want = 0, keptRight = 0, keptAll = 0, streamRight = 0, streamAll = 0;
    for (int32_t k = 0; k < slots; ++k) {
        std::vector<std::string> wantedHere, keptHere;
        for (int32_t n = 0; n < count; ++n)
            if (staves[n].systemIndex == k + 1) {
                // Joined across systems, because a staff's stream runs through the whole page and
                // can only be compared as one list.
                wantedHere.insert(wantedHere.end(), wanted[size_t(n)].begin(), wanted[size_t(n)].end());
                keptHere.insert(keptHere.end(), kept[size_t(n)].begin(), kept[size_t(n)].end());
            }
        // Slot 0 belongs to the page texts, so staff k is found in slot k + 1.
        const std::vector<std::string> written =
            StreamItemWords(ReadingStreamTable.data[k + 1], ReadingStreamTable.lengths[k + 1]);
        want += int32_t(wantedHere.size());
        keptRight += InOrder(wantedHere, keptHere);
        keptAll += int32_t(keptHere.size());
        streamRight += InOrder(wantedHere, written);
        streamAll += int32_t(written.size());
        std::printf("%s staff %d\n  source:%s\n  kept:  %s\n  stream:%s\n", name.c_str(), k, Joined(wantedHere).c_str(),
                    Joined(keptHere).c_str(), Joined(written).c_str());
    }
    std::printf("%s: of %d source symbols, %d left in order by the reconciliation (%d other records, %d key "
                "placeholders), %d in the streams (%d items in all)\n",
                name.c_str(), want, keptRight, keptAll - keptRight, placeholders, streamRight, streamAll);
    RecordProperty("symbols_kept", keptRight);
    RecordProperty("symbols_in_streams", streamRight);
    // Without this an empty source would pass, as 0 of 0 symbols would agree below.
    EXPECT_GT(want, 0);
    // Together with the next check this demands equality both ways: no source symbol lost, and no
    // record added.
    EXPECT_EQ(keptRight, want);
    EXPECT_EQ(keptAll, keptRight) << "records the source does not hold";
    EXPECT_EQ(streamRight, want);
    // Placeholders are written as key items too, so they are allowed on top: 30 source symbols and
    // 2 placeholders make 32 items, of which 30 match.
    EXPECT_EQ(streamAll, streamRight + placeholders) << "items the source does not hold";
}

// The test name is the part before the hyphen, keys for keys-300, because GoogleTest accepts no
// hyphen in it. Two pages with the same first part would get the same name and be refused.
INSTANTIATE_TEST_SUITE_P(Pages, ReconciledPages, ::testing::Values("keys-300", "piano-300"),
                         [](const auto& info) { return std::string(info.param).substr(0, std::string(info.param).find('-')); });

}  // namespace
