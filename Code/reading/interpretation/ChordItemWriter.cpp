// The chord writer of the stave-group emission: the heads that form one chord, the chord item with
// its value, stem, articulation and ornament bits, and what hangs on its heads (slurs, hairpins,
// tuplets, spanning marks, fingerings, chord diagrams and texts), and chords that sound together
// in two voices.
#include "reading/interpretation/ChordHeadPairing.h"
#include "reading/interpretation/EmissionWriter.h"
#include "reading/interpretation/ReadingOptions.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/stages/SymbolCodes.h"

#include "score/PageData.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace emission {

namespace {

using namespace SymbolCode;

// Heads past this limit still join the chord, but their fingerings, chord diagrams and texts are
// not looked up.
constexpr int kRememberedHeads = 64;

// What is gathered about one chord until its item is written. The first five bytes are the item's
// header, filled in last; the head bytes follow them in joining order and are sorted before
// output.
struct Chord {
    uint8_t bytes[5 + MaxChordHeads] = {};
    int heads = 0;
    int32_t left = 0, right = 0, top = 0, bottom = 0;
    int articulation = 0, ornaments = 0;
    int down = 0, up = 0;
    bool certain = false, small = false;
    int code = 0;
    int32_t remembered[kRememberedHeads] = {};
    int rememberedCount = 0;
    // Indexed by the low five bits of the position or, on TAB, the low three, so both fit the
    // array.
    uint8_t positionsSeen[32] = {};   // five-line: heads per position; TAB: per string
    std::vector<std::pair<int32_t, int32_t>> slursHere;   // (stream position, curve) written for it
};

// A certain head sets a bit in the chord's value byte and decides the size of a chord that mixes
// small and normal heads.
bool Certain(const TNoteCandidate& n) { return n.confidence >= 100; }
int Sign(int v) { return (v > 0) - (v < 0); }

void Grow(Chord& c, int32_t l, int32_t r, int32_t t, int32_t b)
{
    c.left = std::min(c.left, l), c.right = std::max(c.right, r);
    c.top = std::min(c.top, t), c.bottom = std::max(c.bottom, b);
}

} // namespace

namespace {

// Builds and writes one chord, and is made anew for each. Write takes the first head and JoinHeads
// adds others. Items for slurs, hairpins, tuplets and spans go to the stream while heads are being
// taken in, so they precede the chord item; fingering comes just before it, chord diagrams and
// other texts after it. A false result means that writing failed, not that a mark was skipped.
struct ChordWriter {
    Writer& w;
    Chord c;
    // Index of the head that all later candidates are compared with. Write must set it before
    // Joins, JoinHeads or Join runs.
    int32_t first = -1;

    TNoteCandidate& N(int32_t i) const { return w.g.notes[i]; }

    // The marks of a head that are written with its chord, pass 0 (ends) then pass 1.
    bool HeadMarks(int32_t i)
    {
        TNoteCandidate& h = N(i);
        const SpanCandidateLists spans = w.Spans();
        for (int pass = 0; pass < 2; ++pass) {
            int32_t link = 0, cursor = 0;
            for (int m; (m = NextNoteMark(w.g.notes, i, &link, pass, &cursor, spans)) >= 0;) {
                // The cursor is taken to stand one past the mark just returned, hence the minus
                // one; the clamp keeps the index inside the array.
                const TAttachedMark& mark = h.marks[std::clamp<int32_t>(cursor - 1, 0, kMaxAttachedMarks - 1)];
                if (!Mark(i, m, link, mark))
                    return false;
            }
        }
        return !w.failed;
    }

    bool Mark(int32_t i, int m, int32_t link, const TAttachedMark& mark)
    {
        TNoteCandidate& h = N(i);
        if (m >= 144 && m <= 151) {
            // Only one articulation is kept, so a later mark replaces an earlier one, also across
            // the heads of the chord. Marks 144 and 145 both give 1.
            static const int kArticulation[8] = {1, 1, 2, 3, 4, 5, 6, 6};
            c.articulation = kArticulation[m - 144];
        } else if (m >= 152 && m <= 159) {
            static const int kBit[8] = {0, 1, 1, 2, 3, 4, 5, 6};
            // Ornaments accumulate as bits: 153 and 154 share bit 1, and 159 sets bit 6, the
            // highest, so the set fits the seven bits left for it in the header.
            c.ornaments |= 1 << kBit[m - 152];
        } else if (m == 160 || m == 161) {
            // A link outside the line list is passed over without failing the chord.
            if (link < 0 || link >= w.g.lineCount)
                return true;
            const TLineCandidate& l = w.g.lines[link];
            HairpinItemPayload p;
            p.dx = w.Offset(l.x1 - h.left);
            p.dy0 = w.Offset(l.y1 - l.referenceY);
            // A line whose ends are reversed gets a length made from 10 instead of a negative one.
            p.length = w.Offset(l.x2 >= l.x1 ? l.x2 - l.x1 : 10);
            p.dy1 = w.Offset(l.y2 - l.referenceY);
            p.opening = uint8_t(std::clamp<int32_t>(w.Offset(l.opening), 0, 255));
            // The opening is a single byte kept from 1 to 255, so a very narrow hairpin does not
            // become 0.
            if (p.opening == 0)
                p.opening = 1;
            uint8_t payload[7], item[10];
            EncodeHairpinPayload(p, payload);
            const int n = EncodeText(m == 160 ? TextCrescendo : TextDiminuendo, payload, 7, FileFormatVersion, item);
            if (!w.Put(item, n))
                return false;
            w.Rect(l.x1, l.x2, l.y1 - l.opening, l.y2 + l.opening);
        } else if (m >= 162 && m <= 164) {
            return CurveStart(i, m, link);
        } else if (m == 167) {
            CloseSlur(link);
        } else if (m == MarkTuplet) {
            return w.TupletFromMark(link, h.left, h.right, h.top, h.bottom);
        } else if (m >= MarkSpanningFirst && m <= MarkSpanningLast) {
            return w.MarkSpanItem(m, mark);
        }
        return true;
    }

    // Closes the slot that holds the curve: the slur's span becomes the chords it covers less one
    // (a slur never closed keeps its unknown span). False when no slot holds it.
    bool CloseSlur(int32_t curve)
    {
        for (SlurSlot& s : w.slurs)
            if (s.used && s.curve == curve) {
                // The count rises at the start of each chord, before its marks are read. A slur
                // opened by mark 162 at the first chord and closed at the third has counted 2 and
                // stores 1. With a count of 0 the 0xFF bytes stay.
                if (s.chords >= 1) {
                    w.Stream()[s.position + 1] = uint8_t((s.chords - 1) & 0xFF);
                    w.Stream()[s.position + 2] = 0;
                }
                s = SlurSlot{};
                return true;
            }
        return false;
    }

    bool CurveStart(int32_t i, int m, int32_t link)
    {
        if (link < 0 || link >= w.g.curveCount)
            return true;
        TNoteCandidate& h = N(i);
        const TCurveCandidate& k = w.g.curves[link];
        const int32_t width = h.right - h.left;
        // A curve ending within a head width of one already begun at this chord gets no item of
        // its own; the earlier item's kind byte is changed to 0x8E instead.
        for (auto& [pos, curve] : c.slursHere)
            if (curve >= 0 && curve < w.g.curveCount && std::abs(w.g.curves[curve].x2 - k.x2) <= width) {
                w.Stream()[pos] = 0x8E;
                return true;
            }
        // For marks other than 162, a curve that already holds a slot is closed here rather than
        // opened a second time.
        if (m != 162 && CloseSlur(link))
            return true;
        SlurSlot* slot = nullptr;
        for (SlurSlot& s : w.slurs)
            if (!s.used) {
                slot = &s;
                break;
            }
        // With all slots taken the curve is left out and the chord goes on.
        if (!slot)
            return true;
        // A head with code 7 or more takes its stem direction from the first shorter head on the
        // staff at which this curve ends. Both callers read the marks before they count stem
        // directions, so the change reaches the chord's direction bit.
        if (m == 162 && h.headCode >= 7)
            for (int32_t j = 0; j < w.g.noteCount; ++j) {
                const TNoteCandidate& o = N(j);
                if (o.staffNumber != h.staffNumber || o.headCode >= 7)
                    continue;
                bool ends = false;
                for (int q = 0; q < std::clamp<int>(o.markCount, 0, kMaxAttachedMarks); ++q)
                    ends |= o.marks[q].code == MarkCurveEnd && o.marks[q].work == link;
                if (ends) {
                    h.stemDown = o.stemDown;
                    break;
                }
            }
        uint8_t kind = 0xF6;
        // The start of the curve is compared with a point half a head width below the head's top.
        // For a head 20 wide with top 100, y1 from 70 to 150 gives 0x8E; mark 163 keeps 0xF6.
        if (m != 163 && std::abs(k.y1 - (h.top + width / 2)) <= 2 * width)
            kind = 0x8E;
        // Taken before Put, so that it points at the kind byte; CloseSlur later fills in the two
        // 0xFF bytes after it.
        const int32_t at = w.Length();
        if (!w.Put({kind, 0xFF, 0xFF, k.apexPosition, k.apexHeight}))
            return false;
        w.Rect(std::min(k.x1, k.x2), std::max(k.x1, k.x2), std::min(k.y1, k.y2), std::max(k.y1, k.y2));
        *slot = SlurSlot{true, at, link, m == 162 ? 0 : 1};
        c.slursHere.emplace_back(at, link);
        return true;
    }

    void AddHeadByte(const TNoteCandidate& h)
    {
        // Heads beyond the limit get no byte, though they still count for the box, the value and
        // the stem direction.
        if (c.heads >= MaxChordHeads)
            return;
        uint8_t b;
        int key;
        if (w.staffKind == 1) {
            // On TAB a string sounds one fret, so a second head on it is dropped. String 2 with
            // fret 7 gives 2 * 32 + 7 = 71.
            key = h.position & 7;
            if (c.positionsSeen[key])
                return;
            b = uint8_t((h.position & 7) * 32 + (h.fretValue & 31));
        } else {
            key = h.position & 31;
            // Positions 11 to 21 may hold two heads, elsewhere a repeated position is dropped.
            // Position 12 with accidental 2 gives 12 + 64 = 76.
            const bool keepSecond = c.positionsSeen[key] == 1 && key >= 11 && key <= 21;
            if (c.positionsSeen[key] && !keepSecond)
                return;
            b = uint8_t(key + 32 * HeadAccidental(w.g.notes, int32_t(&h - w.g.notes)));
        }
        ++c.positionsSeen[key];
        c.bytes[5 + c.heads++] = b;
    }

    void Remember(int32_t i)
    {
        if (c.rememberedCount < kRememberedHeads)
            c.remembered[c.rememberedCount++] = i;
    }

    void BoxOf(int32_t i)
    {
        const TNoteCandidate& h = N(i);
        Grow(c, h.left, h.right, h.top, h.bottom);
        // In handwriting or layout mode the box covers the heads alone.
        if (w.g.handwriting || Interpretation().TrackLayoutActive)
            return;
        for (int q = 0; q < std::clamp<int>(h.markCount, 0, kMaxAttachedMarks); ++q) {
            const TAttachedMark& m = h.marks[q];
            // An accidental kept as a code only has no box of its own (all zero): widening by it
            // would stretch the note's box to the page's corner.
            const bool boxed = m.left != 0 || m.right != 0 || m.top != 0 || m.bottom != 0;
            if (m.code >= 128 && m.code <= 159 && boxed)
                Grow(c, m.left, m.right, m.top, m.bottom);
        }
    }

    bool Joins(int32_t j)
    {
        const TNoteCandidate& H = N(first);
        const TNoteCandidate& C = N(j);
        const bool layout = Interpretation().TrackLayoutActive;
        // Codes below 6 may mix, since Join settles on one value; from 6 up the codes must be
        // equal. The side hints are compared by sign, not by size.
        const bool compatible = (C.headCode == H.headCode || (C.headCode < 6 && H.headCode < 6)) &&
                                Sign(C.staffSideHint) == Sign(H.staffSideHint) && C.isSmallHead == H.isSmallHead &&
                                (!layout || C.stemDown == H.stemDown);
        if (!compatible)
            return false;
        // A stem group on the candidate decides alone, with no geometry consulted.
        if (C.stemGroup != 0)
            return H.stemGroup == C.stemGroup && H.stemDown == C.stemDown;
        if (w.staffKind == 1)
            return true;
        if (H.headCode >= 7 && C.headCode == H.headCode) {
            // Heads without stems cannot meet on one, so closeness decides: up to 2 units past H's
            // right edge, or half of H's width in handwriting.
            const int32_t reach = Interpretation().HandwritingBarActive ? (H.right - H.left) / 2 : 2 * w.u;
            if (C.left <= H.right + reach)
                return true;
        }
        // The stems must nearly coincide, one must reach the other head, and the heads must form a
        // column.
        if (std::abs(NoteStemX(w.g.notes, first, w.u) - NoteStemX(w.g.notes, j, w.u)) <= 2 * w.u &&
            StemReachTest(w.g.notes, first, j, w.halfSpace) && SameColumnTest(w.g.notes, first, j, w.halfSpace))
            return true;
        // Last chance: with stems the same way, a candidate starting left of the first head's
        // middle still joins.
        if (C.stemDown != H.stemDown || C.left >= (H.left + H.right) / 2)
            return false;
        return true;
    }

    // Step by step the candidates nearest the first head join it, are put off for a second chord,
    // or end the chord.
    void JoinHeads()
    {
        const TNoteCandidate& H = N(first);
        // Cleared first, so that a value left from the previous chord cannot announce a second
        // one. Each round below joins a head, defers one or returns, so the loop ends.
        w.simultaneity = 0;
        for (;;) {
            int32_t best = -1, bestKey = 0;
            for (int32_t j = 0; j < w.g.noteCount; ++j) {
                const TNoteCandidate& o = N(j);
                if (o.staffNumber != H.staffNumber || o.doubt >= 6 || w.deferred[size_t(j)])
                    continue;
                // The key is the mean of head centre and stem x: a head from 100 to 120 with its
                // stem at 120 gives 115. A different side hint adds 2 units, so heads on the same
                // side as the first go first.
                int32_t key = ((o.left + o.right) / 2 + NoteStemX(w.g.notes, j, w.u)) / 2;
                if (Sign(o.staffSideHint) != Sign(H.staffSideHint))
                    key += 2 * w.u;
                if (best < 0 || key < bestKey)
                    best = j, bestKey = key;
            }
            if (best < 0)
                return;
            const TNoteCandidate& C = N(best);
            const bool sameId = C.stemGroup != 0 && C.stemGroup == H.stemGroup;
            // Members of the first head's stem group skip this test. For others, the nearest
            // candidate failing it ends the chord, and heads further on are not tried.
            if (!sameId && PairChordHeads(w.g.notes, w.g.noteCount, w.g.symbols, w.g.symbolCount, first, best, w.u,
                                          false, w.staffKind, w.deferred.data()) == 0)
                return;
            if (!Joins(best)) {
                // The pair test is repeated with secondForm, which can also reject the pair for a
                // head lying between. A result of 0 clears simultaneity, even if heads were
                // deferred in earlier rounds.
                const int r = PairChordHeads(w.g.notes, w.g.noteCount, w.g.symbols, w.g.symbolCount, first, best,
                                             w.u, true, w.staffKind, w.deferred.data());
                if (r == 0) {
                    w.simultaneity = 0;
                    return;
                }
                // Deferring takes the head out of this search and out of the position groups; 1 or
                // 2 in simultaneity tells WriteChord that another chord follows.
                w.deferred[size_t(best)] = 1;
                w.simultaneity = r;
                continue;
            }
            Join(best);
            if (w.failed)
                return;
        }
    }

    void Join(int32_t j)
    {
        TNoteCandidate& C = N(j);
        const TNoteCandidate& H = N(first);
        // When sizes mix, the normal head decides: the chord is small only if that head is not
        // certain.
        if (C.isSmallHead != H.isSmallHead) {
            const TNoteCandidate& normal = C.isSmallHead ? H : C;
            c.small = !Certain(normal);
        }
        // The lowest code among the heads becomes the chord's value.
        c.code = std::min<int>(c.code, int(C.headCode));
        BoxOf(j);
        c.certain |= Certain(C);
        AddHeadByte(C);
        if (!HeadMarks(j))
            return;
        (C.stemDown ? c.down : c.up)++;
        // Removes the head from every later search, which takes only doubt below 6.
        C.doubt = 10;
        Remember(j);
    }

    bool Fingering()
    {
        int fingers[10];
        int32_t centres[10];
        int count = 0;
        int32_t l = 0, r = 0, t = 0, b = 0;
        for (int k = 0; k < c.rememberedCount && count < 10; ++k) {
            int32_t link = 0, cursor = 0;
            for (int number; count < 10 &&
                 (number = NextNoteText(w.g.notes, c.remembered[k], &link, &cursor, w.Texts())) >= 0;) {
                // Only texts with number 31 and bit 4096 clear in the link are fingerings.
                if (number != 31 || (link & 4096))
                    continue;
                const TextRef text = LinkedText(w.g, link);
                if (!text.text)
                    continue;
                // "10" is read as ten, any other text by its first character alone, and a
                // character that is no digit gives 0.
                const bool ten = text.text[0] == u'1' && text.text[1] == u'0';
                const int digit = ten ? 10 : (text.text[0] >= u'0' && text.text[0] <= u'9' ? text.text[0] - u'0' : 0);
                // The box starts from the first text; starting from the zeros would stretch it to
                // the page's corner.
                if (count == 0)
                    l = text.left, r = text.right, t = text.top, b = text.bottom;
                l = std::min<int32_t>(l, text.left), r = std::max<int32_t>(r, text.right);
                t = std::min<int32_t>(t, text.top), b = std::max<int32_t>(b, text.bottom);
                centres[count] = (text.top + text.bottom) / 2;
                fingers[count++] = digit;
                *text.textClass = TextTypeDropped;
            }
        }
        if (count == 0)
            return true;
        // Lowest text on the page first.
        for (int i = 1; i < count && count >= 2; ++i)
            for (int k = i; k > 0 && centres[k] > centres[k - 1]; --k) {
                // Centres and digits move together: centres 300, 340, 320 become 340, 320, 300
                // with their fingers in the same order.
                std::swap(centres[k], centres[k - 1]);
                std::swap(fingers[k], fingers[k - 1]);
            }
        FingeringPayload p;
        for (int i = 0; i < count; ++i)
            p.fingers[i] = uint8_t(fingers[i] & 15);
        uint8_t payload[5], item[8];
        EncodeFingeringPayload(p, payload);
        const int n = EncodeText(TextFingering, payload, 5, FileFormatVersion, item);
        if (!w.Put(item, n))
            return false;
        w.Rect(l, r, t, b);
        return true;
    }

    bool Write(int32_t index, int simultaneous)
    {
        first = index;
        TNoteCandidate& H = N(index);
        if (!w.Placeholders())
            return false;
        const int v = 0;
        TupletGroup& group = w.tuplets[v];
        const int32_t length = DottedLength(std::clamp<int32_t>(H.headCode, 0, 15), std::clamp<int>(H.dotCount, 0, 3));
        // A beamed head without valueBySecondCount continues the open group.
        if (H.headCode < 5 && H.valueByBeams && !H.valueBySecondCount && group.open) {
            ++group.chords;
            group.length += length;
        }
        // A head with code 5 or more, or one starting a new beam, ends the open group. An unbeamed
        // shorter head neither ends it nor is counted.
        if (H.headCode >= 5 || (H.valueByBeams && H.valueBySecondCount))
            w.CloseTupletGroup(v);
        if (H.valueByBeams && H.valueBySecondCount) {
            group.open = true;
            // Stream position and rectangle count are noted before anything of this chord is
            // written, so they mark where the group begins.
            group.position = w.Length();
            group.rect = w.RectCount();
            group.chords = 1;
            group.length = length;
        }
        // Must come before the marks are read: a slur closing here has to count this chord, and
        // one opening by mark 162 has to start at 0.
        for (SlurSlot& s : w.slurs)
            if (s.used)
                ++s.chords;
        if (!HeadMarks(index))
            return false;
        // Grow works with min and max, so the box must start from the head; the initial zeros
        // would pull it to the page's corner.
        c.left = H.left, c.right = H.right, c.top = H.top, c.bottom = H.bottom;
        BoxOf(index);
        c.code = int(H.headCode);
        c.certain = Certain(H);
        c.small = H.isSmallHead;
        (H.stemDown ? c.down : c.up)++;
        AddHeadByte(H);
        // Set before JoinHeads, which would otherwise find the first head as its own nearest
        // candidate.
        H.doubt = 10;
        Remember(index);
        JoinHeads();
        if (w.failed)
            return false;

        const int dots = std::clamp<int>(H.dotCount, 0, 3);
        // The low three bits are 4 and the head count stands above them: 3 heads give 28.
        c.bytes[0] = uint8_t(4 + 8 * c.heads);
        // One dot, code 5, certain and not simultaneous give 64 + 20 + 2 = 86.
        c.bytes[1] = uint8_t(dots * 64 + (std::clamp(c.code, 0, 15) & 15) * 4 + 2 * c.certain + (simultaneous ? 1 : 0));
        // Bit 2 is set only for a pair result of 1, heads within tolerance but not overlapping; a
        // result of 2 shows only in the bit of the previous byte.
        c.bytes[2] = uint8_t(c.articulation * 32 + 4 * (simultaneous == 1) + (H.staffSideHint < 0 ? 8 : 0) +
                             (H.staffSideHint > 0 ? 16 : 0));
        c.bytes[3] = uint8_t(128 * c.small + (c.ornaments & 127));
        // As many stems down as up counts as down. The other bits come from the first head alone.
        c.bytes[4] = uint8_t((H.noteForm & 3) + 4 * (H.noteFormFlag != 0) + 8 * v + 32 * (c.down >= c.up) +
                             64 * (H.valueByBeams != 0) + 128 * (H.valueBySecondCount != 0));
        // Heads joined by horizontal nearness, so they are put in order of string or position
        // here.
        std::sort(c.bytes + 5, c.bytes + 5 + c.heads, [this](uint8_t a, uint8_t b) {
            return w.staffKind == 1 ? (a >> 5) < (b >> 5) : (a & 31) < (b & 31);
        });
        if (!Fingering())
            return false;
        if (!w.Put(c.bytes, 5 + c.heads))
            return false;
        w.Rect(c.left, c.right, c.top, c.bottom);
        w.soundingLeft = c.left, w.soundingRight = c.right;
        // These items follow the chord and are placed from its left edge, which is final only once
        // all heads have joined.
        for (int k = 0; k < c.rememberedCount; ++k) {
            const int32_t i = c.remembered[k];
            int32_t link = 0, cursor = 0;
            for (int m; (m = NextNoteMark(w.g.notes, i, &link, 1, &cursor, w.Spans())) >= 0;)
                if (m == MarkChordDiagram && !w.ChordDiagramItem(link, c.left))
                    return false;
            cursor = 0;
            for (int number; (number = NextNoteText(w.g.notes, i, &link, &cursor, w.Texts())) >= 0;)
                if (number != 31 && !w.TextByNumber(number, link, c.left, true, v))
                    return false;
        }
        return !w.failed;
    }
};

} // namespace

bool Writer::WriteChord(int32_t index)
{
    int simultaneous = simultaneity;
    for (int32_t next = index; next >= 0;) {
        ChordWriter cw{*this, Chord{}, -1};
        if (!cw.Write(next, simultaneous))
            return false;
        // What JoinHeads left behind becomes the flag of the next chord; 0 means that no head was
        // put off for a second one.
        simultaneous = simultaneity;
        if (simultaneity == 0)
            break;
        // The chord put off sounds with this one: it is written next, at once.
        std::fill(deferred.begin(), deferred.end(), 0);
        // Starts from the leftmost unwritten head of the staff, with the deferral marks cleared so
        // that it can collect the others. Each pass marks at least its first head as written, so
        // the loop runs out of heads.
        next = -1;
        for (int32_t j = 0; j < g.noteCount; ++j) {
            const TNoteCandidate& o = g.notes[j];
            if (o.staffNumber == slot - 1 && o.doubt < 6 && (next < 0 || o.left < g.notes[next].left))
                next = j;
        }
    }
    std::fill(deferred.begin(), deferred.end(), 0);
    simultaneity = 0;
    return true;
}

} // namespace emission
