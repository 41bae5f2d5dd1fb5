#include "Transposition.h"
#include "LineAndSymbolCommands.h"
#include "UndoRing.h"
#include "export/ExportError.h"
#include "platform/DrawPrimitives.h"
#include "platform/Messages.h"
#include "platform/ShellBridges.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "Selection.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "render/PageDrawing.h"
#include "render/ScoreCoordinates.h"
#include "render/ScorePrimitives.h"
#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/PageData.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"
#include "score/Transposer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

TransposeChoices TransposeChoice;

CInterval TransposeInterval(bool down, int32_t diatonicIndex, int32_t chromaticIndex)
{
    CInterval interval;
    if (down) interval.Set(-diatonicIndex, chromaticIndex - 1, 0);
    else interval.Set(diatonicIndex, 1 - chromaticIndex, 0);
    return interval;
}

void TransposeStaffItems(bool down, bool, int32_t staffIndex, int32_t diatonicIndex, int32_t chromaticIndex,
                         uint8_t flag)
{
    const int staff = staffIndex + 1;
    try {
        CTransposer transposer(TransposeInterval(down, diatonicIndex, chromaticIndex));
        const int slot = std::clamp(staff, 0, StreamSlotCount - 1);
        transposer.Start(StaveStreamTable.data[slot], staff);
        transposer.Transpose(flag != 0);
    } catch (const CNiffWriterError&) {
        reportMessage(nullptr, "ER_transpose");
        return;
    }
    QueueWindowRedraw(OutputWindow);
}

namespace {

// The staff walk draws the signs of a key signature this many page units apart.
constexpr int KeySignatureSignAdvance = 7;

// How far the staff walk draws a key signature: its sharps or flats, or for a signature of none
// the naturals of the key in force on the staff (-1: none), or the one natural that marks it on the
// screen. A signature passed over takes no room and leaves the key in force as it was.
int KeySignatureRoom(uint8_t key, int& inForce)
{
    if (key & 0x80)
        return 0;
    const int count = (key >> 4) & 7;
    const int signs = count > 0 ? count : std::max(inForce, 1);
    inForce = count > 0 ? count : -1;
    return KeySignatureSignAdvance * signs;
}

} // namespace

std::vector<DrawnKeySignature> DrawnKeySignatures(int32_t firstSlot, int32_t lastSlot)
{
    std::vector<DrawnKeySignature> keys;
    for (int32_t i = 0; i < DrawnItemCount(); ++i) {
        const DrawnItemEntry* e = DrawnItemAt(i);
        const uint8_t* r = DrawnItemRecord(i);
        if (e && r && e->staff >= firstSlot && e->staff <= lastSlot && StreamItemClassOf(r[0]) == ItemClassKeySignature)
            keys.push_back({i, e->staff, e->offset, r[0]});
    }
    return keys;
}

DrawnKeysBeforeEdit DrawnKeysBefore(int32_t firstSlot, int32_t lastSlot)
{
    DrawnKeysBeforeEdit before{DrawnKeySignatures(firstSlot, lastSlot), {}};
    for (int32_t slot = std::max(firstSlot, 1); slot <= lastSlot && slot < StreamSlotCount; ++slot)
        before.lengths.try_emplace(slot, StaveStreamTable.lengths[slot]);
    return before;
}

std::vector<DrawnKeySignature> DrawnKeysAfterEdit(const DrawnKeysBeforeEdit& before, int32_t firstSlot,
                                                  int32_t lastSlot)
{
    std::map<int32_t, std::vector<DrawnKeySignature>> was, is;
    for (const DrawnKeySignature& k : before.keys)
        was[k.staff].push_back(k);
    for (const DrawnKeySignature& k : DrawnKeySignatures(firstSlot, lastSlot))
        is[k.staff].push_back(k);
    std::vector<DrawnKeySignature> keys;
    for (auto& [staff, now] : is) {
        const std::vector<DrawnKeySignature>& then = was[staff];
        if (now.size() == then.size()) {
            for (std::size_t k = 0; k < now.size(); ++k)
                keys.push_back({now[k].index, staff, now[k].offset, then[k].before});
            continue;
        }
        const auto length = before.lengths.find(staff);
        if (now.size() != then.size() + 1 || length == before.lengths.end())
            continue;
        // The signatures before the new one keep their offsets, those after it move by what the
        // stream gained or lost.
        const int32_t moved = StaveStreamTable.lengths[staff] - length->second;
        for (std::size_t n = 0; n < now.size(); ++n) {
            bool fits = true;
            for (std::size_t k = 0; k < then.size() && fits; ++k)
                fits = k < n ? now[k].offset == then[k].offset : now[k + 1].offset - moved == then[k].offset;
            if (!fits)
                continue;
            for (std::size_t k = 0; k < now.size(); ++k)
                keys.push_back({now[k].index, staff, now[k].offset,
                                k == n ? NoKeySignatureBefore : then[k < n ? k : k - 1].before});
            break;
        }
    }
    return keys;
}

// A read page keeps the places its symbols had on the scan, so a key signature that gained signs
// would run into what follows it, and one that lost signs would leave a hole. The first item that
// follows it on its staff's line moves by the room it gained or lost, the later ones less and less
// up to the line's last item, which stays: the line's closing bar line stands at the staff's end,
// and nothing is pushed beyond it. The other staves and lines stay as they are. This works on the
// data of the page the layout stands for as it stands in memory: the current page's, or that of a
// page laid out away from view.
namespace {

void MoveWhatFollowsChangedKeys(const std::vector<DrawnKeySignature>& keys)
{
    PageData& page = LaidOutPageRecord();
    if (keys.empty() || page.rectangleCount <= 0)
        return;
    const int32_t count = DrawnItemCount();
    const double scale = OutputScoreSpacing.horizontal > 0 ? OutputScoreSpacing.horizontal / 100.0 : 1.0;
    std::map<int32_t, int> inForceBefore, inForceAfter;
    bool moved = false;
    for (const DrawnKeySignature& k : keys) {
        const DrawnItemEntry* e = DrawnItemAt(k.index);
        const uint8_t* r = DrawnItemRecord(k.index);
        if (!e || !r || e->staff != k.staff || e->offset != k.offset || StreamItemClassOf(r[0]) != ItemClassKeySignature)
            continue;
        const int was = KeySignatureRoom(k.before, inForceBefore.try_emplace(e->staff, -1).first->second);
        const int is = KeySignatureRoom(r[0], inForceAfter.try_emplace(e->staff, -1).first->second);
        if (is == was || e->row < 0)
            continue;
        // What follows on the line, where its first item and its last stand. Signatures passed
        // over and hidden time signatures are not drawn at their places and mark neither.
        std::vector<int32_t> line;
        int32_t lineStart = INT32_MAX, lineEnd = 0;
        for (int32_t j = k.index + 1; j < count; ++j) {
            const DrawnItemEntry* f = DrawnItemAt(j);
            const uint8_t* item = DrawnItemRecord(j);
            const int32_t place = DrawnItemPlacement(j);
            if (!item || f->staff != e->staff || f->row != e->row || place < 0 || page.rectangles[place][0] < 0)
                continue;
            line.push_back(place);
            if (f->left < 0 || (StreamItemClassOf(item[0]) == ItemClassKeySignature && (item[0] & 0x80)))
                continue;
            lineStart = std::min(lineStart, page.rectangles[place][0]);
            lineEnd = std::max(lineEnd, page.rectangles[place][0]);
        }
        const double span = lineEnd - lineStart;
        const int32_t keyPlace = DrawnItemPlacement(k.index);
        if (span <= 0 || keyPlace < 0)
            continue;
        // A signature that lost signs gives its room back, but what follows it does not come back
        // further than the signature's new end.
        const double newEnd = page.rectangles[keyPlace][0] + is / scale;
        double gained = (is - was) / scale;
        if (gained < 0)
            gained = std::max(gained, std::min(0.0, newEnd - lineStart));
        for (const int32_t place : line) {
            int32_t* box = page.rectangles[place];
            const double share = std::clamp((lineEnd - box[0]) / span, 0.0, 1.0);
            const int32_t shift = int32_t(std::lround(gained * share));
            box[0] += shift;
            box[1] += shift;
            moved = moved || shift != 0;
        }
    }
    // The page's data file is what the undo step keeps and what the next visit of the page reads.
    if (moved)
        SaveLaidOutPageRecord(true);
}

// The key signatures of the staff slots first .. last in stream order: their offsets and first
// bytes.
using StaffKeys = KeySignaturesBeforeEdit::StaffKeys;
StaffKeys KeySignaturesInStreams(int32_t firstSlot, int32_t lastSlot)
{
    StaffKeys keys;
    for (int32_t slot = std::max(firstSlot, 1); slot <= lastSlot && slot < StreamSlotCount; ++slot) {
        std::vector<std::pair<int32_t, uint8_t>>& staff = keys[slot];
        for (StreamWalk w(StaveStreamTable.data[slot], StaveStreamTable.lengths[slot], 0, slot); w.More(); w.Next())
            if (StreamItemClassOf(w.First()) == ItemClassKeySignature)
                staff.emplace_back(w.Offset(), w.First());
    }
    return keys;
}

// The first byte each key signature had before the edit, by its staff and stream offset after
// it. A tab chord that lost notes moves what follows it, so the signatures are paired by their
// order on the staff; a staff whose count of signatures changed is left out.
std::map<std::pair<int32_t, int32_t>, uint8_t> KeyBytesBefore(const StaffKeys& before, const StaffKeys& after)
{
    std::map<std::pair<int32_t, int32_t>, uint8_t> bytes;
    for (const auto& [slot, was] : before) {
        const auto is = after.find(slot);
        if (is == after.end() || is->second.size() != was.size())
            continue;
        for (std::size_t k = 0; k < was.size(); ++k)
            bytes[{slot, is->second[k].first}] = was[k].second;
    }
    return bytes;
}

// The pages not shown keep their read places too, and a score may be saved before they are
// shown: each in turn is laid out away from view over its own data, gets the same room as the
// shown page, and has its data saved. The shown page, its record and the selection stay as they
// are; the layout tables are made again from it after. The undo step taken before the edit holds
// every page's data, so Undo gives them all their read places back.
void MakeRoomForChangedKeysOnOtherPages(const std::map<std::pair<int32_t, int32_t>, uint8_t>& before,
                                        int32_t firstSlot, int32_t lastSlot)
{
    const int32_t shown = CurrentScorePage;
    if (ScorePageCount < 2 || before.empty() || shown < 1 || shown > ScorePageCount)
        return;
    for (int32_t page = 1; page <= ScorePageCount; ++page) {
        if (page == shown)
            continue;
        ScorePageAwayFromView away(page);
        if (away.record().rectangleCount <= 0)
            continue;
        MeasureScorePageRecord(away.record(), page, false);
        std::vector<DrawnKeySignature> keys;
        for (const DrawnKeySignature& k : DrawnKeySignatures(firstSlot, lastSlot))
            if (const auto b = before.find({k.staff, k.offset}); b != before.end())
                keys.push_back({k.index, k.staff, k.offset, b->second});
        MoveWhatFollowsChangedKeys(keys);
    }
    MeasureScorePageRecord(OutputPageData, CurrentScorePage, false);
}

} // namespace

void MakeRoomForChangedKeys(const std::vector<DrawnKeySignature>& keys)
{
    if (keys.empty() || OutputPageData.rectangleCount <= 0)
        return;
    MoveWhatFollowsChangedKeys(keys);
}

KeySignaturesBeforeEdit KeySignaturesOfEveryPage(int32_t firstSlot, int32_t lastSlot)
{
    return {DrawnKeySignatures(firstSlot, lastSlot), KeySignaturesInStreams(firstSlot, lastSlot), firstSlot, lastSlot};
}

void MakeRoomForChangedKeysOnEveryPage(const KeySignaturesBeforeEdit& before)
{
    MakeRoomForChangedKeys(before.shown);
    MakeRoomForChangedKeysOnOtherPages(
        KeyBytesBefore(before.staves, KeySignaturesInStreams(before.firstSlot, before.lastSlot)), before.firstSlot,
        before.lastSlot);
}

bool TransposeScore(int32_t instrumentItem, const TransposeChoices& choices)
{
    TransposeChoice = choices;
    const int32_t staves = std::max(OutputPageData.staffCount - 1, 0);
    const int32_t first = instrumentItem == 0 ? 0 : instrumentItem - 1;
    const int32_t last = instrumentItem == 0 ? staves - 1 : instrumentItem - 1;
    SaveUndoStep();
    const bool keys = choices.keySignatures != 0;
    const KeySignaturesBeforeEdit keysBefore = KeySignaturesOfEveryPage(first + 1, last + 1);
    const auto makeRoom = [&] { MakeRoomForChangedKeysOnEveryPage(keysBefore); };
    for (int32_t s = first; s <= last; ++s) {
        if (s < 0 || s + 1 > staves) {
            SystemBeep();
            // The staves already transposed stay so: unsaved work as any other edit.
            if (s > first) {
                makeRoom();
                MarkOutputScoreModified();
            }
            return false;
        }
        if (!StaffIsTab[s + 1])
            ApplyInstrumentTransposition(choices.down, keys, s, choices.diatonicIndex, choices.chromaticIndex);
        TransposeStaffItems(choices.down, keys, s, choices.diatonicIndex, choices.chromaticIndex, 1);
    }
    makeRoom();
    UndoStepSaved = 0;
    // The transposer rewrites the staves' items in place, past the store that marks other edits.
    MarkOutputScoreModified();
    return true;
}
