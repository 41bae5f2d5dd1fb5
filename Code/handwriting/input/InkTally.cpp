// The bar symbol tally and the interpretation's handwriting results read through it.
#include "handwriting/input/InkTally.h"

#include "handwriting/engine/EngineFacade.h"
#include "handwriting/engine/ResultRecords.h"
#include "handwriting/input/InkInterpretation.h"
#include "handwriting/input/InkItemQueries.h"
#include "handwriting/input/InterpPayloads.h"
#include "platform/Tasks.h"
#include "reading/interpretation/HandwritingTallies.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Cap on the distinct stem or rest ids that distinctIds gathers for one staff. An id first met
// once the list holds 256 gets no record and is passed over silently.
constexpr int32_t kMaxTallyGroups = 256;

struct TalliedRest {
    THNPRest record{};
    uint8_t markType = 0;   // the rest record has no room for its mark
};

// The result lists of one bar and staff, filled by buildBarSymbolTally and read back by index
// through getBarResult, an index being the place in visiting order. The active flag alone decides
// whether the queries look here or at the engine; the lists may still hold records while it is
// false. Chords sit behind pointers, so a growing list moves pointers and not whole records with
// their 32 heads.
struct BarSymbolTally {
    bool active = false;
    std::vector<std::unique_ptr<THNPChord>> chords;
    std::vector<TalliedRest> rests;
    std::vector<THNPClef> clefs;
    std::vector<THNPKeySig> keySigs;
    std::vector<THNPHairpin> hairpins;
    std::vector<THNPArc> arcs;
    std::vector<THNPTuplet> tuplets;
    // Drops the records but leaves the active flag alone, so the caller clears that itself.
    void freeAll()
    {
        chords.clear(), rests.clear(), clefs.clear(), keySigs.clear();
        hairpins.clear(), arcs.clear(), tuplets.clear();
    }
};
BarSymbolTally Tally;

// What one build reads and in which form, handed to each builder below. The staff is 0 or 1 by
// then, since buildBarSymbolTally clamps it.
struct TallyBuild {
    CInkBar* bar;
    uint8_t staff;
    bool engineForm;

    bool reads(const CInkStroke* s) const
    {
        // Outside the engine form each committed stroke passes, even one with no mask or not yet
        // recognised.
        return !engineForm || (s->inkMask.bits && (s->flags & StrokeRecognised));
    }
    // The items with a payload of the strokes this form reads, in visiting order.
    template <class F> void forEachItem(F f) const
    {
        forEachCommittedStroke(bar, [&](CInkStroke* s) {
            if (!reads(s))
                return true;
            // Items without a payload are filtered out here, which is why the callbacks cast and
            // read the payload with no null test of their own.
            for (uint8_t i = 0; i < s->itemCount; ++i)
                if (s->items[i] && s->items[i]->payload)
                    f(s, *s->items[i]);
            return true;
        });
    }
    // A record's 64-byte id list and its rectangle in the form's geometry.
    void ids(void* record, int32_t groupId) const
    {
        // The id list of a record built outside the engine form keeps what the record was created
        // with, so it names no strokes.
        if (!engineForm)
            return;
        int32_t list[16];
        fillStrokeIds(bar, list, groupId);
        // Sixteen ids of four bytes land on the first 64 bytes, so a record passed in must begin
        // with its id list.
        std::memcpy(record, list, sizeof list);
    }
    void rect(int32_t out[4], InkRect r) const
    {
        // The rectangle came by value, so the shift leaves the stored payload alone.
        if (engineForm)
            shiftRectToPage(&r);
        // Packed records: the rectangle is written byte by byte wherever it lies.
        const int32_t v[4] = {r.top, r.left, r.bottom, r.right};
        std::memcpy(out, v, sizeof v);
    }
    void point(int32_t out[2], InkPoint p) const
    {
        if (engineForm)
            shiftPointToPage(&p);
        // Points go out x first, unlike the rectangles, which start with their vertical edge.
        const int32_t v[2] = {p.x, p.y};
        std::memcpy(out, v, sizeof v);
    }
};

const uint8_t* bytesOf(const CInterpItem& item) { return static_cast<const uint8_t*>(item.payload); }
// Every payload of a head, stem or mark carries its rectangle after its bytes.
InkRect markRect(const CInterpItem& item) { return static_cast<const MarkPayload*>(item.payload)->rect; }

// The ids of one staff's items whose kind passes the test, in the order first met. Items on
// several strokes may share an id; the search keeps it to one entry, and so to one record.
std::vector<int32_t> distinctIds(const TallyBuild& b, bool (*kindTest)(uint8_t))
{
    std::vector<int32_t> ids;
    b.forEachItem([&](CInkStroke*, const CInterpItem& it) {
        if (kindTest(it.kind) && it.staff == b.staff && ids.size() < kMaxTallyGroups &&
            std::find(ids.begin(), ids.end(), it.id) == ids.end())
            ids.push_back(it.id);
    });
    return ids;
}

bool isStemKind(uint8_t kind) { return kind == ItemStem; }

// Item kinds and record codes run in parallel: kind 27 stands at index 2, so its code is 3. A kind
// added here needs its code at the same place in the other array, and perKind in buildChord must
// grow with them.
constexpr uint8_t kHeadKinds[6] = {1, 2, 27, 28, 29, 30};
constexpr uint8_t kHeadCodes[6] = {0, 1, 3, 16, 17, 19};

// Fills one head entry from its item, then walks the bar once more for the accidental and the dots
// whose parent id is the head's own id.
void fillHead(const TallyBuild& b, THNPChord& chord, THNPHeadEntry& e, const CInterpItem& head)
{
    const auto* p = static_cast<const HeadPayload*>(head.payload);
    b.ids(&e, head.id);
    e.position = p->bytes[1];
    // The byte is signed: 255 stands for -1.
    e.staffRelation = static_cast<int8_t>(p->bytes[2]);
    b.rect(e.rect, p->rect);
    e.label = head.label;
    b.forEachItem([&](CInkStroke*, const CInterpItem& it) {
        if (it.staff != b.staff || it.parentId != head.id)
            return;
        if (it.kind == ItemAccidental) {
            // A later accidental of the same head replaces the whole entry, so the last one
            // visited wins and nothing of the former one lingers.
            e.accidental = THNPAccidentalEntry{};
            b.ids(&e.accidental, it.id);
            e.accidental.code = bytesOf(it)[0];
            b.rect(e.accidental.rect, markRect(it));
            e.accidental.label = it.label;
            e.accidental.confidence = 100;
        } else if (it.kind == ItemDot && e.dotCount < 3) {
            // The places fill in visiting order, and a fourth dot is dropped by the test above.
            THNPSymbolPart& d = e.dots[e.dotCount++];
            b.ids(&d, it.id);
            b.rect(d.rect, static_cast<const DotPayload*>(it.payload)->rect);
            d.label = it.label;
            d.confidence = 100;
        }
    });
    const InkRect hr = p->rect;
    const InkRect cr = engineRect(chord.rect);
    e.side = (hr.left + hr.right) / 2 < (cr.left + cr.right) / 2 ? 3 : 2;
    // The chord takes the largest dot count among its heads: heads with 1, 0 and 2 dots give 2.
    chord.dotCount = std::max(chord.dotCount, e.dotCount);
}

// Builds a chord around a stem id. The stem item gives the duration and the rectangle, the items
// naming that id as parent give heads, articulation and mark, and at the end the kinds of the
// heads correct the duration. The record must come in zeroed, because headCount and dotCount are
// counted up from what they hold.
void buildChord(const TallyBuild& b, int32_t id, THNPChord& chord)
{
    // Fallbacks for an id whose lookup yields no stem item. A duration left at 7 also skips the
    // vote on the head kinds at the end.
    chord.duration = 7;
    chord.notNoteStem = 7, chord.beamed = 0, chord.withdrawn = 7;
    chord.confidence = 100;
    b.ids(&chord, id);
    // The lookup goes by id, so the kind is tested before the payload is read as a stem's.
    if (const CInterpItem* stem = findItemById(b.bar, id, true, b.engineForm, nullptr); stem && stem->kind == ItemStem) {
        const auto* p = static_cast<const StemPayload*>(stem->payload);
        chord.duration = p->bytes[0];
        chord.notNoteStem = p->bytes[1], chord.beamed = p->bytes[2], chord.withdrawn = p->bytes[3];
        b.rect(chord.rect, p->rect);
        chord.label = stem->label;
    }
    int32_t perKind[6] = {};
    b.forEachItem([&](CInkStroke*, const CInterpItem& it) {
        if (it.staff != b.staff || it.parentId != id)
            return;
        const uint8_t* kind = std::find(std::begin(kHeadKinds), std::end(kHeadKinds), it.kind);
        if (kind != std::end(kHeadKinds)) {
            // Heads past the 32nd are neither stored nor counted in the vote below.
            if (chord.headCount >= 32)
                return;
            ++perKind[kind - kHeadKinds];
            // Provisional: the first head's byte stays when the duration is 7 or more; below that
            // the vote overwrites it.
            if (chord.headCount == 0)
                chord.headBit = bytesOf(it)[0];
            fillHead(b, chord, chord.heads[chord.headCount++], it);
        } else if (it.kind == ItemArticulation && !chord.hasAttachmentB) {
            // The flag set at the end of this branch closes it, so the first articulation visited
            // is kept and later ones are ignored.
            b.ids(&chord.attachmentB, it.id);
            chord.attachmentB.value = bytesOf(it)[0];
            b.rect(chord.attachmentB.rect, markRect(it));
            chord.attachmentB.label = it.label;
            chord.hasAttachmentB = 1;
        } else if (it.kind == ItemChordMark) {
            // Marks work the other way round: each one resets the attachment, so the last one
            // visited is kept.
            chord.attachmentA = THNPAttachment{};
            b.ids(&chord.attachmentA, it.id);
            chord.attachmentA.value = bytesOf(it)[0];
            b.rect(chord.attachmentA.rect, markRect(it));
            chord.attachmentA.label = it.label;
        }
    });
    if (chord.duration < 7) {
        int32_t most = 0;
        // The comparison is strict, so a tie goes to the kind earlier in kHeadKinds: two heads of
        // kind 1 against two of kind 2 leave index 0 and code 0.
        for (int32_t k = 1; k < 6; ++k)
            if (perKind[k] > perKind[most])
                most = k;
        const uint8_t code = perKind[most] ? kHeadCodes[most] : 0;
        // Three heads of kind 2 and no others give index 1 and code 1, so a duration of 5 becomes
        // 6 below. With heads of kind 27 the code is 3, and a duration of 6 becomes 5.
        chord.headBit = code;
        // An open head makes a quarter's value a half's, a filled one a half's a quarter's.
        if (chord.duration == 5 && (code == 1 || code == 17))
            chord.duration = 6;
        else if (chord.duration == 6 && code != 1 && code != 17)
            chord.duration = 5;
    }
}

// Fills a rest from the item found by its id, then collects the dots and the mark that name this
// id as their parent. The mark goes beside the record, where readRest picks it up.
void buildRest(const TallyBuild& b, int32_t id, TalliedRest& rest)
{
    THNPRest& r = rest.record;
    r.confidence = 100;
    b.ids(&r, id);
    // An item of another kind is not read as a rest, which leaves the class, value and rectangle
    // as they were created.
    if (const CInterpItem* first = findItemById(b.bar, id, true, b.engineForm, nullptr);
        first && isRestItemKind(first->kind)) {
        const auto* p = static_cast<const RestPayload*>(first->payload);
        r.restClass = p->kind;
        r.durationIndex = p->value;
        b.rect(r.rect, p->rect);
        r.label = first->label;
    }
    b.forEachItem([&](CInkStroke*, const CInterpItem& it) {
        if (it.staff != b.staff || it.parentId != id)
            return;
        if (it.kind == ItemDot && r.dotCount < 3) {
            THNPSymbolPart& d = r.dots[r.dotCount++];
            b.ids(&d, it.id);
            b.rect(d.rect, static_cast<const DotPayload*>(it.payload)->rect);
            d.label = it.label;
            d.confidence = 100;
        } else if (it.kind == ItemChordMark) {
            // With several marks the last one visited stays.
            rest.markType = bytesOf(it)[0];
        }
    });
}

// A clef symbol's record as stored: no stroke ids, its rectangle unmoved.
THNPClef clefRecord(const InkClefPayload& p)
{
    THNPClef c{};
    c.code = p.kind;
    // The variant travels in this field; readClef takes it out again as the clef's value.
    c.zero = p.variant;
    c.confidence = p.confidence;
    c.rect[0] = p.rect.top, c.rect[1] = p.rect.left, c.rect[2] = p.rect.bottom, c.rect[3] = p.rect.right;
    return c;
}

// Takes clefs from two places, the whole-symbol records and the clef items, and walks the strokes
// itself because forEachItem does not look at symbols. Clef items are not grouped by id, so each
// one makes a record.
void buildClefs(const TallyBuild& b)
{
    forEachCommittedStroke(b.bar, [&](CInkStroke* s) {
        if (!b.reads(s))
            return true;
        // A stroke's symbol is taken ahead of its items and so gets the lower index.
        if (s->symbol && s->symbol->type == InkSymbolClef && s->symbol->staff == b.staff && s->symbol->payload) {
            const auto* p = static_cast<const InkClefPayload*>(s->symbol->payload);
            Tally.clefs.push_back(clefRecord(*p));
        }
        for (uint8_t i = 0; i < s->itemCount; ++i) {
            const CInterpItem* it = s->items[i];
            if (!it || !it->payload || it->kind != ItemClef || it->staff != b.staff)
                continue;
            const auto* p = static_cast<const InkClefPayload*>(it->payload);
            THNPClef c{};
            b.rect(c.rect, p->rect);
            c.code = p->kind, c.zero = p->variant, c.confidence = p->confidence;
            c.label = it->label;
            b.ids(&c, it->id);
            Tally.clefs.push_back(c);
        }
        return true;
    });
}

// One record per signature: its accidentals' items share one id, and each fills (in engine form)
// the ids and page geometry of its own accidental.
void buildKeySignatures(const TallyBuild& b)
{
    // Runs in step with Tally.keySigs: both get an entry together, so the position of an id is the
    // index of its record. That holds because the caller clears the list just before.
    std::vector<int32_t> ids;
    b.forEachItem([&](CInkStroke*, const CInterpItem& it) {
        if (it.kind != ItemKeyAccidental || it.staff != b.staff)
            return;
        const auto* p = static_cast<const InkKeySigPayload*>(it.payload);
        // No more than eight parts are written, whatever count the payload gives.
        const int32_t members = std::min<int32_t>(p->count, 8);
        // Id 0 is not treated as a group: each such item starts a signature of its own instead of
        // joining an earlier one.
        auto known = it.id ? std::find(ids.begin(), ids.end(), it.id) : ids.end();
        THNPKeySig* k = nullptr;
        if (known != ids.end()) {
            k = &Tally.keySigs[size_t(known - ids.begin())];
        } else {
            Tally.keySigs.push_back(THNPKeySig{});
            ids.push_back(it.id);
            k = &Tally.keySigs.back();
            // Stored one lower than the payload's kind, and readKeySignature adds the one back:
            // kind 2 is kept as 1 and read as 2. Kind 0 is kept as 0, like kind 1, instead of
            // wrapping round to 255.
            k->type = p->kind ? static_cast<uint8_t>(p->kind - 1) : 0;
            for (int32_t i = 0; i < members; ++i) {
                k->parts[i].staffStep = p->accidentals[i].kind;
                const InkRect r = p->accidentals[i].rect;
                k->parts[i].rect[0] = r.top, k->parts[i].rect[1] = r.left;
                k->parts[i].rect[2] = r.bottom, k->parts[i].rect[3] = r.right;
            }
            k->tail.count = static_cast<uint8_t>(members);
            // The rectangle of the whole signature, which readKeySignature reads back as its box.
            k->centres[0] = p->rect.top, k->centres[1] = p->rect.left;
            k->centres[2] = p->rect.bottom, k->centres[3] = p->rect.right;
            k->confidence = p->confidence;
        }
        // The low byte of extra tells which accidental the item is; the test against members keeps
        // the index below eight.
        const int32_t index = it.extra & 0xFF;
        if (b.engineForm && index < members) {
            b.ids(&k->parts[index], it.id);
            b.rect(k->parts[index].rect, p->accidentals[index].rect);
        }
    });
}

// Gathers hairpins, arcs and tuplets, one record per item. The item's staff is not tested: these
// belong to the bar as a whole, and the caller runs this for staff 0 only.
void buildSpanners(const TallyBuild& b)
{
    b.forEachItem([&](CInkStroke*, const CInterpItem& it) {
        if (it.kind == ItemHairpin) {
            const auto* p = static_cast<const HairpinPayload*>(it.payload);
            THNPHairpin h{};
            h.opening = p->kind;
            for (int32_t l = 0; l < 2; ++l) {
                InkRect line = p->lines[l];
                if (b.engineForm)
                    shiftRectToPage(&line);
                // Line l gives points 2l and 2l + 1, y before x, so the second line fills points 2
                // and 3. readHairpin pairs them up again in the same way.
                h.points[2 * l][0] = line.top, h.points[2 * l][1] = line.left;
                h.points[2 * l + 1][0] = line.bottom, h.points[2 * l + 1][1] = line.right;
            }
            h.label = it.label, h.confidence = 100;
            b.ids(&h, it.id);
            Tally.hairpins.push_back(h);
        } else if (isArcItemKind(it.kind)) {
            const auto* p = static_cast<const ArcPayload*>(it.payload);
            THNPArc a{};
            a.kind = p->kind;
            b.point(a.start, p->points[0]);
            b.point(a.middle, p->points[1]);
            b.point(a.end, p->points[2]);
            InkRect r = p->rect;
            if (b.engineForm)
                shiftRectToPage(&r);
            a.lowY = r.top, a.startX = r.left, a.highY = r.bottom, a.endX = r.right;
            a.label = it.label, a.confidence = 100;
            b.ids(&a, it.id);
            Tally.arcs.push_back(a);
        } else if (it.kind == ItemTuplet) {
            THNPTuplet t{};
            // The first of the two numbers is the one readTupletNumber hands on.
            t.ratio[0] = bytesOf(it)[0], t.ratio[1] = bytesOf(it)[1];
            b.rect(t.rect, markRect(it));
            t.label = it.label, t.confidence = 100;
            b.ids(&t, it.id);
            Tally.tuplets.push_back(t);
        }
    });
}

// Copies the bytes of the nth record. The caller's buffer must be of the list's own record type,
// which nothing here can check; a bad index leaves it untouched.
template <class T> bool copyOut(const std::vector<T>& list, int32_t n, void* out)
{
    // The sign is tested before the cast to size_t, where -1 would turn into a huge index.
    if (n < 0 || n >= int32_t(list.size()))
        return false;
    std::memcpy(out, &list[size_t(n)], sizeof(T));
    return true;
}

} // namespace

void shiftRectToPage(InkRect* rect)
{
    // With an origin of 100 across, a left edge of 130 becomes 30. A second call would take the
    // origin off again, so the builders shift a copy of the stored rectangle, once.
    const RecognitionBarState& r = CurrentRecognition();
    rect->top -= r.originY, rect->bottom -= r.originY;
    rect->left -= r.originX, rect->right -= r.originX;
}

void shiftPointToPage(InkPoint* point)
{
    point->x -= CurrentRecognition().originX;
    point->y -= CurrentRecognition().originY;
}

void fillStrokeIds(CInkBar* bar, int32_t ids[16], int32_t groupId)
{
    std::fill(ids, ids + 16, -1);
    int32_t n = 0;
    forEachCommittedStroke(bar, [&](CInkStroke* s) {
        if (!s->inkMask.bits)
            return true;
        for (uint8_t i = 0; i < s->itemCount; ++i)
            if (s->items[i] && s->items[i]->id == groupId) {
                ids[n++] = s->id;
                // One entry per stroke, even if two of its items carry the id.
                break;
            }
        // Stopping at 16 keeps n inside the caller's array; further strokes of the group are left
        // out.
        return n < 16;
    });
}

// Rebuilds the lists for one staff and then switches the queries over to them. The tally holds one
// staff's chords, rests, clefs and signatures at a time, so a reader wanting both staves builds,
// reads, and builds again.
bool buildBarSymbolTally(CInkBar* bar, int32_t staff, bool activate, bool engineForm)
{
    if (!activate) {
        // The lists stay where they are, out of the queries' sight, until a later build replaces
        // them.
        Tally.active = false;
        return true;
    }
    // Held to the end of the function, which keeps other holders of this lock out while the
    // strokes are walked.
    MutexGuard guard(HandScoreLock);
    // A staff of 5 is read as 1, and -1 as 0.
    const TallyBuild b{bar, static_cast<uint8_t>(std::clamp(staff, 0, 1)), engineForm};
    Tally.chords.clear();
    for (int32_t id : distinctIds(b, isStemKind)) {
        auto chord = std::make_unique<THNPChord>();
        // Clears the padding too, as the record later leaves by byte copy.
        std::memset(chord.get(), 0, sizeof(THNPChord));
        buildChord(b, id, *chord);
        Tally.chords.push_back(std::move(chord));
    }
    Tally.rests.clear();
    for (int32_t id : distinctIds(b, isRestItemKind)) {
        TalliedRest rest;
        buildRest(b, id, rest);
        Tally.rests.push_back(rest);
    }
    Tally.clefs.clear();
    buildClefs(b);
    Tally.keySigs.clear();
    buildKeySignatures(b);
    // Spanners are gathered with staff 0 and kept over a following build of staff 1. Staff 0 of a
    // bar therefore has to be built first if its spanners are to be found while staff 1 is active.
    if (b.staff == 0) {
        Tally.hairpins.clear(), Tally.arcs.clear(), Tally.tuplets.clear();
        buildSpanners(b);
    }
    // Set last: on a first build the queries go on asking the engine until the lists are complete.
    Tally.active = true;
    return true;
}

void releaseBarSymbolTally()
{
    if (!Tally.active)
        return;
    Tally.freeAll();
    Tally.active = false;
}

bool isBarSymbolTallyActive() { return Tally.active; }

bool getBarSymbolCounts(int16_t staffKey, int16_t staff, THNPSymbolCounts* out)
{
    (void)staffKey;
    if (!Tally.active)
        return InterpretationEngine().symbolCounts(staff, out);
    *out = THNPSymbolCounts{};
    // The staff argument plays no part while the tally is active: these are the counts of the
    // staff last built.
    out->counts[kHNPKeySigs] = int32_t(Tally.keySigs.size());
    out->counts[kHNPClefs] = int32_t(Tally.clefs.size());
    out->counts[kHNPRests] = int32_t(Tally.rests.size());
    out->counts[kHNPChords] = int32_t(Tally.chords.size());
    out->counts[kHNPArcs] = int32_t(Tally.arcs.size());
    out->counts[kHNPTuplets] = int32_t(Tally.tuplets.size());
    out->counts[kHNPHairpins] = int32_t(Tally.hairpins.size());
    return true;
}

bool getBarResult(int32_t kind, int16_t staffKey, int16_t staff, int32_t n, void* out)
{
    (void)staffKey;
    // Time signatures have an entry point of their own in the engine, apart from the general
    // result call. The index is narrowed to 16 bits for both.
    if (!Tally.active)
        return kind == kHNPTimeSigs ? HNPGetTimeSig(staff, static_cast<int16_t>(n), out)
                                    : InterpretationEngine().result(kind, staff, static_cast<int16_t>(n), out);
    switch (kind) {
    case kHNPChords:
        // This list holds pointers, so copyOut would hand out the bytes of a pointer; the record
        // behind it is copied here instead.
        if (n < 0 || n >= int32_t(Tally.chords.size()))
            return false;
        std::memcpy(out, Tally.chords[size_t(n)].get(), sizeof(THNPChord));
        return true;
    case kHNPRests:
        if (n < 0 || n >= int32_t(Tally.rests.size()))
            return false;
        // Just the inner record is copied: a whole TalliedRest would run past the end of the
        // caller's THNPRest.
        std::memcpy(out, &Tally.rests[size_t(n)].record, sizeof(THNPRest));
        return true;
    case kHNPClefs: return copyOut(Tally.clefs, n, out);
    case kHNPKeySigs: return copyOut(Tally.keySigs, n, out);
    case kHNPArcs: return copyOut(Tally.arcs, n, out);
    case kHNPHairpins: return copyOut(Tally.hairpins, n, out);
    case kHNPTuplets: return copyOut(Tally.tuplets, n, out);
    default: return false;   // the tally holds no barlines and no time signatures
    }
}

// ---- The interpretation's records ----------------------------------------------------------------

namespace {

HandBox engineRectBox(const int32_t r[4])
{
    const InkRect v = engineRect(r);
    return HandBox{v.top, v.left, v.bottom, v.right};
}

// Reads one chord through getBarResult, so tally and engine answer alike, and spreads it over the
// interpretation's fields. When there is no such chord, out is left untouched; the read functions
// below keep to the same pattern.
bool readNoteGroup(int32_t, int32_t stave, int32_t i, HandNoteGroup* out)
{
    auto c = std::make_unique<THNPChord>();
    std::memset(c.get(), 0, sizeof(THNPChord));
    if (!getBarResult(kHNPChords, -1, static_cast<int16_t>(stave), i, c.get()))
        return false;
    *out = HandNoteGroup{};
    // Heads beyond the room in HandNoteGroup are cut off.
    out->headCount = std::min<int32_t>(c->headCount, kHandGroupHeads);
    for (int32_t h = 0; h < out->headCount; ++h) {
        const THNPHeadEntry& e = c->heads[h];
        HandHead& head = out->heads[h];
        head.box = engineRectBox(e.rect);
        head.position = e.position;
        head.staveOffset = e.staffRelation;
        head.side = e.side;
        head.accidental = e.accidental.code;
        head.accidentalBox = engineRectBox(e.accidental.rect);
    }
    out->kind = c->headBit;
    out->valueCode = c->duration;
    out->dotCount = c->dotCount;
    // Source and target names differ here: the stem direction is read from notNoteStem, and the
    // flag below from withdrawn.
    out->stemDirection = c->notNoteStem;
    out->beam = c->beamed;
    out->flag = c->withdrawn;
    out->confidence = c->confidence;
    out->box = engineRectBox(c->rect);
    out->leftX = out->box.left;
    out->marksKind = static_cast<uint8_t>(c->attachmentA.value);
    if (c->hasAttachmentB) {
        // At most one mark item is passed on, the articulation that buildChord kept.
        out->markItemCount = 1;
        out->markItems[0] = static_cast<uint8_t>(c->attachmentB.value);
    }
    return true;
}

bool readRest(int32_t, int32_t stave, int32_t i, HandRest* out)
{
    THNPRest r{};
    if (!getBarResult(kHNPRests, -1, static_cast<int16_t>(stave), i, &r))
        return false;
    *out = HandRest{};
    out->box = engineRectBox(r.rect);
    out->confidence = r.confidence;
    out->type = r.restClass;
    out->kind = static_cast<uint8_t>(r.durationIndex);
    // The mark is fetched straight from the tally by the same index. When the engine answers,
    // markKind keeps its initial value.
    if (Tally.active && i >= 0 && i < int32_t(Tally.rests.size()))
        out->markKind = Tally.rests[size_t(i)].markType;
    return true;
}

bool readClef(int32_t, int32_t stave, int32_t i, HandClef* out)
{
    THNPClef c{};
    if (!getBarResult(kHNPClefs, -1, static_cast<int16_t>(stave), i, &c))
        return false;
    *out = HandClef{};
    out->kind = c.code;
    out->value = c.zero;
    out->box = engineRectBox(c.rect);
    out->confidence = c.confidence;
    return true;
}

bool readKeySignature(int32_t, int32_t stave, int32_t i, HandKeySignature* out)
{
    THNPKeySig k{};
    if (!getBarResult(kHNPKeySigs, -1, static_cast<int16_t>(stave), i, &k))
        return false;
    *out = HandKeySignature{};
    out->count = static_cast<uint8_t>(std::min<int32_t>(k.tail.count, 8));
    // Undoes the subtraction made in buildKeySignatures. A signature without accidentals reports
    // 0, which keeps it apart from a stored type of 0.
    out->type = out->count ? static_cast<uint8_t>(k.type + 1) : 0;
    for (int32_t a = 0; a < out->count; ++a)
        out->subKinds[a] = k.parts[a].staffStep;
    out->box = engineRectBox(k.centres);
    out->confidence = k.confidence;
    return true;
}

bool readCurve(int32_t, int32_t stave, int32_t i, HandCurve* out)
{
    THNPArc a{};
    if (!getBarResult(kHNPArcs, -1, static_cast<int16_t>(stave), i, &a))
        return false;
    *out = HandCurve{a.kind, a.start[0], a.start[1], a.middle[0], a.middle[1], a.end[0], a.end[1]};
    return true;
}

bool readHairpin(int32_t, int32_t stave, int32_t i, HandHairpin* out)
{
    THNPHairpin h{};
    if (!getBarResult(kHNPHairpins, -1, static_cast<int16_t>(stave), i, &h))
        return false;
    out->kind = h.opening;
    out->a = HandLine{h.points[0][0], h.points[0][1], h.points[1][0], h.points[1][1]};
    out->b = HandLine{h.points[2][0], h.points[2][1], h.points[3][0], h.points[3][1]};
    return true;
}

bool readTupletNumber(int32_t, int32_t stave, int32_t i, HandTupletNumber* out)
{
    THNPTuplet t{};
    if (!getBarResult(kHNPTuplets, -1, static_cast<int16_t>(stave), i, &t))
        return false;
    out->number = t.ratio[0];
    out->box = engineRectBox(t.rect);
    return true;
}

} // namespace

// The installed functions choose between tally and engine at each query, so one installation
// serves both while the tally is active and after its release.
void installHandwritingTallyHooks()
{
    HandwritingTallies t;
    t.getBarSymbolCounts = [](int32_t, int32_t stave, HandBarCounts* out) {
        THNPSymbolCounts c;
        // The -1 goes in as staffKey, which the queries do not read.
        if (!getBarSymbolCounts(-1, static_cast<int16_t>(stave), &c))
            return false;
        *out = HandBarCounts{};
        out->keySignatures = c.counts[kHNPKeySigs], out->timeSignatures = c.counts[kHNPTimeSigs];
        out->clefs = c.counts[kHNPClefs], out->barlines = c.counts[kHNPBarlines];
        out->rests = c.counts[kHNPRests], out->noteGroups = c.counts[kHNPChords];
        out->curves = c.counts[kHNPArcs], out->tupletNumbers = c.counts[kHNPTuplets];
        out->hairpins = c.counts[kHNPHairpins];
        return true;
    };
    t.getNoteGroup = readNoteGroup;
    t.getRest = readRest;
    t.getClef = readClef;
    t.getKeySignature = readKeySignature;
    // Barlines and time signatures come from the engine only; the tally holds neither.
    t.getBarline = [](int32_t, int32_t stave, int32_t i, HandBarline* out) {
        THNPBarline b{};
        if (!getBarResult(kHNPBarlines, -1, static_cast<int16_t>(stave), i, &b))
            return false;
        *out = HandBarline{b.lineMark, b.resultByte, b.resultLow, engineRectBox(b.rect), b.confidence};
        return true;
    };
    t.getTimeSignature = [](int32_t, int32_t stave, int32_t i, HandTimeSignature*) {
        THNPTimeSig s{};
        return getBarResult(kHNPTimeSigs, -1, static_cast<int16_t>(stave), i, &s);
    };
    t.getCurve = readCurve;
    t.getHairpin = readHairpin;
    t.getTupletNumber = readTupletNumber;
    InstallHandwritingTallies(t);
}
