/*
 * Rewrites slur items in place inside the bytes of a stave stream; no item is moved or changes its
 * size, and a deleted one has its type byte replaced. ResolveSlurSpans has to run first, because
 * it turns the chord count in byte 1 into a length, and SlursToTies then compares that length with
 * the chord that follows. Both look ahead with a second walk that starts just behind the slur and
 * follow one voice, held in the top two bits of byte 2. SlursToTies also turns kept slurs back
 * into ordinary ones at its end, so a later EraseSlurs deletes those too.
 */
#include "reading/interpretation/StreamPasses.h"

#include "reading/interpretation/StaveStreamItems.h"

#include "score/StaveStreams.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

constexpr uint8_t kSlur = 0x8E;
constexpr uint8_t kKeptSlur = 0xF6;
constexpr uint8_t kTie = 0x96;
constexpr uint8_t kDeleted = 0xFE;
constexpr int kLargestSpan = 0x3FFF;  // byte 1 and the low six bits of byte 2

bool IsChord(const uint8_t* item) { return (item[0] & 7) == ItemClassNote; }
bool IsRest(const uint8_t* item) { return (item[0] & 7) == ItemClassRest; }
int ChordVoice(const uint8_t* item) { return (item[4] >> 3) & 3; }
int RestVoice(const uint8_t* item) { return item[1] >> 6; }
int ChordLength(const uint8_t* item) { return DottedLength((item[1] >> 2) & 15, item[1] >> 6); }
int ChordHeads(const uint8_t* item) { return item[0] >> 3; }
int SlurSpan(const uint8_t* item) { return item[1] | ((item[2] & 0x3F) << 8); }

int RestLength(const uint8_t* item)
{
    RestItem r;
    DecodeRest(item, r);
    // A multi-bar rest counts 128 a bar whatever the time signature, so three bars give 384.
    return r.multiBar ? r.barCount * 128 : DottedLength(r.durationCode, r.dots);
}

// The items of a stretch, each stepped over only when it lies wholly inside it; a damaged item
// ends the walk and is noted.
template <class Visit>
void WalkItems(uint8_t* stream, int32_t from, int32_t end, Visit visit)
{
    for (int32_t at = from; at < end;) {
        const int n = StreamItemLengthWithin(stream, end, at);
        // A length of zero would keep the walk on the same byte for ever, so it counts as damage
        // too.
        if (n <= 0) {
            NoteStreamDamage(-1, at);
            return;
        }
        // The length was taken before the visit, so a visitor may change the item's type byte
        // without altering the step to the next item.
        if (!visit(at, n))
            return;
        at += n;
    }
}

void MakeTie(uint8_t* slur, bool tieBefore)
{
    // One tie before a chord is enough, so a second one is deleted instead of converted.
    if (tieBefore) {
        slur[0] = kDeleted;
        return;
    }
    slur[0] = kTie;
    slur[1] = 1;
    // Keeps the voice bits and clears the high span bits, so that with byte 1 the span reads 1.
    slur[2] &= 0xC0;
}

// Whether the chord at b repeats the chord at a closely enough for a slur between them to be a tie.
bool SameChord(const uint8_t* a, const uint8_t* b, int span, bool tab)
{
    // The span runs from after the first chord through the last, so it equals the length of b
    // alone when the slur ends there; a slur reaching further has a larger span.
    if (ChordLength(b) != span)
        return false;
    const int ha = ChordHeads(a), hb = ChordHeads(b);
    // Four heads against six pass (difference 2, limit 2), one against two do not (difference 1,
    // limit 0).
    if (std::abs(ha - hb) > std::min(ha, hb) / 2)
        return false;
    int same = 0;
    for (int i = 0; i < ha; ++i)
        for (int j = 0; j < hb; ++j) {
            const uint8_t p = a[5 + i], q = b[5 + j];
            // TAB heads match by string, the top three bits, and others by staff position, the low
            // five; the remaining bits are ignored.
            if (tab ? (p >> 5) == (q >> 5) : (p & 31) == (q & 31)) {
                ++same;
                break;
            }
        }
    // Three heads in a need two matches and a single head needs one.
    return same >= std::max(1, (2 * ha) / 3);
}

}  // namespace

int ScaledDottedLength(int code, int dots, int quarterLength)
{
    if (dots < 0)
        return 0;
    // Code 5 is the quarter itself. Code 6 with one dot and a quarter of 32 gives 64 + 32 = 96.
    // The caps keep the shift counts below the width of an int.
    int term = code >= 5 ? quarterLength << std::min(code - 5, 24) : quarterLength >> std::min(5 - code, 31);
    int total = 0;
    for (int i = 0; i <= dots && term > 0; ++i, term >>= 1)
        total += term;
    return total;
}

void SortChordHeads(uint8_t* item, int first, int last, int mode, uint8_t* selection)
{
    if (!item || mode > 2 || mode < 0 || first < 0)
        return;
    auto key = [mode](uint8_t head) { return mode == 1 ? head >> 5 : head & 31; };
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int i = first; i < last; ++i) {
            // Equal keys are not swapped, so such heads keep their order and the loop comes to an
            // end.
            if (key(item[i]) <= key(item[i + 1]))
                continue;
            std::swap(item[i], item[i + 1]);
            if (selection && i - 5 >= 0)
                std::swap(selection[i - 5], selection[i + 1 - 5]);
            swapped = true;
        }
    }
}

void ResolveSlurSpans(uint8_t* stream, int32_t start, int32_t end)
{
    if (!stream)
        return;
    WalkItems(stream, start, end, [&](int32_t at, int n) {
        uint8_t* slur = stream + at;
        if (slur[0] != kSlur && slur[0] != kKeptSlur)
            return true;
        if (slur[1] == 0xFF && slur[2] == 0xFF) {
            slur[0] = kDeleted;
            slur[1] = slur[2] = 0;
            return true;
        }
        const int counted = slur[1];
        int voice = slur[2] >> 6, chords = 0, sum = 0;
        bool first = true, written = false;
        WalkItems(stream, at + n, end, [&](int32_t p, int) {
            const uint8_t* item = stream + p;
            if (IsChord(item)) {
                // The first chord behind the slur is where it starts: it sets the voice, and its
                // own length stays out of the sum.
                if (first) {
                    voice = ChordVoice(item);
                    first = false;
                    return true;
                }
                ++chords;
                if (ChordVoice(item) == voice)
                    sum += ChordLength(item);
                // Chords of every voice are counted but one voice is summed. With a count of 1 and
                // three chords of 32 in one voice, the third ends the slur with a span of 64.
                // While the sum is still 0 the walk goes on to a later chord.
                if (chords > counted && sum > 0) {
                    // A span beyond the item's fourteen bits is kept at the longest it can say.
                    sum = std::min(sum, kLargestSpan);
                    slur[1] = uint8_t(sum & 0xFF);
                    slur[2] = uint8_t(voice * 64 + ((sum >> 8) & 0x3F));
                    written = true;
                    return false;
                }
            } else if (IsRest(item) && RestVoice(item) == voice) {
                sum += RestLength(item);
            }
            return true;
        });
        // No closing chord was found; the span of 0 left here makes SlursToTies treat an ordinary
        // slur as a tie.
        if (!written) {
            slur[1] = 0;
            slur[2] = uint8_t(voice * 64);
        }
        return true;
    });
}

void SlursToTies(uint8_t* stream, int32_t start, int32_t end, int staff)
{
    if (!stream)
        return;
    const bool tab = staff >= 0 && staff < int(std::size(StaffIsTab)) && StaffIsTab[staff] != 0;
    bool tieBefore = false;
    WalkItems(stream, start, end, [&](int32_t at, int n) {
        uint8_t* item = stream + at;
        if (item[0] == kTie) {
            tieBefore = true;
        } else if (IsChord(item)) {
            // The flag holds from a tie up to the next chord, so two ties before the same chord
            // are noticed; a rest does not clear it.
            tieBefore = false;
        } else if (item[0] == kSlur && SlurSpan(item) == 0) {
            MakeTie(item, tieBefore);
            tieBefore = true;
        } else if (item[0] == kSlur) {
            const int voice = item[2] >> 6, span = SlurSpan(item);
            const uint8_t* firstChord = nullptr;
            bool tie = false;
            WalkItems(stream, at + n, end, [&](int32_t p, int) {
                const uint8_t* next = stream + p;
                const bool chord = IsChord(next) && ChordVoice(next) == voice;
                const bool rest = IsRest(next) && RestVoice(next) == voice;
                if (!chord && !rest)
                    return true;
                if (!firstChord) {
                    // A rest of the voice before its first chord, or between the two chords, rules
                    // out a tie.
                    if (rest)
                        return false;
                    firstChord = next;
                    return true;
                }
                tie = chord && SameChord(firstChord, next, span, tab);
                return false;
            });
            if (tie) {
                MakeTie(item, tieBefore);
                tieBefore = true;
            }
        }
        return true;
    });
    // This waits for a walk of its own, since a kept slur made ordinary earlier would have been
    // tested for a tie above.
    WalkItems(stream, start, end, [&](int32_t at, int) {
        if (stream[at] == kKeptSlur)
            stream[at] = kSlur;
        return true;
    });
}

void EraseSlurs(uint8_t* stream, int32_t start, int32_t end)
{
    if (!stream)
        return;
    WalkItems(stream, start, end, [&](int32_t at, int) {
        if (stream[at] == kSlur)
            stream[at] = kDeleted;
        return true;
    });
}
